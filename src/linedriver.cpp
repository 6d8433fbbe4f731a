#include "linedriver.h"

#include "driveranswers.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>

LineDriver::LineDriver(QSerialPort &port)
    : port(port), writeCall([](int fd, const char *data, qint64 size) -> qint64 {
#ifdef Q_OS_UNIX
          return ::write(fd, data, size_t(size));
#else
          Q_UNUSED(fd);
          Q_UNUSED(data);
          Q_UNUSED(size);
          return -1;
#endif
      })
{
}

bool LineDriver::writesStraight() const
{
#if defined(Q_OS_LINUX)
    return true;
#elif defined(Q_OS_UNIX)
    return port.parity() != QSerialPort::MarkParity && port.parity() != QSerialPort::SpaceParity;
#else
    return false;
#endif
}

LineDriver::Put LineDriver::put(char byte)
{
#ifdef Q_OS_UNIX
    for (;;) {
        if (writeCall(int(port.handle()), &byte, 1) == 1)
            return Put::Written;
        switch (DriverAnswer::ofRefusedWrite(errno)) {
        case DriverAnswer::Meaning::Retry:
            continue;
        case DriverAnswer::Meaning::NoRoom:
            return Put::NoRoom;
        default:
            return Put::DeviceGone;
        }
    }
#else
    Q_UNUSED(byte);
    return Put::DeviceGone;
#endif
}

bool LineDriver::hasRoom() const
{
#ifdef Q_OS_UNIX
    pollfd room{int(port.handle()), POLLOUT, 0};
    return ::poll(&room, 1, 0) != 0;
#else
    return true;
#endif
}

int LineDriver::queuedOutput() const
{
    int queued = int(port.bytesToWrite());
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int inDriver = 0;
    if (port.isOpen() && port.flowControl() != QSerialPort::NoFlowControl &&
        ::ioctl(int(port.handle()), TIOCOUTQ, &inDriver) == 0)
        queued += std::max(inDriver, 0);
#endif
    return queued;
}

void LineDriver::dropInput()
{
    if (!port.isOpen())
        return;
#ifdef Q_OS_UNIX
    // With software flow control the line discipline acts on the modem's XOFF and XON as it
    // takes bytes in; a flush could throw one away before it has, and leave the line running
    // into a full modem or stopped for good. So what the driver holds is read and dropped.
    if (port.flowControl() == QSerialPort::SoftwareControl) {
        port.skip(port.bytesAvailable());
        char scratch[512];
        while (::read(int(port.handle()), scratch, sizeof scratch) > 0) {
        }
        return;
    }
#endif
    port.clear(QSerialPort::Input);
}

void LineDriver::dropOutput()
{
    if (!port.isOpen())
        return;
    // The port's own queue only where it holds something: the port reports the flush's answer,
    // and a hung-up line's refusal would stand in its error in place of what told of the loss.
    if (port.bytesToWrite() > 0) {
        port.clear(QSerialPort::Output);
        return;
    }
#ifdef Q_OS_UNIX
    ::tcflush(int(port.handle()), TCOFLUSH);
#endif
}

void LineDriver::restartOnlyOnXon()
{
#ifdef Q_OS_UNIX
    termios settings{};
    const int fd = int(port.handle());
    if (::tcgetattr(fd, &settings) == 0 && (settings.c_iflag & IXANY)) {
        settings.c_iflag &= ~tcflag_t(IXANY);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
#endif
}

void LineDriver::restartOutput()
{
#ifdef Q_OS_UNIX
    if (!port.isOpen() || port.flowControl() != QSerialPort::SoftwareControl)
        return;
    // The driver undoes a stop only when flow control is switched off and on again; tcflow()
    // would undo only a stop of its own.
    termios settings{};
    const int fd = int(port.handle());
    if (::tcgetattr(fd, &settings) != 0 || !(settings.c_iflag & IXON))
        return;
    termios without = settings;
    without.c_iflag &= ~tcflag_t(IXON);
    ::tcsetattr(fd, TCSANOW, &without);
    ::tcsetattr(fd, TCSANOW, &settings);
#endif
}
