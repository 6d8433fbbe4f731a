#pragma once

#include "mainwindow.h"
#include "modememulator.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QProgressBar;
class QStatusBar;
class QTextEdit;
class QWidget;

// The language the user picks in the language box before Connect.
enum class Language { English, Russian };
Q_DECLARE_METATYPE(Language)

// A text of the tool's table as the user must read it: its key, its English and its Russian text.
struct ToolText
{
    const char *key;
    const char *english;
    const char *russian;
};
// Every row of the table, in its order.
const QList<ToolText> &toolTexts();
// The text of a key in that language; a key that is not in the table stops the test.
QString textOf(const char *key, Language language = Language::English);

// What the log shows of the texts appended to it, from its end: the text edit turns every
// "\r\n", lone "\r" and "\n" into a paragraph break, and every append starts a paragraph.
QString shownInLog(const QStringList &appended);
// The text the log must show for bytes from the modem: those before the first zero byte, read
// in Windows code page 1251 by a table of its own (ASCII, the alphabet at 0xC0-0xFF, Ё, ё, №),
// not by the tool's decoder. Any other byte from 0x80 stops the test: give it a row first.
QString fromCp1251(const QByteArray &bytes);
// The log line of a command sent: "\nSend: " and the command, its bytes read as above.
QString sendLine(const QByteArray &command);
// The button that starts an operation: "upload", "delete", "enable" or "disable"; the Connect
// toggle for anything else (the handshake).
const char *buttonOf(const QString &operation);
// The caption a widget of the form shows: a button's text, a group box's title, a label's text;
// empty for any other widget.
QString shownText(const QWidget *w);
// Writes a file for an upload and returns its path; a test that cannot write it stops.
QString writeFile(const QString &dir, const QString &name, const QByteArray &content);
// The processor time the calling thread, the tool's, has used so far, in ms: the modem's thread
// and whatever else the test runs are not the tool's.
double processorMs();
// For a benchmark, before its application starts: the display when there is one, so that what
// the window paints reaches the window system as the user's would; else the offscreen platform.
// A platform chosen in QT_QPA_PLATFORM is kept.
void useDisplayOrOffscreen();

// Points the settings store at a fresh temporary folder, so that no test touches the user's own.
class IsolatedSettings
{
public:
    IsolatedSettings();
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

// Answers every message box the tool opens, as a user would by pressing its first button,
// and keeps what each one said.
class MessageBoxAnswerer : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    explicit MessageBoxAnswerer(QObject *parent = nullptr);
    ~MessageBoxAnswerer() override;
    QList<Seen> seen() const { return boxes; }
    void clear() { boxes.clear(); }

    // What the user does while each box is up, before answering it.
    std::function<void()> whileOpen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer();

    QList<Seen> boxes;
};

// A main window whose port list holds the emulator's pseudo-terminal as "ttyEMU0", and whose
// file dialog returns what the test chose.
class WindowOnEmulator
{
public:
    WindowOnEmulator();
    ~WindowOnEmulator();

    static QString portName() { return QStringLiteral("ttyEMU0"); }

    ModemEmulator &modem() { return *emulator; }
    MainWindow &window() { return *mainWindow; }

    // Picks the language in the language box, as the user does before Connect.
    void chooseLanguage(Language language);
    // Clicks Connect and returns when the handshake is over.
    void connect();
    // The paths the next file dialog returns; an empty list acts as Cancel.
    void chooseFiles(const QStringList &paths) { chosenFiles = paths; }
    // What the file dialog was last opened with.
    QString dialogCaption, dialogDirectory, dialogFilter;
    int dialogOpened = 0;
    QList<bool> buttonsAtDialog; // the action buttons while the dialog was last open

    QAbstractButton *button(const char *objectName) const;
    QComboBox *comboBox(const char *objectName) const;
    QTextEdit *log() const;
    QStatusBar *statusBar() const;
    QProgressBar *progressBar() const;
    QStringList logLines() const; // the log's paragraphs
    QString statusText() const;
    bool statusIsBlue() const;
    bool statusIsRed() const;
    // Enabled state of the four action buttons, in the order upload, delete, disable, enable.
    QList<bool> actionButtonsEnabled() const;

    MessageBoxAnswerer boxes;

private:
    std::unique_ptr<ModemEmulator> emulator;
    std::unique_ptr<MainWindow> mainWindow;
    QStringList chosenFiles;
};

// When the tool put each byte on its port, from the port's own report of every write: the
// tool's side of a timing, which no lag of the modem's thread blurs.
class WriteClock
{
public:
    using Clock = std::chrono::steady_clock;

    explicit WriteClock(WindowOnEmulator &w);

    QList<Clock::time_point> writes;
    int multiByteWrites = 0;

private:
    QObject context;
};

// A modem that keeps up with the tool as one on a short cable does: after each byte the tool
// writes to this modem, the tool goes on only once the modem has read it. The emulator echoes a
// byte as it reads it, so the echo is on the line before the tool's next drain; and no byte the
// tool wrote is still in the pty, where a close would throw it away, when the port closes. Bytes
// written to any other device pass as they are. Nothing may clear the modem's record while one
// lives.
class ModemKeepsUp
{
public:
    explicit ModemKeepsUp(WindowOnEmulator &w);

private:
    ModemEmulator &modem;
    qsizetype expected; // what the modem's record holds once it has read every byte written
    QObject context;
};

// Waits until the modem has read the handshake's "at" and "ati" and put its answer to the
// identification on the line in full (on a slow line that takes a while): after it nothing of
// the handshake is left to come, in either direction. Fails the test when it does not come.
void waitForHandshake(ModemEmulator &modem);

// A user who presses each of the four action buttons while an operation runs, in every pass of
// events from start() to stop(): as each pass begins, before it blocks or before it delivers
// what is pending, which is when a click of the user's would reach them. Keeps each state the
// four showed at a press.
class ActionButtonPresser
{
public:
    explicit ActionButtonPresser(WindowOnEmulator &w);

    void start(); // right before the operation's click
    void stop();  // right after it returned

    // Each state of the four seen, in the order first seen: a digit for each, in the order
    // upload, delete, disable, enable, 1 for enabled ("0000": all four disabled).
    QStringList statesSeen;
    int presses = 0;

private:
    void press();

    WindowOnEmulator &w;
    QObject context;
    bool pressing = false;
};

// What the progress bar shows the user through the tool's sends: a look at it as each byte goes
// out, which shows what the bytes before it left there, and one as it is hidden at the end of a
// send, which shows what the last byte left.
class ProgressWatch : public QObject
{
    Q_OBJECT

public:
    struct Look
    {
        bool visible;
        int minimum;
        int maximum;
        QString text;        // the percentage it shows
        QString painted;     // the text it painted last, what is on the screen
        QList<bool> buttons; // the four action buttons, as actionButtonsEnabled() gives them
        qsizetype written;   // bytes written before the look
    };

    explicit ProgressWatch(WindowOnEmulator &w);

    // What the bar showed through a send of `length` bytes whose first byte was the
    // `firstByte`-th written (from 0) since the watch began: for 0, 1, ... up to `length` bytes
    // sent, "hidden" or its range and its percentage ("0..101 57%"), followed by ", painted"
    // and the text on the screen where that is another. The screen counts from one byte sent
    // on: a bar that has just appeared is painted in a later pass of events.
    QStringList shownThrough(qsizetype firstByte, int length) const;
    // The same as a bar from 0 to length shows when given every count in turn.
    static QStringList expectedThrough(int length);

    QList<Look> atWrites;
    QList<Look> atHides;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Look look() const;

    WindowOnEmulator &window;
    QProgressBar *bar;
    QString lastPainted;
};
