#include "seriallink.h"

#include "pacealarm.h"
#include "precisewakeups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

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
    connect(gapTimer, &QTimer::timeout, this, [this] { gapFlag = true; });
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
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

bool SerialLink::rearmWaitTimer(const QDeadlineTimer &deadline)
{
    // A wait nested in this one (a Connect clicked during it) shares the timer and stops it.
    if (!waitTimer->isActive()) {
        if (deadline.hasExpired())
            return false;
        waitTimer->start(std::max<qint64>(1, deadline.remainingTime()));
    }
    return true;
}

void SerialLink::waitMs(int ms)
{
    const quint64 session = m_session;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    m_interrupted = false;
    waitFlag = false;
    waitTimer->start(ms);
    const bool stillOpen =
        processEventsWhile(session, [&] { return !waitFlag && rearmWaitTimer(deadline); });
    waitFlag = false;
    waitTimer->stop();
    m_interrupted = !stillOpen;
}

int SerialLink::readAnswer(int ms, char *buffer, int size)
{
    const quint64 session = m_session;
    const QDeadlineTimer deadline(ms);
    buffer[0] = '\0';
    waitFlag = false;
    waitTimer->start(ms);
    qint64 count = -1;
    for (;;) {
        count = readBurst(buffer, size);
        if (count > 0 || session != m_session)
            break;
        // Blocks until the port's notifier reports bytes or the time is up.
        processEventsWhile(session, [&] {
            return !waitFlag && m_port->bytesAvailable() == 0 && rearmWaitTimer(deadline);
        });
        if (session != m_session || (waitFlag && m_port->bytesAvailable() == 0))
            break;
        waitFlag = false;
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
        gapFlag = false;
        gapTimer->start(quietGapMs());
        const bool stillOpen = processEventsWhile(
            session, [&] { return !gapFlag && !readFlag && m_port->bytesAvailable() == 0; });
        gapTimer->stop();
        if (!stillOpen) {
            m_interrupted = true;
            count = 0;
            break;
        }
        if (m_port->bytesAvailable() == 0)
            break;
    }
    readTimer->stop();
    readFlag = false;
    buffer[count] = '\0';
    return count > 0 ? count : -1;
}

void SerialLink::drainInput()
{
    // Let the port collect what the driver holds, then throw away both.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!m_port->isOpen())
        return;
    m_port->readAll();
    m_port->clear(QSerialPort::Input);
}

void SerialLink::writeByte(char byte)
{
    drainInput();
    if (!m_port->isOpen())
        return;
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
            if (now >= deadline)
                return true;
        }
    };

    for (int i = 0; i < length; ++i) {
        writeByte(data[i]);
        const Clock::time_point written = Clock::now();
        if (session != m_session || !pace(written))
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
