// The serial link against the test modem over a real pseudo-terminal: what a reply read returns,
// what the drain throws away, the bytes and the pace of a send, and waits that end when the port
// goes away under them.

#include "modemcommands.h"
#include "modememulator.h"
#include "modemreplies.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <csignal>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int replyWaitMs = 2000;
constexpr int replySize = 500;
constexpr auto pace = std::chrono::milliseconds(6); // from one byte sent to the next
constexpr int burstLimitMs = 3000;

// What stays for the reply read of "at\r" with echo on: the echo of "a" and "t" came during the
// send and was thrown away before the next byte; the echo of the closing "\r" and the answer
// came after the last byte.
const QByteArray handshakeReply = QByteArrayLiteral("\r\r\nOK\r\n");
const QByteArray okAnswer = QByteArrayLiteral("\r\nOK\r\n");

// Bytes that no command, reply or "OK" is made of.
QByteArray pattern(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

bool openOn(SerialLink &link, const ModemEmulator &modem, qint32 baud = 115200)
{
    link.port()->setBaudRate(baud);
    return link.open(modem.portPath());
}

// Waits, without a pass of events, until the driver holds `count` received bytes.
bool waitInDriver(const QSerialPort &port, int count)
{
    for (int i = 0; i < 1000; ++i) {
        int held = 0;
        if (::ioctl(int(port.handle()), FIONREAD, &held) == 0 && held >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits, without a pass of events, until `condition` holds, for a second at most.
bool waitUntil(const std::function<bool()> &condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A silent modem that can hold the line, and a link that heeds it: XON/XOFF.
bool openWithXonXoff(SerialLink &link, ModemEmulator &modem)
{
    modem.setMode(ModemEmulator::Mode::Silent);
    link.port()->setFlowControl(QSerialPort::SoftwareControl);
    return openOn(link, modem);
}

SerialLink::Send send(SerialLink &link, const QByteArray &bytes)
{
    return link.sendPaced(bytes.constData(), int(bytes.size()));
}

// One reply read as the operations do it; checks the buffer's zero byte and returns the bytes,
// or a null array when nothing came.
struct Reply
{
    int count = 0;
    QByteArray bytes;
    bool terminated = false;
    bool ok = false;
};

Reply readReply(SerialLink &link, int ms = replyWaitMs)
{
    char buffer[replySize];
    std::memset(buffer, 'x', sizeof buffer);
    Reply reply;
    reply.count = link.readAnswer(ms, buffer, replySize);
    const int length = std::max(reply.count, 0);
    reply.bytes = reply.count > 0 ? QByteArray(buffer, length) : QByteArray();
    reply.terminated = buffer[length] == '\0';
    reply.ok = containsOk(buffer);
    return reply;
}

enum class Operation { Wait, Read, ReadDuringBurst, Send };
enum class Cause { Close, HangUp };

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(SerialLink::Send)

class TestSerialLink : public QObject
{
    Q_OBJECT

private slots:
    void readsFirstBurst_data();
    void readsFirstBurst();
    void quietGapEndsBurst_data();
    void quietGapEndsBurst();
    void silenceGivesNothing();
    void longReplyStopsAtBufferAndRestIsDrained_data();
    void longReplyStopsAtBufferAndRestIsDrained();
    void burstEndsAfterItsLimit();
    void staleInputIsThrownAwayBySend_data();
    void staleInputIsThrownAwayBySend();
    void sendPutsExactBytesAtPace_data();
    void sendPutsExactBytesAtPace();
    void slowLineGetsEachCharacterItsTime_data();
    void slowLineGetsEachCharacterItsTime();
    void heldLineWaitsForRoom_data();
    void heldLineWaitsForRoom();
    void portsOwnWriteIntoAFullDriverLosesNothing();
    void portsOwnWriteRefusedIsALostDevice();
    void closeThrowsAwayWhatHasNotGoneOut();
    void waitEndsWhenPortGoes_data();
    void waitEndsWhenPortGoes();
    void nestedWaitsKeepTheirTimes();
};

void TestSerialLink::readsFirstBurst_data()
{
    QTest::addColumn<qint32>("baud");         // the port's line rate, which sets the quiet gap
    QTest::addColumn<bool>("echo");           // the modem's echo of "at\r"
    QTest::addColumn<QByteArray>("answer");   // to "at"; empty: the normal OK
    QTest::addColumn<int>("pacingBaud");      // the modem's own pace; 0: as fast as it can
    QTest::addColumn<QByteArray>("expected"); // the burst read
    QTest::addColumn<bool>("ok");

    const QByteArray none;
    QTest::newRow("handshake") << 115200 << true << none << 0 << handshakeReply << true;
    QTest::newRow("zero byte before OK") << 115200 << false << QByteArray("\r\n\0OK\r\n", 7) << 0
                                         << QByteArray("\r\n\0OK\r\n", 7) << false;
    QTest::newRow("zero byte after OK") << 115200 << false << QByteArray("\r\nOK\r\n\0junk", 11)
                                        << 0 << QByteArray("\r\nOK\r\n\0junk", 11) << true;
    // 16.7 ms from byte to byte, read whole with the quiet gap of three characters at 600 baud.
    const QByteArray listing = "\r\n#LSCRIPT: \"main.pyo\",1200\r\n#LSCRIPT: \"net.ini\",80\r\n"
                               "#LSCRIPT: free bytes: 1998720\r\n\r\nOK\r\n";
    QTest::newRow("listing paced like a 600-baud line")
        << 600 << false << listing << 600 << listing << true;
}

void TestSerialLink::readsFirstBurst()
{
    QFETCH(qint32, baud);
    QFETCH(bool, echo);
    QFETCH(QByteArray, answer);
    QFETCH(int, pacingBaud);
    QFETCH(QByteArray, expected);
    QFETCH(bool, ok);

    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openOn(link, modem, baud));
    modem.setEcho(echo);
    if (!answer.isEmpty())
        modem.queueReplies("at\r", {answer});
    modem.setPacing(pacingBaud);

    QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
    const Reply reply = readReply(link);
    QCOMPARE(reply.bytes, expected);
    QCOMPARE(reply.count, int(expected.size()));
    QVERIFY(reply.terminated);
    QCOMPARE(reply.ok, ok);
    QVERIFY(!link.wasInterrupted());
}

void TestSerialLink::quietGapEndsBurst_data()
{
    QTest::addColumn<qint32>("baud"); // the port's line rate
    QTest::addColumn<int>("pauseMs"); // between "\r\n" and "OK\r\n"
    QTest::addColumn<bool>("whole");

    // At 115200 baud three characters take a quarter of a millisecond, so the gap is its floor
    // of 20 ms: a pause of 13 ms (a UART's FIFO, a USB adapter's packets) is read through.
    QTest::newRow("13 ms pause at 115200 baud") << 115200 << 13 << true;
    QTest::newRow("40 ms pause at 115200 baud") << 115200 << 40 << false;
    QTest::newRow("200 ms pause at 115200 baud") << 115200 << 200 << false;
    // Three characters of ten bits at 600 baud take 50 ms.
    QTest::newRow("35 ms pause at 600 baud") << 600 << 35 << true;
    QTest::newRow("80 ms pause at 600 baud") << 600 << 80 << false;
}

// A reply in two pieces, the first coming while the read already waits, so that the read sees
// the whole pause: a pause shorter than the quiet gap is read through, a longer one ends the
// burst. What came after the burst never reaches the next reply.
void TestSerialLink::quietGapEndsBurst()
{
    QFETCH(qint32, baud);
    QFETCH(int, pauseMs);
    QFETCH(bool, whole);

    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openOn(link, modem, baud));
    modem.setEcho(false);
    modem.setAnswerDelay(100);
    modem.setSplit(2, pauseMs);

    QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
    const Reply reply = readReply(link);
    QCOMPARE(reply.bytes, whole ? okAnswer : QByteArray("\r\n"));
    QCOMPARE(reply.ok, whole);

    modem.setAnswerDelay(0);
    modem.setSplit(-1, 0);
    link.waitMs(pauseMs + 100);
    QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
    QCOMPARE(readReply(link).bytes, okAnswer);
}

void TestSerialLink::silenceGivesNothing()
{
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(openOn(link, modem));
    QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);

    QElapsedTimer elapsed;
    elapsed.start();
    const Reply reply = readReply(link);
    const qint64 ms = elapsed.elapsed();
    QCOMPARE(reply.count, -1);
    QVERIFY(reply.terminated); // the buffer holds an empty text
    QVERIFY(!reply.ok);
    QVERIFY(!link.wasInterrupted());
    QVERIFY2(ms >= replyWaitMs, qPrintable(QString::number(ms)));
    QVERIFY2(ms < replyWaitMs + 1000, qPrintable(QString::number(ms)));
}

void TestSerialLink::longReplyStopsAtBufferAndRestIsDrained_data()
{
    QTest::addColumn<bool>("pendingBeforeRead");

    QTest::newRow("pending before the read") << true;
    QTest::newRow("arriving as the reply") << false;
}

void TestSerialLink::longReplyStopsAtBufferAndRestIsDrained()
{
    QFETCH(bool, pendingBeforeRead);

    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openOn(link, modem));
    const QByteArray flood = pattern(600);
    if (pendingBeforeRead) {
        modem.sendNow(flood);
        link.waitMs(300);
    } else {
        modem.setEcho(false);
        modem.queueReplies("ati\r", {flood});
        QCOMPARE(send(link, ModemCommand::identify), SerialLink::Send::Done);
    }

    const Reply reply = readReply(link);
    QCOMPARE(reply.count, replySize - 1);
    QCOMPARE(reply.bytes, flood.left(replySize - 1));
    QVERIFY(reply.terminated);

    // The other 101 bytes go with the drain before the next byte sent.
    modem.setEcho(true);
    QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
    QCOMPARE(readReply(link).bytes, handshakeReply);
}

void TestSerialLink::burstEndsAfterItsLimit()
{
    // 450 bytes at 1200 baud take 3.75 s; a burst stops after three. The port is set to 300
    // baud, so that only a pause of 100 ms would end the burst before that.
    ModemEmulator modem;
    modem.setPacing(1200);
    SerialLink link;
    QVERIFY(openOn(link, modem, 300));
    const QByteArray slow = pattern(450);
    modem.sendNow(slow);

    QElapsedTimer elapsed;
    elapsed.start();
    const Reply reply = readReply(link);
    const qint64 ms = elapsed.elapsed();
    // 120 bytes a second; the limit must not be cut short, nor run on by a fifth of a second.
    QVERIFY2(ms >= burstLimitMs && ms < burstLimitMs + 200, qPrintable(QString::number(ms)));
    QVERIFY2(reply.count >= 3000 * 120 / 1000 - 10 && reply.count <= ms * 120 / 1000 + 10,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(reply.count).arg(ms)));
    QCOMPARE(reply.bytes, slow.left(reply.count));
}

void TestSerialLink::staleInputIsThrownAwayBySend_data()
{
    QTest::addColumn<QString>("when"); // the modem talks unasked
    QTest::addColumn<QSerialPort::FlowControl>("flow");

    QTest::newRow("while idle, read by the port") << "idle" << QSerialPort::NoFlowControl;
    QTest::newRow("while idle, left in the driver") << "driver" << QSerialPort::NoFlowControl;
    // The command takes 22 bytes of 6 ms; the noise comes after the fifth has had its pace.
    QTest::newRow("during the send") << "send" << QSerialPort::NoFlowControl;
    // After the pace before the last byte had ended, before the byte went (the progress bar's
    // repaint runs there), from a modem without echo, so that the port itself has collected
    // nothing: the drain must ask the driver, or the noise heads the reply.
    QTest::newRow("just before the last byte, left in the driver")
        << "beforeLast" << QSerialPort::NoFlowControl;
    // With XON/XOFF the driver's bytes are read out rather than flushed: gone all the same.
    QTest::newRow("just before the last byte, left in the driver, XON/XOFF")
        << "beforeLast" << QSerialPort::SoftwareControl;
    QTest::newRow("during the send, XON/XOFF") << "send" << QSerialPort::SoftwareControl;
}

// What the modem says unasked, before or while a command goes out, never reaches its reply; nor
// does the echo of any byte but the last, each echo coming before the next byte is due.
void TestSerialLink::staleInputIsThrownAwayBySend()
{
    QFETCH(QString, when);
    QFETCH(QSerialPort::FlowControl, flow);

    ModemEmulator modem;
    SerialLink link;
    link.port()->setFlowControl(flow);
    QVERIFY(openOn(link, modem));
    const QByteArray noise = "\r\nRING\r\n\r\nOK\r\nstale";
    if (when == QLatin1String("idle")) {
        modem.sendNow(noise);
        link.waitMs(200);
    } else if (when == QLatin1String("driver")) {
        modem.sendNow(noise);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    const bool echo = when != QLatin1String("beforeLast");
    modem.setEcho(echo);
    const QByteArray &command = ModemCommand::enableMainScript;
    QCOMPARE(
        link.sendPaced(command.constData(), int(command.size()),
                       [&](int sent) {
                           if (when == QLatin1String("beforeLast") && sent == command.size() - 1) {
                               modem.sendNow(noise);
                               // No pass of events until the driver holds all of it.
                               QVERIFY(waitInDriver(*link.port(), noise.size()));
                           }
                           if (when == QLatin1String("send") && sent == 5) {
                               modem.sendNow(noise);
                               // On the line before the sixth byte goes.
                               QVERIFY(waitUntil([&] { return modem.sent().contains(noise); }));
                           }
                       }),
        SerialLink::Send::Done);
    QCOMPARE(readReply(link).bytes, echo ? QByteArray("\r\r\nOK\r\n") : okAnswer);
    QCOMPARE(modem.received(), ModemCommand::enableMainScript);
    // The noise went out before the command, or among the echo of its bytes before the last.
    const qsizetype noiseAt = modem.sent().indexOf(noise);
    if (when == QLatin1String("send"))
        QVERIFY2(noiseAt >= 0 && noiseAt < ModemCommand::enableMainScript.size() - 1,
                 modem.sent().constData());
    else
        QCOMPARE(noiseAt, 0);
}

void TestSerialLink::sendPutsExactBytesAtPace_data()
{
    QTest::addColumn<QByteArray>("data");

    QByteArray everyValue;
    for (int value = 0; value < 256; ++value)
        everyValue.append(char(value));
    QTest::newRow("every byte value") << everyValue;
    QTest::newRow("zero bytes") << QByteArray(20, '\0');
    QTest::newRow("nothing") << QByteArray();
}

void TestSerialLink::sendPutsExactBytesAtPace()
{
    QFETCH(QByteArray, data);

    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(openOn(link, modem));

    using Clock = std::chrono::steady_clock;
    QList<int> progress;
    QList<Clock::time_point> waitsOver; // when the wait after each byte had ended
    QCOMPARE(link.sendPaced(data.constData(), int(data.size()),
                            [&](int sent) {
                                progress.append(sent);
                                waitsOver.append(Clock::now());
                            }),
             SerialLink::Send::Done);
    QTRY_COMPARE_WITH_TIMEOUT(modem.received().size(), data.size(), 2000);
    QCOMPARE(modem.received(), data);

    QList<int> expectedProgress;
    for (int sent = 1; sent <= data.size(); ++sent)
        expectedProgress.append(sent);
    QCOMPARE(progress, expectedProgress);

    // The modem stamps a byte when its thread gets to read it, which on a busy machine can be
    // milliseconds late; so a byte is checked against the end of the wait that had to come
    // before it, and the stamps only on the whole.
    const QList<ModemEmulator::Arrival> arrivals = modem.arrivals();
    QCOMPARE(arrivals.size(), data.size());
    for (qsizetype i = 1; i < arrivals.size(); ++i) {
        QVERIFY2(waitsOver.at(i) - waitsOver.at(i - 1) >= pace, qPrintable(QString::number(i)));
        QVERIFY2(arrivals.at(i).at >= waitsOver.at(i - 1),
                 qPrintable(QStringLiteral("byte %1 came before the pace after byte %2 was over")
                                .arg(i)
                                .arg(i - 1)));
    }
    // On the modem's clock too, allowing its thread to be late with the first byte.
    if (arrivals.size() > 1) {
        const auto span = arrivals.last().at - arrivals.first().at;
        QVERIFY2(span >= (arrivals.size() - 1) * pace - std::chrono::milliseconds(50),
                 qPrintable(QString::number(
                     std::chrono::duration_cast<std::chrono::milliseconds>(span).count())));
    }
}

void TestSerialLink::slowLineGetsEachCharacterItsTime_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::addColumn<QSerialPort::StopBits>("stopBits");
    QTest::addColumn<double>("minimumMs"); // from one byte written to the next

    // A character is a start bit, eight data bits, the parity bit and the stop bits.
    QTest::newRow("600 baud, 8N1: 10 bits")
        << 600 << QSerialPort::NoParity << QSerialPort::OneStop << 10 * 1000.0 / 600;
    QTest::newRow("600 baud, 8E2: 12 bits")
        << 600 << QSerialPort::EvenParity << QSerialPort::TwoStop << 12 * 1000.0 / 600;
    QTest::newRow("1200 baud, 8N1: 10 bits")
        << 1200 << QSerialPort::NoParity << QSerialPort::OneStop << 10 * 1000.0 / 1200;
    QTest::newRow("1200 baud, 8N1.5: 10.5 bits")
        << 1200 << QSerialPort::NoParity << QSerialPort::OneAndHalfStop << 10.5 * 1000.0 / 1200;
    // From here on a character is shorter than the pace.
    QTest::newRow("2400 baud: the 6 ms pace")
        << 2400 << QSerialPort::OddParity << QSerialPort::TwoStop << 6.0;
    QTest::newRow("115200 baud: the 6 ms pace")
        << 115200 << QSerialPort::NoParity << QSerialPort::OneStop << 6.0;
}

// On a line slower than the pace the tool writes a byte only when the one before has had its
// character's time, so that nothing piles up in the driver; a modem reading at the line's rate
// finds at most the byte in hand waiting.
void TestSerialLink::slowLineGetsEachCharacterItsTime()
{
    QFETCH(qint32, baud);
    QFETCH(QSerialPort::Parity, parity);
    QFETCH(QSerialPort::StopBits, stopBits);
    QFETCH(double, minimumMs);

    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    modem.setReadingRate(baud);
    SerialLink link;
    link.port()->setParity(parity);
    link.port()->setStopBits(stopBits);
    QVERIFY(openOn(link, modem, baud));
    QCOMPARE(link.port()->baudRate(), baud);

    using Clock = std::chrono::steady_clock;
    QList<Clock::time_point> writes;
    connect(link.port(), &QIODevice::bytesWritten, this, [&](qint64 count) {
        for (qint64 i = 0; i < count; ++i)
            writes.append(Clock::now());
    });
    const QByteArray data = pattern(16);
    QCOMPARE(send(link, data), SerialLink::Send::Done);
    QTRY_COMPARE_WITH_TIMEOUT(modem.received(), data, 3000);

    QCOMPARE(writes.size(), data.size());
    QList<double> gapsMs;
    for (qsizetype i = 1; i < writes.size(); ++i)
        gapsMs.append(
            std::chrono::duration<double, std::milli>(writes.at(i) - writes.at(i - 1)).count());
    const double shortest = *std::min_element(gapsMs.cbegin(), gapsMs.cend());
    QVERIFY2(shortest >= minimumMs, qPrintable(QStringLiteral("%1 ms").arg(shortest)));
    // Not both the pace and the character's time, one after the other: the typical gap is the
    // longer of the two, give or take a busy machine's wake-ups.
    std::nth_element(gapsMs.begin(), gapsMs.begin() + gapsMs.size() / 2, gapsMs.end());
    const double median = gapsMs.at(gapsMs.size() / 2);
    QVERIFY2(median < minimumMs + 4, qPrintable(QStringLiteral("%1 ms").arg(median)));
    // Where the line is slower than the pace, the modem never falls behind the tool; where the
    // pace governs, a busy machine's late wake-up lets a few bytes wait, which the line then
    // takes at once.
    if (minimumMs > 6)
        QVERIFY2(modem.longestBacklog() <= 2, qPrintable(QString::number(modem.longestBacklog())));
}

void TestSerialLink::heldLineWaitsForRoom_data()
{
    // What ends the hold, this long after the send began: the modem's XON, the port's close
    // (Disconnect), or nothing at all (a modem that hangs while it holds the line).
    QTest::addColumn<QString>("release");
    QTest::addColumn<int>("releaseMs");
    QTest::addColumn<bool>("modemSpeaks"); // it prints a line while it holds the line
    QTest::addColumn<SerialLink::Send>("result");

    // The modem's XOFF comes 60 ms into the send; the port's time-out is 3000 ms.
    QTest::newRow("XON after a hold of 2 s, waited out")
        << "xon" << 2060 << false << SerialLink::Send::Done;
    QTest::newRow("a line from the modem during the hold, XON after 1500 ms")
        << "xon" << 1500 << true << SerialLink::Send::Done;
    QTest::newRow("closed during the hold")
        << "close" << 1500 << false << SerialLink::Send::PortClosed;
    QTest::newRow("XON after a hold of 5 s, given up at 3 s")
        << "xon" << 5060 << false << SerialLink::Send::LineHeld;
    QTest::newRow("never an XON, given up at 3 s")
        << "never" << 0 << false << SerialLink::Send::LineHeld;
}

// A modem that holds the line (XOFF) leaves the driver no room for a byte: the send waits, with
// events running and without spinning, and goes on byte-exact when the modem lets go, by its XON
// and nothing else; a close still ends it at once. A hold of the port's time-out gives the send
// up: nothing of it leaves afterwards, the XON included, and the line takes the next send.
void TestSerialLink::heldLineWaitsForRoom()
{
    QFETCH(QString, release);
    QFETCH(int, releaseMs);
    QFETCH(bool, modemSpeaks);
    QFETCH(SerialLink::Send, result);

    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openWithXonXoff(link, modem));
    QSignalSpy lost(&link, &SerialLink::portLost);

    using Clock = std::chrono::steady_clock;
    const QByteArray data = pattern(40); // 240 ms unheld
    QObject row;                         // the row's timers go with it, should it end early
    qsizetype receivedInTheHold = -1;
    qsizetype receivedAtTheEnd = -1;
    Clock::time_point heldAt;
    QTimer::singleShot(60, &row, [&] {
        heldAt = Clock::now();
        modem.sendNow("\x13");
    });
    QTimer::singleShot(300, &row, [&] { receivedInTheHold = modem.received().size(); });
    if (modemSpeaks) // a network registration, say
        QTimer::singleShot(500, &row, [&] { modem.sendNow("\r\n+CREG: 1\r\n"); });
    if (release != QLatin1String("never")) {
        QTimer::singleShot(releaseMs, &row, [&] {
            receivedAtTheEnd = modem.received().size();
            if (release == QLatin1String("xon"))
                modem.sendNow("\x11");
            else
                link.close();
        });
    }
    const double processorBefore = processorMs();
    const SerialLink::Send sent = send(link, data);
    const Clock::time_point endedAt = Clock::now();
    const double processorSpent = processorMs() - processorBefore;
    const qint64 heldMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - heldAt).count();

    QCOMPARE(sent, result);
    QVERIFY(lost.isEmpty());
    // Nothing went out while the line was held.
    QVERIFY(receivedInTheHold >= 0 && receivedInTheHold < data.size());
    const QByteArray receivedAtTheSendsEnd = modem.received();
    if (receivedAtTheEnd >= 0 && result != SerialLink::Send::LineHeld)
        QCOMPARE(receivedAtTheEnd, receivedInTheHold);
    switch (result) {
    case SerialLink::Send::Done:
        QVERIFY2(heldMs >= releaseMs - 60, qPrintable(QString::number(heldMs)));
        QVERIFY(link.isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(modem.received(), data, 3000);
        break;
    case SerialLink::Send::PortClosed:
        QVERIFY2(heldMs >= releaseMs - 60 && heldMs < releaseMs - 60 + 500,
                 qPrintable(QString::number(heldMs)));
        QVERIFY(!link.isOpen());
        QVERIFY(receivedAtTheSendsEnd.size() < data.size());
        QCOMPARE(receivedAtTheSendsEnd, data.left(receivedAtTheSendsEnd.size()));
        break;
    case SerialLink::Send::LineHeld:
        // Given up 3000 ms after the line last took a byte; the byte before the XOFF may have
        // waited its 6 ms pace in the hold already.
        QVERIFY2(heldMs >= 3000 - 10 && heldMs < 3000 + 800, qPrintable(QString::number(heldMs)));
        // The wait blocked in the event loop: a few wake-ups a pace, no spinning.
        QVERIFY2(processorSpent < 300, qPrintable(QStringLiteral("%1 ms").arg(processorSpent)));
        QVERIFY(link.isOpen());
        QCOMPARE(receivedAtTheSendsEnd, data.left(receivedInTheHold));
        if (release == QLatin1String("xon")) {
            // The modem lets go later: nothing of the send that gave up leaves then.
            QTRY_VERIFY_WITH_TIMEOUT(receivedAtTheEnd >= 0, releaseMs);
            link.waitMs(300);
            QCOMPARE(modem.received(), receivedAtTheSendsEnd);
        } else {
            // The line was started again, as a new connection finds it: the next send goes
            // without an XON.
            modem.clearReceived();
            QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
            QTRY_COMPARE_WITH_TIMEOUT(modem.received(), ModemCommand::handshake, 2000);
        }
        break;
    }
}

// The port's own write path reports a driver without room as a resource error, the error of an
// unplugged adapter; the link keeps the port, and the byte goes when the modem lets go.
void TestSerialLink::portsOwnWriteIntoAFullDriverLosesNothing()
{
    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openWithXonXoff(link, modem));
    QSignalSpy lost(&link, &SerialLink::portLost);
    QList<QSerialPort::SerialPortError> errors;
    connect(link.port(), &QSerialPort::errorOccurred, this,
            [&errors](QSerialPort::SerialPortError error) { errors.append(error); });
    modem.sendNow("\x13");
    // Held: the driver has no room.
    QTRY_VERIFY(!link.driver().hasRoom());

    link.port()->write("z", 1);
    link.port()->flush();
    QVERIFY2(errors.contains(QSerialPort::ResourceError),
             "the driver's refusal did not reach the port as a resource error");
    link.waitMs(100);
    QVERIFY(link.isOpen());
    QVERIFY(lost.isEmpty());
    QVERIFY(modem.received().isEmpty());

    modem.sendNow("\x11");
    QTRY_COMPARE_WITH_TIMEOUT(modem.received(), QByteArray("z"), 2000);
    QVERIFY(link.isOpen());
}

// A write that the port makes itself and the driver refuses for good (here a broken pipe, where
// an unplugged USB adapter answers ENODEV) is a lost device, reported once, not a write error on
// every pass of the port's notifier.
void TestSerialLink::portsOwnWriteRefusedIsALostDevice()
{
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(openOn(link, modem));
    QSignalSpy lost(&link, &SerialLink::portLost);
    QList<QSerialPort::SerialPortError> errors;
    connect(link.port(), &QSerialPort::errorOccurred, this,
            [&errors](QSerialPort::SerialPortError error) {
                if (error != QSerialPort::NoError)
                    errors.append(error);
            });

    // A driver that takes no more writes stands in under the port's handle.
    int ends[2] = {-1, -1};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    QCOMPARE(::shutdown(ends[0], SHUT_WR), 0);
    const auto previousPipeAction = std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(::dup2(ends[0], int(link.port()->handle())) >= 0);
    ::close(ends[0]);

    link.port()->write("z", 1);
    link.waitMs(200);
    std::signal(SIGPIPE, previousPipeAction);
    ::close(ends[1]);

    QVERIFY(errors.contains(QSerialPort::WriteError));
    QVERIFY(!link.isOpen());
    QCOMPARE(lost.size(), 1);
    QVERIFY2(errors.size() <= 3, qPrintable(QString::number(errors.size())));
}

// What the driver holds that has not gone out goes with the connection: a close throws it away
// rather than wait for a held or slow line to take it, and none of it leaves afterwards. Here the
// modem reads at 115200 baud, some 11.5 bytes a millisecond, and 10 000 bytes wait for it in the
// pseudo-terminal when the port closes; of those its line discipline may have taken up to 4096
// already, beyond the flush's reach.
void TestSerialLink::closeThrowsAwayWhatHasNotGoneOut()
{
    constexpr int held = 10000;
    constexpr int takenByThePty = 4096;
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    modem.setReadingRate(115200);
    SerialLink link;
    QVERIFY(openOn(link, modem));
    const QByteArray bytes = pattern(held);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::write(int(link.port()->handle()), bytes.constData(), size_t(held)), ssize_t(held));
    link.close();
    // What the modem can have read before the close, at 11.52 bytes a millisecond.
    const qint64 readBeforeClose = (clock.nsecsElapsed() * 1152 / 100 + 999'999) / 1'000'000;

    QTest::qWait(2000); // all of it would have been read by now
    const qsizetype received = modem.received().size();
    qInfo("%lld of %d bytes reached the modem; it can have read %lld before the close",
          qlonglong(received), held, qlonglong(readBeforeClose));
    QVERIFY2(received <= takenByThePty + readBeforeClose + 50,
             qPrintable(QStringLiteral("%1 bytes received, %2 read before the close")
                            .arg(received)
                            .arg(readBeforeClose)));
    QCOMPARE(modem.received(), bytes.left(received));
}

void TestSerialLink::waitEndsWhenPortGoes_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Cause>("cause");

    for (const auto &[cause, causeName] :
         {std::pair{Cause::Close, "closed"}, std::pair{Cause::HangUp, "hung up"}}) {
        for (const auto &[operation, operationName] :
             {std::pair{Operation::Wait, "fixed wait"}, std::pair{Operation::Read, "reply wait"},
              std::pair{Operation::ReadDuringBurst, "burst"}, std::pair{Operation::Send, "send"}})
            QTest::addRow("%s, %s", operationName, causeName) << operation << cause;
    }
}

void TestSerialLink::waitEndsWhenPortGoes()
{
    QFETCH(Operation, operation);
    QFETCH(Cause, cause);

    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(openOn(link, modem, operation == Operation::ReadDuringBurst ? 600 : 115200));
    QSignalSpy lost(&link, &SerialLink::portLost);
    int errors = 0;
    connect(link.port(), &QSerialPort::errorOccurred, this,
            [&errors](QSerialPort::SerialPortError error) {
                if (error != QSerialPort::NoError)
                    ++errors;
            });
    const LineSession::Mark connection = link.connection();

    const int goneAfterMs = operation == Operation::ReadDuringBurst ? 500 : 100;
    QTimer::singleShot(goneAfterMs, this, [&] {
        if (cause == Cause::Close)
            link.close();
        else
            modem.hangUpNow();
    });

    QElapsedTimer elapsed;
    elapsed.start();
    switch (operation) {
    case Operation::Wait:
        link.waitMs(5000);
        break;
    case Operation::Read:
    case Operation::ReadDuringBurst: {
        if (operation == Operation::ReadDuringBurst) {
            modem.setPacing(600);
            modem.sendNow(pattern(200));
        }
        const Reply reply = readReply(link, 5000);
        QCOMPARE(reply.count, -1);
        QVERIFY(reply.terminated);
        break;
    }
    case Operation::Send:
        QCOMPARE(send(link, pattern(500)), SerialLink::Send::PortClosed);
        QVERIFY(modem.received().size() < 100);
        break;
    }
    const qint64 ms = elapsed.elapsed();
    QVERIFY2(ms < goneAfterMs + 500, qPrintable(QString::number(ms)));
    QVERIFY(link.wasInterrupted());
    QVERIFY(!link.isOpen());
    QVERIFY(!connection.isCurrent());

    // A hung-up line is reported once and then left alone, not flooding the event loop.
    link.waitMs(200);
    QCOMPARE(lost.size(), cause == Cause::HangUp ? 1 : 0);
    QVERIFY2(errors <= 2, qPrintable(QString::number(errors)));

    // The next wait on the closed port runs its course.
    link.waitMs(50);
    QVERIFY(!link.wasInterrupted());
}

void TestSerialLink::nestedWaitsKeepTheirTimes()
{
    // A control worked during a wait runs a dialogue of its own on the same timers.
    ModemEmulator modem;
    SerialLink link;
    QVERIFY(openOn(link, modem));

    qint64 innerMs = -1;
    int innerCount = 0;
    QTimer::singleShot(50, this, [&] {
        QElapsedTimer inner;
        inner.start();
        link.waitMs(100);
        QCOMPARE(send(link, ModemCommand::handshake), SerialLink::Send::Done);
        innerCount = readReply(link).count;
        innerMs = inner.elapsed();
    });
    QElapsedTimer outer;
    outer.start();
    link.waitMs(400);
    const qint64 outerMs = outer.elapsed();

    QCOMPARE(innerCount, int(handshakeReply.size()));
    QVERIFY2(innerMs >= 100, qPrintable(QString::number(innerMs)));
    QVERIFY2(outerMs >= 400 && outerMs < 2000, qPrintable(QString::number(outerMs)));
    QVERIFY(!link.wasInterrupted());

    // And a reply wait around it still times out.
    modem.setMode(ModemEmulator::Mode::Silent);
    QTimer::singleShot(50, this, [&] { link.waitMs(100); });
    outer.restart();
    QCOMPARE(readReply(link, 500).count, -1);
    QVERIFY2(outer.elapsed() >= 500 && outer.elapsed() < 2000,
             qPrintable(QString::number(outer.elapsed())));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
