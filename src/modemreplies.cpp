/*
 * Reads the modem's replies: whether an answer holds OK, where a listing ends, and which names it
 * quotes. listingLength bounds the bytes handed to parseListing, whose file count depends on every
 * line feed it gets.
 */
#include "modemreplies.h"

#include <cstring>

bool containsOk(const char *reply)
{
    // p[1] is read only after p[0] was 'O', which is not zero, so the scan never reads past the
    // terminating zero.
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

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

qsizetype listingLength(const QByteArray &reply)
{
    const qsizetype size = reply.size();
    qsizetype lineStart = 0;
    while (lineStart < size) {
        qsizetype at = lineStart;
        while (at < size && isBlank(reply.at(at)))
            ++at;
        // at + 1 < size keeps both reads inside the array. For example, in "\r\nOK\r\n" the OK
        // line starts at 2, after skips the '\r' to 5, and the result is 6.
        if (at + 1 < size && reply.at(at) == 'O' && reply.at(at + 1) == 'K') {
            qsizetype after = at + 2;
            while (after < size && (isBlank(reply.at(after)) || reply.at(after) == '\r'))
                ++after;
            if (after < size && reply.at(after) == '\n')
                return after + 1;
        }
        while (lineStart < size && !isLineEnd(reply.at(lineStart)))
            ++lineStart;
        ++lineStart; // past the carriage return or line feed: the next line
    }
    return -1;
}

ScriptListing parseListing(const QByteArray &listing)
{
    ScriptListing result;
    // A listing with fewer than four line feeds gives a count of zero or less, so the loop takes
    // no name and complete stays true.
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
