// The upload through the window against the modem emulator: what goes on the wire byte for byte
// and at what pace, what the modem stores, the log, the status line with its count, the progress
// bar, the buttons, the boxes, and a batch that fails or is cut off at any step.
//
// Every uploaded file costs at least seven seconds by design, so each case runs a whole batch
// and checks all it shows. The cases run as two executables (the batches, single files), built
// from this one source with UPLOAD_BATCHES or UPLOAD_SINGLE defined, so that ctest runs them
// side by side.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

#include <sys/stat.h>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const QString separator = QStringLiteral("//------------------------------------------//");
const QList<bool> allEnabled{true, true, true, true};
const QList<bool> allDisabled{false, false, false, false};

// Content that a careless sender would spoil: a zero byte, line ends, a quote, an "OK", and
// every other byte value as the length allows.
QByteArray awkwardContent(int size)
{
    QByteArray content = QByteArray("\0\r\n\"OK\r\n\xff", 9).left(size);
    for (int i = int(content.size()); i < size; ++i)
        content.append(char((i * 37 + 11) & 0xff));
    return content;
}

// The log as the window shows it: each entry a paragraph of its own, and every line end inside
// an entry (a carriage return, a line feed, or the two together) starting a new line.
QStringList logLinesOf(const QStringList &entries)
{
    QStringList lines;
    for (QString entry : entries) {
        entry.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        entry.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        lines += entry.split(QLatin1Char('\n'));
    }
    return lines;
}

// The log entries of one file that went through every step.
QStringList fileEntries(const QString &deleteCommand, bool found, const QString &writeCommand,
                        const QString &finalReply, Language language = Language::English)
{
    return {QStringLiteral("\nSend: ") + deleteCommand,
            textOf(found ? "file_found" : "file_not_found", language),
            QStringLiteral("Send: ") + writeCommand, textOf("downloading", language), finalReply};
}

QString uploadedText(int count, Language language = Language::English)
{
    return textOf("firm_success", language) + QStringLiteral("(%1)").arg(count);
}

const QString allDone = QStringLiteral("Firmware download was successful!");
const QString notDownloaded = QStringLiteral("File was not downloaded! Downloading is interrupted");

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Where a run of bytes the tool sent begins and ends on the wire (indexes into received()).
struct Span
{
    qsizetype begin;
    qsizetype end;
};

// The pace of one paced send, where the tool writes: one byte a write, and never less than
// the 6 ms from one write to the next.
void verifyPacedWrites(const QList<Clock::time_point> &writes, Span span)
{
    QVERIFY(span.end <= writes.size());
    for (qsizetype i = span.begin + 1; i < span.end; ++i) {
        const double gap = msBetween(writes.at(i - 1), writes.at(i));
        QVERIFY2(
            gap >= 6.0,
            qPrintable(QStringLiteral("%1 ms from byte %2 to byte %3").arg(gap).arg(i - 1).arg(i)));
    }
}

// The same pace as the modem sees it. A modem thread woken late reads two bytes at once, so
// single gaps say little here; the typical gap and the whole run must keep the pace.
void verifyPacedArrivals(const QList<ModemEmulator::Arrival> &arrivals, Span span)
{
    QVERIFY(span.end <= arrivals.size());
    const qsizetype gaps = span.end - span.begin - 1;
    if (gaps < 1)
        return;
    QList<double> between;
    for (qsizetype i = span.begin + 1; i < span.end; ++i)
        between.append(msBetween(arrivals.at(i - 1).at, arrivals.at(i).at));
    std::sort(between.begin(), between.end());
    // The modem's thread stamps a byte when it gets to read it, which on a busy machine may be
    // late by milliseconds; a pace of 5 ms would still fall short of these.
    const double median = between.at(between.size() / 2);
    QVERIFY2(median >= 5.5, qPrintable(QStringLiteral("median gap %1 ms in [%2, %3)")
                                           .arg(median)
                                           .arg(span.begin)
                                           .arg(span.end)));
    const double whole = msBetween(arrivals.at(span.begin).at, arrivals.at(span.end - 1).at);
    QVERIFY2(whole >= 6.0 * double(gaps) - 50.0,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(gaps + 1).arg(whole)));
}

// What the window showed while a batch ran: every status message with its colour, and the
// action buttons at each of them.
class Recorder
{
public:
    struct Status
    {
        QString text;
        bool blue;
        bool red;
        QList<bool> buttons;
    };
    explicit Recorder(WindowOnEmulator &w)
    {
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, &context,
                         [this, &w](const QString &text) {
                             statuses.append({text, w.statusIsBlue(), w.statusIsRed(),
                                              w.actionButtonsEnabled()});
                         });
    }

    QStringList statusTexts() const
    {
        QStringList texts;
        for (const Status &status : statuses)
            texts.append(status.text);
        return texts;
    }
    QList<Status> statuses;

private:
    QObject context;
};

// What a batch in which every file was uploaded leaves: in the log the file names, each file's
// entries and the separator; on the status line, cleared at the click, the count after each file
// and then the batch's success, all in blue.
void verifyUploadedBatch(const WindowOnEmulator &w, const Recorder &recorder,
                         const QStringList &names, const QList<QStringList> &files)
{
    QStringList entries = QStringList{QStringLiteral("\nFile names: ")} + names;
    QStringList statuses{QString()};
    for (const QStringList &file : files) {
        entries += file;
        statuses << uploadedText(int(statuses.size()));
    }
    entries += separator;
    QCOMPARE(w.logLines(), logLinesOf(entries));
    QCOMPARE(recorder.statusTexts(), statuses << allDone);
    for (qsizetype i = 1; i < recorder.statuses.size(); ++i)
        QVERIFY(recorder.statuses.at(i).blue);
}

// Connected, with the log cleared of the handshake and the wire record emptied once all of the
// handshake is in.
void connectAndReset(WindowOnEmulator &w)
{
    w.connect();
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    w.button("pushButton")->click(); // Clear
    waitForHandshake(w.modem());
    w.modem().clearReceived();
    w.boxes.clear();
}

QSettings store()
{
    return QSettings(QStringLiteral("Kestrin"), QStringLiteral("Morvella"));
}

} // namespace

// Whole batches: several files, the count across them, files refused before anything is sent.
class TestUploadBatches : public QObject
{
    Q_OBJECT

private slots:
    void twoBatches();
    void countAcrossFailures();
    void refusedBeforeSending_data();
    void refusedBeforeSending();

private:
    IsolatedSettings settings; // before any window
};

// One file at a time: cut off, as large as allowed, and its final reply.
class TestUploadSingle : public QObject
{
    Q_OBJECT

private slots:
    void interrupted_data();
    void interrupted();
    void progressOfAFile_data();
    void progressOfAFile();
    void percentAsTheBarShowsIt_data();
    void percentAsTheBarShowsIt();
    void finalReplyInCp1251_data();
    void finalReplyInCp1251();
    void emptyFileThenNext();

private:
    IsolatedSettings settings; // before any window
};

// A script and an *.ini file in one batch, then a batch of one file under a name outside ASCII.
void TestUploadBatches::twoBatches()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    connectAndReset(w);

    const QByteArray script = awkwardContent(101);
    const QByteArray ini = awkwardContent(100);
    const QString scriptPath = writeFile(dir.path(), QStringLiteral("main.pyo"), script);
    const QString iniPath = writeFile(dir.path(), QStringLiteral("setup.ini"), ini);
    modem.storeFile("main.pyo", "old copy");

    w.chooseFiles({scriptPath, iniPath});
    Recorder recorder(w);
    WriteClock writeClock(w);
    ProgressWatch progress(w);
    // Clicks on every action button that come while the dialog is open (its own event loop
    // runs then) reach the window in the wait before the first command, and must do nothing.
    for (const char *name : {"pushButton_firmware_download", "pushButton_delete",
                             "pushButton_scr_dis", "pushButton_scr_en"})
        QMetaObject::invokeMethod(w.button(name), &QAbstractButton::click, Qt::QueuedConnection);
    QList<bool> buttonsInFirstWait;
    QTimer::singleShot(500, w.statusBar(), [&] { buttonsInFirstWait = w.actionButtonsEnabled(); });
    const Clock::time_point clicked = Clock::now();
    w.button("pushButton_firmware_download")->click();
    const Clock::time_point returned = Clock::now();

    QCOMPARE(w.buttonsAtDialog, allDisabled);
    QCOMPARE(buttonsInFirstWait, allDisabled);
    QCOMPARE(w.dialogOpened, 1);
    QCOMPARE(w.dialogCaption, QStringLiteral("Select one or more files to open"));
    QCOMPARE(w.dialogFilter, QStringLiteral("Files (*.pyo *.ini)"));
    QVERIFY(w.boxes.seen().isEmpty());

    // The wire, byte for byte: delete, write (",1" for the script only), content, per file.
    const QByteArray delete1 = "AT#DSCRIPT=\"main.pyo\"\r";
    const QByteArray write1 = "AT#WSCRIPT=\"main.pyo\",101,1\r";
    const QByteArray delete2 = "AT#DSCRIPT=\"setup.ini\"\r";
    const QByteArray write2 = "AT#WSCRIPT=\"setup.ini\",100\r";
    QCOMPARE(modem.received(), delete1 + write1 + script + delete2 + write2 + ini);
    QCOMPARE(modem.commands(), (QList<QByteArray>{delete1, write1, delete2, write2}));
    QCOMPARE(modem.storedFile("main.pyo"), script);
    QCOMPARE(modem.storedFile("setup.ini"), ini);
    QVERIFY(modem.isHidden("main.pyo"));
    QVERIFY(!modem.isHidden("setup.ini"));

    // Every send paced, and the fixed waits between the sends.
    const QList<ModemEmulator::Arrival> arrivals = modem.arrivals();
    QList<Span> sends;
    qsizetype at = 0;
    for (const qsizetype length : {delete1.size(), write1.size(), script.size(), delete2.size(),
                                   write2.size(), ini.size()}) {
        sends.append({at, at + length});
        at += length;
    }
    QCOMPARE(writeClock.writes.size(), arrivals.size());
    QCOMPARE(writeClock.multiByteWrites, 0);
    for (const Span &span : sends) {
        verifyPacedWrites(writeClock.writes, span);
        verifyPacedArrivals(arrivals, span);
    }
    // The waits timed where the tool writes, as the modem's thread may stamp a byte late.
    auto first = [&](int send) { return writeClock.writes.at(sends.at(send).begin); };
    auto last = [&](int send) { return writeClock.writes.at(sends.at(send).end - 1); };
    QVERIFY(msBetween(clicked, first(0)) >= 1000);
    QVERIFY(msBetween(last(0), first(1)) >= 2000); // wait, read the reply, wait
    QVERIFY(msBetween(last(1), first(2)) >= 3000); // wait, log, wait
    QVERIFY(msBetween(last(2), first(3)) >= 2000); // wait, final reply, next file's wait
    QVERIFY(msBetween(last(3), first(4)) >= 2000);
    QVERIFY(msBetween(last(4), first(5)) >= 3000);
    QVERIFY(msBetween(last(5), returned) >= 1000);

    verifyUploadedBatch(w, recorder, {QStringLiteral("main.pyo"), QStringLiteral("setup.ini")},
                        {fileEntries(QString::fromLatin1(delete1), true,
                                     QString::fromLatin1(write1), QStringLiteral("\r\nOK\r\n")),
                         fileEntries(QString::fromLatin1(delete2), false,
                                     QString::fromLatin1(write2), QStringLiteral("\r\nOK\r\n"))});
    // No second batch can start inside this one: the buttons stay off through the batch.
    for (const Recorder::Status &status : recorder.statuses.mid(1, 2))
        QCOMPARE(status.buttons, allDisabled);
    for (const ProgressWatch::Look &look : progress.atWrites)
        QCOMPARE(look.buttons, allDisabled);
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    QCOMPARE(w.statusText(), allDone);
    QVERIFY(w.statusIsBlue());

    // After every byte the bar shows what a bar given each count shows: the 101 bytes of the
    // script from 0 % to 100 %, nothing of the commands and of the 100 bytes.
    for (const Span &span : sends) {
        const int length = int(span.end - span.begin);
        QCOMPARE(progress.shownThrough(span.begin, length), ProgressWatch::expectedThrough(length));
    }
    QCOMPARE(progress.atHides.size(), 1);
    QVERIFY(!w.progressBar()->isVisible());
    QCOMPARE(w.progressBar()->value(), 0);

    // The next batch starts from the first path of this one and counts from 1 again. Its file,
    // in a folder whose name holds a '\', goes out under the UTF-8 bytes of its name; a delete
    // reply without "OK" reads as "not found" even though the modem held the file.
    const QString folder = dir.path() + QStringLiteral("/a\\b");
    QVERIFY(QDir().mkpath(folder));
    const QString name = QStringLiteral("сценарий.pyo");
    const QByteArray utf8Name = name.toUtf8();
    const QByteArray content = awkwardContent(20);
    const QString path = writeFile(folder, name, content);
    modem.storeFile(utf8Name, "old copy");
    modem.queueReplies("AT#DSCRIPT", {"\r\nERROR\r\n"});
    modem.clearReceived();
    w.button("pushButton")->click();
    recorder.statuses.clear();

    w.chooseFiles({path});
    w.button("pushButton_firmware_download")->click();

    QCOMPARE(w.dialogOpened, 2);
    QCOMPARE(w.dialogDirectory, scriptPath);
    const QByteArray deleteCommand = "AT#DSCRIPT=\"" + utf8Name + "\"\r";
    const QByteArray writeCommand = "AT#WSCRIPT=\"" + utf8Name + "\",20,1\r";
    QCOMPARE(modem.received(), deleteCommand + writeCommand + content);
    QCOMPARE(modem.storedFile(utf8Name), content);
    verifyUploadedBatch(
        w, recorder, {name},
        {fileEntries(QString::fromUtf8(deleteCommand), false, QString::fromUtf8(writeCommand),
                     QStringLiteral("\r\nOK\r\n"))});
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
}

// A file that cannot be opened and a file the modem refuses each stop their batch, keep the
// count, and leave the window ready; only a new connection starts the count again.
void TestUploadBatches::countAcrossFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    connectAndReset(w);
    const auto upload = [&w](const QStringList &paths) {
        const ModemKeepsUp keepsUp(w); // each echo there before the next drain
        w.chooseFiles(paths);
        w.button("pushButton_firmware_download")->click();
    };
    const auto sentNames = [&modem] {
        QList<QByteArray> names;
        for (const QByteArray &command : modem.commands())
            names.append(command.mid(12, command.indexOf('"', 12) - 12));
        return names;
    };

    // The second file is missing: the first stays uploaded, the third is not tried.
    const QString a = writeFile(dir.path(), QStringLiteral("a.pyo"), "first");
    const QString missing = dir.path() + QStringLiteral("/missing.pyo");
    const QString c = writeFile(dir.path(), QStringLiteral("c.pyo"), "third");
    Recorder recorder(w);
    upload({a, missing, c});
    QCOMPARE(w.boxes.seen().size(), 1);
    QCOMPARE(w.boxes.seen().first().title, QStringLiteral("Error"));
    QCOMPARE(w.boxes.seen().first().text, QStringLiteral("Can't open the folder"));
    QCOMPARE(w.boxes.seen().first().icon, QMessageBox::Information);
    QCOMPARE(sentNames(), (QList<QByteArray>{"a.pyo", "a.pyo"}));
    QCOMPARE(modem.storedNames(), QList<QByteArray>{"a.pyo"});
    QCOMPARE(recorder.statusTexts(), (QStringList{QString(), uploadedText(1)}));
    QCOMPARE(w.statusText(), uploadedText(1));
    QVERIFY(w.statusIsBlue());
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    QCOMPARE(w.logLines().last(), separator);

    // The count goes on. An empty file goes out as its two commands alone, and the modem's answer
    // to the write command is its verdict: here the modem refuses it.
    modem.clearReceived();
    w.button("pushButton")->click();
    recorder.statuses.clear();
    const QString d = writeFile(dir.path(), QStringLiteral("d.pyo"), "fourth");
    const QString empty = writeFile(dir.path(), QStringLiteral("empty.pyo"), QByteArray());
    const QString never = writeFile(dir.path(), QStringLiteral("never.pyo"), "never");
    const QByteArray deleteEmpty = "AT#DSCRIPT=\"empty.pyo\"\r";
    const QByteArray writeEmpty = "AT#WSCRIPT=\"empty.pyo\",0,1\r";
    modem.queueReplies(writeEmpty, {"\r\nERROR\r\n"});
    upload({d, empty, never});
    QCOMPARE(w.boxes.seen().size(), 1);
    QVERIFY(modem.received().endsWith(deleteEmpty + writeEmpty));
    QVERIFY(!modem.hasFile("empty.pyo"));
    QCOMPARE(sentNames(), (QList<QByteArray>{"d.pyo", "d.pyo", "empty.pyo", "empty.pyo"}));
    // The echo of the command's carriage return comes behind the last drain, before the answer.
    QStringList tail =
        fileEntries(QString::fromLatin1(deleteEmpty), false, QString::fromLatin1(writeEmpty),
                    QStringLiteral("\r\r\nERROR\r\n"));
    tail += separator;
    const QStringList tailLines = logLinesOf(tail);
    QCOMPARE(w.logLines().mid(w.logLines().size() - tailLines.size()), tailLines);
    QCOMPARE(recorder.statusTexts(), (QStringList{QString(), uploadedText(2), notDownloaded}));
    QVERIFY(recorder.statuses.last().red);
    QVERIFY(w.statusIsRed());
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);

    // Still counting after the failed file.
    modem.clearReceived();
    recorder.statuses.clear();
    const QString g = writeFile(dir.path(), QStringLiteral("g.pyo"), "fifth");
    upload({g});
    QCOMPARE(recorder.statusTexts(), (QStringList{QString(), uploadedText(3), allDone}));
    QCOMPARE(modem.storedFile("g.pyo"), QByteArray("fifth"));

    // A new connection counts from 1.
    w.button("pushButton_COM")->click();
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    w.connect();
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
    recorder.statuses.clear();
    const QString f = writeFile(dir.path(), QStringLiteral("f.pyo"), "sixth");
    upload({f});
    QCOMPARE(recorder.statusTexts(), (QStringList{QString(), uploadedText(1), allDone}));
    QCOMPARE(w.boxes.seen().size(), 1);
}

void TestUploadBatches::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("firstName"); // empty: the dialog is cancelled
    QTest::addColumn<int>("firstSize");     // -1: no such file, -2: a folder, -3: a pipe
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<Language>("language");

    const QString warning = QStringLiteral("WARNING!");
    const QString error = QStringLiteral("Error");
    const QString badName = QStringLiteral("File name holds a quote or a control character!");
    const QString tooBig = QStringLiteral("File too big. 7200 byte max!");
    const QString cantOpen = QStringLiteral("Can't open the folder");
    const QMessageBox::Icon information = QMessageBox::Information;
    const Language en = Language::English;
    const Language ru = Language::Russian;

    QTest::newRow("cancelled") << QString() << 0 << error << QStringLiteral("No files selected")
                               << information << en;
    // Such names are legal on the disk but would end the quoted name or the command early.
    QTest::newRow("quote") << QStringLiteral("a\"b.pyo") << 10 << warning << badName
                           << QMessageBox::Warning << en;
    QTest::newRow("carriage return")
        << QStringLiteral("a\rb.pyo") << 10 << warning << badName << QMessageBox::Warning << en;
    QTest::newRow("line feed") << QStringLiteral("a\nb.ini") << 10 << warning << badName
                               << QMessageBox::Warning << en;
    QTest::newRow("7201 bytes") << QStringLiteral("big.pyo") << 7201 << warning << tooBig
                                << QMessageBox::Warning << en;
    // Only regular files are read: a device may never end, and a pipe would block the open.
    QTest::newRow("endless device")
        << QStringLiteral("/dev/zero") << 0 << error << cantOpen << information << en;
    QTest::newRow("pipe") << QStringLiteral("pipe.pyo") << -3 << error << cantOpen << information
                          << en;
    QTest::newRow("missing") << QStringLiteral("missing.pyo") << -1 << error << cantOpen
                             << information << en;
    QTest::newRow("folder") << QStringLiteral("folder.pyo") << -2 << error << cantOpen
                            << information << en;

    // The boxes' own texts in Russian; the warning's title is the same in both languages.
    QTest::newRow("cancelled, in Russian")
        << QString() << 0 << QStringLiteral("Ошибка")
        << QStringLiteral("Ни один файл не был выбран") << information << ru;
    QTest::newRow("quote, in Russian")
        << QStringLiteral("a\"b.pyo") << 10 << warning
        << QStringLiteral("Имя файла содержит кавычку или управляющий символ!")
        << QMessageBox::Warning << ru;
    QTest::newRow("7201 bytes, in Russian")
        << QStringLiteral("big.pyo") << 7201 << warning
        << QStringLiteral("Загружаемый файл слишком большой. 7200 байт максимум!")
        << QMessageBox::Warning << ru;
    QTest::newRow("missing, in Russian")
        << QStringLiteral("missing.pyo") << -1 << QStringLiteral("Ошибка")
        << QStringLiteral("Ошибка открытия папки") << information << ru;
}

// Nothing of the batch reaches the modem when its first file is refused, and the window is ready
// for the next batch. The last path goes into the settings when the window closes.
void TestUploadBatches::refusedBeforeSending()
{
    QFETCH(QString, firstName);
    QFETCH(int, firstSize);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(Language, language);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList paths;
    if (firstName.startsWith(QLatin1Char('/'))) {
        paths.append(firstName);
    } else if (!firstName.isEmpty()) {
        const QString path = dir.path() + QLatin1Char('/') + firstName;
        if (firstSize >= 0)
            writeFile(dir.path(), firstName, QByteArray(firstSize, 'x'));
        else if (firstSize == -2)
            QVERIFY(QDir().mkpath(path));
        else if (firstSize == -3)
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        paths.append(path);
    }
    if (!paths.isEmpty())
        paths.append(writeFile(dir.path(), QStringLiteral("good.pyo"), "good"));

    const QString storedBefore = store().value(QStringLiteral("path")).toString();
    auto w = std::make_unique<WindowOnEmulator>();
    w->chooseLanguage(language);
    connectAndReset(*w);
    w->chooseFiles(paths);
    w->button("pushButton_firmware_download")->click();

    QCOMPARE(w->dialogCaption, textOf("select_file", language));
    QCOMPARE(w->boxes.seen().size(), 1);
    QCOMPARE(w->boxes.seen().first().title, title);
    QCOMPARE(w->boxes.seen().first().text, text);
    QCOMPARE(w->boxes.seen().first().icon, icon);
    QCOMPARE(w->modem().received(), QByteArray());
    QVERIFY(w->modem().storedNames().isEmpty());
    QCOMPARE(w->statusText(), QString());
    QCOMPARE(w->actionButtonsEnabled(), allEnabled);
    QStringList entries;
    if (!paths.isEmpty()) {
        entries << textOf("file_names", language) << paths.first().section(QLatin1Char('/'), -1)
                << QStringLiteral("good.pyo");
    }
    entries << separator;
    QCOMPARE(w->logLines(), logLinesOf(entries));

    // The last path: the first chosen one, or as it was when the dialog was cancelled.
    const QString lastPath = paths.isEmpty() ? w->dialogDirectory : paths.first();
    QCOMPARE(w->dialogDirectory, storedBefore);
    w->chooseFiles({});
    w->button("pushButton_firmware_download")->click();
    QCOMPARE(w->dialogDirectory, lastPath);
    w.reset();
    QCOMPARE(store().value(QStringLiteral("path")).toString(), lastPath);
}

void TestUploadSingle::interrupted_data()
{
    QTest::addColumn<bool>("byUser");        // Disconnect clicked, or the modem hangs up
    QTest::addColumn<bool>("whileChoosing"); // in the file dialog, or halfway through the content

    QTest::newRow("Disconnect during the content") << true << false;
    QTest::newRow("modem hangs up during the content") << false << false;
    QTest::newRow("modem hangs up while files are chosen") << false << true;
}

// The port closing under a batch ends it at once: no byte more goes out, the window is back in
// its unconnected state, and no upload is reported.
void TestUploadSingle::interrupted()
{
    QFETCH(bool, byUser);
    QFETCH(bool, whileChoosing);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    connectAndReset(w);
    const QByteArray content = awkwardContent(500);
    const QString path = writeFile(dir.path(), QStringLiteral("long.pyo"), content);
    modem.storeFile("long.pyo", "old copy");
    const qsizetype contentStart =
        QByteArray("AT#DSCRIPT=\"long.pyo\"\rAT#WSCRIPT=\"long.pyo\",500,1\r").size();
    const qsizetype cutAt = contentStart + 250;

    QTimer poll;
    qint64 nestedClickMs = -1;
    const WriteClock writeClock(w);
    // Disconnect finds every byte written read already: nothing of the batch is in the pty then.
    const ModemKeepsUp keepsUp(w);
    qsizetype writtenAtClose = -1;
    Clock::time_point chosen;
    if (whileChoosing) {
        // The real dialog runs an event loop of its own, in which the lost port is noticed.
        w.window().setFileChooser(
            [&](QWidget *, const QString &, const QString &, const QString &) {
                modem.hangUpNow();
                QTest::qWait(200);
                chosen = Clock::now();
                return QStringList{path};
            });
    } else if (byUser) {
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (modem.received().size() < cutAt)
                return;
            poll.stop();
            const Clock::time_point before = Clock::now();
            w.button("pushButton_COM")->click();
            nestedClickMs = qint64(msBetween(before, Clock::now()));
            writtenAtClose = writeClock.writes.size();
        });
        poll.start();
    } else {
        modem.hangUpAfterContentBytes(250);
    }
    Recorder recorder(w);
    w.chooseFiles({path});
    w.button("pushButton_firmware_download")->click();
    const Clock::time_point returned = Clock::now();
    const qsizetype writtenAtReturn = writeClock.writes.size();
    // Time for a write after the return to show, were there one.
    QTest::qWait(300);
    const QByteArray received = modem.received();
    QCOMPARE(writeClock.writes.size(), writtenAtReturn);

    if (whileChoosing) {
        QCOMPARE(writtenAtReturn, 0);
        QVERIFY(received.isEmpty());
        QVERIFY2(msBetween(chosen, returned) < 500,
                 qPrintable(QString::number(msBetween(chosen, returned))));
        QCOMPARE(w.logLines(), QStringList{QString()}); // nothing of the batch
        QVERIFY(modem.hasFile("long.pyo"));
    } else {
        QVERIFY(received.size() >= cutAt);
        QVERIFY(received.size() < contentStart + content.size());
        QCOMPARE(received.mid(contentStart), content.left(received.size() - contentStart));
        QVERIFY(msBetween(modem.arrivals().last().at, returned) < 1000);
        if (byUser) {
            QVERIFY(nestedClickMs >= 0);
            QVERIFY2(nestedClickMs < 1000, qPrintable(QString::number(nestedClickMs)));
            // Nothing written after the close, and all written before it arrived.
            QCOMPARE(writtenAtReturn, writtenAtClose);
            QCOMPARE(received.size(), writtenAtClose);
        } else {
            QCOMPARE(received.size(), cutAt);
        }
        QCOMPARE(w.logLines().last(), QStringLiteral("Downloading the file..."));
        QVERIFY(!modem.hasFile("long.pyo"));
    }

    // Unconnected: Connect offered again, the four action buttons off, no separator, no verdict.
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), QStringLiteral("Connect"));
    QCOMPARE(w.actionButtonsEnabled(), allDisabled);
    QVERIFY(w.comboBox("comboBox_language")->isEnabled());
    QVERIFY(!w.progressBar()->isVisible());
    for (const QString &status : recorder.statusTexts())
        QVERIFY2(!status.startsWith(QStringLiteral("File downloaded")), qPrintable(status));
    if (byUser) {
        QCOMPARE(w.statusText(), QString());
    } else {
        QCOMPARE(w.statusText(), QStringLiteral("Port is closed!"));
        QVERIFY(w.statusIsRed());
    }
    QVERIFY(w.boxes.seen().isEmpty());
}

void TestUploadSingle::progressOfAFile_data()
{
    QTest::addColumn<int>("size");

    QTest::newRow("7200 bytes, the most a file may hold") << 7200;
    // The percentage moves every 3 or 4 bytes here, never at a fixed stride.
    QTest::newRow("333 bytes") << 333;
}

// A file arrives whole, and after each of its bytes the bar shows the percentage sent.
void TestUploadSingle::progressOfAFile()
{
    QFETCH(int, size);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    connectAndReset(w);
    const QByteArray content = awkwardContent(size);
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("big.pyo"), content)});
    Recorder recorder(w);
    ProgressWatch progress(w);
    w.button("pushButton_firmware_download")->click();

    QVERIFY(w.boxes.seen().isEmpty());
    const QByteArray deleteCommand = "AT#DSCRIPT=\"big.pyo\"\r";
    const QByteArray writeCommand = "AT#WSCRIPT=\"big.pyo\"," + QByteArray::number(size) + ",1\r";
    QCOMPARE(modem.commands(), (QList<QByteArray>{deleteCommand, writeCommand}));
    QCOMPARE(modem.storedFile("big.pyo"), content);
    QCOMPARE(recorder.statusTexts(), (QStringList{QString(), uploadedText(1), allDone}));
    QCOMPARE(progress.shownThrough(deleteCommand.size() + writeCommand.size(), size),
             ProgressWatch::expectedThrough(size));
    QCOMPARE(progress.atHides.size(), 1);
    QVERIFY(!w.progressBar()->isVisible());
    QCOMPARE(w.progressBar()->value(), 0);
}

void TestUploadSingle::percentAsTheBarShowsIt_data()
{
    QTest::addColumn<int>("maximum");

    for (const int maximum : {101, 102, 199, 200, 201, 333, 7199, 7200, 7201, 65537})
        QTest::addRow("0 to %d", maximum) << maximum;
}

// The send gives the bar a count only when the percentage the window works out changes, so that
// percentage must be the bar's own at every count.
void TestUploadSingle::percentAsTheBarShowsIt()
{
    QFETCH(int, maximum);

    QProgressBar bar;
    bar.setRange(0, maximum);
    for (int value = 0; value <= maximum; ++value) {
        bar.setValue(value);
        const QString percent = QString::number(MainWindow::shownPercent(value, maximum)) + '%';
        if (percent != bar.text())
            QFAIL(qPrintable(
                QStringLiteral("at %1: %2, the bar shows %3").arg(value).arg(percent, bar.text())));
    }
}

void TestUploadSingle::finalReplyInCp1251_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("stored"); // an earlier copy in the modem, which the delete finds
    QTest::addColumn<Language>("language");

    const QByteArray okThenCyrillic = "\r\nOK \xCE\xEA\r\n";
    const QByteArray cyrillicError = "\r\n\xCE\xD8\xC8\xC1\xCA\xC0\r\n";
    QTest::newRow("OK, then Cyrillic")
        << okThenCyrillic << QStringLiteral("\r\nOK Ок\r\n") << true << false << Language::English;
    // A Cyrillic "К" is no 'K'.
    QTest::newRow("Cyrillic error")
        << cyrillicError << QStringLiteral("\r\nОШИБКА\r\n") << false << false << Language::English;
    QTest::newRow("OK, earlier copy, in Russian")
        << okThenCyrillic << QStringLiteral("\r\nOK Ок\r\n") << true << true << Language::Russian;
    QTest::newRow("Cyrillic error, in Russian")
        << cyrillicError << QStringLiteral("\r\nОШИБКА\r\n") << false << false << Language::Russian;
}

// The modem's final reply is cp-1251 and shows in the log as the Cyrillic it holds; the tool's
// own lines, the status line and its count are in the chosen language.
void TestUploadSingle::finalReplyInCp1251()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(bool, uploaded);
    QFETCH(bool, stored);
    QFETCH(Language, language);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    w.chooseLanguage(language);
    connectAndReset(w);
    if (stored)
        modem.storeFile("cp.pyo", "old copy");
    // The write command gets a prompt alone, so the modem reads the content, one line, as a
    // command and answers it with the reply under test.
    const QByteArray content = "print(1)\r";
    modem.setEcho(false);
    modem.queueReplies("AT#WSCRIPT", {"\r\n> "});
    modem.queueReplies("print(1)", {reply});
    Recorder recorder(w);
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("cp.pyo"), content)});
    w.button("pushButton_firmware_download")->click();

    QCOMPARE(modem.received(),
             QByteArray("AT#DSCRIPT=\"cp.pyo\"\rAT#WSCRIPT=\"cp.pyo\",9,1\r") + content);
    QStringList entries{textOf("file_names", language), QStringLiteral("cp.pyo")};
    entries += fileEntries(QStringLiteral("AT#DSCRIPT=\"cp.pyo\"\r"), stored,
                           QStringLiteral("AT#WSCRIPT=\"cp.pyo\",9,1\r"), shown, language);
    entries += separator;
    QCOMPARE(w.logLines(), logLinesOf(entries));
    QStringList statuses{QString()};
    if (uploaded)
        statuses << uploadedText(1, language) << textOf("all_done", language);
    else
        statuses << textOf("firm_failed", language);
    QCOMPARE(recorder.statusTexts(), statuses);
    QCOMPARE(w.statusIsBlue(), uploaded);
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
}

// An empty file sends no content: the modem stores it at its write command and answers that
// with its prompt and OK, which is the file's final reply. The file keeps every wait of a file
// with content, and the batch goes on.
void TestUploadSingle::emptyFileThenNext()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    connectAndReset(w);
    const QByteArray content = awkwardContent(20);
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("empty.pyo"), QByteArray()),
                   writeFile(dir.path(), QStringLiteral("next.pyo"), content)});
    Recorder recorder(w);
    WriteClock writeClock(w);
    const ModemKeepsUp keepsUp(w); // each echo there before the next drain
    w.button("pushButton_firmware_download")->click();

    const QByteArray deleteEmpty = "AT#DSCRIPT=\"empty.pyo\"\r";
    const QByteArray writeEmpty = "AT#WSCRIPT=\"empty.pyo\",0,1\r";
    const QByteArray deleteNext = "AT#DSCRIPT=\"next.pyo\"\r";
    const QByteArray writeNext = "AT#WSCRIPT=\"next.pyo\",20,1\r";
    QCOMPARE(modem.received(), deleteEmpty + writeEmpty + deleteNext + writeNext + content);
    QVERIFY(modem.hasFile("empty.pyo"));
    QCOMPARE(modem.storedFile("empty.pyo"), QByteArray());
    QCOMPARE(modem.storedFile("next.pyo"), content);
    QVERIFY(w.boxes.seen().isEmpty());

    // From the write command's last byte: 1000 ms, "downloading", 2000 ms, 1000 ms, the answer
    // (waiting already), then the next file's 1000 ms before its delete command.
    const qsizetype lastOfWrite = deleteEmpty.size() + writeEmpty.size() - 1;
    QCOMPARE(writeClock.writes.size(), modem.received().size());
    const double gap =
        msBetween(writeClock.writes.at(lastOfWrite), writeClock.writes.at(lastOfWrite + 1));
    QVERIFY2(gap >= 5000, qPrintable(QString::number(gap)));

    // The echo of the write command's carriage return comes behind the last drain, then the
    // prompt and the OK.
    verifyUploadedBatch(
        w, recorder, {QStringLiteral("empty.pyo"), QStringLiteral("next.pyo")},
        {fileEntries(QString::fromLatin1(deleteEmpty), false, QString::fromLatin1(writeEmpty),
                     QStringLiteral("\r\r\n>>> \r\nOK\r\n")),
         fileEntries(QString::fromLatin1(deleteNext), false, QString::fromLatin1(writeNext),
                     QStringLiteral("\r\nOK\r\n"))});
    QCOMPARE(w.actionButtonsEnabled(), allEnabled);
}

#if defined(UPLOAD_BATCHES)
QTEST_MAIN(TestUploadBatches)
#elif defined(UPLOAD_SINGLE)
QTEST_MAIN(TestUploadSingle)
#else
#error "define UPLOAD_BATCHES or UPLOAD_SINGLE"
#endif

#include "tst_upload.moc"
