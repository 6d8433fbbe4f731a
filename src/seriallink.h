#pragma once

#include "linedriver.h"
#include "linesession.h"

#include <QObject>
#include <QSerialPort>

#include <chrono>
#include <functional>

class PaceAlarm;
class QDeadlineTimer;
class QTimer;

// The serial line to the modem: fixed waits that keep the event loop running, the reading of a
// reply's first burst, the discarding of pending input and the paced byte-by-byte send.
//
// Every wait blocks in the event loop (no polling) and ends early when the port closes under it,
// be it from a control that the user works during the wait or because the device went away, and
// so does every primitive whose own call to the port finds the device gone; wasInterrupted() then
// tells the caller to give up its dialogue. Nothing begun on one connection goes on on the next.
class SerialLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int paceMs = 6;          // after every byte sent
    static constexpr int burstLimitMs = 3000; // no burst of a reply lasts longer
    // The port's time-out: the longest one byte waits for a line held by flow control (a modem's
    // XOFF, a CTS that stays low), to take the byte before it or to make room for it.
    static constexpr int timeoutMs = 3000;
    static constexpr int minimumQuietGapMs = 20;
    // What is kept of the modem's talk between dialogues: a listing's buffer full. The next
    // drain would throw it away anyway.
    static constexpr qsizetype idleInputLimit = 64 * 1024;

    // While one lives, a dialogue with the modem is under way, from its first send to its last
    // read: whatever the modem says is kept whole for the reads. Dialogues nest.
    // When the last one ends, what is beyond the bound goes at once.
    class Dialogue
    {
    public:
        explicit Dialogue(SerialLink &link) : link(link) { ++link.m_dialogues; }
        ~Dialogue() { link.endDialogue(); }
        Dialogue(const Dialogue &) = delete;
        Dialogue &operator=(const Dialogue &) = delete;

    private:
        SerialLink &link;
    };

    // How a paced send ended.
    enum class Send {
        Done,      // every byte went
        LineHeld,  // the line took no byte for the time-out: the send gave up, see sendPaced
        PortClosed // the port closed under it
    };

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // The port object, for its line settings; they take effect when the port is next opened.
    QSerialPort *port() const { return m_port; }
    // The driver under the port.
    LineDriver &driver() { return m_driver; }

    bool open(const QString &portName);
    void close();
    bool isOpen() const;

    // The connection as it is now: an operation that finds its mark no longer current has lost
    // the port it began on.
    LineSession::Mark connection() const { return m_session.mark(); }
    // True when the last primitive ended because the port closed under it.
    bool wasInterrupted() const { return m_interrupted; }

    // Waits ms milliseconds while events are processed.
    void waitMs(int ms);
    // Waits up to ms for the first burst of a reply and stores it, at most size - 1 bytes,
    // zero-terminated, in buffer. Returns the number of bytes, or -1 when nothing came.
    int readAnswer(int ms, char *buffer, int size);
    // Reads one burst: the bytes there now and those that follow with no gap longer than
    // quietGapMs(), up to size - 1 bytes or burstLimitMs. Zero-terminates; -1 when nothing came.
    qint64 readBurst(char *buffer, qint64 size);
    // Throws away everything received so far. False when the port closed under it.
    bool drainInput();
    // The same without a pass of events, for the port's open and close: a click that comes
    // meanwhile runs after them, in its order, not inside them. False when it found the device
    // gone.
    bool discardInput();
    // Drains, then writes the byte, unless the port closed during the drain or the write, or the
    // driver has no room for it: false then.
    bool writeByte(char byte);
    // Sends length bytes one at a time, each after a drain; a byte goes only when the one
    // before has had paceMs and the time its character takes on the line, and has left the
    // driver. Calls progress with the number sent so far. A line held for timeoutMs ends the
    // send: what was written and has not gone out is thrown away, so that nothing of it leaves
    // when the line is freed, and the line is started again for the next send, as a new
    // connection would find it.
    Send sendPaced(const char *data, int length, const std::function<void(int)> &progress = {});

    // The silence after which a burst counts as ended: three characters at the line's rate,
    // and never less than minimumQuietGapMs, so that a reply cut into pieces by a UART's FIFO or
    // a USB adapter's packets is read whole.
    int quietGapMs() const;
    // How long one character takes on the line at the port's rate and frame: a start bit, the
    // data bits, the parity bit and the stop bits.
    std::chrono::nanoseconds characterTime() const;

signals:
    // The device went away (unplugged, hung up); the port has been closed already.
    void portLost();

private slots:
    void timeout();
    void teh_timeout();

private:
    using Clock = std::chrono::steady_clock;
    using Mark = LineSession::Mark;
    enum class Put { Written, NoRoom, Closed };

    // Throws away what the port and the driver have received; false when that found the device
    // gone.
    bool discardInput(const Mark &connection);
    // Writes one byte as it is, now, unless the driver has no room for it or the port closed
    // (before, or in the write).
    Put putByte(char byte);
    // Drains and writes the byte once the driver has sent what it held and has room; between
    // two looks it rests `step` at least. NoRoom: the line stayed held for timeoutMs.
    Put writeWhenLineFree(const Mark &connection, PaceAlarm &alarm, char byte,
                          Clock::duration step);
    // The send gave up on a held line: what waits to go is thrown away, the line started again.
    void giveUpHeldLine();
    // Waits, with events running, until `deadline`; false when the port closed meanwhile.
    bool restUntil(const Mark &connection, PaceAlarm &alarm, Clock::time_point deadline);
    // Twice the number of bits of one character on the line, so that 1.5 stop bits count whole.
    int halfBitsPerCharacter() const;
    void onError(QSerialPort::SerialPortError error);
    // The device went away: the port is closed and the loss reported.
    void loseDevice();
    void onReadyRead();
    void endDialogue();
    // Between dialogues, what the modem says beyond idleInputLimit is thrown away.
    void boundIdleInput();
    // Processes events, blocking until one comes, while `keepWaiting` holds and the connection
    // is current. Returns false when the port closed.
    bool processEventsWhile(const Mark &connection, const std::function<bool()> &keepWaiting);
    // The same until `deadline` too, with `alarm` set to wake the loop then. A wait nested in
    // this one shares the alarm and may stop it or set it for its own deadline, so it is set
    // again before each pass.
    bool processEventsUntil(const Mark &connection, QTimer *alarm, const QDeadlineTimer &deadline,
                            const std::function<bool()> &keepWaiting);

    QSerialPort *m_port;
    LineDriver m_driver;
    QTimer *waitTimer;
    QTimer *readTimer;
    QTimer *gapTimer;
    bool waitFlag = false;
    bool readFlag = false;
    bool m_interrupted = false;
    bool m_closing = false;
    // Dialogues under way: while there is one, nothing the modem says is trimmed.
    int m_dialogues = 0;
    LineSession m_session;
};
