/*
 * Picks the serial ports out of the system's port names, sorts them, and pairs each with the name
 * the user sees.
 */
#include "portnames.h"

#include <algorithm>

QString serialPortMarker()
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM");
#else
    return QStringLiteral("tty");
#endif
}

bool portNameLessThan(const QString &a, const QString &b)
{
    const bool aSlashes = a.contains(QLatin1String("//"));
    const bool bSlashes = b.contains(QLatin1String("//"));
    // a sorts first only when it alone holds "//".
    if (aSlashes != bSlashes)
        return aSlashes;
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

QList<ListedPort> listPorts(const QStringList &systemNames, const QString &marker)
{
    QStringList names;
    for (const QString &name : systemNames) {
        if (name.contains(marker))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), portNameLessThan);

    QList<ListedPort> ports;
    for (const QString &name : names)
        ports.append({name, name.mid(name.indexOf(marker))});
    return ports;
}
