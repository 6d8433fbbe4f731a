#pragma once

#include <QByteArray>
#include <QList>

// True when 'O' directly followed by 'K' stands anywhere before the reply's first zero byte.
// Case-sensitive; nothing past the zero byte is read.
bool containsOk(const char *reply);
bool containsOk(const QByteArray &reply);

// True when the reply's last line, the line ends behind it aside, is exactly OK: the final
// result code, which the modem sends only when it has said everything else. A reply cut short
// (the rest still on its way) ends in some other line, however many OKs stand inside it.
bool endsInFinalOk(const QByteArray &reply);

// What the delete operation takes from the modem's answer to the listing command.
struct ScriptListing
{
    int fileCount = 0;       // line feeds in the listing minus four; may be zero or negative
    QList<QByteArray> names; // the quoted names, in listing order, as the modem sent them
    bool complete = true;    // false when fewer names stand in quotes than the count announces
};

// The modem lists its files between double quotes, one line each, after a blank line and
// before a free-bytes line and a blank line: so it holds four line feeds more than files.
// The first byte is never taken as a quote. Every line feed of the whole listing counts,
// a zero byte inside it included.
ScriptListing parseListing(const QByteArray &listing);
