#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// A modem for tests, sitting on the master side of a pseudo-terminal: the tool opens portPath()
// as its serial port and talks AT commands to it. The modem runs on a thread of its own, so it
// answers while the caller is blocked in waits of its own, with or without a Qt event loop.
// Every method may be called from any thread; accessors return copies.
//
// A write ("AT#WSCRIPT") is answered with the prompt "\r\n>>> "; the announced number of bytes
// that follow are the content, and the OK comes when the last of them is in. A write of size 0
// announces nothing to wait for, so the empty script is stored and the OK follows the prompt at
// once.
class ModemEmulator
{
public:
    enum class Mode {
        Normal,
        Silent, // never answers, no echo either; still records, stores nothing
        Error   // answers "\r\nERROR\r\n" to every command
    };

    struct Arrival
    {
        char byte;
        std::chrono::steady_clock::time_point at;
    };

    ModemEmulator();
    ~ModemEmulator();
    ModemEmulator(const ModemEmulator &) = delete;
    ModemEmulator &operator=(const ModemEmulator &) = delete;

    bool isValid() const;
    QString portPath() const;

    void setMode(Mode mode);

    // Echo on (the default), each character of a command goes back as it arrives, as an AT
    // modem in echo mode does, before the command's answer; the content of a write never does.
    void setEcho(bool on);

    // The next commands whose line (with its "\r") starts with `commandPrefix` get these raw
    // answers, one per command, instead of the normal one; prefixes match case-sensitively
    // and the longest matching one wins, so "at\r" catches only a bare "at". An empty answer
    // answers nothing. Echo still applies; the command has no other effect.
    void queueReplies(const QByteArray &commandPrefix, const QList<QByteArray> &replies);

    // Every answer goes out in two pieces with a pause after `position` bytes; position < 0
    // turns it off. The echo is never held back.
    void setSplit(int position, int pauseMs);
    // Every answer leaves only this long after what it answers came (a command's carriage
    // return, a write's last content byte).
    void setAnswerDelay(int ms);
    // Outgoing bytes leave at the pace of a line of that baud rate (10 bits a byte); 0: off.
    void setPacing(int baud);
    // The modem takes in what the tool sends at the rate of a line of that baud rate (10 bits a
    // byte), as a device on such a line receives it; what the tool writes faster waits in the
    // pty. 0: whatever is there, at once.
    void setReadingRate(int baud);
    // Once `count` (>= 1) content bytes of a write have come, the modem reads nothing for `ms`.
    // With `holdOff` it says so as a modem with software flow control does: XOFF when it stops,
    // XON when it goes on.
    void pauseReadingAfterContentBytes(int count, int ms, bool holdOff);
    // The same once `count` (>= 1) more bytes of any kind have come.
    void pauseReadingAfterBytes(int count, int ms, bool holdOff);
    // The most bytes that the tool had written and the modem had not read yet, at any read.
    qsizetype longestBacklog() const;

    void sendNow(const QByteArray &bytes);
    void flood(int bytes); // garbage of every byte value, never an "OK" in it

    // Drops the line (closes the master) once `count` (>= 1) content bytes of a write have come.
    void hangUpAfterContentBytes(int count);
    // Drops the line when the count-th command line from now arrives, before answering it.
    void hangUpAfterCommands(int count);
    void hangUpNow(); // returns once the line is down
    bool hungUp() const;

    // The store, in insertion order; a rewritten file keeps its place.
    QList<QByteArray> storedNames() const;
    QByteArray storedFile(const QByteArray &name) const;
    bool hasFile(const QByteArray &name) const;
    bool isHidden(const QByteArray &name) const; // written with ",1"
    void storeFile(const QByteArray &name, const QByteArray &content);
    QByteArray enabledScript() const;
    void setEnabledScript(const QByteArray &name);
    QByteArray startMode() const; // the text after "AT#STARTMODESCR=", e.g. "1,10"

    QList<Arrival> arrivals() const;
    QByteArray received() const;
    QList<QByteArray> commands() const; // each command line with its "\r", write content excluded
    void clearReceived();
    // Every byte put on the line so far; a hang-up drops what the tool had not read yet.
    QByteArray sent() const;
    // Blocks without an event loop; with a QSerialPort in the same thread use QTRY_VERIFY
    // on commands().size() instead, so that the port gets to write.
    bool waitForCommands(int count, int ms) const;

    static constexpr qsizetype capacity = 2000000;

private:
    using Clock = std::chrono::steady_clock;

    struct StoredScript
    {
        QByteArray name;
        QByteArray content;
        bool hidden = false;
    };

    struct ReplyQueue
    {
        QByteArray prefix;
        QList<QByteArray> replies;
    };

    struct Segment
    {
        QByteArray data;
        qsizetype offset = 0;
        Clock::time_point queuedAt;
        Clock::duration pauseBefore{};
        Clock::time_point start;
        bool armed = false;
    };

    void run();
    void wake() const;
    bool pumpLocked(Clock::time_point now, std::optional<Clock::time_point> *due);
    void readLocked(Clock::time_point now);
    // The time from which the modem reads again, when that is later than `now`.
    std::optional<Clock::time_point> readingResumesLocked(Clock::time_point now);
    void sendFlowControlLocked(char byte);
    // Reads nothing from `at` for the pause's length, and holds the line meanwhile if asked.
    void pauseReadingLocked(Clock::time_point at);
    void receiveByteLocked(char byte, Clock::time_point at);
    void answerLocked(const QByteArray &line);
    QByteArray normalAnswerLocked(const QByteArray &line);
    QByteArray listingLocked() const;
    void finishWriteLocked();
    std::optional<QByteArray> takeQueuedReplyLocked(const QByteArray &line);
    void echoLocked(char byte);
    void enqueueAnswerLocked(const QByteArray &bytes);
    void enqueueLocked(const QByteArray &bytes, Clock::duration pauseBefore = {});
    void hangUpLocked();
    qsizetype indexOfLocked(const QByteArray &name) const;
    qsizetype freeBytesLocked() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;

    int m_master = -1;
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    QString m_portPath;
    bool m_valid = false;
    bool m_stopping = false;
    bool m_hangUpRequested = false;
    bool m_hungUp = false;

    Mode m_mode = Mode::Normal;
    bool m_echo = true;
    QList<ReplyQueue> m_replyQueues;
    int m_splitPosition = -1;
    Clock::duration m_splitPause{};
    Clock::duration m_answerDelay{};
    Clock::duration m_byteTime{}; // zero: no pacing
    int m_hangUpAfterContent = 0;
    int m_hangUpAfterCommands = 0;
    quint32 m_garbageState = 0x2545f491;

    // outgoing bytes, scheduled by time
    QList<Segment> m_out;
    Clock::time_point m_prevDoneAt;
    Clock::time_point m_lineFreeAt;
    bool m_writeBlocked = false;

    // incoming state
    Clock::duration m_readByteTime{}; // zero: no reading rate
    Clock::time_point m_readFreeAt;   // the line brings its next byte no sooner
    bool m_readBacklog = false;       // bytes were left waiting at the last read
    int m_pauseAfterContent = 0;
    int m_pauseAfterBytes = 0;
    Clock::duration m_pauseLength{};
    bool m_pauseHoldsOff = false;
    std::optional<Clock::time_point> m_pausedUntil;
    bool m_heldOff = false; // an XOFF is out that no XON has followed yet
    qsizetype m_longestBacklog = 0;
    QByteArray m_line;
    qsizetype m_contentRemaining = 0;
    qsizetype m_contentReceived = 0;
    QByteArray m_content;
    QByteArray m_contentName;
    bool m_contentHidden = false;

    QList<StoredScript> m_store;
    QByteArray m_enabledScript;
    QByteArray m_startMode;

    QList<Arrival> m_arrivals;
    QByteArray m_received;
    QList<QByteArray> m_commands;
    QByteArray m_sent;
};
