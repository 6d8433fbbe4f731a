#pragma once

#include <QObject>
#include <QSerialPort>

#include <functional>

class QDeadlineTimer;
class QTimer;

// The serial line to the modem: fixed waits that keep the event loop running, the reading of a
// reply's first burst, the discarding of pending input and the paced byte-by-byte send.
//
// Every wait blocks in the event loop (no polling) and ends early when the port closes under it,
// be it from a control that the user works during the wait or because the device went away;
// wasInterrupted() then tells the caller to give up its dialogue.
class SerialLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int paceMs = 6;          // after every byte sent
    static constexpr int burstLimitMs = 3000; // no burst of a reply lasts longer
    static constexpr int minimumQuietGapMs = 20;
    // What is kept of the modem's talk while no reply is being read: a listing's buffer full.
    // The next drain would throw it away anyway.
    static constexpr qsizetype idleInputLimit = 64 * 1024;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // The port object, for its line settings; they take effect when the port is next opened.
    QSerialPort *port() const { return m_port; }

    bool open(const QString &portName);
    void close();
    bool isOpen() const;

    // Changes whenever the port closes: an operation that sees it change has lost its port.
    quint64 session() const { return m_session; }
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
    // Drains, then writes the byte, unless the port closed during the drain: false then.
    bool writeByte(char byte);
    // Sends length bytes one at a time, each after a drain and followed by paceMs; calls
    // progress with the number sent so far. Returns false when the port closed under it.
    bool sendPaced(const char *data, int length, const std::function<void(int)> &progress = {});

    // The silence after which a burst counts as ended: three characters at the line's rate,
    // and never less than minimumQuietGapMs, so that a reply cut into pieces by a UART's FIFO or
    // a USB adapter's packets is read whole.
    int quietGapMs() const;

signals:
    // The device went away (unplugged, hung up); the port has been closed already.
    void portLost();

private slots:
    void timeout();
    void teh_timeout();

private:
    void discardInput();
    // Writes one byte to the port as it is, now.
    void putByte(char byte);
    void onError(QSerialPort::SerialPortError error);
    void onReadyRead();
    // Processes events, blocking until one comes, while `keepWaiting` holds and the port has not
    // closed since `session`. Returns false when the port closed.
    bool processEventsWhile(quint64 session, const std::function<bool()> &keepWaiting);
    // The same until `deadline` too, with `alarm` set to wake the loop then. A wait nested in
    // this one shares the alarm and may stop it or set it for its own deadline, so it is set
    // again before each pass.
    bool processEventsUntil(quint64 session, QTimer *alarm, const QDeadlineTimer &deadline,
                            const std::function<bool()> &keepWaiting);

    QSerialPort *m_port;
    QTimer *waitTimer;
    QTimer *readTimer;
    QTimer *gapTimer;
    bool waitFlag = false;
    bool readFlag = false;
    bool m_interrupted = false;
    // A reply read is under way: what arrives is its, and is not trimmed.
    int m_reading = 0;
    // Counts the closings of the port, so that a wait notices one that happened inside it.
    quint64 m_session = 0;
};
