// Uploads over a line that is slower than the pace, and to a modem that stops reading for a while
// in the middle of a content: every byte of the file reaches the modem in order, and the modem's
// OK to it is heard in time.

#include "mainwindow.h"
#include "modememulator.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const QString connectedText = QStringLiteral("Modem is connected!");
const QString allDoneText = QStringLiteral("Firmware download was successful!");

// Every byte value, the flow-control characters among them.
QByteArray contentOf(int size)
{
    QByteArray content;
    for (int i = 0; i < size; ++i)
        content.append(char((i * 7 + i / 256) & 0xFF));
    return content;
}

// The line as the user sets it before Connect, and the modem on a line of that rate.
void setLine(WindowOnEmulator &w, int baud, const char *flowButton)
{
    QComboBox *rates = w.comboBox("comboBox_BAUD");
    rates->setCurrentIndex(rates->findText(QString::number(baud)));
    QCOMPARE(rates->currentText(), QString::number(baud));
    w.button(flowButton)->click();
    w.modem().setPacing(baud);
    w.modem().setReadingRate(baud);
}

} // namespace

class TestSlowLine : public QObject
{
    Q_OBJECT

private slots:
    void init() { settings = std::make_unique<IsolatedSettings>(); }
    void cleanup() { settings.reset(); }

    void uploadAt600Baud();
    void modemHoldsOff();

private:
    std::unique_ptr<IsolatedSettings> settings;
};

// At 600 baud a character takes 16.7 ms on the line, more than the 6 ms pace: a 7200-byte file
// goes out at the line's rate, so that the modem has read it all when the tool waits for its OK.
void TestSlowLine::uploadAt600Baud()
{
    constexpr int size = 7200;
    constexpr auto characterTime = std::chrono::nanoseconds(10 * 1'000'000'000LL / 600);

    QTemporaryDir dir;
    WindowOnEmulator w;
    setLine(w, 600, "radioButton_flow_none");
    w.connect();
    QCOMPARE(w.statusText(), connectedText);
    QCOMPARE(w.window().serialLink()->port()->baudRate(), 600);

    const QByteArray content = contentOf(size);
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("slow.pyo"), content)});
    const WriteClock writes(w);
    QElapsedTimer clock;
    clock.start();
    w.button("pushButton_firmware_download")->click();
    const qint64 wallMs = clock.elapsed();

    qInfo("7200 bytes at 600 baud: %lld ms from the click to the end; at most %lld bytes waited "
          "for the modem",
          qlonglong(wallMs), qlonglong(w.modem().longestBacklog()));
    QCOMPARE(w.statusText(), allDoneText);
    QVERIFY(w.statusIsBlue());
    QCOMPARE(w.modem().storedFile("slow.pyo"), content);

    // The delete command, the write command and the content, each byte a character's time or
    // more after the one before.
    const QByteArray deleteCommand = "AT#DSCRIPT=\"slow.pyo\"\r";
    const QByteArray writeCommand = "AT#WSCRIPT=\"slow.pyo\",7200,1\r";
    QCOMPARE(writes.writes.size(), deleteCommand.size() + writeCommand.size() + size);
    auto shortest = writes.writes.at(1) - writes.writes.at(0);
    for (qsizetype i = 1; i < writes.writes.size(); ++i)
        shortest = std::min(shortest, writes.writes.at(i) - writes.writes.at(i - 1));
    QVERIFY2(shortest >= characterTime,
             qPrintable(QStringLiteral("%1 us").arg(
                 std::chrono::duration_cast<std::chrono::microseconds>(shortest).count())));
}

// The modem stops reading for 30 s in the middle of a content and holds the line meanwhile
// (XOFF, software flow control), so that the tool's driver has no room for a byte; then it lets
// go (XON) and reads again. The tool waits as long, loses nothing, and the file is done.
void TestSlowLine::modemHoldsOff()
{
    constexpr int size = 300;
    constexpr int pauseMs = 30000;

    QTemporaryDir dir;
    WindowOnEmulator w;
    setLine(w, 115200, "radioButton_flow_XON");
    w.connect();
    QCOMPARE(w.statusText(), connectedText);

    const QByteArray content = contentOf(size);
    w.chooseFiles({writeFile(dir.path(), QStringLiteral("held.pyo"), content)});
    w.modem().pauseReadingAfterContentBytes(size / 2, pauseMs, true);
    QElapsedTimer clock;
    clock.start();
    w.button("pushButton_firmware_download")->click();
    const qint64 wallMs = clock.elapsed();

    QCOMPARE(w.statusText(), allDoneText);
    QVERIFY(w.statusIsBlue());
    QVERIFY(w.window().serialLink()->isOpen());
    QCOMPARE(w.window().serialLink()->port()->flowControl(), QSerialPort::SoftwareControl);
    QCOMPARE(w.modem().storedFile("held.pyo"), content);
    // 7000 ms of fixed waits, the commands and content at 6 ms a byte, and the pause.
    QVERIFY2(wallMs >= pauseMs + 7000 && wallMs < pauseMs + 15000,
             qPrintable(QString::number(wallMs)));
}

QTEST_MAIN(TestSlowLine)
#include "tst_slowline.moc"
