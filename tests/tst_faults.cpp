// The tool against faults: a modem that hangs up in the middle of an operation, a user who
// works the port controls inside every wait, a window closed during an upload, a line that
// floods, splits, pauses, crawls at 600 baud or answers ERROR to everything, a settings file
// that is garbage or cannot be written, and chosen files that vanish, cannot be read or are
// special files; every fixed wait of every operation timed, and the action buttons pressed all
// through every operation.
//
// For every case the operation ends within a bound, the window is usable afterwards (a Connect
// to a fresh modem succeeds), and the modem's store holds exactly what the tool reported:
// every file reported uploaded byte for byte, none reported deleted.
//
// The cases run as five executables (the line, the user, the files, the waits, the buttons),
// built from this one source with FAULTS_LINE, FAULTS_USER, FAULTS_FILES, FAULTS_WAITS or
// FAULTS_BUTTONS defined, so that ctest runs them side by side.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

const QList<bool> allEnabled{true, true, true, true};
const QList<bool> allDisabled{false, false, false, false};

const QString connectedText = QStringLiteral("Modem is connected!");
const QString connFailText = QStringLiteral("Can't connect to modem");
const QString allDoneText = QStringLiteral("Firmware download was successful!");
const QString firmFailedText =
    QStringLiteral("File was not downloaded! Downloading is interrupted");
const QString deleteOkText = QStringLiteral("All files are deleted");
const QString deleteErrorText = QStringLiteral("Error. Repeat deleting");
const QString scriptEnabledText = QStringLiteral("Script enabled");
const QString scriptDisabledText = QStringLiteral("Script disabled");
const QString cantOpenText = QStringLiteral("Can't open the folder");
const QString tooBigText = QStringLiteral("File too big. 7200 byte max!");

const QList<QByteArray> storedBefore{"a.pyo", "b.pyo", "c.ini"};
const QByteArray enabledBefore = "old.pyo";

// Content a careless sender or reader would spoil: a zero byte, line ends, an "OK".
QByteArray awkwardContent(int size, int seed)
{
    QByteArray content = QByteArray("\0\r\n\"OK\r\n\xff", 9).left(size);
    for (int i = int(content.size()); i < size; ++i)
        content.append(char((i * 37 + seed) & 0xff));
    return content;
}

// Picks an entry of the port list as the user does, which counts as a choice also when the
// entry is the one already shown.
void choosePort(WindowOnEmulator &w, int index)
{
    QComboBox *combo = w.comboBox("comboBox_COM");
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    view->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

void workControl(WindowOnEmulator &w, const QString &control)
{
    if (control == QLatin1String("toggle"))
        w.button("pushButton_COM")->click();
    else if (control == QLatin1String("scan"))
        w.button("pushButton_COM_scan")->click();
    else if (control == QLatin1String("choice"))
        choosePort(w, 0);
    else
        qFatal("unknown control %s", qPrintable(control));
}

// Every text the status line showed.
class StatusRecorder
{
public:
    explicit StatusRecorder(WindowOnEmulator &w)
    {
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, &context,
                         [this](const QString &text) { texts.append(text); });
    }
    int uploadsReported(Language language = Language::English) const
    {
        int count = 0;
        for (const QString &text : texts)
            count += text.startsWith(textOf("firm_success", language)) ? 1 : 0;
        return count;
    }
    QStringList texts;

private:
    QObject context;
};

// Connects to the window's emulator and forgets the handshake's bytes, once the modem has
// answered the identification in full (on a slow line that takes a while).
void connectReady(WindowOnEmulator &w, Language language = Language::English)
{
    w.connect();
    QCOMPARE(w.statusText(), textOf("conn_success", language));
    waitForHandshake(w.modem());
    w.modem().clearReceived();
}

// The unconnected state: Connect offered, the action buttons off, the language box on.
void verifyNoConnection(WindowOnEmulator &w, Language language = Language::English)
{
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), textOf("connect_text", language));
    QCOMPARE(w.actionButtonsEnabled(), allDisabled);
    QVERIFY(w.comboBox("comboBox_language")->isEnabled());
    QVERIFY(!w.progressBar()->isVisible());
}

// The window still works: a scan lists a fresh modem on the same name, Connect reaches it, and
// Disconnect leaves it before it goes away.
void verifyUsable(WindowOnEmulator &w, Language language = Language::English)
{
    ModemEmulator fresh;
    QVERIFY(fresh.isValid());
    const QString location = fresh.portPath();
    w.window().setPortEnumerator([location] {
        return QList<MainWindow::SystemPort>{{WindowOnEmulator::portName(), location}};
    });
    w.button("pushButton_COM_scan")->click();
    QElapsedTimer clock;
    clock.start();
    w.connect();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(w.statusText(), textOf("conn_success", language));
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    QCOMPARE(fresh.commands().value(0), QByteArray("at\r"));
    w.connect();
    QVERIFY(!w.button("pushButton_COM")->isChecked());
}

struct BatchFile
{
    QByteArray name;
    QByteArray content;
    QString path;
};

QList<BatchFile> makeBatch(const QString &dir, int files, int size)
{
    QList<BatchFile> batch;
    for (int i = 0; i < files; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + (i % 2 ? ".ini" : ".pyo");
        const QByteArray content = awkwardContent(size, 11 + i);
        batch.append({name, content, writeFile(dir, QString::fromLatin1(name), content)});
    }
    return batch;
}

QStringList pathsOf(const QList<BatchFile> &batch)
{
    QStringList paths;
    for (const BatchFile &file : batch)
        paths.append(file.path);
    return paths;
}

// The store against the uploads the tool reported: the first `reported` files of the batch are
// there byte for byte; of the others only the one cut off after all its bytes had gone out may
// be, whole (the modem keeps what it got even when the tool never read its verdict).
void verifyUploads(const ModemEmulator &modem, const QList<BatchFile> &batch, int reported,
                   const QList<QByteArray> &before = {})
{
    QVERIFY(reported <= batch.size());
    for (int i = 0; i < batch.size(); ++i) {
        const BatchFile &file = batch.at(i);
        if (i < reported) {
            QVERIFY2(modem.hasFile(file.name), file.name.constData());
            QCOMPARE(modem.storedFile(file.name), file.content);
        } else if (modem.hasFile(file.name)) {
            QCOMPARE(i, reported);
            QCOMPARE(modem.storedFile(file.name), file.content);
            QVERIFY(modem.received().endsWith(file.content));
        }
    }
    for (const QByteArray &name : modem.storedNames()) {
        bool known = before.contains(name);
        for (const BatchFile &file : batch)
            known = known || file.name == name;
        QVERIFY2(known, name.constData());
    }
}

// The names the log reports deleted: a delete command followed by "found and deleted".
QList<QByteArray> reportedDeleted(const QStringList &logLines,
                                  Language language = Language::English)
{
    const QString prefix = QStringLiteral("Send: AT#DSCRIPT=\"");
    const QString found = textOf("file_found1", language).chopped(1); // its line feed
    QList<QByteArray> names;
    QString last;
    for (const QString &line : logLines) {
        if (line.startsWith(prefix))
            last = line.mid(prefix.size(), line.lastIndexOf(QLatin1Char('"')) - prefix.size());
        else if (line == found && !last.isNull())
            names.append(last.toUtf8());
    }
    return names;
}

// The store after a delete run: nothing reported deleted is left, nothing new came, and every
// file that went had its delete command received.
void verifyDeletes(const ModemEmulator &modem, const QStringList &logLines,
                   const QList<QByteArray> &before, Language language)
{
    const QList<QByteArray> stored = modem.storedNames();
    for (const QByteArray &name : reportedDeleted(logLines, language))
        QVERIFY2(!stored.contains(name), name.constData());
    const QList<QByteArray> commands = modem.commands();
    for (const QByteArray &name : before) {
        if (!stored.contains(name))
            QVERIFY2(commands.contains("AT#DSCRIPT=\"" + name + "\"\r"), name.constData());
    }
    for (const QByteArray &name : stored)
        QVERIFY2(before.contains(name), name.constData());
}

// What the status line shows when the operation succeeds.
QString successTextOf(const QString &operation, Language language = Language::English)
{
    if (operation == QLatin1String("upload"))
        return textOf("all_done", language);
    if (operation == QLatin1String("delete"))
        return textOf("delete_ok", language);
    if (operation == QLatin1String("enable"))
        return textOf("scr_en", language);
    if (operation == QLatin1String("disable"))
        return textOf("scr_dis", language);
    return textOf("conn_success", language);
}

// One operation on a window, set up the same way in every table: an upload of `files` files of
// `size` bytes, a delete of three stored scripts, an enable, a disable, or a Connect.
struct Scenario
{
    explicit Scenario(const QString &op, int files = 1, int size = 100) : operation(op)
    {
        if (operation == QLatin1String("upload")) {
            batch = makeBatch(dir.path(), files, size);
            w.chooseFiles(pathsOf(batch));
        }
    }
    bool isHandshake() const { return operation == QLatin1String("handshake"); }
    // The language the user picks before Connect. Call before setLineSpeed() and prepare(): the
    // switch resets the line settings.
    void chooseLanguage(Language chosen)
    {
        language = chosen;
        w.chooseLanguage(chosen);
    }
    // A line of that rate: the modem paces its bytes so, and the tool's port is set to it, as
    // the user would set it before Connect. Call before prepare().
    void setLineSpeed(int baud)
    {
        QComboBox *rates = w.comboBox("comboBox_BAUD");
        rates->setCurrentIndex(rates->findText(QString::number(baud)));
        QCOMPARE(rates->currentText(), QString::number(baud));
        w.modem().setPacing(baud);
        lineBaud = baud;
    }
    // The tool's port went at the line's rate, so that its quiet gap was that of the line.
    void verifyLineSpeed()
    {
        if (lineBaud > 0)
            QCOMPARE(w.window().serialLink()->port()->baudRate(), lineBaud);
    }
    void prepare()
    {
        if (!isHandshake())
            connectReady(w, language);
        if (operation == QLatin1String("delete")) {
            for (const QByteArray &name : storedBefore)
                w.modem().storeFile(name, "content of " + name);
        }
        // A script that runs, so that a disable has something to stop.
        if (operation == QLatin1String("disable"))
            w.modem().setEnabledScript(enabledBefore);
        logBefore = w.log()->toPlainText();
        statuses.texts.clear();
    }
    // Clicks the operation's button and returns when it has ended.
    qint64 run()
    {
        QElapsedTimer clock;
        clock.start();
        w.button(buttonOf(operation))->click();
        return clock.elapsed();
    }
    QStringList newLog() const
    {
        return w.log()->toPlainText().mid(logBefore.size()).split(QLatin1Char('\n'));
    }
    // The modem holds what the tool reported: the files uploaded or deleted, the script enabled
    // or disabled. A handshake changes nothing there.
    void verifyStore()
    {
        ModemEmulator &modem = w.modem();
        if (operation == QLatin1String("upload")) {
            verifyUploads(modem, batch, statuses.uploadsReported(language));
        } else if (operation == QLatin1String("delete")) {
            verifyDeletes(modem, newLog(), storedBefore, language);
        } else if (statuses.texts.contains(textOf("scr_en", language))) {
            QCOMPARE(modem.enabledScript(), QByteArray("main.pyo"));
            QCOMPARE(modem.startMode(), QByteArray("1,10"));
        } else if (statuses.texts.contains(textOf("scr_dis", language))) {
            QCOMPARE(modem.enabledScript(), QByteArray());
        }
    }

    QString operation;
    QTemporaryDir dir;
    WindowOnEmulator w;
    StatusRecorder statuses{w};
    QList<BatchFile> batch;
    QString logBefore;
    qint32 lineBaud = 0;
    Language language = Language::English;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The line: hang-ups, floods, split replies, a slow line, a modem that answers ERROR.

class TestFaultsLine : public QObject
{
    Q_OBJECT

private slots:
    void hangUp_data();
    void hangUp();
    void floodDuringHandshake();
    void floodInPlaceOfListing();
    void splitReply_data();
    void splitReply();
    void misbehavingModem_data();
    void misbehavingModem();

private:
    IsolatedSettings settings; // before any window
};

void TestFaultsLine::hangUp_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("hangUp"); // "commands N", "content N", or "now MS"
    QTest::addColumn<int>("boundMs");    // the click returns within this
    QTest::addColumn<Language>("language");

    const Language en = Language::English;
    const Language ru = Language::Russian;
    QTest::newRow("handshake: at the at command") << "handshake" << 0 << "commands 1" << 3000 << en;
    QTest::newRow("upload: at the delete command") << "upload" << 1 << "commands 1" << 3000 << en;
    QTest::newRow("upload: at the write command") << "upload" << 1 << "commands 2" << 5000 << en;
    QTest::newRow("upload: in the content") << "upload" << 1 << "content 50" << 8000 << en;
    QTest::newRow("upload: before the verdict") << "upload" << 1 << "now 7300" << 8500 << en;
    QTest::newRow("upload: at the second file's delete")
        << "upload" << 2 << "commands 3" << 11000 << en;
    QTest::newRow("delete: at the listing") << "delete" << 0 << "commands 1" << 3000 << en;
    QTest::newRow("delete: at the first delete") << "delete" << 0 << "commands 2" << 3000 << en;
    QTest::newRow("delete: at the second delete") << "delete" << 0 << "commands 3" << 4000 << en;
    QTest::newRow("delete: in the listing at 600 baud")
        << "delete" << 0 << "now 1400" << 3000 << en;
    QTest::newRow("enable: at the first command") << "enable" << 0 << "commands 1" << 2000 << en;
    QTest::newRow("enable: at the start mode") << "enable" << 0 << "commands 2" << 2000 << en;
    QTest::newRow("disable: at the command") << "disable" << 0 << "commands 1" << 2000 << en;

    // Every operation loses its modem in Russian too.
    QTest::newRow("handshake: at the at command, in Russian")
        << "handshake" << 0 << "commands 1" << 3000 << ru;
    QTest::newRow("upload: at the write command, in Russian")
        << "upload" << 1 << "commands 2" << 5000 << ru;
    QTest::newRow("delete: at the first delete, in Russian")
        << "delete" << 0 << "commands 2" << 3000 << ru;
    QTest::newRow("enable: at the start mode, in Russian")
        << "enable" << 0 << "commands 2" << 2000 << ru;
    QTest::newRow("disable: at the command, in Russian")
        << "disable" << 0 << "commands 1" << 2000 << ru;
}

// The modem drops the line: the operation ends at once, the port is closed and the status line
// says so in red; nothing the tool reported is missing from the store.
void TestFaultsLine::hangUp()
{
    QFETCH(QString, operation);
    QFETCH(int, files);
    QFETCH(QString, hangUp);
    QFETCH(int, boundMs);
    QFETCH(Language, language);

    Scenario s(operation, files);
    s.chooseLanguage(language);
    const QStringList how = hangUp.split(QLatin1Char(' '));
    // A listing on a slow line takes longer than the wait before its read.
    if (how.first() == QLatin1String("now") && operation == QLatin1String("delete"))
        s.setLineSpeed(600);
    s.prepare();
    if (QTest::currentTestFailed())
        return;
    ModemEmulator &modem = s.w.modem();
    const int n = how.at(1).toInt();
    if (how.first() == QLatin1String("commands")) {
        modem.hangUpAfterCommands(n);
    } else if (how.first() == QLatin1String("content")) {
        modem.hangUpAfterContentBytes(n);
    } else {
        QTimer::singleShot(n, s.w.statusBar(), [&modem] { modem.hangUpNow(); });
    }

    const qint64 took = s.run();
    QVERIFY2(took < boundMs, qPrintable(QString::number(took)));
    s.verifyLineSpeed();
    QVERIFY(modem.hungUp());
    verifyNoConnection(s.w, language);
    QCOMPARE(s.w.statusText(), textOf("port_closed", language));
    QVERIFY(s.w.statusIsRed());
    QVERIFY(!s.statuses.texts.contains(successTextOf(operation, language)));
    s.verifyStore();
    if (operation == QLatin1String("upload")) {
        QCOMPARE(s.statuses.uploadsReported(language),
                 hangUp == QLatin1String("commands 3") ? 1 : 0);
    }
    if (operation == QLatin1String("delete")) {
        QCOMPARE(reportedDeleted(s.newLog(), language).size(),
                 hangUp == QLatin1String("commands 3") ? 1 : 0);
    }
    QVERIFY(s.w.boxes.seen().isEmpty());
    verifyUsable(s.w, language);
}

// 64 KiB of garbage in place of the handshake's reply: the reply is judged wrong within the
// read's bounds, and the window connects afterwards.
void TestFaultsLine::floodDuringHandshake()
{
    Scenario s(QStringLiteral("handshake"));
    ModemEmulator &modem = s.w.modem();
    modem.queueReplies("at\r", {QByteArray()});
    QTimer::singleShot(300, s.w.statusBar(), [&modem] { modem.flood(65536); });

    const qint64 took = s.run();
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(s.w.statusText(), connFailText);
    QVERIFY(s.w.statusIsRed());
    QCOMPARE(s.w.actionButtonsEnabled(), allDisabled);
    QCOMPARE(s.w.logLines().last(), QStringLiteral("Wrong answer!"));
    // Nothing but the handshake went out: garbage is no reason to talk.
    QCOMPARE(modem.commands(), QList<QByteArray>{"at\r"});

    s.w.connect(); // Disconnect
    verifyNoConnection(s.w);
    verifyUsable(s.w);
}

// 64 KiB of garbage where the first listing should be: no OK in it, so the listing is asked
// again; the garbage left over is thrown away and the good second listing deletes everything.
void TestFaultsLine::floodInPlaceOfListing()
{
    Scenario s(QStringLiteral("delete"));
    s.prepare();
    ModemEmulator &modem = s.w.modem();
    modem.queueReplies("AT#LSCRIPT", {QByteArray()});
    QTimer::singleShot(300, s.w.statusBar(), [&modem] { modem.flood(65536); });

    const qint64 took = s.run();
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QCOMPARE(s.w.statusText(), deleteOkText);
    QVERIFY(s.w.statusIsBlue());
    QCOMPARE(s.w.actionButtonsEnabled(), allEnabled);
    QVERIFY(modem.storedNames().isEmpty());
    QCOMPARE(reportedDeleted(s.newLog()), storedBefore);
    // Only the two listings and the three deletes: nothing taken from the garbage.
    QCOMPARE(modem.commands().size(), 5);
    s.verifyStore();
    verifyUsable(s.w);
}

void TestFaultsLine::splitReply_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("pauseMs");

    // The handshake's answer, which follows the echo of "at\r".
    const int length = int(QByteArray("\r\nOK\r\n").size());
    for (const int pause : {5, 30, 1500}) {
        for (int k = 0; k < length; ++k)
            QTest::addRow("split after %d, %d ms", k, pause) << k << pause;
    }
}

// An answer in two pieces. The read follows a wait of a second, so a pause shorter than that
// leaves the whole answer there to be read, whether shorter or longer than the quiet gap. A pause
// longer than the wait puts the read inside it: the read takes the echo of the closing "\r" and
// the first piece only (no gap is that long), and the verdict is what they say.
void TestFaultsLine::splitReply()
{
    QFETCH(int, position);
    QFETCH(int, pauseMs);

    const QByteArray answer = "\r\nOK\r\n";
    Scenario s(QStringLiteral("handshake"));
    s.w.modem().setSplit(position, pauseMs);
    const ModemKeepsUp keepsUp(s.w); // the echo of "a" and "t" there before the next drain
    const qint64 took = s.run();
    QVERIFY2(took < 4000, qPrintable(QString::number(took)));

    const QByteArray read = "\r" + (pauseMs < 1000 ? answer : answer.left(position));
    const bool accepted = read.contains("OK");
    QCOMPARE(s.w.statusText(), accepted ? connectedText : connFailText);
    QCOMPARE(s.w.actionButtonsEnabled(), accepted ? allEnabled : allDisabled);
    // The log shows what was read, each line end starting a line.
    QString shown = QString::fromLatin1(read);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString log = s.w.log()->toPlainText();
    QCOMPARE(log, QStringLiteral("Connected to: ttyEMU0\nSend: at\n\n") + shown +
                      (accepted ? QString() : QStringLiteral("\nWrong answer!")));

    // A rejected reply leaves the port open: Disconnect, then connect anew.
    if (!accepted) {
        s.w.connect();
        verifyUsable(s.w);
    }
}

void TestFaultsLine::misbehavingModem_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("line"); // "600 baud", "ERROR" or "zero bytes"
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("blue");
    QTest::addColumn<int>("boundMs");

    QTest::newRow("handshake at 600 baud") << "handshake"
                                           << "600 baud" << connectedText << true << 4000;
    QTest::newRow("upload at 600 baud") << "upload"
                                        << "600 baud" << allDoneText << true << 11000;
    QTest::newRow("delete at 600 baud") << "delete"
                                        << "600 baud" << deleteOkText << true << 8000;
    QTest::newRow("enable at 600 baud") << "enable"
                                        << "600 baud" << scriptEnabledText << true << 4000;
    QTest::newRow("disable at 600 baud") << "disable"
                                         << "600 baud" << scriptDisabledText << true << 3000;
    QTest::newRow("handshake, ERROR") << "handshake"
                                      << "ERROR" << connFailText << false << 4000;
    QTest::newRow("upload, ERROR") << "upload"
                                   << "ERROR" << firmFailedText << false << 11000;
    QTest::newRow("delete, ERROR") << "delete"
                                   << "ERROR" << deleteErrorText << false << 8000;
    QTest::newRow("enable, ERROR") << "enable"
                                   << "ERROR" << QString() << false << 4000;
    QTest::newRow("disable, ERROR") << "disable"
                                    << "ERROR" << QString() << false << 3000;
    QTest::newRow("upload, zero bytes before the OK of the delete")
        << "upload"
        << "zero bytes" << allDoneText << true << 11000;
    // No delete is seen confirmed, so the run does not claim every file is deleted.
    QTest::newRow("delete, zero bytes in the replies to the deletes")
        << "delete"
        << "zero bytes" << deleteErrorText << false << 8000;
}

// Every operation against a slow line, a modem that answers ERROR to every command, and zero
// bytes in the replies: each ends within its bound with the verdict its replies call for, and
// gives the buttons back.
void TestFaultsLine::misbehavingModem()
{
    QFETCH(QString, operation);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(bool, blue);
    QFETCH(int, boundMs);

    Scenario s(operation);
    if (line == QLatin1String("600 baud"))
        s.setLineSpeed(600);
    s.prepare();
    if (QTest::currentTestFailed())
        return;
    ModemEmulator &modem = s.w.modem();
    if (line == QLatin1String("ERROR")) {
        modem.setMode(ModemEmulator::Mode::Error);
    } else if (line == QLatin1String("zero bytes")) {
        // The zero bytes hide the OK from the reply's reading; the modem did delete.
        const QByteArray zeros("\r\n\0\0\0\r\nOK\r\n", 11);
        modem.queueReplies("AT#DSCRIPT", {zeros, zeros, zeros});
    }
    const qint64 took = s.run();
    QVERIFY2(took < boundMs, qPrintable(QString::number(took)));
    s.verifyLineSpeed();
    QCOMPARE(s.w.statusText(), status);
    if (!status.isEmpty())
        QCOMPARE(s.w.statusIsBlue(), blue);

    const bool handshake = s.isHandshake();
    QCOMPARE(s.w.actionButtonsEnabled(), handshake && !blue ? allDisabled : allEnabled);
    if (operation == QLatin1String("upload")) {
        QCOMPARE(s.statuses.uploadsReported(), blue ? 1 : 0);
    } else if (operation == QLatin1String("delete")) {
        if (line == QLatin1String("zero bytes")) {
            // Replies without a visible OK read as "not found": no file is reported deleted
            // though the modem queued replies instead of deleting, so all are left.
            QVERIFY(reportedDeleted(s.newLog()).isEmpty());
            QCOMPARE(modem.storedNames(), storedBefore);
        } else {
            QCOMPARE(modem.storedNames().isEmpty(), blue);
        }
    } else if (operation == QLatin1String("enable")) {
        QCOMPARE(modem.enabledScript(), QByteArray(blue ? "main.pyo" : ""));
        QCOMPARE(modem.commands().size(), blue ? 2 : 1);
    }
    s.verifyStore();

    // A rejected handshake leaves the port open: Disconnect, then connect anew.
    if (handshake && !blue) {
        s.w.connect();
        verifyUsable(s.w);
    }
}

// ---------------------------------------------------------------------------------------------
// The user: a port control worked inside every wait of every operation; the window closed
// during an upload.

class TestFaultsUser : public QObject
{
    Q_OBJECT

private slots:
    void controlInWait_data();
    void controlInWait();
    void windowClosedDuringUpload();

private:
    IsolatedSettings settings; // before any window
};

void TestFaultsUser::controlInWait_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("atMs");          // after the click
    QTest::addColumn<QByteArray>("silent"); // a command that gets no answer, so that its read waits
    QTest::addColumn<Language>("language");

    const Language en = Language::English;
    const Language ru = Language::Russian;

    // An upload of one 100-byte file "f0.pyo": the wait before the delete command (0 to 1000 ms),
    // its send (1000-1114), the wait before its reply (to 2114), the wait before the write
    // command (to 3114), its send (to 3264), the wait after it (to 4264), the wait before the
    // content (to 6264), the content (to 6864), the wait before the verdict (to 7864).
    QTest::newRow("upload, toggle, before the delete") << "upload"
                                                       << "toggle" << 500 << QByteArray() << en;
    QTest::newRow("upload, scan, in the delete's send") << "upload"
                                                        << "scan" << 1060 << QByteArray() << en;
    QTest::newRow("upload, choice, before the delete's reply")
        << "upload"
        << "choice" << 1600 << QByteArray() << en;
    QTest::newRow("upload, toggle, in the read of a silent delete")
        << "upload"
        << "toggle" << 3000 << QByteArray("AT#DSCRIPT") << en;
    QTest::newRow("upload, scan, before the write command") << "upload"
                                                            << "scan" << 2600 << QByteArray() << en;
    QTest::newRow("upload, choice, in the write command's send")
        << "upload"
        << "choice" << 3190 << QByteArray() << en;
    QTest::newRow("upload, toggle, after the write command")
        << "upload"
        << "toggle" << 3800 << QByteArray() << en;
    QTest::newRow("upload, choice, before the content") << "upload"
                                                        << "choice" << 5200 << QByteArray() << en;
    QTest::newRow("upload, scan, in the content") << "upload"
                                                  << "scan" << 6550 << QByteArray() << en;
    QTest::newRow("upload, toggle, before the verdict") << "upload"
                                                        << "toggle" << 7400 << QByteArray() << en;

    // Delete with three stored files: the listing's send (0-66), the wait before its read (to
    // 1066), then per file its send (114 ms) and the wait before its reply (1000 ms).
    QTest::newRow("delete, toggle, in the listing's send") << "delete"
                                                           << "toggle" << 30 << QByteArray() << en;
    QTest::newRow("delete, scan, before the listing's read") << "delete"
                                                             << "scan" << 500 << QByteArray() << en;
    QTest::newRow("delete, choice, in the read of a silent listing")
        << "delete"
        << "choice" << 2000 << QByteArray("AT#LSCRIPT") << en;
    QTest::newRow("delete, choice, in the first delete's send")
        << "delete"
        << "choice" << 1120 << QByteArray() << en;
    QTest::newRow("delete, toggle, before the first delete's reply")
        << "delete"
        << "toggle" << 1700 << QByteArray() << en;
    QTest::newRow("delete, scan, before the second delete's reply")
        << "delete"
        << "scan" << 2800 << QByteArray() << en;

    // Enable: the first command's send (0-132), its wait (to 632), the start mode's send (to
    // 758), its wait (to 1258); each read is at once unless the modem is silent.
    QTest::newRow("enable, scan, in the first send") << "enable"
                                                     << "scan" << 60 << QByteArray() << en;
    QTest::newRow("enable, toggle, in the first wait") << "enable"
                                                       << "toggle" << 400 << QByteArray() << en;
    QTest::newRow("enable, choice, in the read of a silent modem")
        << "enable"
        << "choice" << 1500 << QByteArray("AT#ESCRIPT") << en;
    QTest::newRow("enable, choice, in the second send") << "enable"
                                                        << "choice" << 700 << QByteArray() << en;
    QTest::newRow("enable, scan, in the second wait") << "enable"
                                                      << "scan" << 1000 << QByteArray() << en;

    // Disable: the send (0-84), the wait (to 584), the read.
    QTest::newRow("disable, choice, in the send") << "disable"
                                                  << "choice" << 40 << QByteArray() << en;
    QTest::newRow("disable, scan, in the wait") << "disable"
                                                << "scan" << 300 << QByteArray() << en;
    QTest::newRow("disable, toggle, in the read of a silent modem")
        << "disable"
        << "toggle" << 1200 << QByteArray("AT#ESCRIPT") << en;

    // The handshake's own waits are the connection tests'; here its read of a silent modem.
    QTest::newRow("handshake, scan, in the read of a silent modem")
        << "handshake"
        << "scan" << 2000 << QByteArray("at\r") << en;
    QTest::newRow("handshake, choice, in the read of a silent modem")
        << "handshake"
        << "choice" << 2000 << QByteArray("at\r") << en;

    // Disconnect in each operation in Russian: the toggle offers Connect in Russian again.
    QTest::newRow("upload, toggle, before the delete, in Russian")
        << "upload"
        << "toggle" << 500 << QByteArray() << ru;
    QTest::newRow("delete, toggle, before the first delete's reply, in Russian")
        << "delete"
        << "toggle" << 1700 << QByteArray() << ru;
    QTest::newRow("enable, toggle, in the first wait, in Russian")
        << "enable"
        << "toggle" << 400 << QByteArray() << ru;
    QTest::newRow("disable, toggle, in the read of a silent modem, in Russian")
        << "disable"
        << "toggle" << 1200 << QByteArray("AT#ESCRIPT") << ru;
}

// The port closed by the user inside a wait ends the operation at once: nothing more goes to the
// modem, no action button comes back, the window is unconnected and nothing was reported that
// the store does not show.
void TestFaultsUser::controlInWait()
{
    QFETCH(QString, operation);
    QFETCH(QString, control);
    QFETCH(int, atMs);
    QFETCH(QByteArray, silent);
    QFETCH(Language, language);

    Scenario s(operation);
    s.chooseLanguage(language);
    s.prepare();
    if (QTest::currentTestFailed())
        return;
    ModemEmulator &modem = s.w.modem();
    if (!silent.isEmpty()) {
        modem.setEcho(false);
        modem.queueReplies(silent, {QByteArray()});
    }

    const WriteClock writes(s.w);
    // The control finds every byte written read already, so that none is in the pty when the
    // port closes: the close throws away what has not gone out.
    const ModemKeepsUp keepsUp(s.w);
    QElapsedTimer clock;
    qint64 controlAt = -1;
    qsizetype writtenAtControl = -1;
    QTimer::singleShot(atMs, s.w.statusBar(), [&] {
        controlAt = clock.elapsed();
        workControl(s.w, control);
        writtenAtControl = writes.writes.size();
    });
    clock.start();
    s.run();
    const qint64 returnedAt = clock.elapsed();

    QVERIFY2(controlAt >= 0, "the operation ended before the control was worked");
    QVERIFY2(
        returnedAt - controlAt < 1000,
        qPrintable(
            QStringLiteral("control at %1 ms, returned at %2 ms").arg(controlAt).arg(returnedAt)));
    // Nothing is written once the port is closed; what was written before reached the modem.
    QTest::qWait(1000);
    QCOMPARE(writes.writes.size(), writtenAtControl);
    QCOMPARE(modem.received().size(), writtenAtControl);
    verifyNoConnection(s.w, language);
    if (operation == QLatin1String("upload"))
        QCOMPARE(s.statuses.uploadsReported(language), 0);
    QVERIFY(!s.statuses.texts.contains(successTextOf(operation, language)));
    QVERIFY(!s.w.log()
                 ->toPlainText()
                 .mid(s.logBefore.size())
                 .contains(QLatin1String(MainWindow::separatorLine)));
    s.verifyStore();
    QVERIFY(s.w.boxes.seen().isEmpty());
    verifyUsable(s.w, language);
}

// Closing the window during the content closes the port, so the upload ends at once; destroying
// the window then writes the settings, with the path of the file chosen.
void TestFaultsUser::windowClosedDuringUpload()
{
    auto s = std::make_unique<Scenario>(QStringLiteral("upload"));
    s->prepare();
    ModemEmulator &modem = s->w.modem();
    const QString chosen = s->batch.first().path;

    const WriteClock writes(s->w);
    QElapsedTimer clock;
    qint64 closedAt = -1;
    qsizetype writtenAtClose = -1;
    QTimer::singleShot(6500, s->w.statusBar(), [&] {
        closedAt = clock.elapsed();
        QVERIFY(s->w.window().close());
        writtenAtClose = writes.writes.size();
    });
    clock.start();
    s->run();
    const qint64 returnedAt = clock.elapsed();
    QVERIFY(closedAt >= 0);
    QVERIFY2(returnedAt - closedAt < 1000, qPrintable(QString::number(returnedAt - closedAt)));
    QVERIFY(!s->w.window().isVisible());
    QVERIFY(!s->w.window().serialLink()->isOpen());
    QCOMPARE(s->statuses.uploadsReported(), 0);
    // Nothing is written once the port is closed. Of what was written before, the modem got the
    // first bytes in order: the close throws away what has not gone out, which may be the byte
    // written a moment before.
    QTest::qWait(500);
    QCOMPARE(writes.writes.size(), writtenAtClose);
    const QByteArray wire =
        "AT#DSCRIPT=\"f0.pyo\"\rAT#WSCRIPT=\"f0.pyo\",100,1\r" + s->batch.first().content;
    const QByteArray received = modem.received();
    QVERIFY2(received.size() <= writtenAtClose,
             qPrintable(QStringLiteral("%1 of %2").arg(received.size()).arg(writtenAtClose)));
    QCOMPARE(received, wire.left(received.size()));
    s->verifyStore();
    QVERIFY(!modem.hasFile(s->batch.first().name)); // cut off inside its content

    s.reset(); // the window and its modem go
    QSettings stored{QStringLiteral("Kestrin"), QStringLiteral("Morvella")};
    QCOMPARE(stored.value(QStringLiteral("path")).toString(), chosen);
    QVERIFY(stored.contains(QStringLiteral("window_position")));
}

// ---------------------------------------------------------------------------------------------
// The files: the settings file and the files chosen for an upload.

class TestFaultsFiles : public QObject
{
    Q_OBJECT

private slots:
    void corruptSettings();
    void unwritableSettings_data();
    void unwritableSettings();
    void vanishedFile();
    void unreadableFile_data();
    void unreadableFile();
    void fifo();

private:
    IsolatedSettings settings; // before any window
};

// A settings file of garbage: the window starts with its defaults, works, and writes good
// settings at exit.
void TestFaultsFiles::corruptSettings()
{
    QVERIFY(QDir().mkpath(settings.path() + QStringLiteral("/Kestrin")));
    const QString file = settings.path() + QStringLiteral("/Kestrin/Morvella.conf");
    {
        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage.append(char((i * 7919 + 13) & 0xff));
        garbage.insert(100, "[General]\npath=\"unterminated\\\nwindow_position=@Rect(\0\xff");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(garbage);
    }
    QTemporaryDir dir;
    const QString big = writeFile(dir.path(), QStringLiteral("big.pyo"), QByteArray(7201, 'x'));
    {
        WindowOnEmulator w;
        connectReady(w);
        // A refused file still becomes the dialog's next starting place; nothing goes out.
        w.chooseFiles({big});
        w.button("pushButton_firmware_download")->click();
        QCOMPARE(w.boxes.seen().value(0).text, tooBigText);
        QCOMPARE(w.modem().received(), QByteArray());
        QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    }
    QSettings stored{QStringLiteral("Kestrin"), QStringLiteral("Morvella")};
    QCOMPARE(stored.status(), QSettings::NoError);
    QCOMPARE(stored.value(QStringLiteral("path")).toString(), big);
}

void TestFaultsFiles::unwritableSettings_data()
{
    QTest::addColumn<bool>("underFile");
    QTest::newRow("folder under a regular file") << true;
    QTest::newRow("folder without write permission") << false;
}

// Settings that cannot be written: the window works, and its exit neither hangs nor crashes.
void TestFaultsFiles::unwritableSettings()
{
    QFETCH(bool, underFile);

    QTemporaryDir dir;
    QString root;
    if (underFile) {
        writeFile(dir.path(), QStringLiteral("plain"), "not a folder");
        root = dir.path() + QStringLiteral("/plain/settings");
    } else {
        if (::geteuid() == 0)
            QSKIP("running as root, where a folder's permissions do not stop writes");
        root = dir.path() + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root);
    const auto restore = qScopeGuard([this] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    });

    QElapsedTimer clock;
    clock.start();
    {
        WindowOnEmulator w;
        connectReady(w);
        w.button("pushButton_scr_dis")->click();
        QCOMPARE(w.statusText(), scriptDisabledText);
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFile::exists(root + QStringLiteral("/Kestrin/Morvella.conf")));
    if (!underFile)
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The third file of a batch deleted while the first goes out: the first two arrive and are
// reported, the third is refused as unopenable and the batch stops there.
void TestFaultsFiles::vanishedFile()
{
    Scenario s(QStringLiteral("upload"), 3, 60);
    s.prepare();
    QTimer::singleShot(3000, s.w.statusBar(), [&] { QVERIFY(QFile::remove(s.batch.at(2).path)); });
    const qint64 took = s.run();
    QVERIFY2(took < 20000, qPrintable(QString::number(took)));
    QCOMPARE(s.statuses.uploadsReported(), 2);
    QCOMPARE(s.w.statusText(), QStringLiteral("File downloaded (2)"));
    QCOMPARE(s.w.boxes.seen().size(), 1);
    QCOMPARE(s.w.boxes.seen().first().text, cantOpenText);
    QCOMPARE(s.w.actionButtonsEnabled(), allEnabled);
    QCOMPARE(s.w.modem().storedNames(), QList<QByteArray>({"f0.pyo", "f1.ini"}));
    s.verifyStore();
    // Nothing of the third went out.
    QVERIFY(!s.w.modem().received().contains("f2.pyo"));
}

void TestFaultsFiles::unreadableFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asRoot"); // still unreadable as root

    // Opens, but reading at its start fails.
    QTest::newRow("process memory") << QStringLiteral("/proc/self/mem") << true;
    QTest::newRow("mode 000") << QStringLiteral("mode000.pyo") << false;
}

// A file that cannot be read is refused before anything goes out, the batch stops, and the
// window is ready for the next.
void TestFaultsFiles::unreadableFile()
{
    QFETCH(QString, path);
    QFETCH(bool, asRoot);

    QTemporaryDir dir;
    if (!asRoot) {
        if (::geteuid() == 0)
            QSKIP("running as root, where a file's permissions do not stop reads");
        path = writeFile(dir.path(), path, "content");
        QVERIFY(QFile::setPermissions(path, {}));
    }
    Scenario s(QStringLiteral("upload"));
    s.prepare();
    s.w.chooseFiles({path, s.batch.first().path});
    const qint64 took = s.run();
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(s.w.boxes.seen().size(), 1);
    QCOMPARE(s.w.boxes.seen().first().text, cantOpenText);
    QCOMPARE(s.w.modem().received(), QByteArray());
    QCOMPARE(s.w.actionButtonsEnabled(), allEnabled);
    QVERIFY(s.w.modem().storedNames().isEmpty());
}

// A FIFO chosen as a file: opening it for reading could wait for a writer that never comes.
// The tool refuses it at once as a file it cannot open. Should the open block all the same, a
// writer turns up after six seconds, so that the test fails instead of hanging.
void TestFaultsFiles::fifo()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/pipe.pyo");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 120 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const auto joinWriter = qScopeGuard([&] {
        done = true;
        writer.join();
    });

    Scenario s(QStringLiteral("upload"));
    s.prepare();
    s.w.chooseFiles({path, s.batch.first().path});
    const qint64 took = s.run();
    done = true;
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(s.w.modem().received(), QByteArray());
    QCOMPARE(s.w.boxes.seen().size(), 1);
    QCOMPARE(s.w.boxes.seen().first().text, cantOpenText);
    QCOMPARE(s.w.actionButtonsEnabled(), allEnabled);
    QVERIFY(s.w.modem().storedNames().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The waits: every fixed wait and reply read of every operation, timed where the tool writes.

class TestFaultsWaits : public QObject
{
    Q_OBJECT

private slots:
    void fixedWaits_data();
    void fixedWaits();

private:
    IsolatedSettings settings; // before any window
};

void TestFaultsWaits::fixedWaits_data()
{
    QTest::addColumn<QString>("operation");
    // Commands, by the start of their line, that get no reply, each once; so that their read
    // runs to its limit.
    QTest::addColumn<QList<QByteArray>>("silent");
    QTest::addColumn<QList<QByteArray>>("sends"); // what the tool writes, send by send
    // From the click to the first send, from the last byte of each send to the first of the
    // next, and from the last byte of the last send to the click's return: the fixed waits and
    // the reply reads between them, 2000 ms for a read that gets no reply, nothing for one whose
    // reply is there when it starts.
    QTest::addColumn<QList<int>>("gapsMs");
    // Room above each gap: under a third of the shortest wait of the row, so that any of its
    // waits cut or raised by a third (667 or 1333 ms for 1000 ms) falls outside.
    QTest::addColumn<int>("slackMs");

    using Bytes = QList<QByteArray>;
    using Gaps = QList<int>;
    const QByteArray listing = "AT#LSCRIPT\r";

    // A second's wait before the reply read, two seconds of it for a silent modem.
    QTest::newRow("handshake") << "handshake" << Bytes{"at\r"} << Bytes{"at\r"} << Gaps{0, 3000}
                               << 300;
    // The scenario's file, 20 bytes: a second's wait before its delete command; a second before
    // the delete's reply is read (silent: two seconds more), a second before the write command;
    // a second after it, two more before the content; a second before the final reply, which is
    // there at once.
    QTest::newRow("upload") << "upload" << Bytes{"AT#DSCRIPT"}
                            << Bytes{"AT#DSCRIPT=\"f0.pyo\"\r", "AT#WSCRIPT=\"f0.pyo\",20,1\r",
                                     awkwardContent(20, 11)}
                            << Gaps{1000, 1000 + 2000 + 1000, 1000 + 2000, 1000} << 300;
    // A second before each reply read: the first listing silent, so asked again at once; the
    // first file's delete silent.
    QTest::newRow("delete all") << "delete" << Bytes{"AT#LSCRIPT", "AT#DSCRIPT=\"a.pyo\""}
                                << Bytes{listing, listing, "AT#DSCRIPT=\"a.pyo\"\r",
                                         "AT#DSCRIPT=\"b.pyo\"\r", "AT#DSCRIPT=\"c.ini\"\r"}
                                << Gaps{0, 1000 + 2000, 1000, 1000 + 2000, 1000, 1000} << 300;
    // Half a second before each reply read; the start mode's reply silent.
    QTest::newRow("enable") << "enable" << Bytes{"AT#STARTMODESCR"}
                            << Bytes{"AT#ESCRIPT=\"main.pyo\"\r", "AT#STARTMODESCR=1,10\r"}
                            << Gaps{0, 500, 500 + 2000} << 150;
    QTest::newRow("disable") << "disable" << Bytes{"AT#ESCRIPT"} << Bytes{"AT#ESCRIPT=\"\"\r"}
                             << Gaps{0, 500 + 2000} << 150;
}

// Each operation's fixed waits and the limit of its reply reads, from the tool's own writes:
// every gap between two sends is its waits and reads, neither shorter nor a third of a wait
// longer.
void TestFaultsWaits::fixedWaits()
{
    QFETCH(QString, operation);
    QFETCH(QList<QByteArray>, silent);
    QFETCH(QList<QByteArray>, sends);
    QFETCH(QList<int>, gapsMs);
    QFETCH(int, slackMs);

    Scenario s(operation, 1, 20);
    s.prepare();
    if (QTest::currentTestFailed())
        return;
    ModemEmulator &modem = s.w.modem();
    // No echo either, so that a silent command's read finds nothing at all.
    modem.setEcho(false);
    for (const QByteArray &prefix : silent)
        modem.queueReplies(prefix, {QByteArray()});

    const WriteClock writes(s.w);
    const WriteClock::Clock::time_point clicked = WriteClock::Clock::now();
    s.run();
    const WriteClock::Clock::time_point returned = WriteClock::Clock::now();

    QTRY_COMPARE(modem.received(), sends.join());
    QCOMPARE(writes.writes.size(), sends.join().size());
    QCOMPARE(gapsMs.size(), sends.size() + 1);
    QList<WriteClock::Clock::time_point> starts{clicked}, ends;
    qsizetype at = 0;
    for (const QByteArray &send : sends) {
        starts.append(writes.writes.at(at));
        at += send.size();
        ends.append(writes.writes.at(at - 1));
    }
    ends.prepend(clicked);
    starts.append(returned);
    QList<double> gaps;
    for (qsizetype i = 0; i < gapsMs.size(); ++i)
        gaps.append(
            std::chrono::duration<double, std::milli>(starts.at(i + 1) - ends.at(i)).count());
    QStringList measured;
    for (const double gap : gaps)
        measured.append(QString::number(gap, 'f', 1));
    qInfo("gaps: %s ms", qPrintable(measured.join(QStringLiteral(", "))));
    for (qsizetype i = 0; i < gapsMs.size(); ++i) {
        QVERIFY2(gaps.at(i) >= gapsMs.at(i) && gaps.at(i) < gapsMs.at(i) + slackMs,
                 qPrintable(QStringLiteral("gap %1: %2 ms, not %3 ms")
                                .arg(i)
                                .arg(gaps.at(i))
                                .arg(gapsMs.at(i))));
    }
    QVERIFY(s.w.boxes.seen().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The buttons: the four action buttons pressed all through every operation.

class TestFaultsButtons : public QObject
{
    Q_OBJECT

private slots:
    void pressedWhileRunning_data();
    void pressedWhileRunning();

private:
    IsolatedSettings settings; // before any window
};

void TestFaultsButtons::pressedWhileRunning_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<QByteArray>>("commands"); // what the operation alone sends

    QTest::newRow("upload of two files")
        << "upload" << 2
        << QList<QByteArray>{"AT#DSCRIPT=\"f0.pyo\"\r", "AT#WSCRIPT=\"f0.pyo\",20,1\r",
                             "AT#DSCRIPT=\"f1.ini\"\r", "AT#WSCRIPT=\"f1.ini\",20\r"};
    QTest::newRow("delete all") << "delete" << 0
                                << QList<QByteArray>{"AT#LSCRIPT\r", "AT#DSCRIPT=\"a.pyo\"\r",
                                                     "AT#DSCRIPT=\"b.pyo\"\r",
                                                     "AT#DSCRIPT=\"c.ini\"\r"};
    QTest::newRow("enable") << "enable" << 0
                            << QList<QByteArray>{"AT#ESCRIPT=\"main.pyo\"\r",
                                                 "AT#STARTMODESCR=1,10\r"};
    QTest::newRow("disable") << "disable" << 0 << QList<QByteArray>{"AT#ESCRIPT=\"\"\r"};
}

// From the click to the end of an operation none of the four action buttons is enabled, so a
// press on any of them, in the operation's first pass of events or any later one, starts
// nothing: the line carries the operation's own commands alone. At the end all four are back.
void TestFaultsButtons::pressedWhileRunning()
{
    QFETCH(QString, operation);
    QFETCH(int, files);
    QFETCH(QList<QByteArray>, commands);

    Scenario s(operation, files, 20);
    s.prepare();
    if (QTest::currentTestFailed())
        return;

    ActionButtonPresser presser(s.w);
    presser.start();
    s.run();
    presser.stop();

    QCOMPARE(s.w.modem().commands(), commands);
    QCOMPARE(presser.statesSeen, QStringList{"0000"});
    qInfo("%d passes of events pressed", presser.presses);
    QVERIFY2(presser.presses > 10, qPrintable(QString::number(presser.presses)));
    QCOMPARE(s.w.statusText(), successTextOf(operation));
    QCOMPARE(s.w.actionButtonsEnabled(), allEnabled);
    s.verifyStore();
}

#if defined(FAULTS_LINE)
QTEST_MAIN(TestFaultsLine)
#elif defined(FAULTS_USER)
QTEST_MAIN(TestFaultsUser)
#elif defined(FAULTS_FILES)
QTEST_MAIN(TestFaultsFiles)
#elif defined(FAULTS_WAITS)
QTEST_MAIN(TestFaultsWaits)
#elif defined(FAULTS_BUTTONS)
QTEST_MAIN(TestFaultsButtons)
#else
#error "define FAULTS_LINE, FAULTS_USER, FAULTS_FILES, FAULTS_WAITS or FAULTS_BUTTONS"
#endif

#include "tst_faults.moc"
