/*
 * Builds the byte strings of the modem's script commands, and checks file names before they go
 * into a command.
 */
#include "modemcommands.h"

namespace ModemCommand {

QByteArray deleteScript(const QByteArray &name)
{
    return "AT#DSCRIPT=\"" + name + "\"\r";
}

QByteArray writeScript(const QString &name, qsizetype size)
{
    // For example, writeScript("cfg.ini", 120) gives AT#WSCRIPT="cfg.ini",120\r, while "main.pyo"
    // of 120 bytes gives AT#WSCRIPT="main.pyo",120,1\r.
    const QByteArray ending = name.contains(QLatin1String(".ini")) ? "\r" : ",1\r";
    return "AT#WSCRIPT=\"" + name.toUtf8() + "\"," + QByteArray::number(size) + ending;
}

} // namespace ModemCommand

QString fileNameFromPath(const QString &path)
{
    // When the path has '/', any '\' is ignored: "C:\dir/a.py" gives "a.py". With no separator,
    // lastIndexOf gives -1 and mid(0) returns the whole path.
    const QChar separator = path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    return path.mid(path.lastIndexOf(separator) + 1);
}

bool isSafeScriptName(const QString &name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}
