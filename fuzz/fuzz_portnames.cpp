// Feeds arbitrary lists of port names to the port filter and order.
#include "portnames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList names = text.split(QLatin1Char('\n'));
    const QString marker = QStringLiteral("COM");
    const QList<ListedPort> ports = listPorts(names, marker);

    qsizetype withMarker = 0;
    for (const QString &name : names)
        withMarker += name.contains(marker) ? 1 : 0;
    if (ports.size() != withMarker)
        abort();
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (!ports[i].shownName.startsWith(marker) || !ports[i].systemName.endsWith(ports[i].shownName))
            abort();
        // A strict weak order: never both ways, and sorted.
        if (i > 0) {
            const QString &a = ports[i - 1].systemName;
            const QString &b = ports[i].systemName;
            if (portNameLessThan(b, a) || (portNameLessThan(a, b) && portNameLessThan(b, a)))
                abort();
        }
    }
    return 0;
}
