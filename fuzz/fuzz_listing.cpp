// Feeds arbitrary listings to the listing reader and checks what it makes of them.
#include "modemreplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char *>(data), qsizetype(size));
    const ScriptListing parsed = parseListing(listing);

    if (parsed.fileCount != int(listing.count('\n')) - 4)
        abort();
    // Never more names than announced; fewer only when the listing says it is cut short.
    if (parsed.names.size() > qMax(0, parsed.fileCount))
        abort();
    if (parsed.complete != (parsed.names.size() == qMax(0, parsed.fileCount)))
        abort();
    qsizetype quotes = 0;
    for (const QByteArray &name : parsed.names) {
        if (name.contains('"'))
            abort();
        quotes += 2;
    }
    // Each name took two quotes that stand from the second byte on.
    if (quotes > listing.mid(1).count('"'))
        abort();
    return 0;
}
