#pragma once

#include <QByteArray>
#include <QList>

// True when 'O' directly followed by 'K' stands anywhere before the reply's first zero byte.
// Case-sensitive; nothing past the zero byte is read.
bool containsOk(const char *reply);
bool containsOk(const QByteArray &reply);

// Where the modem's listing ends in what came from it: the length of the listing through its OK
// line, the final result code, or -1 while no OK line has come. The OK line is the first line
// that is exactly "OK" once the blanks (spaces, tabs) around it are set aside; it starts the
// reply or follows a carriage return or line feed, and it is over only at its line feed, which
// may follow carriage returns and blanks: the file count needs that line feed. What follows
// it, an unsolicited line ("RING", "+CREG: 1") among others, is not the listing. A line that
// holds OK among other bytes (a name, LOOKUP.pyo) ends nothing. Every byte counts, a zero
// byte too.
qsizetype listingLength(const QByteArray &reply);

// What the delete operation takes from the modem's answer to the listing command.
struct ScriptListing
{
    int fileCount = 0;       // line feeds in the listing minus four; may be zero or negative
    QList<QByteArray> names; // the quoted names, in listing order, as the modem sent them
    bool complete = true;    // false when fewer names stand in quotes than the count announces
};

// The modem lists its files between double quotes, one line each, after a blank line and
// before a free-bytes line and a blank line: so it holds four line feeds more than files.
// The first byte is never taken as a quote. Every line feed of the listing counts, a zero byte
// inside it included; the caller passes the listing through its OK line (listingLength).
ScriptListing parseListing(const QByteArray &listing);
