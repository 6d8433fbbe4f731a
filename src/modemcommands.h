#pragma once

#include <QByteArray>
#include <QString>

// Every byte the tool puts on the line is built here. Each command ends with a carriage
// return, the last byte sent.
namespace ModemCommand {

inline const QByteArray handshake = QByteArrayLiteral("at\r");
inline const QByteArray identify = QByteArrayLiteral("ati\r");
inline const QByteArray listScripts = QByteArrayLiteral("AT#LSCRIPT\r");
inline const QByteArray enableMainScript = QByteArrayLiteral("AT#ESCRIPT=\"main.pyo\"\r");
inline const QByteArray startMode = QByteArrayLiteral("AT#STARTMODESCR=1,10\r");
inline const QByteArray disableScript = QByteArrayLiteral("AT#ESCRIPT=\"\"\r");

// "AT#DSCRIPT="name"\r" with the name's bytes as given.
QByteArray deleteScript(const QByteArray &name);

// "AT#WSCRIPT="name",size" then "\r" for an *.ini file (".ini" anywhere in the name,
// case-sensitive) or ",1\r" for a script. The name goes out UTF-8 encoded.
QByteArray writeScript(const QString &name, qsizetype size);

} // namespace ModemCommand

// The name under which a file is stored in the modem: the part after the last '/', or,
// in a path without '/', after the last '\'. A path with neither is its own name.
QString fileNameFromPath(const QString &path);

// A name may go into a command only when nothing in it can end the quoted name or the command
// early: no double quote and no control character.
bool isSafeScriptName(const QString &name);
