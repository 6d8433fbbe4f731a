#include "modemreplies.h"

#include <cstring>

bool containsOk(const char *reply)
{
    for (const char *p = reply; *p != '\0'; ++p) {
        if (p[0] == 'O' && p[1] == 'K')
            return true;
    }
    return false;
}

bool containsOk(const QByteArray &reply)
{
    return containsOk(reply.constData());
}

bool endsInFinalOk(const QByteArray &reply)
{
    qsizetype end = reply.size();
    while (end > 0 && (reply.at(end - 1) == '\r' || reply.at(end - 1) == '\n'))
        --end;
    qsizetype start = end;
    while (start > 0 && reply.at(start - 1) != '\r' && reply.at(start - 1) != '\n')
        --start;
    return reply.mid(start, end - start) == "OK";
}

ScriptListing parseListing(const QByteArray &listing)
{
    ScriptListing result;
    result.fileCount = int(listing.count('\n')) - 4;

    qsizetype closingQuote = 0;
    for (int file = 0; file < result.fileCount; ++file) {
        const qsizetype opening = listing.indexOf('"', closingQuote + 1);
        if (opening < 0) {
            result.complete = false;
            break;
        }
        const qsizetype closing = listing.indexOf('"', opening + 1);
        if (closing < 0) {
            result.complete = false;
            break;
        }
        result.names.append(listing.mid(opening + 1, closing - opening - 1));
        closingQuote = closing;
    }
    return result;
}
