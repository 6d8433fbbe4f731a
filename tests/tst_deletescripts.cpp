// "Delete the files": the listing and its retry, the file count from the listing's line feeds,
// one delete command per quoted name, what the log and the status line say, and what is left in
// the modem's store afterwards.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QSerialPort>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

const QString separator = QStringLiteral("//------------------------------------------//");
const QString sendListing = QStringLiteral("\nSend: AT#LSCRIPT\r");
const QByteArray listingCommand = QByteArrayLiteral("AT#LSCRIPT\r");

struct Texts
{
    QString deleteError, noFiles, found, notFound, deleteOk;
};

const Texts english = {
    QStringLiteral("Error. Repeat deleting"), QStringLiteral("No files to delete\n"),
    QStringLiteral("The file was found and deleted\n"), QStringLiteral("The file was not found\n"),
    QStringLiteral("All files are deleted")};
const Texts russian = {QStringLiteral("Ошибка. Повторите удаление"),
                       QStringLiteral("Нет файлов для удаления\n"),
                       QStringLiteral("Файл был найден и удален\n"),
                       QStringLiteral("Файл не найден\n"), QStringLiteral("Все файлы удалены")};

QByteArray deleteCommand(const QByteArray &name)
{
    return "AT#DSCRIPT=\"" + name + "\"\r";
}

// A listing as the modem lays it out: a blank line, one line per file, the free bytes, a blank
// line and OK; four line feeds more than files.
QByteArray listingOf(const QList<QByteArray> &names)
{
    QByteArray listing = "\r\n";
    for (const QByteArray &name : names)
        listing += "#LSCRIPT: \"" + name + "\",3\r\n";
    return listing + "#LSCRIPT: free bytes: 100\r\n\r\nOK\r\n";
}

// start, padded with blanks to exactly `size` bytes, then end.
QByteArray sized(const QByteArray &start, const QByteArray &end, int size)
{
    const qsizetype padding = size - start.size() - end.size();
    Q_ASSERT(padding >= 0);
    return start + QByteArray(padding, ' ') + end;
}

// Stores `count` files, prefix01.pyo, prefix02.pyo and so on, and returns the commands that
// deleting them all sends: the listing, then one delete per file in the listing's order.
QList<QByteArray> storeNumberedFiles(ModemEmulator &modem, const QByteArray &prefix, int count,
                                     const QByteArray &content)
{
    QList<QByteArray> commands = {listingCommand};
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = prefix + QByteArray::number(i).rightJustified(2, '0') + ".pyo";
        modem.storeFile(name, content);
        commands << deleteCommand(name);
    }
    return commands;
}

// A window connected to the emulator, with the log and the commands of the handshake behind.
struct Connected
{
    Connected()
    {
        w.connect();
        QTRY_COMPARE(w.modem().commands().size(), 2); // "at" and "ati"
        w.modem().clearReceived();
        logBefore = w.log()->toPlainText();
    }
    bool ready() const { return w.actionButtonsEnabled() == QList<bool>(4, true); }
    QString newLog() const { return w.log()->toPlainText().mid(logBefore.size()); }
    void clickDelete()
    {
        logBefore = w.log()->toPlainText();
        w.modem().clearReceived();
        w.button("pushButton_delete")->click();
    }

    WindowOnEmulator w;
    QString logBefore;
};

} // namespace

class TestDeleteScripts : public QObject
{
    Q_OBJECT

private slots:
    void listings_data();
    void listings();
    void storedFiles_data();
    void storedFiles();
    void listingInTwoBursts();
    void slowLineListing_data();
    void slowLineListing();
    void thirtyFiles();
    void longNameShowsProgress();
    void russianTexts();
    void disconnectDuringDeletes();

private:
    IsolatedSettings settings; // before any window
};

void TestDeleteScripts::listings_data()
{
    QTest::addColumn<QList<QByteArray>>("stored");   // in the modem's store before the run
    QTest::addColumn<QList<QByteArray>>("listings"); // the modem's answers to the listing command
    QTest::addColumn<QList<QByteArray>>("deleted");  // the names the delete commands carry
    QTest::addColumn<bool>("noFiles");               // "No files to delete" logged
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("blue"); // else red
    QTest::addColumn<QList<QByteArray>>("left");

    using Names = QList<QByteArray>;
    const QByteArray ok = listingOf({"a.pyo"});

    QTest::newRow("silent modem") << Names{"a.pyo"} << Names{"", ""} << Names{} << false
                                  << english.deleteError << false << Names{"a.pyo"};
    QTest::newRow("retry after a listing without OK")
        << Names{"a.pyo"} << Names{"\r\nERROR\r\n", ok} << Names{"a.pyo"} << false
        << english.deleteOk << true << Names{};
    // A listing cut short whose rest never comes: an OK stands in a name, but no OK line ends
    // the listing, so once the line has been quiet it is not taken as the whole.
    const QList<QByteArray> three = {"a.pyo", "LOOKUP.pyo", "c.pyo"};
    const QByteArray cut = "\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: \"LOOKUP.pyo\",3\r\n";
    QTest::newRow("listing cut after a name holding OK, twice")
        << three << Names{cut, cut} << Names{} << false << english.deleteError << false << three;
    QTest::newRow("listing cut, then whole") << three << Names{cut, listingOf(three)} << three
                                             << false << english.deleteOk << true << Names{};
    QTest::newRow("zero byte before OK, twice")
        << Names{"a.pyo"}
        << Names{QByteArrayLiteral("\r\n#LSCRIPT: \"a.pyo\",3\r\n\0\r\nOK\r\n\r\n\r\n"),
                 QByteArrayLiteral("\r\n#LSCRIPT: \"a.pyo\",3\r\n\0\r\nOK\r\n\r\n\r\n")}
        << Names{} << false << english.deleteError << false << Names{"a.pyo"};

    // Five line feeds and a quoted name either way: only the length decides.
    const QByteArray start = "\r\n#LSCRIPT: \"a.pyo\",3\r\n\r\n";
    QTest::newRow("44 bytes list nothing")
        << Names{"a.pyo"} << Names{sized(start, "\r\nOK\r\n", 44)} << Names{} << true << QString()
        << false << Names{"a.pyo"};
    QTest::newRow("45 bytes list one file")
        << Names{"a.pyo"} << Names{sized(start, "\r\nOK\r\n", 45)} << Names{"a.pyo"} << false
        << english.deleteOk << true << Names{};

    QTest::newRow("four line feeds list no file")
        << Names{"a.pyo"}
        << Names{"\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: free bytes: 1999997\r\nOK\r\n"} << Names{}
        << false << english.deleteOk << true << Names{"a.pyo"};
    // The middle one is not in the store: its reply lacks OK, the next file still goes, and the
    // run does not claim that every file is deleted.
    QTest::newRow("three names in order")
        << Names{"three.ini", "one.pyo"} << Names{listingOf({"one.pyo", "two.pyo", "three.ini"})}
        << Names{"one.pyo", "two.pyo", "three.ini"} << false << english.deleteError << false
        << Names{};
    QTest::newRow("empty name") << Names{"a.pyo"} << Names{listingOf({""})} << Names{""} << false
                                << english.deleteError << false << Names{"a.pyo"};
    QTest::newRow("first byte is a quote") << Names{"a.pyo"} << Names{"\"" + ok} << Names{"a.pyo"}
                                           << false << english.deleteOk << true << Names{};
    // A zero byte inside the listing: the log and the OK test stop at it (the OK of LOOKUP.pyo
    // stands before it), the count covers the line feeds behind it up to the OK line.
    QTest::newRow("zero byte inside the listing")
        << Names{"LOOKUP.pyo", "b.pyo"}
        << Names{QByteArrayLiteral("\r\n#LSCRIPT: \"LOOKUP.pyo\",3\r\n\0#LSCRIPT: \"b.pyo\",3\r\n"
                                   "#LSCRIPT: free bytes: 100\r\n\r\nOK\r\n")}
        << Names{"LOOKUP.pyo", "b.pyo"} << false << english.deleteOk << true << Names{};
    // An unsolicited line may land right behind the listing's OK in the same read: it is shown
    // in the log but is not the listing, neither for the count nor for the length.
    QTest::newRow("+CREG behind the OK")
        << Names{"a.pyo", "b.pyo"} << Names{listingOf({"a.pyo", "b.pyo"}) + "\r\n+CREG: 1\r\n"}
        << Names{"a.pyo", "b.pyo"} << false << english.deleteOk << true << Names{};
    QTest::newRow("RING behind the OK")
        << Names{"a.pyo", "b.pyo"} << Names{listingOf({"a.pyo", "b.pyo"}) + "\r\nRING\r\n"}
        << Names{"a.pyo", "b.pyo"} << false << english.deleteOk << true << Names{};
    QTest::newRow("44 bytes, then RING")
        << Names{"a.pyo"} << Names{sized(start, "\r\nOK\r\n", 44) + "\r\nRING\r\n"} << Names{}
        << true << QString() << false << Names{"a.pyo"};
    // Two files announced, the second name never closed: some file may be left.
    QTest::newRow("name without its closing quote")
        << Names{"a.pyo", "b.pyo"}
        << Names{"\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: \"b.pyo,3\r\n#LSCRIPT: free bytes: "
                 "100\r\n\r\nOK\r\n"}
        << Names{"a.pyo"} << false << english.deleteError << false << Names{"b.pyo"};
    // A control character in a listed name would change the command the modem reads (a carriage
    // return cuts it in two): nothing of such a name is sent, the other files still go, and the
    // run says that a file may be left.
    QTest::newRow("name holding a carriage return")
        << Names{"a.pyo"} << Names{listingOf({"b\rAT#DSCRIPT=c.pyo", "a.pyo"})} << Names{"a.pyo"}
        << false << english.deleteError << false << Names{};
    // The line feed inside the name is one of the six: two files.
    QTest::newRow("name holding a line feed")
        << Names{"b\nc.pyo", "a.pyo"}
        << Names{"\r\n#LSCRIPT: \"b\nc.pyo\",3\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: free bytes: "
                 "100\r\nOK\r\n"}
        << Names{"a.pyo"} << false << english.deleteError << false << Names{"b\nc.pyo"};
    // The OK test stops at the zero byte, so here the OK of LOOKUP.pyo stands before the name
    // that holds one; that name is not sent.
    QTest::newRow("zero byte inside a name")
        << Names{"LOOKUP.pyo", QByteArrayLiteral("b\0c.pyo")}
        << Names{listingOf({"LOOKUP.pyo", QByteArrayLiteral("b\0c.pyo")})} << Names{"LOOKUP.pyo"}
        << false << english.deleteError << false << Names{QByteArrayLiteral("b\0c.pyo")};
    // A blank is no control character: that name goes.
    QTest::newRow("name holding an escape")
        << Names{"\x1b[2J.pyo", "my script.pyo"}
        << Names{listingOf({"\x1b[2J.pyo", "my script.pyo"})} << Names{"my script.pyo"} << false
        << english.deleteError << false << Names{"\x1b[2J.pyo"};
}

void TestDeleteScripts::listings()
{
    QFETCH(QList<QByteArray>, stored);
    QFETCH(QList<QByteArray>, listings);
    QFETCH(QList<QByteArray>, deleted);
    QFETCH(bool, noFiles);
    QFETCH(QString, status);
    QFETCH(bool, blue);
    QFETCH(QList<QByteArray>, left);

    Connected c;
    QVERIFY(c.ready());
    ModemEmulator &modem = c.w.modem();
    for (const QByteArray &name : stored)
        modem.storeFile(name, "abc");
    modem.setEcho(false);
    modem.queueReplies("AT#LSCRIPT", listings);

    // The four buttons stay disabled while the modem is at work.
    QList<bool> buttonsDuringRun;
    QTimer during;
    during.setSingleShot(true);
    QObject::connect(&during, &QTimer::timeout,
                     [&] { buttonsDuringRun = c.w.actionButtonsEnabled(); });
    during.start(600);
    c.w.log()->moveCursor(QTextCursor::Start);
    c.clickDelete();

    QList<QByteArray> expectedCommands(listings.size(), listingCommand);
    QStringList expectedLog;
    for (const QByteArray &listing : listings)
        expectedLog << sendListing << fromCp1251(listing);
    if (noFiles)
        expectedLog << english.noFiles;
    for (const QByteArray &name : deleted) {
        expectedCommands << deleteCommand(name);
        expectedLog << sendLine(deleteCommand(name))
                    << (stored.contains(name) ? english.found : english.notFound);
    }
    expectedLog << separator;

    QCOMPARE(modem.commands(), expectedCommands);
    QCOMPARE(modem.received(), expectedCommands.join());
    QCOMPARE(c.newLog(), shownInLog(expectedLog));
    QCOMPARE(c.w.statusText(), status);
    QCOMPARE(c.w.statusIsBlue(), blue);
    QCOMPARE(c.w.statusIsRed(), !blue);
    QCOMPARE(buttonsDuringRun, QList<bool>(4, false));
    QVERIFY(c.w.log()->textCursor().atEnd());
    QVERIFY(c.ready());
    QCOMPARE(modem.storedNames(), left);
}

void TestDeleteScripts::storedFiles_data()
{
    QTest::addColumn<QList<QByteArray>>("refused"); // the modem answers their delete with ERROR

    QTest::newRow("every delete answered OK") << QList<QByteArray>{};
    QTest::newRow("one refused") << QList<QByteArray>{"config.ini"};
    QTest::newRow("every delete refused")
        << QList<QByteArray>{"main.pyo", "config.ini", "\xC0\xE1.pyo"};
}

// The modem's own listing, echo and all; a name with bytes from 0x80 goes back in those bytes
// and shows in the log read as cp-1251. Every listed file is tried; only when the modem answered
// every delete with OK are all files deleted.
void TestDeleteScripts::storedFiles()
{
    QFETCH(QList<QByteArray>, refused);

    Connected c;
    ModemEmulator &modem = c.w.modem();
    const QList<QByteArray> names = {"main.pyo", "config.ini", "\xC0\xE1.pyo"};
    for (const QByteArray &name : names)
        modem.storeFile(name, QByteArray(120, 'x'));
    for (const QByteArray &name : refused)
        modem.queueReplies(deleteCommand(name), {"\r\nERROR\r\n"});
    c.clickDelete();

    QCOMPARE(modem.commands(),
             QList<QByteArray>({listingCommand, deleteCommand(names.at(0)),
                                deleteCommand(names.at(1)), deleteCommand(names.at(2))}));
    QCOMPARE(modem.received().right(deleteCommand(names.at(2)).size()),
             QByteArray("AT#DSCRIPT=\"\xC0\xE1.pyo\"\r"));
    QCOMPARE(modem.storedNames(), refused);

    const QStringList log = c.newLog().split(QLatin1Char('\n'));
    QVERIFY(log.contains(QStringLiteral("#LSCRIPT: \"Аб.pyo\",120")));
    const QStringList deletes = {QStringLiteral("Send: AT#DSCRIPT=\"main.pyo\""),
                                 QStringLiteral("Send: AT#DSCRIPT=\"config.ini\""),
                                 QStringLiteral("Send: AT#DSCRIPT=\"Аб.pyo\"")};
    for (int i = 0; i < names.size(); ++i) {
        const qsizetype at = log.indexOf(deletes.at(i));
        QVERIFY2(at > 0, qPrintable(deletes.at(i)));
        QCOMPARE(log.at(at + 2),
                 (refused.contains(names.at(i)) ? english.notFound : english.found).chopped(1));
    }
    QCOMPARE(log.last(), separator);
    QCOMPARE(c.w.statusText(), refused.isEmpty() ? english.deleteOk : english.deleteError);
    QCOMPARE(c.w.statusIsBlue(), refused.isEmpty());
    QCOMPARE(c.w.statusIsRed(), !refused.isEmpty());
    QVERIFY(c.ready());
}

// The modem's answer to the listing in two bursts, the second 1.6 s after the first, which ends
// after the second file line: "LOOKUP.pyo" puts an OK in the first burst, yet the tool reads on
// to the listing's OK line and deletes every file on the first listing.
void TestDeleteScripts::listingInTwoBursts()
{
    Connected c;
    ModemEmulator &modem = c.w.modem();
    const QList<QByteArray> names = {"a.pyo", "LOOKUP.pyo", "c.pyo"};
    for (const QByteArray &name : names)
        modem.storeFile(name, "abc");
    const QByteArray firstBurst = "\r\n#LSCRIPT: \"a.pyo\",3\r\n#LSCRIPT: \"LOOKUP.pyo\",3\r\n";
    modem.setSplit(int(firstBurst.size()), 1600);
    c.clickDelete();

    QList<QByteArray> expected = {listingCommand};
    for (const QByteArray &name : names)
        expected << deleteCommand(name);
    QCOMPARE(modem.commands(), expected);
    QVERIFY(modem.storedNames().isEmpty());
    QVERIFY2(c.newLog().contains(QLatin1String("#LSCRIPT: \"c.pyo\",3")), qPrintable(c.newLog()));
    QCOMPARE(c.w.statusText(), english.deleteOk);
    QVERIFY(c.w.statusIsBlue());
    QVERIFY(c.ready());
}

void TestDeleteScripts::slowLineListing_data()
{
    QTest::addColumn<int>("baud"); // the tool's port and the modem's line

    QTest::newRow("1200 baud") << 1200;
    QTest::newRow("600 baud, the slowest rate") << 600;
}

// A listing of 24 files, some 590 bytes, takes about 5 s on the line at 1200 baud and 10 s at
// 600: longer than any one burst (3 s at most). The tool reads it burst after burst to its OK
// line and deletes every file.
void TestDeleteScripts::slowLineListing()
{
    QFETCH(int, baud);

    WindowOnEmulator w;
    QComboBox *rates = w.comboBox("comboBox_BAUD");
    rates->setCurrentIndex(rates->findText(QString::number(baud)));
    QCOMPARE(rates->currentText(), QString::number(baud));
    ModemEmulator &modem = w.modem();
    modem.setPacing(baud);
    modem.setReadingRate(baud);
    w.connect();
    QCOMPARE(w.statusText(), QStringLiteral("Modem is connected!"));
    QCOMPARE(w.window().serialLink()->port()->baudRate(), baud);
    waitForHandshake(modem);

    const QList<QByteArray> expected = storeNumberedFiles(modem, "f", 24, "abc");
    modem.clearReceived();
    QElapsedTimer clock;
    clock.start();
    w.button("pushButton_delete")->click();
    qInfo("24 files at %d baud: %lld ms from the click to the end", baud,
          qlonglong(clock.elapsed()));

    QCOMPARE(modem.commands(), expected);
    QVERIFY(modem.storedNames().isEmpty());
    QCOMPARE(w.statusText(), english.deleteOk);
    QVERIFY(w.statusIsBlue());
}

// A listing longer than a reply buffer is read whole: no file is left behind.
void TestDeleteScripts::thirtyFiles()
{
    Connected c;
    ModemEmulator &modem = c.w.modem();
    const QList<QByteArray> expected = storeNumberedFiles(modem, "script_", 30, "0123456789");
    c.clickDelete();

    QCOMPARE(modem.commands(), expected);
    QVERIFY(modem.storedNames().isEmpty());
    const QStringList listed =
        c.newLog().split(QLatin1Char('\n')).filter(QStringLiteral("#LSCRIPT: "));
    QCOMPARE(listed.size(), 31); // every file and the free bytes
    QVERIFY(listed.join(QStringLiteral("\r\n")).size() > 499);
    QCOMPARE(c.newLog().count(english.found.chopped(1)), 30);
    QCOMPARE(c.w.statusText(), english.deleteOk);
    QVERIFY(c.w.statusIsBlue());
}

// A delete command over 100 bytes shows the progress bar while it goes out.
void TestDeleteScripts::longNameShowsProgress()
{
    Connected c;
    ModemEmulator &modem = c.w.modem();
    const QByteArray name = QByteArray(83, 'n') + ".pyo"; // 87 bytes: a command of 101
    modem.storeFile(name, "abc");

    int largestMaximum = 0;
    int largestValue = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (c.w.progressBar()->isVisible()) {
            largestMaximum = std::max(largestMaximum, c.w.progressBar()->maximum());
            largestValue = std::max(largestValue, c.w.progressBar()->value());
        }
    });
    sample.start(5);
    c.clickDelete();
    sample.stop();

    QCOMPARE(modem.commands().last(), deleteCommand(name));
    QCOMPARE(largestMaximum, 101);
    QVERIFY(largestValue > 50);
    QVERIFY(!c.w.progressBar()->isVisible());
    QVERIFY(modem.storedNames().isEmpty());
    QCOMPARE(c.w.statusText(), english.deleteOk);
}

// The texts come from the table in the chosen language; commands, listing and separator do not.
void TestDeleteScripts::russianTexts()
{
    WindowOnEmulator w;
    emit w.comboBox("comboBox_language")->activated(0);
    QCOMPARE(w.button("pushButton_delete")->text(), QStringLiteral("Удалить файлы"));
    w.connect();
    QTRY_COMPARE(w.modem().commands().size(), 2);
    ModemEmulator &modem = w.modem();
    modem.setEcho(false);
    modem.storeFile("a.pyo", "abc");

    const QByteArray twoNames = listingOf({"a.pyo", "b.pyo"});
    const QByteArray tooShort = sized("\r\n", "\r\nOK\r\n", 44);
    modem.queueReplies("AT#LSCRIPT", {twoNames, tooShort, listingOf({"a.pyo"})});

    // b.pyo is not in the store, so not every file is known to be deleted.
    QString before = w.log()->toPlainText();
    w.button("pushButton_delete")->click();
    QCOMPARE(
        w.log()->toPlainText().mid(before.size()),
        shownInLog({sendListing, fromCp1251(twoNames), sendLine(deleteCommand("a.pyo")),
                    russian.found, sendLine(deleteCommand("b.pyo")), russian.notFound, separator}));
    QCOMPARE(w.statusText(), russian.deleteError);
    QVERIFY(w.statusIsRed());

    before = w.log()->toPlainText();
    w.button("pushButton_delete")->click();
    QCOMPARE(w.log()->toPlainText().mid(before.size()),
             shownInLog({sendListing, fromCp1251(tooShort), russian.noFiles, separator}));
    QCOMPARE(w.statusText(), QString());

    modem.storeFile("a.pyo", "abc");
    w.button("pushButton_delete")->click();
    QCOMPARE(w.statusText(), russian.deleteOk);
    QVERIFY(w.statusIsBlue());
}

// Disconnect while the modem deletes: the run ends at once and sends nothing more.
void TestDeleteScripts::disconnectDuringDeletes()
{
    Connected c;
    ModemEmulator &modem = c.w.modem();
    const QList<QByteArray> names = {"a.pyo", "b.pyo", "c.pyo", "d.pyo", "e.pyo"};
    for (const QByteArray &name : names)
        modem.storeFile(name, "abc");

    // Right after the first delete command went out its reply wait of a second begins.
    QElapsedTimer sinceDisconnect;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (c.newLog().contains(QLatin1String("Send: AT#DSCRIPT"))) {
            watch.stop();
            sinceDisconnect.start();
            c.w.button("pushButton_COM")->click();
        }
    });
    watch.start(5);
    c.clickDelete();
    QVERIFY(sinceDisconnect.isValid());
    QVERIFY2(sinceDisconnect.elapsed() < 700, "the delete went on waiting after Disconnect");

    QTest::qWait(1500); // room for anything that would still go out
    QCOMPARE(modem.commands(), QList<QByteArray>({listingCommand, deleteCommand("a.pyo")}));
    QCOMPARE(modem.storedNames(), names.mid(1));
    QVERIFY(!c.newLog().contains(separator));
    QVERIFY(!c.newLog().contains(english.found.chopped(1)));
    QVERIFY(!c.w.button("pushButton_COM")->isChecked());
    QCOMPARE(c.w.button("pushButton_COM")->text(), QStringLiteral("Connect"));
    QCOMPARE(c.w.actionButtonsEnabled(), QList<bool>(4, false));
    QCOMPARE(c.w.statusText(), QString());
    QVERIFY(c.w.comboBox("comboBox_language")->isEnabled());
}

QTEST_MAIN(TestDeleteScripts)
#include "tst_deletescripts.moc"
