// A device that goes away, reported as its driver reports it: a hung-up line makes the port's
// notifier read nothing and report a read error; an unplugged adapter makes the port's next call
// to the driver fail, which it reports as a resource error, or refuses the tool's next write
// (ENODEV, ENXIO, EIO). Either way, in an idle tool and in the middle of every operation, the
// port is closed at once, the window says so, in the language the user chose, and the tool then
// idles.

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

// How the tool hears of it: the port's notifier reads nothing on the hung-up line, which the
// port reports as a read error, or as a resource error when errno still holds EAGAIN or EIO from
// some earlier call, as another thread of the program may leave it; the port's next call to the
// driver fails (a resource error); the port reads nothing right after errno was set to EAGAIN and
// reports the words of a driver without room, "Resource temporarily unavailable"; the driver
// refuses the tool's next write.
enum class Report { HungUp, ResourceError, StaleNoRoom, WriteRefused };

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
    // After the click, inside the operation's longest wait; or, where it is above 0, right after
    // that byte written in the operation, so that the pace's pass of events comes next.
    QTest::addColumn<int>("goneAtMs");
    QTest::addColumn<int>("goneAtWrite");
    QTest::addColumn<Report>("report");
    QTest::addColumn<int>("refusal"); // the errno of a refused write
    QTest::addColumn<Language>("language");

    struct Moment
    {
        const char *operation;
        int goneAtMs;
        int goneAtWrite;
        const char *where;
    };
    // The upload's commands take some 50 bytes; its content is 1000 bytes.
    const Moment moments[] = {
        {"idle", 300, 0, "idle"},
        {"handshake", 500, 0, "in the handshake's wait"},
        {"upload", 0, 500, "upload, in the content"},
        {"delete", 500, 0, "delete, in the listing's wait"},
        {"enable", 400, 0, "enable, in the wait before the reply"},
        {"disable", 300, 0, "disable, in the wait before the reply"},
    };
    for (const Moment &moment : moments) {
        for (const auto &[report, name] :
             {std::pair{Report::HungUp, "hung up"},
              std::pair{Report::ResourceError, "unplugged: resource error"}})
            QTest::addRow("%s, %s", moment.where, name)
                << moment.operation << moment.goneAtMs << moment.goneAtWrite << report << 0
                << Language::English;
    }
    QTest::newRow("idle, hung up, read with a stale EAGAIN")
        << "idle" << 300 << 0 << Report::StaleNoRoom << 0 << Language::English;
    QTest::newRow("upload, in the content, hung up, read with a stale EAGAIN")
        << "upload" << 0 << 500 << Report::StaleNoRoom << 0 << Language::English;
    // A USB serial driver whose adapter is gone answers ENODEV or ENXIO until the line is hung
    // up; a hung-up line EIO.
    for (const auto &[refusal, name] :
         {std::pair{ENODEV, "ENODEV"}, std::pair{ENXIO, "ENXIO"}, std::pair{EIO, "EIO"}})
        QTest::addRow("upload, in the content, write refused: %s", name)
            << "upload" << 0 << 500 << Report::WriteRefused << refusal << Language::English;
    QTest::newRow("enable, its command's write refused: ENODEV")
        << "enable" << 0 << 10 << Report::WriteRefused << ENODEV << Language::English;
    QTest::newRow("upload, in the content, unplugged, in Russian")
        << "upload" << 0 << 500 << Report::ResourceError << 0 << Language::Russian;
    QTest::newRow("idle, hung up, in Russian")
        << "idle" << 300 << 0 << Report::HungUp << 0 << Language::Russian;
}

void TestLostDevice::deviceGoes()
{
    QFETCH(QString, operation);
    QFETCH(int, goneAtMs);
    QFETCH(int, goneAtWrite);
    QFETCH(Report, report);
    QFETCH(int, refusal);
    QFETCH(Language, language);

    QTemporaryDir dir;
    WindowOnEmulator w;
    if (language ==
        Language::Russian) // the language box's Russian item, chosen as the user chooses it
        emit w.comboBox("comboBox_language")->activated(0);
    const bool handshake = operation == QLatin1String("handshake");
    if (!handshake) {
        w.connect();
        QCOMPARE(w.statusText(), textOf("conn_success", language));
    }
    if (operation == QLatin1String("upload"))
        w.chooseFiles({writeFile(dir.path(), QStringLiteral("lost.pyo"), QByteArray(1000, 'u'))});
    if (operation == QLatin1String("delete"))
        w.modem().storeFile("a.pyo", "aaa");

    SerialLink *link = w.window().serialLink();
    QElapsedTimer clock;
    qint64 goneAt = -1;
    // A tool that missed the loss would wait on for ever: the user gives up after 3 s.
    bool gaveUp = false;
    const auto giveUp = [&] {
        if (link->isOpen()) {
            gaveUp = true;
            w.button("pushButton_COM")->click();
        }
    };
    const auto goAway = [&] {
        if (goneAt >= 0)
            return;
        goneAt = clock.elapsed();
        QTimer::singleShot(3000, w.statusBar(), giveUp);
        if (report == Report::WriteRefused) {
            link->driver().setWriteCall([refusal](int, const char *, qint64) -> qint64 {
                errno = refusal;
                return -1;
            });
            return;
        }
        w.modem().hangUpNow();
        // The port's next call to the driver is the one that learns of it, before its notifier
        // gets a pass: as the drain before a byte, or a write, does.
        if (report == Report::ResourceError)
            link->port()->clear(QSerialPort::Input);
        if (report == Report::StaleNoRoom) {
            // The port's read of the hung-up line right after: nothing in between sets errno.
            errno = EAGAIN;
            link->port()->waitForReadyRead(0);
        }
    };
    int written = 0;
    if (goneAtWrite > 0) {
        QObject::connect(link->port(), &QIODevice::bytesWritten, w.statusBar(), [&](qint64 n) {
            written += int(n);
            if (written >= goneAtWrite)
                goAway();
        });
    } else {
        QTimer::singleShot(goneAtMs, w.statusBar(), goAway);
    }
    QList<QSerialPort::SerialPortError> errors;
    QObject::connect(link->port(), &QSerialPort::errorOccurred, w.statusBar(),
                     [&errors](QSerialPort::SerialPortError error) {
                         if (error != QSerialPort::NoError)
                             errors.append(error);
                     });

    clock.start();
    if (operation == QLatin1String("idle"))
        QTRY_VERIFY_WITH_TIMEOUT(!link->isOpen(), goneAtMs + 2000);
    else
        w.button(buttonOf(operation))->click();
    const qint64 took = clock.elapsed();
    QVERIFY(goneAt >= 0);
    QVERIFY2(!gaveUp, "the port stayed open after the device had gone");
    // The operation ends at once.
    QVERIFY2(took - goneAt < 1000,
             qPrintable(QStringLiteral("%1 ms after %2").arg(took).arg(goneAt)));

    // A refused write is the tool's to notice; the port hears of nothing. Otherwise the port's
    // first word of it, where the test made the call that finds the line gone; the notifier's
    // word depends on what errno the program left.
    if (report == Report::ResourceError || report == Report::StaleNoRoom)
        QCOMPARE(errors.value(0), QSerialPort::ResourceError);
    if (report == Report::StaleNoRoom)
        QCOMPARE(link->port()->errorString(), QStringLiteral("Resource temporarily unavailable"));
    if (report == Report::HungUp)
        QVERIFY2(errors.value(0) == QSerialPort::ReadError ||
                     errors.value(0) == QSerialPort::ResourceError,
                 qPrintable(QString::number(errors.value(0))));
    QVERIFY(!link->isOpen());
    QCOMPARE(w.statusText(), textOf("port_closed", language));
    QVERIFY(w.statusIsRed());
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.button("pushButton_COM")->text(), textOf("connect_text", language));
    QCOMPARE(w.actionButtonsEnabled(), allDisabled);
    QVERIFY(w.comboBox("comboBox_language")->isEnabled());
    QVERIFY(w.boxes.seen().isEmpty());
    // The error is reported once, not a flood of it, and the tool idles: not a tenth of the
    // second that follows goes on processor time.
    const qsizetype errorsAtEnd = errors.size();
    const double processorBefore = processorMs();
    QTest::qWait(1000);
    const double processorSpent = processorMs() - processorBefore;
    qInfo("closed %lld ms after the device went; %lld port errors; %.1f ms of processor time in "
          "the second after",
          qlonglong(took - goneAt), qlonglong(errors.size()), processorSpent);
    QVERIFY2(errors.size() <= 2, qPrintable(QString::number(errors.size())));
    QCOMPARE(errors.size(), errorsAtEnd);
    QVERIFY2(processorSpent < 100, qPrintable(QStringLiteral("%1 ms").arg(processorSpent)));
}

QTEST_MAIN(TestLostDevice)
#include "tst_lostdevice.moc"
