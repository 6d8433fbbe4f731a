// The pure helpers the operations stand on: judging a reply, reading a listing, building the
// command bytes, taking a file's name from its path, and the filter and order of the port list.

#include "modemcommands.h"
#include "modemreplies.h"
#include "portnames.h"

#include <QTest>

#include <algorithm>

class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void containsOk_data();
    void containsOk();
    void listingLength_data();
    void listingLength();
    void parseListing_data();
    void parseListing();
    void deleteCommand_data();
    void deleteCommand();
    void writeCommand_data();
    void writeCommand();
    void fileNameFromPath_data();
    void fileNameFromPath();
    void isSafeScriptName_data();
    void isSafeScriptName();
    void listPorts_data();
    void listPorts();
    void portOrderIsTotal();
};

// The rows pin the rule: true when an 'O' is directly followed by a 'K' anywhere, case-sensitive,
// with no blank or zero byte between. "KO", "O K" and "ok" do not count.
void TestReplies::containsOk_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");

    QTest::newRow("OK") << QByteArray("OK") << true;
    QTest::newRow("lower case") << QByteArray("ok") << false;
    QTest::newRow("mixed case") << QByteArray("Ok oK") << false;
    QTest::newRow("single O") << QByteArray("O") << false;
    QTest::newRow("single K") << QByteArray("K") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("K before O") << QByteArray("KO") << false;
    // An OK right after another 'O' counts.
    QTest::newRow("OOK") << QByteArray("OOK") << true;
    QTest::newRow("OOOK") << QByteArray("OOOK") << true;
    QTest::newRow("xOK") << QByteArray("xOK") << true;
    QTest::newRow("O blank K") << QByteArray("O K") << false;
    QTest::newRow("ends in O") << QByteArray("\r\nFOO") << false;
    QTest::newRow("handshake reply") << QByteArray("at\r\r\nOK\r\n") << true;
    QTest::newRow("error reply") << QByteArray("at\r\r\nERROR\r\n") << false;
    QTest::newRow("OK at the end") << QByteArray("\r\nfree bytes: 10\r\n\r\nOK") << true;
    QTest::newRow("zero byte inside") << QByteArray("O\0K", 3) << false;
    // The scan stops at the first zero byte, in the QByteArray form too: "\r\n\0OK\r\n" is false
    // although OK follows, while "OK\0xx" is true.
    QTest::newRow("OK after zero byte") << QByteArray("\r\n\0OK\r\n", 7) << false;
    QTest::newRow("OK before zero byte") << QByteArray("OK\0xx", 5) << true;
    // Bytes from 0x80 are neither 'O' nor 'K' and are simply passed over.
    QTest::newRow("bytes from 0x80") << QByteArray("\xcf\xce\xca\xcbOK") << true;
    // Modems print more after the OK: the OK counts wherever it stands.
    QTest::newRow("OK, then a line")
        << QByteArray("\r\nOK\r\n#LSCRIPT: free bytes: 100\r\n") << true;
    QTest::newRow("OK, then a blank and text") << QByteArray("\r\nOK ready\r\n") << true;
    QTest::newRow("OK, then a letter") << QByteArray("OKAY") << true;
    QTest::newRow("OK, then Cyrillic") << QByteArray("\r\nOK \xCE\xEA\r\n") << true;
    // "BOOKED" holds "OK" between its letters and so counts; containsOk does not look for a line
    // of its own, unlike listingLength.
    QTest::newRow("OK inside a word") << QByteArray("\r\nBOOKED\r\n") << true;
    QTest::newRow("no OK, then text") << QByteArray("\r\nERROR\r\nOk then\r\n") << false;
}

void TestReplies::containsOk()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);

    // Both overloads must agree on every row; the char pointer form sees the bytes only up to the
    // appended zero.
    QCOMPARE(::containsOk(reply), ok);
    // The operations judge their zero-terminated reply buffer.
    QByteArray buffer = reply;
    buffer.append('\0');
    QCOMPARE(::containsOk(buffer.constData()), ok);
}

// The length counts every byte through the line feed that ends the first line holding OK and
// nothing else but blanks, tabs and carriage returns.
void TestReplies::listingLength_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("length"); // through the OK line's line feed; -1: no OK line yet

    const QByteArray twoFiles =
        "AT#LSCRIPT\r\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: \"LOOKUP.pyo\",3\r\n"; // 60 bytes
    // Worked: twoFiles is 13 + 21 + 26 = 60 bytes, the free-bytes line is 27 and "\r\nOK\r\n" is
    // 6, so 93 in all.
    const QByteArray whole = twoFiles + "#LSCRIPT: free bytes: 100\r\n\r\nOK\r\n"; // 93 bytes
    QTest::newRow("whole listing") << whole << 93;
    // A modem may print an unsolicited line at any time, right behind the listing's OK too.
    QTest::newRow("OK, then +CREG") << QByteArray(whole + "\r\n+CREG: 1\r\n") << 93;
    // The length still stops at 93; bytes behind the OK line's line feed are never counted.
    QTest::newRow("OK, then RING") << QByteArray(whole + "\r\nRING\r\n") << 93;
    // Only the first OK line counts: the length of 6 ends with the first "\r\nOK\r\n".
    QTest::newRow("OK, then another OK line") << QByteArray("\r\nOK\r\n\r\nOK\r\n") << 6;
    QTest::newRow("OK, then empty lines") << QByteArray("\r\nOK\r\n\r\n\r\n") << 6;
    QTest::newRow("blank behind OK") << QByteArray("\r\nOK \r\n") << 7;
    // Worked: 2 bytes of line end, " \t " 3, OK 2, "\t " 2 and "\r\r\n" 3 make 12. Several
    // carriage returns may stand before the line feed.
    QTest::newRow("blanks and carriage returns around OK")
        << QByteArray("\r\n \t OK\t \r\r\n") << 12;
    // The start of the buffer counts as a line start, and a bare line feed ends the line.
    QTest::newRow("OK alone, a line feed behind") << QByteArray("OK\n") << 3;
    // A lone carriage return starts a new line in front of the OK, so "x" does not share its line;
    // the line still needs a line feed to end.
    QTest::newRow("OK after a lone carriage return") << QByteArray("x\rOK\r\n") << 6;
    // Cut short, the rest still on its way: an OK stands in a name, in no line of its own.
    QTest::newRow("cut after a name holding OK") << twoFiles << -1;
    QTest::newRow("cut before the OK")
        << QByteArray(twoFiles + "#LSCRIPT: free bytes: 100\r\n\r\n") << -1;
    QTest::newRow("cut inside the OK") << QByteArray(twoFiles + "\r\nO") << -1;
    // Until its line feed the OK line is not over: a burst may end between its bytes.
    QTest::newRow("OK, no line end yet") << QByteArray("\r\nfree\r\n\r\nOK") << -1;
    QTest::newRow("OK and a carriage return, line feed to come") << QByteArray("\r\n\tOK\r") << -1;
    QTest::newRow("OK, blank, line feed to come") << QByteArray("\r\nOK ") << -1;
    // A carriage return then another line: that OK line never got its line feed.
    QTest::newRow("OK, carriage return, next line") << QByteArray("\r\nOK\rRING\r\n") << -1;
    // Any other text on the OK line, before or after the OK, keeps the line from counting; so does
    // lower or mixed case.
    QTest::newRow("OK and more on its line") << QByteArray("\r\nOK ready\r\n") << -1;
    QTest::newRow("OK glued to a letter") << QByteArray("\r\nOKAY\r\n") << -1;
    QTest::newRow("OOK") << QByteArray("\r\nOOK\r\n") << -1;
    QTest::newRow("O blank K") << QByteArray("\r\nO K\r\n") << -1;
    QTest::newRow("lower case") << QByteArray("\r\nok\r\n") << -1;
    QTest::newRow("mixed case") << QByteArray("\r\nOk\r\n") << -1;
    QTest::newRow("ERROR") << QByteArray("\r\nERROR\r\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("name line ending in OK") << QByteArray("\r\n#LSCRIPT: OK\r\n") << -1;
    // A zero byte is a byte like any other: before the OK line it is part of the listing, and
    // it is no blank.
    QTest::newRow("zero byte before the OK line") << QByteArray("\r\n\0\r\nOK\r\n", 9) << 9;
    QTest::newRow("zero byte in front of OK") << QByteArray("\r\n\0OK\r\n", 7) << -1;
    QTest::newRow("zero byte behind OK") << QByteArray("\r\nOK\0\r\n", 7) << -1;
    // The zero byte behind the first OK line's line feed lies beyond the length and changes
    // nothing.
    QTest::newRow("zero byte in a line behind the OK") << QByteArray("\r\nOK\r\n\0\r\n", 9) << 6;
}

void TestReplies::listingLength()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, length);

    QCOMPARE(::listingLength(reply), qsizetype(length));
}

// In every row the count is the number of line feeds less four: "two files" has 6 and gives 2,
// "three line feeds" has 3 and gives -1. Names are the bytes between pairs of double quotes,
// copied as they are. The first byte is skipped, so in "first byte a quote" the quotes around the
// comma pair up and the last quote has no partner.
void TestReplies::parseListing_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<bool>("complete");

    const QByteArray tail = "#LSCRIPT: free bytes: 1999992\r\n\r\nOK\r\n";
    QTest::newRow("two files, echo in front")
        << QByteArray("AT#LSCRIPT\r\r\n#LSCRIPT: \"main.pyo\",3\r\n#LSCRIPT: \"net.ini\",5\r\n" +
                      tail)
        << 2 << QList<QByteArray>{"main.pyo", "net.ini"} << true;
    QTest::newRow("no file") << QByteArray("\r\n" + tail) << 0 << QList<QByteArray>() << true;
    // The count is not clamped at zero, and a count below zero with no names still counts as
    // complete.
    QTest::newRow("three line feeds: negative count")
        << QByteArray("\"a\"\n\"b\"\n\"c\"\n") << -1 << QList<QByteArray>() << true;
    // Two quotes with nothing between them give an empty name, which is listed like any other.
    QTest::newRow("empty name") << QByteArray("\r\n#LSCRIPT: \"\",0\r\n#LSCRIPT: \"x.pyo\",1\r\n" +
                                              tail)
                                << 2 << QList<QByteArray>{"", "x.pyo"} << true;
    // The first byte is never a name's opening quote.
    QTest::newRow("first byte a quote")
        << QByteArray("\"a\",\"b\"\n\n\n\n\n") << 1 << QList<QByteArray>{","} << true;
    // A zero byte between the lines does not end the parse; both names are still found.
    QTest::newRow("zero byte inside still counted")
        << QByteArray("\r\n#LSCRIPT: \"a.pyo\",1\r\n") + '\0' +
               QByteArray("#LSCRIPT: \"b.pyo\",1\r\n") + tail
        << 2 << QList<QByteArray>{"a.pyo", "b.pyo"} << true;
    QTest::newRow("names as the modem sent them")
        << QByteArray("\r\n#LSCRIPT: \"\xf4\xe0\xe9\xeb.pyo\",4\r\n#LSCRIPT: \"a b,c\",1\r\n" +
                      tail)
        << 2 << QList<QByteArray>{"\xf4\xe0\xe9\xeb.pyo", "a b,c"} << true;
    // The two empty lines raise the count to 3 while only one name is found, so complete is false.
    // In these rows complete is false in just the cases where fewer names than the count turn up.
    QTest::newRow("fewer names than announced")
        << QByteArray("\r\n#LSCRIPT: \"a.pyo\",1\r\n\r\n\r\n" + tail) << 3
        << QList<QByteArray>{"a.pyo"} << false;
    // An opening quote with no closing one gives no name, so "b.pyo" is lost and one name stands
    // against a count of 2.
    QTest::newRow("name without closing quote")
        << QByteArray("\r\n#LSCRIPT: \"a.pyo\",1\r\n#LSCRIPT: \"b.pyo\r\n" + tail) << 2
        << QList<QByteArray>{"a.pyo"} << false;
    QTest::newRow("only line feeds")
        << QByteArray("\n\n\n\n\n\n") << 2 << QList<QByteArray>() << false;
}

void TestReplies::parseListing()
{
    QFETCH(QByteArray, listing);
    QFETCH(int, fileCount);
    QFETCH(QList<QByteArray>, names);
    QFETCH(bool, complete);

    const ScriptListing parsed = ::parseListing(listing);
    QCOMPARE(parsed.fileCount, fileCount);
    QCOMPARE(parsed.names, names);
    QCOMPARE(parsed.complete, complete);
}

void TestReplies::deleteCommand_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("command");

    // The name's bytes go between the quotes unchanged, an empty name included, and a carriage
    // return ends the command.
    QTest::newRow("five bytes") << QByteArray("a.pyo") << QByteArray("AT#DSCRIPT=\"a.pyo\"\r");
    QTest::newRow("empty") << QByteArray() << QByteArray("AT#DSCRIPT=\"\"\r");
    QTest::newRow("bytes from 0x80")
        << QByteArray("\xe9t\xe9") << QByteArray("AT#DSCRIPT=\"\xe9t\xe9\"\r");
}

void TestReplies::deleteCommand()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, command);

    QCOMPARE(ModemCommand::deleteScript(name), command);
}

void TestReplies::writeCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QByteArray>("command");

    // The size goes in as decimal and the name as UTF-8. In these rows ",1" follows the size
    // except for names holding lower-case ".ini", wherever it stands: "a.ini.pyo" gets none, while
    // "NET.INI" gets one.
    QTest::newRow("script") << QStringLiteral("main.pyo") << qsizetype(1234)
                            << QByteArray("AT#WSCRIPT=\"main.pyo\",1234,1\r");
    QTest::newRow("ini file") << QStringLiteral("net.ini") << qsizetype(7200)
                              << QByteArray("AT#WSCRIPT=\"net.ini\",7200\r");
    QTest::newRow("ini before another extension") << QStringLiteral("a.ini.pyo") << qsizetype(5)
                                                  << QByteArray("AT#WSCRIPT=\"a.ini.pyo\",5\r");
    QTest::newRow("capital INI") << QStringLiteral("NET.INI") << qsizetype(5)
                                 << QByteArray("AT#WSCRIPT=\"NET.INI\",5,1\r");
    QTest::newRow("empty file") << QStringLiteral("e.pyo") << qsizetype(0)
                                << QByteArray("AT#WSCRIPT=\"e.pyo\",0,1\r");
    QTest::newRow("Cyrillic name as UTF-8")
        << QStringLiteral(u"скрипт.pyo") << qsizetype(3)
        << QByteArray("AT#WSCRIPT=\"\xd1\x81\xd0\xba\xd1\x80\xd0\xb8\xd0\xbf\xd1\x82.pyo\",3,1\r");
    QTest::newRow("accented name as UTF-8")
        << QStringLiteral(u"été.ini") << qsizetype(9)
        << QByteArray("AT#WSCRIPT=\"\xc3\xa9t\xc3\xa9.ini\",9\r");
}

void TestReplies::writeCommand()
{
    QFETCH(QString, name);
    QFETCH(qsizetype, size);
    QFETCH(QByteArray, command);

    QCOMPARE(ModemCommand::writeScript(name, size), command);
}

// The name is what follows the last slash when there is one, with any backslashes after that slash
// kept; only a path with no slash is cut at its last backslash.
void TestReplies::fileNameFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("slashes") << QStringLiteral("/home/user/scripts/main.pyo")
                             << QStringLiteral("main.pyo");
    QTest::newRow("backslashes") << QStringLiteral("C:\\scripts\\main.pyo")
                                 << QStringLiteral("main.pyo");
    // Worked: the last '/' stands before "sub", so "sub\\main.pyo" keeps its backslash.
    QTest::newRow("backslash after the last slash")
        << QStringLiteral("C:/scripts\\old/sub\\main.pyo") << QStringLiteral("sub\\main.pyo");
    QTest::newRow("backslash before the last slash")
        << QStringLiteral("C:\\scripts/main.pyo") << QStringLiteral("main.pyo");
    QTest::newRow("no separator") << QStringLiteral("main.pyo") << QStringLiteral("main.pyo");
    QTest::newRow("Cyrillic") << QStringLiteral(u"/дом/файл.ini") << QStringLiteral(u"файл.ini");
}

void TestReplies::fileNameFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, name);

    QCOMPARE(::fileNameFromPath(path), name);
}

// Double quotes and control characters (tab, zero, escape and 0x7f among them) make a name unsafe;
// blanks, commas, apostrophes and non-ASCII letters do not.
void TestReplies::isSafeScriptName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("ordinary") << QStringLiteral("main.pyo") << true;
    QTest::newRow("Cyrillic") << QStringLiteral(u"скрипт.pyo") << true;
    QTest::newRow("blanks") << QStringLiteral("my script 2.pyo") << true;
    QTest::newRow("comma and apostrophe") << QStringLiteral("a,b'c.ini") << true;
    QTest::newRow("double quote") << QStringLiteral("a\"b.pyo") << false;
    QTest::newRow("carriage return") << QStringLiteral("a\rb.pyo") << false;
    QTest::newRow("line feed") << QStringLiteral("a\nb.pyo") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb.pyo") << false;
    QTest::newRow("zero") << QString(QChar(0)) + QStringLiteral("a.pyo") << false;
    QTest::newRow("escape") << QStringLiteral("a\x1b.pyo") << false;
    QTest::newRow("delete") << QStringLiteral("a\x7f.pyo") << false;
}

void TestReplies::isSafeScriptName()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);

    QCOMPARE(::isSafeScriptName(name), safe);
}

// Names without the marker are dropped, matched case-sensitively, so "com3" goes. The rest sort
// with "//" names first, then shorter first, then by UTF-16 code unit. Each name is shown from the
// marker's first occurrence on.
void TestReplies::listPorts_data()
{
    QTest::addColumn<QStringList>("systemNames");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QStringList>("sorted"); // the full names, in the order of the list
    QTest::addColumn<QStringList>("shown");

    const QString com = QStringLiteral("COM");
    // Worked: "COM1" and "COM3" are 4 characters and "COM10" is 5, so length alone puts "COM10"
    // last.
    QTest::newRow("shorter first")
        << QStringList{"COM10", "COM3", "COM1"} << com << QStringList{"COM1", "COM3", "COM10"}
        << QStringList{"COM1", "COM3", "COM10"};
    QTest::newRow("no marker, dropped") << QStringList{"LPT1", "COM2", "com3", "LPT2"} << com
                                        << QStringList{"COM2"} << QStringList{"COM2"};
    QTest::newRow("none listed") << QStringList{"LPT1", "ttyS0"} << com << QStringList()
                                 << QStringList();
    QTest::newRow("no ports") << QStringList() << com << QStringList() << QStringList();
    // Sorted by the whole name, shown (and opened) from the marker on.
    QTest::newRow("text before the marker")
        << QStringList{"\\\\.\\COM12", "COM4", "COM11"} << com
        << QStringList{"COM4", "COM11", "\\\\.\\COM12"} << QStringList{"COM4", "COM11", "COM12"};
    // Only the first marker counts for the shown name, just as the 9-character "\\.\COM12" of the
    // row above, longer than "COM11", sorts last and shows as "COM12".
    QTest::newRow("marker twice") << QStringList{"xCOM1COM2"} << com << QStringList{"xCOM1COM2"}
                                  << QStringList{"COM1COM2"};
    // Inside the "//" group the length rule still holds: "//COM3" (6 characters) comes before
    // "//./COM10" (9).
    QTest::newRow("double slash first, whatever the length")
        << QStringList{"COM1", "//./COM10", "COM2", "//COM3"} << com
        << QStringList{"//COM3", "//./COM10", "COM1", "COM2"}
        << QStringList{"COM3", "COM10", "COM1", "COM2"};
    // All four names have the same length, so code units decide: '9' < 'B' < 'a' < 'b', upper case
    // before lower.
    QTest::newRow("equal lengths by code unit")
        << QStringList{"COMb", "COMB", "COM9", "COMa"} << com
        << QStringList{"COM9", "COMB", "COMa", "COMb"}
        << QStringList{"COM9", "COMB", "COMa", "COMb"};
    // A character beyond U+FFFF is two code units, the first from 0xD800: it sorts before
    // U+FFFD although its code point is higher.
    QTest::newRow("code units, not code points")
        << QStringList{QStringLiteral(u"COM\uFFFDx"), QStringLiteral(u"COM\U0001F600")} << com
        << QStringList{QStringLiteral(u"COM\U0001F600"), QStringLiteral(u"COM\uFFFDx")}
        << QStringList{QStringLiteral(u"COM\U0001F600"), QStringLiteral(u"COM\uFFFDx")};
    QTest::newRow("tty names") << QStringList{"ttyUSB0", "ttyS1", "ttyACM0", "lp0", "ttyS0"}
                               << QStringLiteral("tty")
                               << QStringList{"ttyS0", "ttyS1", "ttyACM0", "ttyUSB0"}
                               << QStringList{"ttyS0", "ttyS1", "ttyACM0", "ttyUSB0"};
}

void TestReplies::listPorts()
{
    QFETCH(QStringList, systemNames);
    QFETCH(QString, marker);
    QFETCH(QStringList, sorted);
    QFETCH(QStringList, shown);

    // Whatever order the system gives them in.
    for (int round = 0; round < 2; ++round) {
        const QList<ListedPort> ports = ::listPorts(systemNames, marker);
        QStringList systemOrder, shownOrder;
        for (const ListedPort &port : ports) {
            systemOrder.append(port.systemName);
            shownOrder.append(port.shownName);
        }
        QCOMPARE(systemOrder, sorted);
        QCOMPARE(shownOrder, shown);
        // Reversed in place, so the second round gets the opposite input order yet must give the
        // same two lists.
        std::reverse(systemNames.begin(), systemNames.end());
    }
}

void TestReplies::portOrderIsTotal()
{
    // A strict order: irreflexive and asymmetric, so every sort gives the same list.
    const QStringList names{"COM1", "COM2", "COM10", "//COM1", "//./COM2", "COMa", "\\\\.\\COM3"};
    // For every distinct pair exactly one of a < b and b < a must hold, so no two different names
    // compare as equal. "//COM1" against "COM1" and "COM1" against "COM10" are among the pairs.
    for (const QString &a : names) {
        QVERIFY2(!portNameLessThan(a, a), qPrintable(a));
        for (const QString &b : names) {
            if (a != b)
                QVERIFY2(portNameLessThan(a, b) != portNameLessThan(b, a),
                         qPrintable(a + QLatin1Char(' ') + b));
        }
    }
}

// No application object is created; these helpers touch no widgets and no event loop.
QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
