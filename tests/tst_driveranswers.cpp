// What the serial driver's answers mean, from a table: which refusals of a write are a device that
// has gone, and which errors of the port are; among them the one that only its words tell apart,
// a resource error that says EAGAIN.

#include "driveranswers.h"

#include <QTest>

#include <cerrno>

using DriverAnswer::Meaning;

Q_DECLARE_METATYPE(Meaning)

class TestDriverAnswers : public QObject
{
    Q_OBJECT

private slots:
    void refusedWrite_data();
    void refusedWrite();
    void portError_data();
    void portError();
};

void TestDriverAnswers::refusedWrite_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<Meaning>("meaning");

    QTest::newRow("EINTR: made again") << EINTR << Meaning::Retry;
    QTest::newRow("EAGAIN: no room") << EAGAIN << Meaning::NoRoom;
    QTest::newRow("EWOULDBLOCK: no room") << EWOULDBLOCK << Meaning::NoRoom;
    // A USB serial driver whose adapter is gone, until the line is hung up; a hung-up line.
    QTest::newRow("ENODEV: gone") << ENODEV << Meaning::DeviceGone;
    QTest::newRow("ENXIO: gone") << ENXIO << Meaning::DeviceGone;
    QTest::newRow("EIO: gone") << EIO << Meaning::DeviceGone;
    QTest::newRow("EPIPE: gone") << EPIPE << Meaning::DeviceGone;
}

void TestDriverAnswers::refusedWrite()
{
    QFETCH(int, error);
    QFETCH(Meaning, meaning);
    QCOMPARE(DriverAnswer::ofRefusedWrite(error), meaning);
}

void TestDriverAnswers::portError_data()
{
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("writeWaiting");
    QTest::addColumn<Meaning>("meaning");

    const QString noRoom = QStringLiteral("Resource temporarily unavailable");
    const QString ioError = QStringLiteral("Input/output error");
    QTest::newRow("resource error, EAGAIN, a write waiting: no room")
        << QSerialPort::ResourceError << noRoom << true << Meaning::NoRoom;
    // A read that found the line hung up reports whatever errno an earlier call left.
    QTest::newRow("resource error, EAGAIN, no write waiting: a stale EAGAIN, gone")
        << QSerialPort::ResourceError << noRoom << false << Meaning::DeviceGone;
    QTest::newRow("resource error, EIO, a write waiting: gone")
        << QSerialPort::ResourceError << ioError << true << Meaning::DeviceGone;
    QTest::newRow("read error: gone")
        << QSerialPort::ReadError << QString() << false << Meaning::DeviceGone;
    QTest::newRow("write error, ENODEV: gone")
        << QSerialPort::WriteError << QStringLiteral("No such device") << true
        << Meaning::DeviceGone;
    QTest::newRow("write error, EAGAIN: gone")
        << QSerialPort::WriteError << noRoom << true << Meaning::DeviceGone;
    QTest::newRow("unknown error: nothing")
        << QSerialPort::UnknownError << ioError << false << Meaning::Nothing;
    QTest::newRow("not open: nothing")
        << QSerialPort::NotOpenError << QString() << false << Meaning::Nothing;
}

void TestDriverAnswers::portError()
{
    QFETCH(QSerialPort::SerialPortError, error);
    QFETCH(QString, text);
    QFETCH(bool, writeWaiting);
    QFETCH(Meaning, meaning);
    QCOMPARE(DriverAnswer::ofPortError(error, text, writeWaiting), meaning);
}

QTEST_APPLESS_MAIN(TestDriverAnswers)
#include "tst_driveranswers.moc"
