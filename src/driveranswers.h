#pragma once

#include <QSerialPort>
#include <QString>

// What the serial driver's answers mean for the line to the modem. A driver without room for a
// byte (flow control holding the line, a modem that reads slowly) is waited for; an interrupted
// call is made again; every other refusal means the device has gone: a USB adapter pulled out
// answers ENODEV or ENXIO until the line is hung up, and a hung-up line EIO.
namespace DriverAnswer {

enum class Meaning {
    Nothing,   // no concern of the link's
    Retry,     // interrupted: the call is made again
    NoRoom,    // the driver takes the byte when room comes
    DeviceGone // the port is closed and the loss reported
};

// A write refused with this errno.
Meaning ofRefusedWrite(int error);

// An error the port reports, with its text (the driver's words for the errno). `writeWaiting`:
// a byte waits in the port's own queue. The port reports a driver without room as a resource
// error, as it does an unplugged adapter; only the text tells them apart, and only a write
// leaves a byte waiting, as a read that finds the line hung up may report a stale EAGAIN.
Meaning ofPortError(QSerialPort::SerialPortError error, const QString &errorString,
                    bool writeWaiting);

} // namespace DriverAnswer
