#pragma once

#include <QSerialPort>

#include <functional>

// The serial driver under the port, asked directly where the port has no call of its own: a byte
// written straight through, the room and the queue for output, received input thrown away,
// output thrown away at a close, and the restart of a held line.
class LineDriver
{
public:
    enum class Put { Written, NoRoom, DeviceGone };
    // How a byte written straight reaches the driver: as write(2), which answers -1 and sets errno
    // when it refuses.
    using WriteCall = std::function<qint64(int fd, const char *data, qint64 size)>;

    explicit LineDriver(QSerialPort &port);

    // Whether a byte may go straight to the driver, past the port's own write path: where the
    // driver has no mark and space parity (macOS, the BSDs) the port makes them itself.
    bool writesStraight() const;
    // Writes one byte straight to the driver; the port is open and its own queue is empty.
    Put put(char byte);
    // Whether the driver has room for a byte now.
    bool hasRoom() const;
    // Bytes written that have not gone out: the port's own queue and, under flow control, the
    // driver's. Without flow control nothing holds a byte in the driver past its character's
    // time, which the send waits anyway, so the driver is not asked.
    int queuedOutput() const;
    // Throws away what the port and the driver have received.
    void dropInput();
    // Throws away what the port and the driver hold to send, so that a close does not wait for
    // a held line and nothing of it leaves afterwards.
    void dropOutput();
    // Starts output again that the modem stopped with XOFF, as a new connection finds the line:
    // the send gave up waiting for its XON.
    void restartOutput();
    // With software flow control only XON restarts output that the modem stopped with XOFF; the
    // port opens it so that any byte from the modem does, which would send on into a full modem.
    void restartOnlyOnXon();

    // Tests stand in a driver that refuses a write.
    void setWriteCall(WriteCall call) { writeCall = std::move(call); }

private:
    QSerialPort &port;
    WriteCall writeCall;
};
