// Feeds arbitrary listings to the listing reader and checks what it makes of them against a
// reference written apart from it: every double quote from the second byte on, paired in
// order, bounds one name; the file count is the number of line-feed bytes minus four. The
// listing ends at the first line feed that closes an OK line: behind it, from the line feed
// back, blanks and carriage returns, "OK", blanks, then the start or a line end.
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

    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    long expectedLength = -1;
    for (size_t lf = 0; lf < size && expectedLength < 0; ++lf) {
        if (bytes[lf] != '\n')
            continue;
        size_t k = lf; // one past the byte looked at
        while (k > 0 && (blank(bytes[k - 1]) || bytes[k - 1] == '\r'))
            --k;
        if (k < 2 || bytes.compare(k - 2, 2, "OK") != 0)
            continue;
        k -= 2;
        while (k > 0 && blank(bytes[k - 1]))
            --k;
        if (k == 0 || bytes[k - 1] == '\r' || bytes[k - 1] == '\n')
            expectedLength = long(lf + 1);
    }
    if (listingLength(QByteArray(bytes.data(), qsizetype(bytes.size()))) != expectedLength)
        abort();
    return 0;
}
