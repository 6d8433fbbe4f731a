// Connecting to the modem and leaving the connection: the Connect toggle with its retries and
// warning box, the AT handshake and its three verdicts, "COM scan", a choice in the port list,
// a device that goes away, closing the window, controls worked while the tool waits, and clicks
// that come in one burst.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <optional>

using Clock = std::chrono::steady_clock;

namespace {

const QString emulatorName = QStringLiteral("ttyEMU0");
const QString earlierLog = QStringLiteral("earlier line");
const QString earlierStatus = QStringLiteral("earlier status");

// How the log shows what the handshake wrote on an OK: every CR and CR LF ends a line. The
// reply read is the echo of the closing "\r" (the echo of "a" and "t" came while the command
// went out, and was thrown away before the next byte), then "\r\nOK\r\n". A test that reads it
// keeps the modem up with the tool (ModemKeepsUp), so that each echo is there before the drain.
const QString connectedLog = QStringLiteral("Connected to: ttyEMU0\nSend: at\n\n\n\nOK\n");

QSettings store()
{
    return QSettings(QStringLiteral("Kestrin"), QStringLiteral("Morvella"));
}

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The connection state the window shows, by the port, the toggle with its text in the chosen
// language, the four action buttons and the language box; anything that is none of the known
// states is spelt out.
QString stateOf(WindowOnEmulator &tool, Language chosen = Language::English)
{
    struct State
    {
        const char *name;
        bool portOpen;
        bool checked;
        const char *toggleKey;
        bool actions;
        bool language;
    };
    static const State states[] = {
        {"no connection", false, false, "connect_text", false, true},
        {"pressed without a port", false, true, "connect_text", false, true},
        // The language box goes off with the click already (no switch inside the handshake),
        // so a running handshake looks like a rejected reply; the log and status tell them apart.
        {"handshake running or reply rejected", true, true, "disconnect_text", false, false},
        {"modem ready", true, true, "disconnect_text", true, false},
    };
    const bool portOpen = tool.window().serialLink()->isOpen();
    const QAbstractButton *toggle = tool.button("pushButton_COM");
    const QList<bool> actions = tool.actionButtonsEnabled();
    const bool language = tool.comboBox("comboBox_language")->isEnabled();
    for (const State &state : states) {
        if (portOpen == state.portOpen && toggle->isChecked() == state.checked &&
            toggle->text() == textOf(state.toggleKey, chosen) &&
            actions == QList<bool>(4, state.actions) && language == state.language)
            return QLatin1String(state.name);
    }
    QString buttons;
    for (bool enabled : actions)
        buttons += enabled ? QLatin1Char('1') : QLatin1Char('0');
    return QStringLiteral("port %1, toggle %2 \"%3\", action buttons %4, language box %5")
        .arg(portOpen ? "open" : "closed", toggle->isChecked() ? "checked" : "unchecked",
             toggle->text(), buttons, language ? "on" : "off");
}

// Picks an entry of the port list as the user does: opens the list and presses Return on it,
// which counts as a choice also when the entry is the one already shown.
void choosePort(WindowOnEmulator &tool, int index)
{
    QComboBox *combo = tool.comboBox("comboBox_COM");
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    view->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

void clickScan(WindowOnEmulator &tool)
{
    tool.button("pushButton_COM_scan")->click();
}

// Works a control as the user does: "toggle" (Connect or Disconnect), "scan", "choice" (the entry
// the port list shows), "delete" or "close" (the window's own). False for any other word.
bool workControl(WindowOnEmulator &tool, const QString &control)
{
    if (control == QLatin1String("toggle"))
        tool.connect();
    else if (control == QLatin1String("scan"))
        clickScan(tool);
    else if (control == QLatin1String("choice"))
        choosePort(tool, 0);
    else if (control == QLatin1String("delete"))
        tool.button("pushButton_delete")->click();
    else if (control == QLatin1String("close"))
        tool.window().close();
    else
        return false;
    return true;
}

// Lets the window list the given ports (name, device path) from now on.
void listPorts(WindowOnEmulator &tool, const QList<MainWindow::SystemPort> &ports)
{
    tool.window().setPortEnumerator([ports] { return ports; });
    tool.window().scanPorts();
}

// Earlier text in the log and on the status line, to see what an operation leaves alone.
void fillLogAndStatus(WindowOnEmulator &tool)
{
    tool.log()->setPlainText(earlierLog);
    tool.statusBar()->showMessage(earlierStatus, 0);
}

// When the first "Modem is connected!" or other verdict reached the status line, and how many
// bytes the tool had written by then.
struct Verdict
{
    std::optional<Clock::time_point> at;
    qsizetype written = -1;
};

void watchVerdict(WindowOnEmulator &tool, const WriteClock &writes, Verdict *verdict)
{
    QObject::connect(tool.statusBar(), &QStatusBar::messageChanged, tool.statusBar(),
                     [&writes, verdict](const QString &text) {
                         if (text.isEmpty() || verdict->at)
                             return;
                         verdict->at = Clock::now();
                         verdict->written = writes.writes.size();
                     });
}

// Works the controls ("delete", "toggle", "scan", "choice" or "close", the window's own) in one
// burst, as a busy machine hands on clicks that queued up: all are due at once, and each comes in
// the first pass of events after the one before has begun, wherever that pass runs. Returns when
// every one has returned.
void workInOneBurst(WindowOnEmulator &tool, const QStringList &controls)
{
    int returned = 0;
    QList<QTimer *> timers;
    for (const QString &control : controls) {
        auto *timer = new QTimer(&tool.window());
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [&tool, &returned, control] {
            QVERIFY(workControl(tool, control));
            ++returned;
        });
        timers.append(timer);
    }
    for (QTimer *timer : timers)
        timer->start();
    QTRY_COMPARE_WITH_TIMEOUT(returned, int(controls.size()), 15000);
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void handshake_data();
    void handshake();
    void silentModem_data();
    void silentModem();
    void openAttempts_data();
    void openAttempts();
    void emptyPortList();
    void leaveConnection_data();
    void leaveConnection();
    void closingWindowClosesPortFirst_data();
    void closingWindowClosesPortFirst();
    void deviceUnplugged_data();
    void deviceUnplugged();
    void closedDuringHandshake_data();
    void closedDuringHandshake();
    void clicksDuringRetries_data();
    void clicksDuringRetries();
    void clicksInOneBurst_data();
    void clicksInOneBurst();

private:
    IsolatedSettings baseline; // before any window
    std::optional<IsolatedSettings> settings;
};

// Every case starts from an empty store of its own.
void TestConnection::init()
{
    settings.reset();
    settings.emplace();
}

void TestConnection::handshake_data()
{
    QTest::addColumn<QByteArray>("reply"); // what the modem answers after its echo of "at\r"
    QTest::addColumn<QString>("shown");    // how the echo and the reply show in the log
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Language>("language");

    const Language en = Language::English;
    // The reply read starts with the echo of the closing "\r".
    QTest::newRow("OK") << QByteArray("\r\nOK\r\n") << "\n\nOK\n" << true << en;
    // An 'O' before the OK does not hide it.
    QTest::newRow("OK after another O") << QByteArray("\r\nOOK\r\n") << "\n\nOOK\n" << true << en;
    QTest::newRow("ERROR") << QByteArray("\r\nERROR\r\n") << "\n\nERROR\n" << false << en;
    QTest::newRow("lower case") << QByteArray("\r\nok\r\n") << "\n\nok\n" << false << en;
    // A zero byte ends the reply's text, for the log and for the verdict.
    QTest::newRow("OK behind a zero byte") << QByteArray("\r\n\0OK\r\n", 7) << "\n\n"
                                           << false << en;
    QTest::newRow("OK, in Russian") << QByteArray("\r\nOK\r\n") << "\n\nOK\n"
                                    << true << Language::Russian;
    QTest::newRow("ERROR, in Russian") << QByteArray("\r\nERROR\r\n") << "\n\nERROR\n"
                                       << false << Language::Russian;
}

// The handshake on a modem that answers: the log, the status line, the toggle and the buttons in
// the chosen language, "ati\r" only after an accepted reply; then Disconnect.
void TestConnection::handshake()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);
    QFETCH(Language, language);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.chooseLanguage(language);
    tool.modem().queueReplies("at\r", {reply});
    const WriteClock writes(tool);
    // Each echo is there before the next drain, and the last byte in when the click returns.
    const ModemKeepsUp keepsUp(tool);
    Verdict verdict;
    watchVerdict(tool, writes, &verdict);
    QString duringWait, logDuringWait;
    // Half-way through the wait between "at\r" and the read of its reply, however long the
    // send took on a busy machine.
    QSerialPort *port = tool.window().serialLink()->port();
    QObject::connect(port, &QIODevice::bytesWritten, tool.statusBar(), [&] {
        if (writes.writes.size() != 3)
            return;
        QTimer::singleShot(500, tool.statusBar(), [&] {
            duringWait = stateOf(tool, language);
            logDuringWait = tool.log()->toPlainText();
        });
    });

    tool.connect();

    QCOMPARE(duringWait, QStringLiteral("handshake running or reply rejected"));
    const QString connectedTo = textOf("conn_msg", language) + QStringLiteral("ttyEMU0");
    QCOMPARE(logDuringWait, connectedTo + QStringLiteral("\nSend: at\n"));
    const QString log = connectedTo + QStringLiteral("\nSend: at\n\n") + shown +
                        (accepted ? QString() : "\n" + textOf("wrong_answer", language));
    QCOMPARE(tool.log()->toPlainText(), log);
    QVERIFY(tool.boxes.seen().isEmpty());

    const QList<QByteArray> commands = tool.modem().commands();
    if (accepted) {
        QCOMPARE(stateOf(tool, language), QStringLiteral("modem ready"));
        QCOMPARE(tool.statusText(), textOf("conn_success", language));
        QVERIFY(tool.statusIsBlue());
        QCOMPARE(commands, QList<QByteArray>({"at\r", "ati\r"}));
        QCOMPARE(tool.modem().received(), QByteArray("at\rati\r"));
        // "ati\r" follows the reply, which is read only after a second's wait (timed where the
        // tool writes, as the modem's thread may stamp a byte late) ...
        QCOMPARE(writes.writes.size(), 7);
        QVERIFY2(msBetween(writes.writes.at(2), writes.writes.at(3)) >= 1000,
                 qPrintable(QString::number(msBetween(writes.writes.at(2), writes.writes.at(3)))));
        // ... and all of it is out before the status line tells of the success.
        QVERIFY(verdict.at);
        QCOMPARE(verdict.written, 7);
    } else {
        QCOMPARE(stateOf(tool, language), QStringLiteral("handshake running or reply rejected"));
        QCOMPARE(tool.statusText(), textOf("conn_fail", language));
        QVERIFY(tool.statusIsRed());
        QCOMPARE(commands, QList<QByteArray>({"at\r"}));
    }

    // Disconnect: the port closes, the status line empties and keeps its colour.
    tool.connect();
    QCOMPARE(stateOf(tool, language), QStringLiteral("no connection"));
    QCOMPARE(tool.statusText(), QString());
    QCOMPARE(tool.statusIsBlue(), accepted);
    QCOMPARE(tool.statusIsRed(), !accepted);
    QCOMPARE(tool.log()->toPlainText(), log);
    QCOMPARE(tool.modem().commands(), commands);
}

void TestConnection::silentModem_data()
{
    QTest::addColumn<Language>("language");

    QTest::newRow("English") << Language::English;
    QTest::newRow("Russian") << Language::Russian;
}

// A modem that never answers is given up three seconds after the port opened, and the port
// closes with the failure left on the status line.
void TestConnection::silentModem()
{
    QFETCH(Language, language);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.chooseLanguage(language);
    tool.modem().setMode(ModemEmulator::Mode::Silent);
    const WriteClock writes(tool);
    Verdict verdict;
    watchVerdict(tool, writes, &verdict);
    QElapsedTimer clock;
    clock.start();

    tool.connect();

    QVERIFY2(clock.elapsed() < 10000, "the handshake hangs");
    QCOMPARE(tool.log()->toPlainText(), textOf("conn_msg", language) +
                                            QStringLiteral("ttyEMU0\nSend: at\n\n") +
                                            textOf("no_answer", language));
    QCOMPARE(tool.statusText(), textOf("conn_fail", language));
    QVERIFY(tool.statusIsRed());
    QCOMPARE(stateOf(tool, language), QStringLiteral("no connection"));
    QCOMPARE(tool.modem().commands(), QList<QByteArray>({"at\r"}));
    // From the first byte: three bytes of 6 ms, a second's wait after "at\r" and two seconds for
    // a reply that never comes; a longer limit of the read would show within half a second.
    QCOMPARE(writes.writes.size(), 3);
    QVERIFY(verdict.at);
    const qint64 silentFor = msBetween(writes.writes.first(), *verdict.at);
    QVERIFY2(silentFor >= 3 * 6 + 1000 + 2000 && silentFor < 3500,
             qPrintable(QString::number(silentFor)));
}

void TestConnection::openAttempts_data()
{
    QTest::addColumn<int>("appearsAfterMs"); // when the device shows up; -1: never
    QTest::addColumn<int>("openedAtMs");     // the attempt that finds it; -1: none
    QTest::addColumn<Language>("language");

    const Language en = Language::English;
    QTest::newRow("opens at the second attempt") << 500 << 1000 << en;
    QTest::newRow("opens at the third attempt") << 1500 << 2000 << en;
    // After the third attempt failed there is none more, only the warning.
    QTest::newRow("appears after the third attempt") << 2500 << -1 << en;
    QTest::newRow("never opens") << -1 << -1 << en;
    QTest::newRow("never opens, in Russian") << -1 << -1 << Language::Russian;
}

// Three attempts a second apart; a port that does not open ends in the warning box. Attempts a
// third of a second sooner or later (667 or 1333 ms apart) find the device at another time, or
// give the warning at 2 or 4 s.
void TestConnection::openAttempts()
{
    QFETCH(int, appearsAfterMs);
    QFETCH(int, openedAtMs);
    QFETCH(Language, language);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.chooseLanguage(language);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString late = dir.filePath(QStringLiteral("ttyLATE"));
    listPorts(tool, {{emulatorName, late}});
    fillLogAndStatus(tool);
    if (appearsAfterMs >= 0) {
        QTimer::singleShot(appearsAfterMs, tool.statusBar(),
                           [&] { QVERIFY(QFile::link(tool.modem().portPath(), late)); });
    }
    const WriteClock writes(tool);
    const ModemKeepsUp keepsUp(tool);
    const Clock::time_point clicked = Clock::now();
    QElapsedTimer clock;
    clock.start();

    tool.connect();
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed < 10000, "Connect hangs");
    if (openedAtMs >= 0) {
        QVERIFY(tool.boxes.seen().isEmpty());
        QCOMPARE(tool.log()->toPlainText(), earlierLog + QLatin1Char('\n') + connectedLog);
        QCOMPARE(stateOf(tool), QStringLiteral("modem ready"));
        QCOMPARE(tool.modem().commands(), QList<QByteArray>({"at\r", "ati\r"}));
        // The first byte goes out right after the attempt that opened the port (timed where the
        // tool writes, as the modem's thread may stamp a byte late).
        QVERIFY(!writes.writes.isEmpty());
        const qint64 sentAt = msBetween(clicked, writes.writes.first());
        QVERIFY2(sentAt >= openedAtMs && sentAt < openedAtMs + 300,
                 qPrintable(QString::number(sentAt)));
    } else {
        QCOMPARE(tool.boxes.seen().size(), 1);
        const MessageBoxAnswerer::Seen box = tool.boxes.seen().first();
        QCOMPARE(box.title, QStringLiteral("WARNING!"));
        QCOMPARE(box.text, textOf("port_closed", language));
        QCOMPARE(box.icon, QMessageBox::Warning);
        // Shown after the third failed attempt and the wait that follows it.
        QVERIFY2(elapsed >= 3000 && elapsed < 3300, qPrintable(QString::number(elapsed)));
        QCOMPARE(stateOf(tool, language), QStringLiteral("no connection"));
        QCOMPARE(tool.log()->toPlainText(), earlierLog);
        QCOMPARE(tool.statusText(), earlierStatus);
        QVERIFY(tool.modem().received().isEmpty());
    }
}

// Connect with no port listed does nothing but leave the toggle pressed; "COM scan" keeps it
// so, and the next click releases it.
void TestConnection::emptyPortList()
{
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    const ModemKeepsUp keepsUp(tool);
    listPorts(tool, {});
    QCOMPARE(tool.comboBox("comboBox_COM")->count(), 0);
    tool.statusBar()->showMessage(earlierStatus, 0);

    tool.connect();
    QCOMPARE(stateOf(tool), QStringLiteral("pressed without a port"));
    QVERIFY(tool.boxes.seen().isEmpty());
    QVERIFY(tool.log()->toPlainText().isEmpty());
    QCOMPARE(tool.statusText(), earlierStatus);

    // The modem is plugged in and found; the toggle stays pressed.
    tool.window().setPortEnumerator([&tool] {
        return QList<MainWindow::SystemPort>{{emulatorName, tool.modem().portPath()}};
    });
    clickScan(tool);
    QCOMPARE(tool.comboBox("comboBox_COM")->currentText(), emulatorName);
    QCOMPARE(stateOf(tool), QStringLiteral("pressed without a port"));

    tool.connect();
    QCOMPARE(stateOf(tool), QStringLiteral("no connection"));
    QCOMPARE(tool.statusText(), QString());
    QVERIFY(tool.log()->toPlainText().isEmpty());
    QVERIFY(tool.modem().received().isEmpty());

    tool.connect();
    QCOMPARE(stateOf(tool), QStringLiteral("modem ready"));
    QCOMPARE(tool.log()->toPlainText(), connectedLog);
}

void TestConnection::leaveConnection_data()
{
    QTest::addColumn<QString>("control"); // "scan", or "choice" of the entry at `entry`
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("from"); // "ready", "rejected" or "none": never connected

    QTest::newRow("COM scan, modem ready") << "scan" << -1 << "ready";
    QTest::newRow("COM scan, reply rejected") << "scan" << -1 << "rejected";
    QTest::newRow("entry already shown, modem ready") << "choice" << 0 << "ready";
    QTest::newRow("entry already shown, reply rejected") << "choice" << 0 << "rejected";
    QTest::newRow("another entry, modem ready") << "choice" << 1 << "ready";
    QTest::newRow("entry already shown, no connection") << "choice" << 0 << "none";
}

// "COM scan" and a choice in the port list end a connection and leave the log and the status
// line as they were; the list is rebuilt by the scan only, after the port closed.
void TestConnection::leaveConnection()
{
    QFETCH(QString, control);
    QFETCH(int, entry);
    QFETCH(QString, from);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    QList<MainWindow::SystemPort> ports = {{emulatorName, tool.modem().portPath()},
                                           {QStringLiteral("ttyEMU1"), "/nonexistent/ttyEMU1"}};
    QList<bool> openAtScan;
    tool.window().setPortEnumerator([&] {
        openAtScan.append(tool.window().serialLink()->isOpen());
        return ports;
    });
    tool.window().scanPorts();
    openAtScan.clear();
    // Every byte of the handshake is in when the port closes, and the echo before each drain.
    const ModemKeepsUp keepsUp(tool);
    QComboBox *combo = tool.comboBox("comboBox_COM");
    QCOMPARE(combo->currentText(), emulatorName);

    if (from == QLatin1String("rejected"))
        tool.modem().setMode(ModemEmulator::Mode::Error);
    if (from != QLatin1String("none")) {
        tool.connect();
        QCOMPARE(stateOf(tool), from == QLatin1String("ready")
                                    ? QStringLiteral("modem ready")
                                    : QStringLiteral("handshake running or reply rejected"));
        QCOMPARE(tool.statusText(), from == QLatin1String("ready")
                                        ? QStringLiteral("Modem is connected!")
                                        : QStringLiteral("Can't connect to modem"));
    } else {
        fillLogAndStatus(tool);
    }
    const QString log = tool.log()->toPlainText();
    const QString status = tool.statusText();
    const QList<QByteArray> commands = tool.modem().commands();

    if (control == QLatin1String("scan")) {
        ports.append({QStringLiteral("ttyNEW9"), "/nonexistent/ttyNEW9"});
        clickScan(tool);
        QCOMPARE(openAtScan, QList<bool>({false}));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->currentText(), emulatorName);
    } else {
        choosePort(tool, entry);
        QVERIFY(openAtScan.isEmpty());
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), entry);
    }

    QCOMPARE(stateOf(tool), QStringLiteral("no connection"));
    QCOMPARE(tool.statusText(), status);
    QCOMPARE(tool.log()->toPlainText(), log);
    QCOMPARE(tool.modem().commands(), commands);
    QVERIFY(tool.boxes.seen().isEmpty());

    // The same port connects again.
    if (combo->currentText() == emulatorName) {
        tool.modem().setMode(ModemEmulator::Mode::Normal);
        tool.connect();
        QCOMPARE(stateOf(tool), QStringLiteral("modem ready"));
        QCOMPARE(tool.statusText(), QStringLiteral("Modem is connected!"));
        QVERIFY(tool.log()->toPlainText().endsWith(connectedLog));
    }
}

void TestConnection::closingWindowClosesPortFirst_data()
{
    QTest::addColumn<bool>("closedByUser"); // the window closed before it goes

    QTest::newRow("window destroyed") << false;
    QTest::newRow("window closed, then destroyed") << true;
}

// Closing the window ends the connection first and writes the settings after.
void TestConnection::closingWindowClosesPortFirst()
{
    QFETCH(bool, closedByUser);

    std::optional<WindowOnEmulator> tool(std::in_place);
    QVERIFY(tool->modem().isValid());
    tool->connect();
    QCOMPARE(stateOf(*tool), QStringLiteral("modem ready"));
    const QRect geometry = tool->window().geometry();

    QList<bool> storedAtClose;
    QSerialPort *port = tool->window().serialLink()->port();
    QObject::connect(port, &QIODevice::aboutToClose, port, [&] {
        storedAtClose.append(store().contains(QStringLiteral("window_position")));
    });
    // The connection ends as every connection does, the toggle released with the port closed.
    QStringList released;
    QAbstractButton *toggle = tool->button("pushButton_COM");
    MainWindow *window = &tool->window();
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, [&, window](bool checked) {
        released.append(QStringLiteral("%1, port %2, settings %3")
                            .arg(checked ? "checked" : "unchecked",
                                 window->serialLink()->isOpen() ? "open" : "closed",
                                 store().contains(QStringLiteral("window_position"))
                                     ? "written"
                                     : "unwritten"));
    });
    if (closedByUser) {
        QVERIFY(tool->window().close());
        QCOMPARE(stateOf(*tool), QStringLiteral("no connection"));
    }
    tool.reset();

    QCOMPARE(storedAtClose, QList<bool>({false}));
    QCOMPARE(released, QStringList({"unchecked, port closed, settings unwritten"}));
    QCOMPARE(store().value(QStringLiteral("window_position")).toRect(), geometry);
}

void TestConnection::deviceUnplugged_data()
{
    QTest::addColumn<Language>("language");

    QTest::newRow("English") << Language::English;
    QTest::newRow("Russian") << Language::Russian;
}

// A modem unplugged while connected: the connection ends at once, without a flood of errors,
// and the modem connects again once it is back.
void TestConnection::deviceUnplugged()
{
    QFETCH(Language, language);

    ModemEmulator replugged; // the same modem back on a new device
    QVERIFY(replugged.isValid());
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.chooseLanguage(language);
    tool.connect();
    QCOMPARE(stateOf(tool, language), QStringLiteral("modem ready"));
    const QString log = tool.log()->toPlainText();

    int errors = 0;
    QSerialPort *port = tool.window().serialLink()->port();
    QObject::connect(port, &QSerialPort::errorOccurred, port,
                     [&errors](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::NoError)
                             ++errors;
                     });
    tool.modem().hangUpNow();

    QTRY_COMPARE_WITH_TIMEOUT(stateOf(tool, language), QStringLiteral("no connection"), 5000);
    QTest::qWait(300);
    QVERIFY2(errors <= 2, qPrintable(QString::number(errors)));
    QCOMPARE(tool.statusText(), textOf("port_closed", language));
    QVERIFY(tool.statusIsRed());
    QCOMPARE(tool.log()->toPlainText(), log);
    QVERIFY(tool.boxes.seen().isEmpty());

    tool.window().setPortEnumerator([&replugged] {
        return QList<MainWindow::SystemPort>{{emulatorName, replugged.portPath()}};
    });
    clickScan(tool);
    tool.connect();
    QCOMPARE(stateOf(tool, language), QStringLiteral("modem ready"));
    QCOMPARE(tool.statusText(), textOf("conn_success", language));
    QVERIFY(tool.statusIsBlue());
    // The carriage return of "ati" went out a pace before the click returned.
    QTRY_COMPARE(replugged.commands(), QList<QByteArray>({"at\r", "ati\r"}));
}

void TestConnection::closedDuringHandshake_data()
{
    QTest::addColumn<QString>("action"); // "toggle", "scan", "choice", "close" or "unplug"
    QTest::addColumn<int>("atMs");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("status");
    QTest::addColumn<Language>("language");

    const Language en = Language::English;
    const Language ru = Language::Russian;
    // In the second between "at\r" and the read of its reply.
    QTest::newRow("Disconnect in the wait") << "toggle" << 400 << false << QString() << en;
    QTest::newRow("COM scan in the wait") << "scan" << 400 << false << earlierStatus << en;
    QTest::newRow("port choice in the wait") << "choice" << 400 << false << earlierStatus << en;
    QTest::newRow("unplugged in the wait") << "unplug" << 400 << false << "Port is closed!" << en;
    QTest::newRow("window closed in the wait") << "close" << 400 << false << earlierStatus << en;
    QTest::newRow("unplugged in the wait, in Russian")
        << "unplug" << 400 << false << "Порт закрыт!" << ru;
    // While the reply of a silent modem is awaited.
    QTest::newRow("Disconnect in the read") << "toggle" << 2000 << true << QString() << en;
    QTest::newRow("unplugged in the read") << "unplug" << 2000 << true << "Port is closed!" << en;
    QTest::newRow("Disconnect in the read, in Russian")
        << "toggle" << 2000 << true << QString() << ru;
}

// The port closed under the handshake's own waits ends the handshake there: the click returns
// at once, nothing more goes to the modem and no verdict is given.
void TestConnection::closedDuringHandshake()
{
    QFETCH(QString, action);
    QFETCH(int, atMs);
    QFETCH(bool, silent);
    QFETCH(QString, status);
    QFETCH(Language, language);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.chooseLanguage(language);
    if (silent)
        tool.modem().setMode(ModemEmulator::Mode::Silent);
    fillLogAndStatus(tool);
    QTimer::singleShot(atMs, tool.statusBar(), [&] {
        if (!workControl(tool, action))
            tool.modem().hangUpNow();
    });
    QElapsedTimer clock;
    clock.start();

    tool.connect();

    // Had the handshake gone on, its wait would end a second after "at\r", the read of a silent
    // modem two seconds later.
    QVERIFY2(clock.elapsed() < atMs + 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(stateOf(tool, language), QStringLiteral("no connection"));
    QCOMPARE(tool.log()->toPlainText(), earlierLog + "\n" + textOf("conn_msg", language) +
                                            QStringLiteral("ttyEMU0\nSend: at\n"));
    QCOMPARE(tool.statusText(), status);
    QCOMPARE(tool.modem().commands(), QList<QByteArray>({"at\r"}));
    QVERIFY(tool.boxes.seen().isEmpty());
}

void TestConnection::clicksDuringRetries_data()
{
    // What the user does while a port that does not open is retried, each "<ms> <what>":
    // "toggle", "scan", "choice", or "appear" for the device showing up.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("connectedInLog");

    QTest::newRow("Disconnect") << QStringList{"1500 toggle"} << 0 << "no connection" << QString()
                                << false;
    QTest::newRow("COM scan") << QStringList{"1500 scan"} << 0 << "no connection" << earlierStatus
                              << false;
    QTest::newRow("port choice") << QStringList{"1500 choice"} << 0 << "no connection"
                                 << earlierStatus << false;
    // The second Connect retries on its own and gives the warning; the first one just ends.
    QTest::newRow("Disconnect and Connect")
        << QStringList{"1200 toggle", "1600 toggle"} << 1 << "no connection" << QString() << false;
    // The second Connect finds the device and connects; the first one adds nothing to it.
    QTest::newRow("Disconnect and Connect, device appears")
        << QStringList{"1200 toggle", "1600 toggle", "1800 appear"} << 0 << "modem ready"
        << "Modem is connected!" << true;
}

// Controls worked while Connect retries: the retries end, nothing hangs, and only the Connect
// that is still wanted may talk to the modem.
void TestConnection::clicksDuringRetries()
{
    QFETCH(QStringList, actions);
    QFETCH(int, boxes);
    QFETCH(QString, state);
    QFETCH(QString, status);
    QFETCH(bool, connectedInLog);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    const ModemKeepsUp keepsUp(tool);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString late = dir.filePath(QStringLiteral("ttyLATE"));
    listPorts(tool, {{emulatorName, late}});
    fillLogAndStatus(tool);
    for (const QString &action : actions) {
        const int atMs = action.section(QLatin1Char(' '), 0, 0).toInt();
        const QString what = action.section(QLatin1Char(' '), 1);
        QTimer::singleShot(atMs, tool.statusBar(), [&tool, what, late] {
            if (!workControl(tool, what))
                QVERIFY(QFile::link(tool.modem().portPath(), late));
        });
    }
    QElapsedTimer clock;
    clock.start();

    tool.connect();

    QVERIFY2(clock.elapsed() < 10000, "Connect hangs");
    QCOMPARE(tool.boxes.seen().size(), boxes);
    QCOMPARE(stateOf(tool), state);
    QCOMPARE(tool.statusText(), status);
    QCOMPARE(tool.log()->toPlainText(),
             connectedInLog ? earlierLog + QLatin1Char('\n') + connectedLog : earlierLog);
    QCOMPARE(tool.modem().commands(),
             connectedInLog ? QList<QByteArray>({"at\r", "ati\r"}) : QList<QByteArray>());
}

void TestConnection::clicksInOneBurst_data()
{
    // The controls worked, all of them before the tool gets to the first: "delete", "toggle",
    // "scan", "choice" (the entry shown) or "close" (the window's own).
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("connectedBefore"); // the modem ready, three scripts stored
    // The state the window shows, the status line and its colour, the size of the modem's record
    // at each close of the port, and the record.
    QTest::addColumn<QString>("outcome");

    // What the modem got shows where it went: the port closes once, before any byte of the
    // burst, and a handshake after it is one on a new connection.
    const QString reconnected =
        QStringLiteral("modem ready; status \"Modem is connected!\" in blue; "
                       "port closed after 0 bytes; modem got at\\rati\\r");
    QTest::newRow("Delete, Disconnect, Connect")
        << QStringList{"delete", "toggle", "toggle"} << true << reconnected;
    QTest::newRow("COM scan, Connect") << QStringList{"scan", "toggle"} << true << reconnected;
    QTest::newRow("port choice, Connect") << QStringList{"choice", "toggle"} << true << reconnected;
    // The Disconnect closes the port the Connect has just opened, before its handshake sends.
    QTest::newRow("Connect, Disconnect")
        << QStringList{"toggle", "toggle"} << false
        << "no connection; status \"\"; port closed after 0 bytes; modem got nothing";
    // The window's close ends the connection before the Delete, whose button it turned off.
    QTest::newRow("window closed, Delete")
        << QStringList{"close", "delete"} << true
        << "no connection, window closed; status \"Modem is connected!\" in blue; port closed "
           "after 0 bytes; modem got nothing";
}

// Clicks that come in one burst, as on a busy machine, take effect in the order they came: each
// runs after the open or close that the one before started, never inside it. Six runs a row, as
// a click run inside an open or a close shows in some runs only.
void TestConnection::clicksInOneBurst()
{
    QFETCH(QStringList, clicks);
    QFETCH(bool, connectedBefore);
    QFETCH(QString, outcome);

    const int runs = 6;
    QStringList wrong;
    for (int run = 1; run <= runs; ++run) {
        // The size of the modem's record at each close; it outlives the window, whose end closes
        // the port once more.
        QList<qsizetype> receivedAtCloses;
        WindowOnEmulator tool;
        QVERIFY(tool.modem().isValid());
        if (connectedBefore) {
            tool.connect();
            QCOMPARE(stateOf(tool), QStringLiteral("modem ready"));
            waitForHandshake(tool.modem());
            for (const char *name : {"a.pyo", "b.pyo", "c.ini"})
                tool.modem().storeFile(name, QByteArray("content of ") + name);
            tool.modem().clearReceived();
        }
        // Every byte written is in the modem's record by the time the port closes.
        const ModemKeepsUp keepsUp(tool);
        QSerialPort *port = tool.window().serialLink()->port();
        QObject::connect(port, &QIODevice::aboutToClose, port,
                         [&] { receivedAtCloses.append(tool.modem().received().size()); });

        workInOneBurst(tool, clicks);
        if (QTest::currentTestFailed())
            return;

        QStringList closes;
        for (const qsizetype at : receivedAtCloses)
            closes.append(QString::number(at));
        const QByteArray got = tool.modem().received();
        const QString seen =
            QStringLiteral("%1%2; status \"%3\"%4; port closed after %5 bytes; modem got %6")
                .arg(stateOf(tool), tool.window().isVisible() ? "" : ", window closed",
                     tool.statusText(), tool.statusIsBlue() ? " in blue" : "",
                     closes.isEmpty() ? QStringLiteral("no") : closes.join(QStringLiteral(", ")),
                     got.isEmpty() ? QStringLiteral("nothing")
                                   : QString::fromLatin1(got).replace(QLatin1Char('\r'),
                                                                      QLatin1String("\\r")));
        if (seen != outcome)
            wrong.append(QStringLiteral("run %1: %2").arg(run).arg(seen));
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 runs wrong:\n").arg(wrong.size()).arg(runs) +
                        wrong.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
