#include "driveranswers.h"

#include <cerrno>

namespace DriverAnswer {

Meaning ofRefusedWrite(int error)
{
    if (error == EINTR)
        return Meaning::Retry;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return Meaning::NoRoom;
    return Meaning::DeviceGone;
}

Meaning ofPortError(QSerialPort::SerialPortError error, const QString &errorString,
                    bool writeWaiting)
{
    switch (error) {
    case QSerialPort::ResourceError:
        if (writeWaiting &&
            (errorString == qt_error_string(EAGAIN) || errorString == qt_error_string(EWOULDBLOCK)))
            return Meaning::NoRoom;
        return Meaning::DeviceGone;
    // A hang-up makes the port's notifier report a read error tens of thousands of times a second
    // while the port stays open; a write the driver refuses for good, a write error on every pass.
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        return Meaning::DeviceGone;
    default:
        return Meaning::Nothing;
    }
}

} // namespace DriverAnswer
