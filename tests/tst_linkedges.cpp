// The serial link at its edges, over a real pseudo-terminal: a port that closes (and opens again)
// in any pass of events of a send, by the user's Disconnect or with the line lost there; waits
// nested in a reply read that share its timers; and a modem that never stops talking while the
// tool idles.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

const QList<bool> allEnabled{true, true, true, true};
const QList<bool> allDisabled{false, false, false, false};
const QString connectedText = QStringLiteral("Modem is connected!");
const QString separator = QStringLiteral("//------------------------------------------//");

// Ends the process when a wait hangs: a hung wait processes no events, so no Qt timer can
// report it.
class Watchdog
{
public:
    Watchdog(int seconds, const char *what)
        : thread([this, seconds, what] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!done.wait_for(lock, std::chrono::seconds(seconds), [this] { return over; })) {
                  std::fprintf(stderr, "FAIL: %s still running after %d s\n", what, seconds);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            over = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool over = false;
    std::thread thread;
};

double threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// A reply read that other waits nest in, under a watchdog: its result, how long it took and
// the processor time it spent, which it prints.
struct OuterRead
{
    int count = -1;
    qint64 ms = 0;
};

OuterRead timedOuterRead(SerialLink &link, int limitMs, char *buffer, int size, const char *what)
{
    const Watchdog watchdog(20, what);
    QElapsedTimer clock;
    clock.start();
    const double processorBefore = threadProcessorMs();
    OuterRead read;
    read.count = link.readAnswer(limitMs, buffer, size);
    read.ms = clock.elapsed();
    const double processorMs = threadProcessorMs() - processorBefore;
    qInfo("%s: %lld ms, %.1f ms processor (%.2f %%)", what, qlonglong(read.ms), processorMs,
          100.0 * processorMs / double(std::max<qint64>(read.ms, 1)));
    return read;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The window's state after a Connect: connected and ready, or not connected at all.
void verifyConnectedAndReady(WindowOnEmulator &w)
{
    QVERIFY(w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), QStringLiteral("Disconnect"));
    QCOMPARE(w.statusText(), connectedText);
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    QVERIFY(!w.progressBar()->isVisible());
}

void verifyNoConnection(WindowOnEmulator &w)
{
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), QStringLiteral("Connect"));
    QCOMPARE(w.actionButtonsEnabled(), allDisabled);
    QVERIFY(!w.progressBar()->isVisible());
}

// Runs `action` in the first pass of events that follows the end of the next fixed wait of
// `ms` milliseconds: the wait timer's expiry posts it, and the wait ends in that same pass.
void postAfterWaitOf(SerialLink *link, int ms, QObject *context, std::function<void()> action)
{
    auto fired = std::make_shared<bool>(false);
    for (QTimer *timer : link->findChildren<QTimer *>()) {
        QObject::connect(timer, &QTimer::timeout, context, [timer, ms, fired, action, context] {
            // The wait sets its timer for what remains of it, rounded to the millisecond.
            if (*fired || timer->isSingleShot() || timer->interval() < ms - 2 ||
                timer->interval() > ms)
                return;
            *fired = true;
            QMetaObject::invokeMethod(context, action, Qt::QueuedConnection);
        });
    }
}

// How the connection ends in the first pass of events of a send: the user's Disconnect, or the
// line lost there, which the drain's own flush then finds.
enum class Cause { Disconnect, LineLost };
enum class Then { Nothing, ConnectInSamePass, ConnectInNextPass, ConnectLater };

// A primitive of the link, and what happens to its port while it runs.
enum class Primitive { Drain, WriteByte, Send };
enum class LinkEvent { Close, CloseAndOpen, Open, StayClosed, HangUp };

} // namespace

Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(Then)
Q_DECLARE_METATYPE(Primitive)
Q_DECLARE_METATYPE(LinkEvent)

class TestLinkEdges : public QObject
{
    Q_OBJECT

private slots:
    void init() { settings = std::make_unique<IsolatedSettings>(); }
    void cleanup() { settings.reset(); }

    void closeInASendsFirstPass_data();
    void closeInASendsFirstPass();
    void closeDuringALinkSend_data();
    void closeDuringALinkSend();
    void nestedWaitInAReplyRead();
    void nestedReadInABurst();
    void talkativeModemBetweenDialogues_data();
    void talkativeModemBetweenDialogues();
    void longReplyInTheWaitIsKept_data();
    void longReplyInTheWaitIsKept();

private:
    std::unique_ptr<IsolatedSettings> settings;
};

void TestLinkEdges::closeInASendsFirstPass_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<Then>("then");

    // The upload's close lands in the first pass of its content's send.
    for (const auto &[operation, name] :
         {std::pair{"delete", "delete"}, std::pair{"enable", "enable"},
          std::pair{"disable", "disable"}, std::pair{"upload", "upload's content"}}) {
        const QString op = QString::fromLatin1(operation);
        QTest::addRow("%s, disconnect", name) << op << Cause::Disconnect << Then::Nothing;
        QTest::addRow("%s, disconnect and connect in that pass", name)
            << op << Cause::Disconnect << Then::ConnectInSamePass;
        QTest::addRow("%s, disconnect, connect 30 ms later", name)
            << op << Cause::Disconnect << Then::ConnectLater;
        QTest::addRow("%s, line lost", name) << op << Cause::LineLost << Then::Nothing;
        QTest::addRow("%s, line lost, connect in the next pass", name)
            << op << Cause::LineLost << Then::ConnectInNextPass;
        QTest::addRow("%s, line lost, connect 40 ms later", name)
            << op << Cause::LineLost << Then::ConnectLater;
    }
}

void TestLinkEdges::closeInASendsFirstPass()
{
    QFETCH(QString, operation);
    QFETCH(Cause, cause);
    QFETCH(Then, then);
    const bool content = operation == QLatin1String("upload");

    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    modem.storeFile("a.pyo", "old");
    QTemporaryDir dir;
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("s.pyo"), QByteArray(200, 'c'))});
    w.connect();
    QCOMPARE(w.statusText(), connectedText);
    QTRY_COMPARE(modem.commands().size(), 2);
    QTest::qWait(50);

    // The user gives up and connects to another modem on the same name.
    ModemEmulator other;
    QVERIFY(other.isValid());
    qsizetype receivedAtClose = -1;
    bool closed = false;
    const QString otherPath = other.portPath();
    const auto connectToOther = [&w, otherPath] {
        w.window().setPortEnumerator([otherPath] {
            return QList<MainWindow::SystemPort>{{WindowOnEmulator::portName(), otherPath}};
        });
        w.button("pushButton_COM_scan")->click();
        w.connect();
    };
    QElapsedTimer sinceClose;
    const auto disconnect = [&, cause, then] {
        receivedAtClose = modem.received().size();
        if (cause == Cause::Disconnect)
            w.connect(); // the toggle, now Disconnect
        else
            modem.hangUpNow();
        closed = true;
        if (then == Then::ConnectInSamePass)
            connectToOther();
        else if (then == Then::ConnectInNextPass)
            QTimer::singleShot(0, &w.window(), connectToOther);
        else if (then == Then::ConnectLater)
            QTimer::singleShot(cause == Cause::Disconnect ? 30 : 40, &w.window(), connectToOther);
        sinceClose.start();
    };
    if (content)
        postAfterWaitOf(w.window().serialLink(), 2000, &w.window(), disconnect);
    else
        QMetaObject::invokeMethod(&w.window(), disconnect, Qt::QueuedConnection);

    const int logLinesBefore = int(w.logLines().size());
    w.button(buttonOf(operation))->click();
    QVERIFY(closed);
    const qint64 endedAfterMs = sinceClose.elapsed();
    if (then == Then::ConnectLater)
        QTRY_COMPARE(other.commands().size(), 2);
    QTest::qWait(200); // anything still sent would arrive now

    // Nothing of the dead operation after the close, on either line: the second modem hears
    // only the new connection's handshake.
    QCOMPARE(modem.received().mid(receivedAtClose), QByteArray());
    if (then == Then::Nothing) {
        QCOMPARE(other.received(), QByteArray());
        verifyNoConnection(w);
        if (cause == Cause::LineLost) {
            QCOMPARE(w.statusText(), QStringLiteral("Port is closed!"));
            QVERIFY(w.statusIsRed());
        }
    } else {
        QCOMPARE(other.received(), QByteArray("at\rati\r"));
        verifyConnectedAndReady(w);
    }
    if (content) // the file never reached the modem, and was never reported
        QVERIFY(!modem.hasFile("s.pyo"));
    QVERIFY(!w.logLines().mid(logLinesBefore).contains(separator));
    // The dead operation ended at once: 200 bytes of content would take 1200 ms to pace out.
    QVERIFY2(endedAfterMs < 500, qPrintable(QString::number(endedAfterMs)));
}

void TestLinkEdges::closeDuringALinkSend_data()
{
    QTest::addColumn<Primitive>("primitive");
    // In the first pass of events (0), or once that many bytes of the send have had their pace:
    // the event is then posted, and comes in the rest after the next byte.
    QTest::addColumn<int>("afterBytes");
    QTest::addColumn<LinkEvent>("event");

    QTest::newRow("write, first pass, closed") << Primitive::WriteByte << 0 << LinkEvent::Close;
    QTest::newRow("write, first pass, opened again")
        << Primitive::WriteByte << 0 << LinkEvent::CloseAndOpen;
    // It began on no connection, so it has none to write on.
    QTest::newRow("write, begun closed, opened in the first pass")
        << Primitive::WriteByte << 0 << LinkEvent::Open;
    // Nothing is written, or said to be, on a closed port.
    QTest::newRow("write, on a closed port") << Primitive::WriteByte << 0 << LinkEvent::StayClosed;
    QTest::newRow("send, on a closed port") << Primitive::Send << 0 << LinkEvent::StayClosed;
    // The drain's own flush finds the line gone, and the port closes inside it.
    QTest::newRow("drain, first pass, line lost") << Primitive::Drain << 0 << LinkEvent::HangUp;
    QTest::newRow("write, first pass, line lost") << Primitive::WriteByte << 0 << LinkEvent::HangUp;
    QTest::newRow("send, after 6 bytes, closed") << Primitive::Send << 5 << LinkEvent::Close;
    QTest::newRow("send, after 6 bytes, opened again")
        << Primitive::Send << 5 << LinkEvent::CloseAndOpen;
}

void TestLinkEdges::closeDuringALinkSend()
{
    QFETCH(Primitive, primitive);
    QFETCH(int, afterBytes);
    QFETCH(LinkEvent, event);

    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(link.open(modem.portPath()));
    if (event == LinkEvent::Open || event == LinkEvent::StayClosed)
        link.close();
    // The tool's own count of what it wrote, as the port reports each byte.
    qint64 written = 0;
    connect(link.port(), &QIODevice::bytesWritten, this, [&written](qint64 n) { written += n; });
    qint64 writtenAtEvent = -1;
    const auto happen = [&] {
        writtenAtEvent = written;
        if (event == LinkEvent::HangUp)
            modem.hangUpNow();
        if (event == LinkEvent::Close || event == LinkEvent::CloseAndOpen)
            link.close();
        if (event == LinkEvent::CloseAndOpen || event == LinkEvent::Open)
            QVERIFY(link.open(modem.portPath()));
    };
    if (event == LinkEvent::StayClosed)
        writtenAtEvent = 0; // nothing happens
    else if (afterBytes == 0)
        QMetaObject::invokeMethod(this, happen, Qt::QueuedConnection);
    const auto progress = [&](int sent) {
        if (sent == afterBytes)
            QMetaObject::invokeMethod(this, happen, Qt::QueuedConnection);
    };

    const QByteArray data(100, 'x');
    QElapsedTimer clock;
    clock.start();
    switch (primitive) {
    case Primitive::Drain:
        QVERIFY(!link.drainInput());
        break;
    case Primitive::WriteByte: // one byte, as the send writes each
        QVERIFY(!link.writeByte('x'));
        break;
    case Primitive::Send:
        QCOMPARE(link.sendPaced(data.constData(), int(data.size()), progress),
                 SerialLink::Send::PortClosed);
        break;
    }
    QVERIFY(link.wasInterrupted());
    // At 6 ms a byte, 100 bytes take 600 ms: the send ended at the close instead.
    QVERIFY2(clock.elapsed() < 400, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(writtenAtEvent, qint64(afterBytes == 0 ? 0 : afterBytes + 1));
    // Nothing written after it; of what went before, no more than the line had taken.
    QTest::qWait(200);
    QCOMPARE(written, writtenAtEvent);
    const QByteArray received = modem.received();
    QVERIFY2(received.size() <= writtenAtEvent, received.constData());
    QCOMPARE(received, data.left(received.size()));
    QCOMPARE(link.isOpen(), event == LinkEvent::CloseAndOpen || event == LinkEvent::Open);
}

void TestLinkEdges::nestedWaitInAReplyRead()
{
    // A wait nested in a reply read (a control worked during it) that outlasts the read's limit
    // and stops the shared wait timer at its end.
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    QVERIFY(link.open(modem.portPath()));

    qint64 nestedMs = -1;
    QTimer::singleShot(100, this, [&] {
        QElapsedTimer nested;
        nested.start();
        link.waitMs(1500);
        nestedMs = nested.elapsed();
    });
    char buffer[500];
    const OuterRead read = timedOuterRead(link, 500, buffer, int(sizeof buffer),
                                          "a 500 ms read with a 1500 ms wait nested in it");
    const int count = read.count;
    const qint64 ms = read.ms;

    QCOMPARE(count, -1);
    QVERIFY2(nestedMs >= 1500, qPrintable(QString::number(nestedMs)));
    // It ends once the nested wait is over (100 + 1500 ms), not later.
    QVERIFY2(ms >= 1600 && ms < 1600 + 1000, qPrintable(QString::number(ms)));
    QVERIFY(!link.wasInterrupted());
}

void TestLinkEdges::nestedReadInABurst()
{
    // The modem answers "abcd" at 1200 baud, a byte every 8.3 ms. The outer read takes "a"; a
    // read nested in its quiet gap takes "bcd" and ends on its full buffer, having stopped the
    // burst's timers. The line is then silent for good.
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent);
    SerialLink link;
    link.port()->setBaudRate(1200);
    QVERIFY(link.open(modem.portPath()));
    modem.setPacing(1200);

    QByteArray nestedBytes;
    qint64 nestedMs = -1;
    QMetaObject::Connection first;
    first = connect(link.port(), &QSerialPort::readyRead, this, [&] {
        disconnect(first);
        QTimer::singleShot(0, this, [&] {
            QElapsedTimer nested;
            nested.start();
            char small[4];
            const int count = link.readAnswer(1000, small, int(sizeof small));
            nestedBytes = QByteArray(small, std::max(count, 0));
            nestedMs = nested.elapsed();
        });
    });
    modem.sendNow("abcd");

    char buffer[500];
    const OuterRead read = timedOuterRead(link, 2000, buffer, int(sizeof buffer),
                                          "a read with a read nested in its burst");
    const int count = read.count;
    const qint64 ms = read.ms;
    qInfo("the nested read took %lld ms", qlonglong(nestedMs));

    QVERIFY(count >= 1);
    QCOMPARE(QByteArray(buffer, count) + nestedBytes, QByteArray("abcd"));
    QVERIFY(nestedMs >= 0);
    // The outer burst ends by its quiet gap (3 characters at 1200 baud: 25 ms) soon after the
    // nested read, far inside the reply's 2000 ms and the burst's 3000 ms.
    QVERIFY2(ms < nestedMs + 1000, qPrintable(QString::number(ms)));
    QVERIFY(!link.wasInterrupted());
}

void TestLinkEdges::talkativeModemBetweenDialogues_data()
{
    QTest::addColumn<bool>("boxOpen"); // or the tool idles

    QTest::newRow("idle") << false;
    // The box about a file too big to upload, before anything of the batch is sent.
    QTest::newRow("an upload's message box open") << true;
}

// A script on the modem prints megabytes while the tool sits connected and no dialogue runs.
void TestLinkEdges::talkativeModemBetweenDialogues()
{
    QFETCH(bool, boxOpen);
    constexpr int noise = 8 * 1024 * 1024;
    constexpr qint64 listingBuffer = 64 * 1024;

    QTemporaryDir dir;
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    modem.storeFile("a.pyo", "aaa");
    modem.storeFile("b.ini", "bbb");
    w.connect();
    QCOMPARE(w.statusText(), connectedText);
    QTRY_COMPARE(modem.commands().size(), 2);
    QTest::qWait(50);

    QSerialPort *port = w.window().serialLink()->port();
    const qsizetype sentBefore = modem.sent().size();
    qint64 mostHeld = -1;
    const auto talk = [&] {
        const qint64 residentBefore = residentKiB();
        modem.flood(noise);
        mostHeld = 0;
        QElapsedTimer clock;
        clock.start();
        while (modem.sent().size() < sentBefore + noise && clock.elapsed() < 30000) {
            QTest::qWait(20);
            mostHeld = std::max(mostHeld, port->bytesAvailable());
        }
        qInfo("%d bytes of noise in %lld ms; the port held at most %lld bytes; resident %lld -> "
              "%lld KiB (the emulator keeps its own copies of the noise)",
              noise, qlonglong(clock.elapsed()), qlonglong(mostHeld), qlonglong(residentBefore),
              qlonglong(residentKiB()));
    };
    if (boxOpen) {
        w.chooseFiles({writeFile(dir.path(), QStringLiteral("big.pyo"), QByteArray(7201, 'b'))});
        w.boxes.whileOpen = talk;
        w.button("pushButton_firmware_download")->click();
        w.boxes.whileOpen = nullptr;
        QCOMPARE(w.boxes.seen().size(), 1);
    } else {
        talk();
    }
    // The tool took all of it off the line and kept no more than a listing's buffer, while the
    // modem talked and after.
    QCOMPARE(modem.sent().size(), sentBefore + noise);
    QVERIFY2(mostHeld >= 0 && mostHeld <= listingBuffer, qPrintable(QString::number(mostHeld)));
    QVERIFY2(port->bytesAvailable() <= listingBuffer,
             qPrintable(QString::number(port->bytesAvailable())));

    // And the next operation works.
    w.button("pushButton_delete")->click();
    QCOMPARE(w.statusText(), QStringLiteral("All files are deleted"));
    QCOMPARE(modem.storedNames(), QList<QByteArray>());
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
}

void TestLinkEdges::longReplyInTheWaitIsKept_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("command"); // whose reply comes with 70 000 bytes behind it
    QTest::addColumn<QString>("status");     // what the window shows at the end
    QTest::addColumn<QString>("logged");     // a line the log must hold

    // The handshake waits 1000 ms before its read, the script switch 500 ms, the upload's delete
    // command 1000 ms.
    QTest::newRow("handshake") << "handshake" << QByteArray("at\r") << connectedText
                               << QStringLiteral("OK");
    QTest::newRow("disable") << "disable" << QByteArray("AT#ESCRIPT=\"\"\r")
                             << QStringLiteral("Script disabled") << QStringLiteral("OK");
    QTest::newRow("upload's delete command")
        << "upload" << QByteArray("AT#DSCRIPT=")
        << QStringLiteral("Firmware download was successful!")
        << QStringLiteral("The previous file was found and deleted");
}

// A modem on a fast link can say more than a listing's buffer in the wait between a command
// and the read of its reply; the head of the reply is still there for the read to judge.
void TestLinkEdges::longReplyInTheWaitIsKept()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, command);
    QFETCH(QString, status);
    QFETCH(QString, logged);

    QTemporaryDir dir;
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    if (operation != QLatin1String("handshake")) {
        w.connect();
        QCOMPARE(w.statusText(), connectedText);
    }
    if (operation == QLatin1String("upload"))
        w.chooseFiles({writeFile(dir.path(), QStringLiteral("kept.pyo"), "print(1)\n")});
    modem.queueReplies(command, {"\r\nOK\r\n" + QByteArray(70000, 'x')});

    w.button(buttonOf(operation))->click();
    // Once the dialogue is over, the bound holds again at once, with no more bytes to come.
    const qint64 heldAtTheEnd = w.window().serialLink()->port()->bytesAvailable();
    QVERIFY2(heldAtTheEnd <= 64 * 1024, qPrintable(QString::number(heldAtTheEnd)));
    QCOMPARE(w.statusText(), status);
    QVERIFY(w.statusIsBlue());
    QVERIFY2(w.logLines().contains(logged),
             qPrintable(w.logLines().join(QLatin1Char('|')).left(400)));
    // All of it came in the wait.
    QCOMPARE(modem.sent().count('x'), 70000);
}

QTEST_MAIN(TestLinkEdges)
#include "tst_linkedges.moc"
