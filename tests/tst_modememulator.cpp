// Checks the test modem itself, through a real QSerialPort on the pty's slave side, so that the
// tool's tests can rely on what it does.

#include "modememulator.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <poll.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ModemEmulator::Mode)

namespace {

bool openPort(QSerialPort &port, const ModemEmulator &modem)
{
    port.setPortName(modem.portPath());
    port.setBaudRate(QSerialPort::Baud115200);
    return port.open(QIODevice::ReadWrite);
}

// Reads until `count` bytes have come, `ms` have passed or the port failed.
QByteArray readAtLeast(QSerialPort &port, qsizetype count, int ms)
{
    QDeadlineTimer deadline(ms);
    QByteArray got = port.readAll();
    while (got.size() < count && !deadline.hasExpired() && port.error() == QSerialPort::NoError) {
        if (port.waitForReadyRead(int(deadline.remainingTime())))
            got += port.readAll();
    }
    return got;
}

// What the modem has put on the line by the moment its record first holds `received`.
QByteArray sentOnceReceived(const ModemEmulator &modem, const QByteArray &received)
{
    QDeadlineTimer deadline(3000);
    while (modem.received() != received && !deadline.hasExpired()) {
    }
    return modem.sent();
}

QByteArray listing(const QList<QPair<QByteArray, int>> &files, int freeBytes)
{
    QByteArray text = "\r\n";
    for (const auto &file : files)
        text += "#LSCRIPT: \"" + file.first + "\"," + QByteArray::number(file.second) + "\r\n";
    return text + "#LSCRIPT: free bytes: " + QByteArray::number(freeBytes) + "\r\n\r\nOK\r\n";
}

} // namespace

class TestModemEmulator : public QObject
{
    Q_OBJECT

private slots:
    void answersCommands_data();
    void answersCommands();
    void storesWrittenScript();
    void echoesEachCharacter();
    void splitsAndPacesReplies();
    void hangUpFailsThePort_data();
    void hangUpFailsThePort();
};

void TestModemEmulator::answersCommands_data()
{
    QTest::addColumn<ModemEmulator::Mode>("mode");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<QByteArray>>("queued"); // replies queued for "AT#LSCRIPT"
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<QByteArray>>("namesAfter");

    using Mode = ModemEmulator::Mode;
    const QList<QByteArray> both{"a.py", "\xe9t\xe9.py"};
    const QByteArray fullListing = listing({{"a.py", 3}, {"\xe9t\xe9.py", 5}}, 2000000 - 8);

    QTest::newRow("at") << Mode::Normal << true << QList<QByteArray>() << QByteArray("at\r")
                        << QByteArray("at\r\r\nOK\r\n") << both;
    QTest::newRow("AT after LF") << Mode::Normal << true << QList<QByteArray>()
                                 << QByteArray("\n\nAT\r") << QByteArray("\n\nAT\r\r\nOK\r\n")
                                 << both;
    QTest::newRow("echo off") << Mode::Normal << false << QList<QByteArray>() << QByteArray("at\r")
                              << QByteArray("\r\nOK\r\n") << both;
    QTest::newRow("identity") << Mode::Normal << false << QList<QByteArray>() << QByteArray("ati\r")
                              << QByteArray("\r\nMorvella test modem\r\n\r\nOK\r\n") << both;
    QTest::newRow("listing") << Mode::Normal << false << QList<QByteArray>()
                             << QByteArray("AT#LSCRIPT\r") << fullListing << both;
    QTest::newRow("delete") << Mode::Normal << false << QList<QByteArray>()
                            << QByteArray(
                                   "AT#DSCRIPT=\"\xe9t\xe9.py\"\rAT#DSCRIPT=\"\xe9t\xe9.py\"\r")
                            << QByteArray("\r\nOK\r\n\r\nERROR\r\n") << QList<QByteArray>{"a.py"};
    QTest::newRow("unknown") << Mode::Normal << true << QList<QByteArray>()
                             << QByteArray("AT+FOO\r") << QByteArray("AT+FOO\r\r\nERROR\r\n")
                             << both;
    QTest::newRow("bad write") << Mode::Normal << false << QList<QByteArray>()
                               << QByteArray("AT#WSCRIPT=\"b.py\",x\rAT#WSCRIPT=\"b.py\",9999999\r")
                               << QByteArray("\r\nERROR\r\n\r\nERROR\r\n") << both;
    QTest::newRow("error mode") << Mode::Error << true << QList<QByteArray>() << QByteArray("at\r")
                                << QByteArray("at\r\r\nERROR\r\n") << both;
    QTest::newRow("silent") << Mode::Silent << true << QList<QByteArray>()
                            << QByteArray("at\rAT#DSCRIPT=\"a.py\"\r") << QByteArray() << both;
    QTest::newRow("queued, then normal")
        << Mode::Normal << false << QList<QByteArray>{"\r\nX\r\n", QByteArray()}
        << QByteArray("AT#LSCRIPT\rAT#LSCRIPT\rat\rAT#LSCRIPT\r")
        << QByteArray("\r\nX\r\n\r\nOK\r\n") + fullListing << both;
}

void TestModemEmulator::answersCommands()
{
    QFETCH(ModemEmulator::Mode, mode);
    QFETCH(bool, echo);
    QFETCH(QList<QByteArray>, queued);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QFETCH(QList<QByteArray>, namesAfter);

    ModemEmulator modem;
    QVERIFY(modem.isValid());
    modem.storeFile("a.py", "abc");
    modem.storeFile("\xe9t\xe9.py", "12345");
    modem.setMode(mode);
    modem.setEcho(echo);
    if (!queued.isEmpty())
        modem.queueReplies("AT#LSCRIPT", queued);

    QSerialPort port;
    QVERIFY2(openPort(port, modem), qPrintable(port.errorString()));
    port.write(sent);
    QVERIFY(port.waitForBytesWritten(3000));
    // Once a command is recorded its reply is already on the way.
    QVERIFY(modem.waitForCommands(int(sent.count('\r')), 3000));
    QCOMPARE(readAtLeast(port, expected.size(), 3000), expected);
    QVERIFY(!port.waitForReadyRead(50));
    QCOMPARE(modem.storedNames(), namesAfter);
    QCOMPARE(modem.received(), sent);
}

void TestModemEmulator::storesWrittenScript()
{
    ModemEmulator modem;
    QVERIFY(modem.isValid());
    modem.storeFile("m\xe9.py", "old");
    modem.storeFile("z.py", "z");
    QSerialPort port;
    QVERIFY2(openPort(port, modem), qPrintable(port.errorString()));

    // Content is raw: none of these bytes may end or start a command.
    const QByteArray content("print(1)\r\nat\r\0\xff\x80>>> OK\r\n", 24);
    const QByteArray command =
        "AT#WSCRIPT=\"m\xe9.py\"," + QByteArray::number(content.size()) + ",1\r";
    port.write(command);
    QCOMPARE(readAtLeast(port, command.size() + 6, 3000), command + "\r\n>>> ");
    port.write(content);
    QCOMPARE(readAtLeast(port, 6, 3000), QByteArray("\r\nOK\r\n"));

    QCOMPARE(modem.storedFile("m\xe9.py"), content);
    QVERIFY(modem.isHidden("m\xe9.py"));
    QCOMPARE(modem.storedNames(), (QList<QByteArray>{"m\xe9.py", "z.py"})); // rewritten in place
    QCOMPARE(modem.commands(), QList<QByteArray>{command});
    QCOMPARE(modem.received(), command + content);

    // An empty file is stored at once, right behind the prompt.
    port.write("AT#WSCRIPT=\"e.py\",0\r");
    QCOMPARE(readAtLeast(port, 32, 3000), QByteArray("AT#WSCRIPT=\"e.py\",0\r\r\n>>> \r\nOK\r\n"));
    QVERIFY(modem.hasFile("e.py"));
    QVERIFY(!modem.isHidden("e.py"));
    QCOMPARE(modem.storedNames(), (QList<QByteArray>{"m\xe9.py", "z.py", "e.py"}));

    modem.setEcho(false);
    port.write("AT#ESCRIPT=\"m\xe9.py\"\rAT#STARTMODESCR=1,10\r");
    QCOMPARE(readAtLeast(port, 12, 3000), QByteArray("\r\nOK\r\n\r\nOK\r\n"));
    QCOMPARE(modem.enabledScript(), QByteArray("m\xe9.py"));
    QCOMPARE(modem.startMode(), QByteArray("1,10"));
}

// Each character goes back as it comes, the answer only after the carriage return. The echo is
// on the line by the time the modem's record holds the character, so that a test which waits
// for the one knows of the other.
void TestModemEmulator::echoesEachCharacter()
{
    ModemEmulator modem;
    QVERIFY(modem.isValid());
    QSerialPort port;
    QVERIFY2(openPort(port, modem), qPrintable(port.errorString()));

    port.write("a");
    QVERIFY(port.waitForBytesWritten(3000));
    QCOMPARE(sentOnceReceived(modem, "a"), QByteArray("a"));
    QCOMPARE(readAtLeast(port, 1, 3000), QByteArray("a"));
    port.write("t");
    QVERIFY(port.waitForBytesWritten(3000));
    QCOMPARE(sentOnceReceived(modem, "at"), QByteArray("at"));
    QCOMPARE(readAtLeast(port, 1, 3000), QByteArray("t"));
    QVERIFY(!port.waitForReadyRead(100)); // no answer before the line ends
    port.clearError();                    // the time-out of that wait
    QVERIFY(modem.commands().isEmpty());
    port.write("\r");
    QVERIFY(port.waitForBytesWritten(3000));
    QVERIFY(sentOnceReceived(modem, "at\r").startsWith("at\r"));
    QCOMPARE(readAtLeast(port, 7, 3000), QByteArray("\r\r\nOK\r\n"));
    QCOMPARE(modem.commands(), QList<QByteArray>{"at\r"});
}

void TestModemEmulator::splitsAndPacesReplies()
{
    ModemEmulator modem;
    QVERIFY(modem.isValid());
    QSerialPort port;
    QVERIFY2(openPort(port, modem), qPrintable(port.errorString()));

    // Split: the echo and the answer's first two bytes at once, the rest after the pause.
    modem.setSplit(2, 300);
    QElapsedTimer timer;
    timer.start();
    port.write("at\r");
    QCOMPARE(readAtLeast(port, 5, 3000), QByteArray("at\r\r\n"));
    QVERIFY2(timer.elapsed() < 250, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(readAtLeast(port, 4, 3000), QByteArray("OK\r\n"));
    QVERIFY(timer.elapsed() >= 300);

    // Delayed: the echo at once, the answer after the delay, then split as before.
    modem.setAnswerDelay(400);
    timer.restart();
    port.write("at\r");
    QCOMPARE(readAtLeast(port, 3, 3000), QByteArray("at\r"));
    QVERIFY2(timer.elapsed() < 250, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(readAtLeast(port, 2, 3000), QByteArray("\r\n"));
    QVERIFY(timer.elapsed() >= 400);
    QCOMPARE(readAtLeast(port, 4, 3000), QByteArray("OK\r\n"));
    QVERIFY(timer.elapsed() >= 700);
    modem.setAnswerDelay(0);

    // Pacing: 200 bytes at 9600 baud take about 208 ms, and the modem keeps listening meanwhile.
    modem.setSplit(-1, 0);
    modem.setPacing(9600);
    modem.clearReceived();
    timer.restart();
    modem.sendNow(QByteArray(200, 'x'));
    QVERIFY(port.waitForReadyRead(3000)); // the paced bytes are under way
    port.write("at\r");
    QVERIFY(port.waitForBytesWritten(3000));
    QVERIFY(modem.waitForCommands(1, 3000));
    const auto commandAt = modem.arrivals().last().at;
    const QByteArray got = readAtLeast(port, 209, 5000);
    const auto doneAt = std::chrono::steady_clock::now();
    QCOMPARE(got, QByteArray(200, 'x') + "at\r\r\nOK\r\n");
    QVERIFY2(timer.elapsed() >= 170, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(doneAt - commandAt > std::chrono::milliseconds(50));
}

void TestModemEmulator::hangUpFailsThePort_data()
{
    QTest::addColumn<int>("afterCommands"); // 0: not armed
    QTest::addColumn<int>("afterContent");  // 0: not armed
    QTest::addColumn<QByteArray>("first");  // answered in full before the line drops
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<QByteArray>("then"); // empty: hangUpNow()

    const QByteArray write = "AT#WSCRIPT=\"w.py\",10\r";
    QTest::newRow("now") << 0 << 0 << QByteArray("at\r") << QByteArray("at\r\r\nOK\r\n")
                         << QByteArray();
    QTest::newRow("at the second command")
        << 2 << 0 << QByteArray("at\r") << QByteArray("at\r\r\nOK\r\n") << QByteArray("at\r");
    QTest::newRow("inside a write")
        << 0 << 3 << write << write + "\r\n>>> " << QByteArray("abcdefghij");
}

void TestModemEmulator::hangUpFailsThePort()
{
    QFETCH(int, afterCommands);
    QFETCH(int, afterContent);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, firstReply);
    QFETCH(QByteArray, then);

    ModemEmulator modem;
    QVERIFY(modem.isValid());
    QSerialPort port;
    QVERIFY2(openPort(port, modem), qPrintable(port.errorString()));
    QSignalSpy errors(&port, &QSerialPort::errorOccurred);
    if (afterCommands > 0)
        modem.hangUpAfterCommands(afterCommands);
    if (afterContent > 0)
        modem.hangUpAfterContentBytes(afterContent);

    port.write(first);
    QCOMPARE(readAtLeast(port, firstReply.size(), 3000), firstReply);
    QVERIFY(!modem.hungUp());
    // Whatever comes now is not answered; nor echoed, so that sent() shows no answer.
    modem.setEcho(false);
    if (then.isEmpty())
        modem.hangUpNow();
    else
        port.write(then);
    QTRY_VERIFY(modem.hungUp());
    // The line is down: the port's side is hung up, and a read finds its end.
    const int fd = int(port.handle());
    pollfd line{fd, POLLIN, 0};
    QCOMPARE(::poll(&line, 1, 0), 1);
    QVERIFY2(line.revents & POLLHUP, qPrintable(QString::number(line.revents)));
    char byte = 0;
    QCOMPARE(::read(fd, &byte, 1), ssize_t(0));
    // The port hears of it at its next read, which finds nothing. It reports that as a read
    // error, or as a resource error (and reads no more) when errno still holds EAGAIN or EIO
    // from an earlier call: it maps whatever errno it finds.
    QTRY_VERIFY(!errors.isEmpty());
    const auto kind = errors.first().first().value<QSerialPort::SerialPortError>();
    QVERIFY2(kind == QSerialPort::ReadError || kind == QSerialPort::ResourceError,
             qPrintable(QString::number(kind)));
    port.close(); // an open port keeps reporting a read error from its read notifier

    QCOMPARE(modem.sent(), firstReply); // nothing more went out
    QVERIFY(!modem.hasFile("w.py"));
    const int commandCount = int(modem.commands().size());
    // No command can come any more, so the wait gives up long before its time.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!modem.waitForCommands(commandCount + 1, 10000));
    QVERIFY(timer.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestModemEmulator)
#include "tst_modememulator.moc"
