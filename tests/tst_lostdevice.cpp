// A device that goes away, reported as its driver reports it: a hung-up line makes the port's
// notifier read nothing and report a read error; an unplugged adapter makes the port's next call
// to the driver fail, which it reports as a resource error. Either way, in an idle tool and in
// the middle of every operation, the port is closed at once and the window says so, in the
// language the user chose.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>

namespace {

const QList<bool> allDisabled{false, false, false, false};

// How the port hears of it: its notifier reads nothing (a read error); its next call to the
// driver fails (a resource error); its notifier reads nothing while errno still says EAGAIN from
// an earlier call, which the port reports as a resource error "Resource temporarily unavailable",
// the words of a driver without room.
enum class Report { ReadError, ResourceError, StaleNoRoom };

struct Texts
{
    QString connected, portClosed, connect;
};
const Texts english{QStringLiteral("Modem is connected!"), QStringLiteral("Port is closed!"),
                    QStringLiteral("Connect")};
const Texts russian{QStringLiteral("Модем подключен!"), QStringLiteral("Порт закрыт!"),
                    QStringLiteral("Соединиться")};

} // namespace

Q_DECLARE_METATYPE(Report)

class TestLostDevice : public QObject
{
    Q_OBJECT

private slots:
    void init() { settings = std::make_unique<IsolatedSettings>(); }
    void cleanup() { settings.reset(); }

    void deviceGoes_data();
    void deviceGoes();

private:
    std::unique_ptr<IsolatedSettings> settings;
};

void TestLostDevice::deviceGoes_data()
{
    QTest::addColumn<QString>("operation"); // "idle", "handshake", or an operation's button
    QTest::addColumn<int>("goneAtMs");      // after the click, inside the operation's longest wait
    QTest::addColumn<Report>("report");
    QTest::addColumn<bool>("inRussian");

    struct Moment
    {
        const char *operation;
        int goneAtMs;
        const char *where;
    };
    // The upload's 1000 bytes of content go out from about 6.5 s to 12.5 s after the click.
    const Moment moments[] = {
        {"idle", 300, "idle"},
        {"handshake", 500, "in the handshake's wait"},
        {"upload", 9000, "upload, in the content"},
        {"delete", 500, "delete, in the listing's wait"},
        {"enable", 400, "enable, in the wait before the reply"},
        {"disable", 300, "disable, in the wait before the reply"},
    };
    for (const Moment &moment : moments) {
        for (const auto &[report, name] :
             {std::pair{Report::ReadError, "hung up: read error"},
              std::pair{Report::ResourceError, "unplugged: resource error"}})
            QTest::addRow("%s, %s", moment.where, name)
                << moment.operation << moment.goneAtMs << report << false;
    }
    QTest::newRow("idle, hung up, read with a stale EAGAIN")
        << "idle" << 300 << Report::StaleNoRoom << false;
    QTest::newRow("upload, in the content, hung up, read with a stale EAGAIN")
        << "upload" << 9000 << Report::StaleNoRoom << false;
    QTest::newRow("upload, in the content, unplugged, in Russian")
        << "upload" << 9000 << Report::ResourceError << true;
    QTest::newRow("idle, hung up, in Russian") << "idle" << 300 << Report::ReadError << true;
}

void TestLostDevice::deviceGoes()
{
    QFETCH(QString, operation);
    QFETCH(int, goneAtMs);
    QFETCH(Report, report);
    QFETCH(bool, inRussian);
    const Texts &texts = inRussian ? russian : english;

    QTemporaryDir dir;
    WindowOnEmulator w;
    if (inRussian) // the language box's Russian item, chosen as the user chooses it
        emit w.comboBox("comboBox_language")->activated(0);
    const bool handshake = operation == QLatin1String("handshake");
    if (!handshake) {
        w.connect();
        QCOMPARE(w.statusText(), texts.connected);
    }
    if (operation == QLatin1String("upload"))
        w.chooseFiles({writeFile(dir.path(), QStringLiteral("lost.pyo"), QByteArray(1000, 'u'))});
    if (operation == QLatin1String("delete"))
        w.modem().storeFile("a.pyo", "aaa");

    SerialLink *link = w.window().serialLink();
    QTimer::singleShot(goneAtMs, w.statusBar(), [&] {
        w.modem().hangUpNow();
        // The port's next call to the driver is the one that learns of it, before its notifier
        // gets a pass: as the drain before a byte, or a write, does.
        if (report == Report::ResourceError)
            link->port()->clear(QSerialPort::Input);
        if (report == Report::StaleNoRoom)
            errno = EAGAIN; // no call between here and the notifier's read sets it again
    });
    QList<QSerialPort::SerialPortError> errors;
    QObject::connect(link->port(), &QSerialPort::errorOccurred, w.statusBar(),
                     [&errors](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::NoError)
                             errors.append(error);
                     });

    QElapsedTimer clock;
    clock.start();
    if (operation == QLatin1String("idle"))
        QTRY_VERIFY_WITH_TIMEOUT(!link->isOpen(), goneAtMs + 2000);
    else
        w.button(buttonOf(operation))->click();
    const qint64 took = clock.elapsed();
    QVERIFY2(took < goneAtMs + 1000, qPrintable(QString::number(took)));

    QCOMPARE(errors.value(0),
             report == Report::ReadError ? QSerialPort::ReadError : QSerialPort::ResourceError);
    if (report == Report::StaleNoRoom)
        QCOMPARE(link->port()->errorString(), QStringLiteral("Resource temporarily unavailable"));
    QVERIFY(!link->isOpen());
    QCOMPARE(w.statusText(), texts.portClosed);
    QVERIFY(w.statusIsRed());
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), texts.connect);
    QCOMPARE(w.actionButtonsEnabled(), allDisabled);
    QVERIFY(w.comboBox("comboBox_language")->isEnabled());
    QVERIFY(w.boxes.seen().isEmpty());
    // The error is reported once, not a flood of it.
    QTest::qWait(200);
    QVERIFY2(errors.size() <= 2, qPrintable(QString::number(errors.size())));
}

QTEST_MAIN(TestLostDevice)
#include "tst_lostdevice.moc"
