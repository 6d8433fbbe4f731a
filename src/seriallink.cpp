#include "seriallink.h"

#include "pacealarm.h"
#include "precisewakeups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// Where the port writes a byte straight to the driver. Where the driver has no mark and space
// parity (macOS, the BSDs), the port makes them itself, byte by byte, in its own write path.
bool writesStraightToDriver(QSerialPort::Parity parity)
{
#if defined(Q_OS_LINUX)
    Q_UNUSED(parity);
    return true;
#elif defined(Q_OS_UNIX)
    return parity != QSerialPort::MarkParity && parity != QSerialPort::SpaceParity;
#else
    Q_UNUSED(parity);
    return false;
#endif
}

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
    // A modem that keeps talking between dialogues would fill the memory; what is beyond a
    // listing's worth goes now rather than at the next drain.
    const qint64 excess = m_port->bytesAvailable() - idleInputLimit;
    if (m_dialogues == 0 && excess > 0)
        m_port->skip(excess);
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    if (!isOpen())
        return;
#ifdef Q_OS_UNIX
    // A driver with no room for a byte (flow control holding the line, a modem that reads
    // slowly) refuses the port's write with EAGAIN, which the port reports as a resource error
    // too; the device is still there, and the port writes the byte when room comes. Only a
    // write leaves a byte waiting: a read that found the line hung up may report a stale EAGAIN.
    if (error == QSerialPort::ResourceError && m_port->bytesToWrite() > 0 &&
        (m_port->errorString() == qt_error_string(EAGAIN) ||
         m_port->errorString() == qt_error_string(EWOULDBLOCK))) {
        m_port->clearError();
        return;
    }
#endif
    // A hang-up makes the port report a read error tens of thousands of times a second while it
    // stays open; an unplugged adapter reports a resource error. Either way the device is gone.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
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
    const Dialogue reading(*this);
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
    const Dialogue reading(*this);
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
    // The driver too: bytes that came after the last pass of events are still there, and
    // before the last byte of a command they would become the head of its reply.
    if (!m_port->isOpen())
        return;
#ifdef Q_OS_UNIX
    // With software flow control the line discipline acts on the modem's XOFF and XON as it
    // takes bytes in; a flush could throw one away before it has, and leave the line running
    // into a full modem or stopped for good. So what the driver holds is read and dropped.
    if (m_port->flowControl() == QSerialPort::SoftwareControl) {
        m_port->skip(m_port->bytesAvailable());
        char scratch[512];
        while (::read(int(m_port->handle()), scratch, sizeof scratch) > 0) {
        }
        return;
    }
#endif
    m_port->clear(QSerialPort::Input);
}

bool SerialLink::writeByte(char byte)
{
    // A close in the drain's pass of events (a Connect may have opened the port again since)
    // ends the send: the byte belongs to the connection that is gone.
    if (!drainInput())
        return false;
    return putByte(byte) == Put::Written;
}

SerialLink::Put SerialLink::putByte(char byte)
{
    if (!m_port->isOpen())
        return Put::Written;
#ifdef Q_OS_UNIX
    const int fd = int(m_port->handle());
    // Straight to the driver while nothing waits in the port's own queue: QSerialPort switches
    // its write notifier on and off for every write, and each switch wakes the event loop once
    // more.
    if (writesStraightToDriver(m_port->parity()) && m_port->bytesToWrite() == 0) {
        for (;;) {
            if (::write(fd, &byte, 1) == 1) {
                // As the port itself reports every write, for whoever follows them.
                emit m_port->bytesWritten(1);
                return Put::Written;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Put::NoRoom;
            // Any other refusal is the port's to report (a device gone): it writes the byte below.
            break;
        }
    } else {
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, 0) == 0)
            return Put::NoRoom;
    }
#endif
    m_port->write(&byte, 1);
    // The first flush puts the byte on the line. QSerialPort reports it written (bytesWritten)
    // only at its next flush or pass of events; the second flush does it now, so the report
    // comes before the pace starts and no write notifier wakes the wait for it.
    m_port->flush();
    m_port->flush();
    return Put::Written;
}

int SerialLink::queuedInDriver() const
{
    int queued = int(m_port->bytesToWrite());
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    // Only flow control keeps a byte in the driver past its character's time, which the send
    // waits anyway; without it the driver is not asked, and a byte costs one call less.
    int inDriver = 0;
    if (m_port->isOpen() && m_port->flowControl() != QSerialPort::NoFlowControl &&
        ::ioctl(int(m_port->handle()), TIOCOUTQ, &inDriver) == 0)
        queued += std::max(inDriver, 0);
#endif
    return queued;
}

bool SerialLink::writeWhenLineFree(quint64 session, PaceAlarm &alarm, char byte,
                                   Clock::duration step)
{
    for (;;) {
        // Whatever came since the last look is no reply to this byte.
        discardInput();
        if (session != m_session)
            return false;
        // Bytes still queued (flow control holds the line) go first; a full driver takes the
        // byte when room comes. Disconnect ends the wait.
        const int queued = queuedInDriver();
        if (queued == 0 && putByte(byte) == Put::Written)
            return session == m_session;
        if (!restUntil(session, alarm, Clock::now() + std::max(step, queued * characterTime())))
            return false;
    }
}

bool SerialLink::restUntil(quint64 session, PaceAlarm &alarm, Clock::time_point deadline)
{
    if (!alarm.isValid()) {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        waitMs(int(std::max<qint64>(1, rest.count())));
        return session == m_session;
    }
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
}

bool SerialLink::sendPaced(const char *data, int length, const std::function<void(int)> &progress)
{
    const quint64 session = m_session;
    const PreciseWakeUps preciseWakeUps;
    PaceAlarm alarm;
    // A line slower than the pace needs longer for each character than the pace gives it.
    const Clock::duration step =
        std::max<Clock::duration>(std::chrono::milliseconds(paceMs), characterTime());

    for (int i = 0; i < length; ++i) {
        // Pending events get their pass before the first byte; before each later one the rest
        // has just given it.
        if (i == 0 && !drainInput())
            break;
        if (!writeWhenLineFree(session, alarm, data[i], step))
            break;
        if (!restUntil(session, alarm, Clock::now() + step))
            break;
        if (progress)
            progress(i + 1);
    }
    m_interrupted = session != m_session;
    return !m_interrupted;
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
