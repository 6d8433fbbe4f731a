// Feeds arbitrary lists of port names to the port filter and order, and checks the result
// against a reference written apart from them: the names holding "COM" kept, names holding "//"
// first, then the shorter, then by UTF-16 code units; each shown from its first "COM" on.
#include "portnames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::u16string units(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}

// The order as a key: a name holding "//" gets 0 in front, any other 1.
std::tuple<int, size_t, std::u16string> orderKey(const std::u16string &name)
{
    return {name.find(u"//") == std::u16string::npos ? 1 : 0, name.size(), name};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList names = text.split(QLatin1Char('\n'));
    const QList<ListedPort> ports = listPorts(names, QStringLiteral("COM"));

    std::vector<std::u16string> expected;
    for (const QString &name : names) {
        if (units(name).find(u"COM") != std::u16string::npos)
            expected.push_back(units(name));
    }
    std::sort(
        expected.begin(), expected.end(),
        [](const std::u16string &a, const std::u16string &b) { return orderKey(a) < orderKey(b); });

    if (size_t(ports.size()) != expected.size())
        abort();
    for (size_t i = 0; i < expected.size(); ++i) {
        const ListedPort &port = ports[qsizetype(i)];
        if (units(port.systemName) != expected[i])
            abort();
        if (units(port.shownName) != expected[i].substr(expected[i].find(u"COM")))
            abort();
    }
    return 0;
}
