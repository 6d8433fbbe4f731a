/*
 * Decodes modem bytes with a codec that is looked up once, on first use, and kept.
 */
#include "modemtext.h"

#include <QTextCodec>

namespace {

QTextCodec *modemCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("cp-1251");
    return codec;
}

} // namespace

QString decodeModemText(const QByteArray &bytes)
{
    if (QTextCodec *codec = modemCodec())
        return codec->toUnicode(bytes);
    // Without that codec, each byte maps to the Latin-1 character of its value.
    return QString::fromLatin1(bytes);
}

QString decodeModemText(const char *zeroTerminated)
{
    return decodeModemText(QByteArray(zeroTerminated));
}
