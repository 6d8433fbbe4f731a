// Feeds arbitrary listings to the listing reader and checks what it makes of them against a
// reference written apart from it: every double quote from the second byte on, paired in
// order, bounds one name; the file count is the number of line-feed bytes minus four. The
// listing ends in its OK when, the carriage returns and line feeds at its end taken off, it
// is "OK" or ends in a line end and "OK".
#include "modemreplies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const ScriptListing parsed = parseListing(QByteArray(bytes.data(), qsizetype(bytes.size())));

    const long lineFeeds = long(std::count(data, data + size, uint8_t(0x0A)));
    const long fileCount = lineFeeds - 4;
    if (parsed.fileCount != fileCount)
        abort();

    std::vector<size_t> quotes;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '"')
            quotes.push_back(i);
    }
    const long pairs = long(quotes.size() / 2);
    const long wanted = std::max(0L, fileCount);
    std::vector<std::string> names;
    for (long n = 0; n < std::min(wanted, pairs); ++n) {
        const size_t open = quotes[size_t(2 * n)];
        const size_t close = quotes[size_t(2 * n + 1)];
        names.push_back(bytes.substr(open + 1, close - open - 1));
    }

    if (size_t(parsed.names.size()) != names.size())
        abort();
    for (size_t n = 0; n < names.size(); ++n) {
        const QByteArray &name = parsed.names[qsizetype(n)];
        if (std::string(name.constData(), size_t(name.size())) != names[n])
            abort();
    }
    if (parsed.complete != (pairs >= wanted))
        abort();

    const size_t kept = bytes.find_last_not_of("\r\n");
    const std::string text = kept == std::string::npos ? std::string() : bytes.substr(0, kept + 1);
    const bool endsInOk =
        text == "OK" || (text.size() > 2 && text.compare(text.size() - 2, 2, "OK") == 0 &&
                         (text[text.size() - 3] == '\r' || text[text.size() - 3] == '\n'));
    if (endsInFinalOk(QByteArray(bytes.data(), qsizetype(bytes.size()))) != endsInOk)
        abort();
    return 0;
}
