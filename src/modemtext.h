#pragma once

#include <QByteArray>
#include <QString>

// The modem speaks Windows code page 1251: every byte string that comes from it (replies, the
// names in a listing) becomes text through this one helper before it is shown.
QString decodeModemText(const QByteArray &bytes);

// The bytes of a zero-terminated reply buffer up to its terminating zero byte, decoded as above.
QString decodeModemText(const char *zeroTerminated);
