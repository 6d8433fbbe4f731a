#include "seriallink.h"

#include "driveranswers.h"
#include "pacealarm.h"
#include "precisewakeups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>

SerialLink::SerialLink(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(QStringLiteral("COM1"), this)), m_driver(*m_port),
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
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    m_session.next();
    m_driver.restartOnlyOnXon();
    return true;
}

void SerialLink::close()
{
    if (!m_port->isOpen() || m_closing)
        return;
    m_session.next();
    waitTimer->stop();
    // The driver's answers while it closes (a hung-up line refuses the flush) are no news.
    m_closing = true;
    m_driver.dropOutput();
    m_port->close();
    m_closing = false;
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
    boundIdleInput();
}

void SerialLink::endDialogue()
{
    --m_dialogues;
    boundIdleInput();
}

void SerialLink::boundIdleInput()
{
    // A modem that keeps talking between dialogues would fill the memory; what is beyond a
    // listing's worth goes now rather than at the next drain.
    const qint64 excess = m_port->bytesAvailable() - idleInputLimit;
    if (m_dialogues == 0 && excess > 0)
        m_port->skip(excess);
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    if (!isOpen() || m_closing)
        return;
    switch (DriverAnswer::ofPortError(error, m_port->errorString(), m_port->bytesToWrite() > 0)) {
    case DriverAnswer::Meaning::NoRoom:
        // The device is still there, and the port writes the byte when room comes.
        m_port->clearError();
        break;
    case DriverAnswer::Meaning::DeviceGone:
        loseDevice();
        break;
    default:
        break;
    }
}

void SerialLink::loseDevice()
{
    close();
    emit portLost();
}

bool SerialLink::processEventsWhile(const Mark &connection,
                                    const std::function<bool()> &keepWaiting)
{
    while (connection.isCurrent() && keepWaiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return connection.isCurrent();
}

bool SerialLink::processEventsUntil(const Mark &connection, QTimer *alarm,
                                    const QDeadlineTimer &deadline,
                                    const std::function<bool()> &keepWaiting)
{
    return processEventsWhile(connection, [&] {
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
    const Mark connection = m_session.mark();
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    waitFlag = false;
    const bool stillOpen =
        processEventsUntil(connection, waitTimer, deadline, [this] { return !waitFlag; });
    waitFlag = false;
    waitTimer->stop();
    m_interrupted = !stillOpen;
}

int SerialLink::readAnswer(int ms, char *buffer, int size)
{
    const Mark connection = m_session.mark();
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    const Dialogue reading(*this);
    buffer[0] = '\0';
    waitFlag = false;
    qint64 count = -1;
    for (;;) {
        count = readBurst(buffer, size);
        if (count > 0 || !connection.isCurrent())
            break;
        // Blocks until the port's notifier reports bytes or the time is up.
        processEventsUntil(connection, waitTimer, deadline,
                           [&] { return !waitFlag && m_port->bytesAvailable() == 0; });
        // The limit ends the reading only between bursts: bytes that came in time are read.
        if (!connection.isCurrent() || m_port->bytesAvailable() == 0)
            break;
    }
    waitFlag = false;
    waitTimer->stop();
    m_interrupted = !connection.isCurrent();
    if (m_interrupted) {
        buffer[0] = '\0';
        return -1;
    }
    return int(count);
}

qint64 SerialLink::readBurst(char *buffer, qint64 size)
{
    const Mark connection = m_session.mark();
    const QDeadlineTimer burstEnd(burstLimitMs, Qt::PreciseTimer);
    const Dialogue reading(*this);
    readFlag = false;
    readTimer->start(burstLimitMs);
    qint64 count = 0;
    while (count < size - 1 && connection.isCurrent()) {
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
        processEventsUntil(connection, gapTimer, gapEnd,
                           [&] { return !readFlag && m_port->bytesAvailable() == 0; });
        gapTimer->stop();
        if (m_port->bytesAvailable() == 0 || readFlag || burstEnd.hasExpired())
            break;
    }
    readTimer->stop();
    readFlag = false;
    m_interrupted = !connection.isCurrent();
    if (m_interrupted)
        count = 0;
    buffer[count] = '\0';
    return count > 0 ? count : -1;
}

bool SerialLink::drainInput()
{
    const Mark connection = m_session.mark();
    // Pending events first: a notifier may have more input to collect, or a control to run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_interrupted = !connection.isCurrent() || !discardInput(connection);
    return !m_interrupted;
}

bool SerialLink::discardInput()
{
    m_interrupted = !discardInput(m_session.mark());
    return !m_interrupted;
}

bool SerialLink::discardInput(const Mark &connection)
{
    // The driver too: bytes that came after the last pass of events are still there, and
    // before the last byte of a command they would become the head of its reply. A hung-up
    // line refuses the flush, and the port is closed inside it.
    if (connection.isCurrent())
        m_driver.dropInput();
    return connection.isCurrent();
}

bool SerialLink::writeByte(char byte)
{
    // A close in the drain's pass of events (a Connect may have opened the port again since)
    // ends the send: the byte belongs to the connection that is gone.
    const Mark connection = m_session.mark();
    if (!drainInput())
        return false;
    const Put put = putByte(byte);
    m_interrupted = put == Put::Closed || !connection.isCurrent();
    return put == Put::Written;
}

SerialLink::Put SerialLink::putByte(char byte)
{
    const Mark connection = m_session.mark();
    if (!m_port->isOpen())
        return Put::Closed;
    // Straight to the driver while nothing waits in the port's own queue: QSerialPort switches
    // its write notifier on and off for every write, and each switch wakes the event loop once
    // more.
    if (m_driver.writesStraight() && m_port->bytesToWrite() == 0) {
        switch (m_driver.put(byte)) {
        case LineDriver::Put::Written:
            // As the port itself reports every write, for whoever follows them.
            emit m_port->bytesWritten(1);
            return connection.isCurrent() ? Put::Written : Put::Closed;
        case LineDriver::Put::NoRoom:
            return Put::NoRoom;
        case LineDriver::Put::DeviceGone:
            loseDevice();
            return Put::Closed;
        }
    }
    if (!m_driver.hasRoom())
        return Put::NoRoom;
    m_port->write(&byte, 1);
    // The first flush puts the byte on the line. QSerialPort reports it written (bytesWritten)
    // only at its next flush or pass of events; the second flush does it now, so the report
    // comes before the pace starts and no write notifier wakes the wait for it. A refusal
    // closes the port inside them.
    m_port->flush();
    m_port->flush();
    return connection.isCurrent() ? Put::Written : Put::Closed;
}

SerialLink::Put SerialLink::writeWhenLineFree(const Mark &connection, PaceAlarm &alarm, char byte,
                                              Clock::duration step)
{
    const Clock::time_point givingUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Whatever came since the last look is no reply to this byte.
        if (!discardInput(connection))
            return Put::Closed;
        // Bytes still queued (flow control holds the line) go first; a full driver takes the
        // byte when room comes. Disconnect ends the wait, and so does the time-out.
        const int queued = m_driver.queuedOutput();
        if (queued == 0) {
            const Put put = putByte(byte);
            if (put != Put::NoRoom)
                return put;
        }
        const Clock::time_point now = Clock::now();
        if (now >= givingUp)
            return Put::NoRoom;
        const Clock::time_point nextLook = now + std::max(step, queued * characterTime());
        if (!restUntil(connection, alarm, std::min(nextLook, givingUp)))
            return Put::Closed;
    }
}

void SerialLink::giveUpHeldLine()
{
    m_driver.dropOutput();
    m_driver.restartOutput();
}

bool SerialLink::restUntil(const Mark &connection, PaceAlarm &alarm, Clock::time_point deadline)
{
    if (!alarm.isValid()) {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        waitMs(int(std::max<qint64>(1, rest.count())));
        return connection.isCurrent();
    }
    for (bool again = false;; again = true) {
        alarm.set(deadline, again);
        if (!processEventsWhile(connection, [&] { return !alarm.hasRung(); }))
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
}

SerialLink::Send SerialLink::sendPaced(const char *data, int length,
                                       const std::function<void(int)> &progress)
{
    // The send belongs to the connection it begins on, and to no other.
    const Mark connection = m_session.mark();
    if (!m_port->isOpen()) {
        m_interrupted = true;
        return Send::PortClosed;
    }
    const PreciseWakeUps preciseWakeUps;
    PaceAlarm alarm;
    // A line slower than the pace needs longer for each character than the pace gives it.
    const Clock::duration step =
        std::max<Clock::duration>(std::chrono::milliseconds(paceMs), characterTime());

    bool held = false;
    for (int i = 0; i < length; ++i) {
        // Pending events get their pass before the first byte; before each later one the rest
        // has just given it.
        if (i == 0 && !drainInput())
            break;
        const Put put = writeWhenLineFree(connection, alarm, data[i], step);
        if (put != Put::Written) {
            held = put == Put::NoRoom;
            break;
        }
        if (!restUntil(connection, alarm, Clock::now() + step))
            break;
        if (progress)
            progress(i + 1);
    }
    // Throwing away what waits to go may find the device gone, which closes the port.
    if (held && connection.isCurrent())
        giveUpHeldLine();
    m_interrupted = !connection.isCurrent();
    if (m_interrupted)
        return Send::PortClosed;
    return held ? Send::LineHeld : Send::Done;
}

int SerialLink::halfBitsPerCharacter() const
{
    const int parityBits = m_port->parity() == QSerialPort::NoParity ? 0 : 1;
    int stopHalfBits = 2;
    if (m_port->stopBits() == QSerialPort::OneAndHalfStop)
        stopHalfBits = 3;
    else if (m_port->stopBits() == QSerialPort::TwoStop)
        stopHalfBits = 4;
    return 2 * (1 + m_port->dataBits() + parityBits) + stopHalfBits;
}

std::chrono::nanoseconds SerialLink::characterTime() const
{
    const qint64 baud = std::max<qint32>(1, m_port->baudRate());
    const qint64 halfBits = halfBitsPerCharacter();
    return std::chrono::nanoseconds((halfBits * 1'000'000'000 + 2 * baud - 1) / (2 * baud));
}

int SerialLink::quietGapMs() const
{
    const int baud = std::max<qint32>(1, m_port->baudRate());
    const int threeCharactersMs = (3 * halfBitsPerCharacter() * 1000 + 2 * baud - 1) / (2 * baud);
    return std::max(minimumQuietGapMs, threeCharactersMs);
}
