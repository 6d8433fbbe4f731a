#include "seriallink.h"

#include "pacealarm.h"
#include "precisewakeups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// Marks a reply read for as long as it runs; reads nest when a control is worked inside one.
class ReadUnderWay
{
public:
    explicit ReadUnderWay(int &depth) : depth(depth) { ++depth; }
    ~ReadUnderWay() { --depth; }
    ReadUnderWay(const ReadUnderWay &) = delete;
    ReadUnderWay &operator=(const ReadUnderWay &) = delete;

private:
    int &depth;
};

} // namespace

SerialLink::SerialLink(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(QStringLiteral("COM1"), this)),
      waitTimer(new QTimer(this)), readTimer(new QTimer(this)), gapTimer(new QTimer(this))
{
    // The 6 ms pace after every byte needs the timer at its finest.
    waitTimer->setTimerType(Qt::PreciseTimer);
    readTimer->setSingleShot(true);
    // A coarse timer may fire 5 % early, which would cut a burst before its 3000 ms.
    readTimer->setTimerType(Qt::PreciseTimer);
    gapTimer->setSingleShot(true);
    gapTimer->setTimerType(Qt::PreciseTimer);
    connect(waitTimer, &QTimer::timeout, this, &SerialLink::timeout);
    connect(readTimer, &QTimer::timeout, this, &SerialLink::teh_timeout);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
    connect(m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
}

SerialLink::~SerialLink() = default;

bool SerialLink::open(const QString &portName)
{
    if (m_port->isOpen())
        return true;
    m_port->setPortName(portName);
    return m_port->open(QIODevice::ReadWrite);
}

void SerialLink::close()
{
    if (!m_port->isOpen())
        return;
    ++m_session;
    waitTimer->stop();
    m_port->close();
}

bool SerialLink::isOpen() const
{
    return m_port->isOpen();
}

void SerialLink::timeout()
{
    waitFlag = true;
}

void SerialLink::teh_timeout()
{
    readFlag = true;
}

void SerialLink::onReadyRead()
{
    // A modem that keeps talking while no reply is read would fill the memory; what is beyond a
    // listing's worth goes now rather than at the next drain.
    const qint64 excess = m_port->bytesAvailable() - idleInputLimit;
    if (m_reading == 0 && excess > 0)
        m_port->skip(excess);
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A hang-up makes the port report a read error tens of thousands of times a second while it
    // stays open; an unplugged adapter reports a resource error. Either way the device is gone.
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && isOpen()) {
        close();
        emit portLost();
    }
}

bool SerialLink::processEventsWhile(quint64 session, const std::function<bool()> &keepWaiting)
{
    while (session == m_session && keepWaiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return session == m_session;
}

bool SerialLink::processEventsUntil(quint64 session, QTimer *alarm, const QDeadlineTimer &deadline,
                                    const std::function<bool()> &keepWaiting)
{
    return processEventsWhile(session, [&] {
        if (deadline.hasExpired() || !keepWaiting())
            return false;
        // Set for this wait's deadline: a nested wait leaves the alarm stopped or set for its
        // own. One millisecond of slack, as both times are rounded to whole milliseconds.
        const qint64 remaining = std::max<qint64>(1, deadline.remainingTime());
        if (!alarm->isActive() || std::abs(alarm->remainingTime() - remaining) > 1)
            alarm->start(int(remaining));
        return true;
    });
}

void SerialLink::waitMs(int ms)
{
    const quint64 session = m_session;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    waitFlag = false;
    const bool stillOpen =
        processEventsUntil(session, waitTimer, deadline, [this] { return !waitFlag; });
    waitFlag = false;
    waitTimer->stop();
    m_interrupted = !stillOpen;
}

int SerialLink::readAnswer(int ms, char *buffer, int size)
{
    const quint64 session = m_session;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    const ReadUnderWay reading(m_reading);
    buffer[0] = '\0';
    waitFlag = false;
    qint64 count = -1;
    for (;;) {
        count = readBurst(buffer, size);
        if (count > 0 || session != m_session)
            break;
        // Blocks until the port's notifier reports bytes or the time is up.
        processEventsUntil(session, waitTimer, deadline,
                           [&] { return !waitFlag && m_port->bytesAvailable() == 0; });
        // The limit ends the reading only between bursts: bytes that came in time are read.
        if (session != m_session || m_port->bytesAvailable() == 0)
            break;
    }
    waitFlag = false;
    waitTimer->stop();
    m_interrupted = session != m_session;
    if (m_interrupted) {
        buffer[0] = '\0';
        return -1;
    }
    return int(count);
}

qint64 SerialLink::readBurst(char *buffer, qint64 size)
{
    const quint64 session = m_session;
    const QDeadlineTimer burstEnd(burstLimitMs, Qt::PreciseTimer);
    const ReadUnderWay reading(m_reading);
    m_interrupted = false;
    readFlag = false;
    readTimer->start(burstLimitMs);
    qint64 count = 0;
    while (count < size - 1) {
        const qint64 got = m_port->read(buffer + count, size - 1 - count);
        if (got > 0) {
            count += got;
            continue;
        }
        if (got < 0 || count == 0)
            break;
        // Part of a burst is in; more follows unless the line stays quiet for the gap.
        QDeadlineTimer gapEnd(quietGapMs(), Qt::PreciseTimer);
        if (burstEnd.deadlineNSecs() < gapEnd.deadlineNSecs())
            gapEnd = burstEnd;
        const bool stillOpen = processEventsUntil(
            session, gapTimer, gapEnd, [&] { return !readFlag && m_port->bytesAvailable() == 0; });
        gapTimer->stop();
        if (!stillOpen) {
            m_interrupted = true;
            count = 0;
            break;
        }
        if (m_port->bytesAvailable() == 0 || readFlag || burstEnd.hasExpired())
            break;
    }
    readTimer->stop();
    readFlag = false;
    buffer[count] = '\0';
    return count > 0 ? count : -1;
}

bool SerialLink::drainInput()
{
    const quint64 session = m_session;
    // Pending events first: a notifier may have more input to collect, or a control to run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_interrupted = session != m_session;
    if (m_interrupted)
        return false;
    discardInput();
    return true;
}

void SerialLink::discardInput()
{
    // The port collects whatever the driver reports at every pass of events, so after a pass
    // the driver is asked only when something came: then the port's bytes and the driver's go.
    if (m_port->isOpen() && m_port->bytesAvailable() > 0)
        m_port->clear(QSerialPort::Input);
}

bool SerialLink::writeByte(char byte)
{
    // A close in the drain's pass of events (a Connect may have opened the port again since)
    // ends the send: the byte belongs to the connection that is gone.
    if (!drainInput())
        return false;
    putByte(byte);
    return true;
}

void SerialLink::putByte(char byte)
{
    if (!m_port->isOpen())
        return;
#ifdef Q_OS_UNIX
    // Straight to the driver while nothing waits in the port's own queue: QSerialPort switches
    // its write notifier on and off for every write, and each switch wakes the event loop once
    // more.
    if (m_port->bytesToWrite() == 0 && ::write(int(m_port->handle()), &byte, 1) == 1) {
        // As the port itself reports every write, for whoever follows them.
        emit m_port->bytesWritten(1);
        return;
    }
#endif
    m_port->write(&byte, 1);
    // The first flush puts the byte on the line. QSerialPort reports it written (bytesWritten)
    // only at its next flush or pass of events; the second flush does it now, so the report
    // comes before the pace starts and no write notifier wakes the wait for it.
    m_port->flush();
    m_port->flush();
}

bool SerialLink::sendPaced(const char *data, int length, const std::function<void(int)> &progress)
{
    using Clock = PaceAlarm::Clock;
    const quint64 session = m_session;
    const PreciseWakeUps preciseWakeUps;
    PaceAlarm alarm;
    // Waits the pace after the byte written at `written`; false when the port closed meanwhile.
    const auto pace = [&](Clock::time_point written) {
        if (!alarm.isValid()) {
            waitMs(paceMs);
            return !m_interrupted;
        }
        const Clock::time_point deadline = written + std::chrono::milliseconds(paceMs);
        for (bool again = false;; again = true) {
            alarm.set(deadline, again);
            if (!processEventsWhile(session, [&] { return !alarm.hasRung(); }))
                return false;
            const Clock::time_point now = Clock::now();
            alarm.woke(now);
            // Another alarm costs more than spinning through a short rest.
            if (deadline - now <= PaceAlarm::spinLimit) {
                while (Clock::now() < deadline) {
                }
                return true;
            }
        }
    };

    for (int i = 0; i < length; ++i) {
        // Pending events get their pass before the first byte; before each later one the pace
        // wait has just given it, so the drain only throws the input away.
        if (i == 0) {
            if (!writeByte(data[i]))
                break;
        } else {
            discardInput();
            putByte(data[i]);
        }
        const Clock::time_point written = Clock::now();
        if (!pace(written))
            break;
        if (progress)
            progress(i + 1);
    }
    m_interrupted = session != m_session;
    return !m_interrupted;
}

int SerialLink::quietGapMs() const
{
    int bitsPerCharacter = 1 + m_port->dataBits() +
                           (m_port->parity() == QSerialPort::NoParity ? 0 : 1) +
                           (m_port->stopBits() == QSerialPort::OneStop ? 1 : 2);
    const int baud = std::max<qint32>(1, m_port->baudRate());
    const int threeCharactersMs = (3 * bitsPerCharacter * 1000 + baud - 1) / baud;
    return std::max(minimumQuietGapMs, threeCharactersMs);
}
