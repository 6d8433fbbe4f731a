// Uploads over a line that is slower than the pace: every byte of the file reaches the modem in
// order, and the modem's OK to it is heard in time. A modem that holds the line with XOFF: a
// short hold is waited out, a long one ends the operation at the port's time-out.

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
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

const QString connectedText = QStringLiteral("Modem is connected!");
const QString allDoneText = QStringLiteral("Firmware download was successful!");
const QString failedText = QStringLiteral("File was not downloaded! Downloading is interrupted");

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
    void heldLine_data();
    void heldLine();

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

// A modem that holds the line with XOFF (software flow control) leaves the tool's driver no room
// for a byte. A hold shorter than the port's time-out of 3000 ms (a modem writing its flash) is
// waited out and the file is done, byte-exact; a longer one, or one for good (a modem that hangs,
// a stray XOFF on a noisy line), ends the operation 3 s after the line last took a byte, as if
// the modem had not answered: nothing of it goes out when the modem lets go, and the next
// operation finds the line started again.
void TestSlowLine::heldLine_data()
{
    QTest::addColumn<QString>("operation"); // upload, connect, disable or delete
    // How long the modem holds the line, from the 300th byte of the content for an upload, from
    // the handshake's first byte for Connect; -1: for good. Disable and Delete all follow a stray
    // XOFF in an unsolicited line that no XON follows.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("blue"); // else red
    QTest::addColumn<bool>("portOpen");

    QTest::newRow("upload, held 2 s in the content: waited out")
        << "upload" << 2000 << allDoneText << true << true;
    QTest::newRow("upload, held 10 s in the content: red at 3 s")
        << "upload" << 10000 << failedText << false << true;
    QTest::newRow("Connect, held for good after the handshake's first byte")
        << "connect" << -1 << QStringLiteral("Can't connect to modem") << false << false;
    QTest::newRow("Disable after a stray XOFF: no answer, then Disable goes")
        << "disable" << -1 << QString() << false << true;
    QTest::newRow("Delete all after a stray XOFF: the listing's retry goes")
        << "delete" << -1 << QStringLiteral("All files are deleted") << true << true;
}

void TestSlowLine::heldLine()
{
    QFETCH(QString, operation);
    QFETCH(int, holdMs);
    QFETCH(QString, status);
    QFETCH(bool, blue);
    QFETCH(bool, portOpen);

    using Clock = std::chrono::steady_clock;
    constexpr int size = 600;
    constexpr int holdAt = 300;
    constexpr int forGood = 600000;
    const auto msSince = [](Clock::time_point from, Clock::time_point to) {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };

    QTemporaryDir dir;
    WindowOnEmulator w;
    setLine(w, 115200, "radioButton_flow_XON");
    ModemEmulator &modem = w.modem();
    SerialLink *link = w.window().serialLink();

    if (operation == QLatin1String("connect")) {
        modem.pauseReadingAfterBytes(1, forGood, true);
        const Clock::time_point clicked = Clock::now();
        w.connect();
        const qint64 verdictMs = msSince(clicked, Clock::now());
        qInfo("held after the handshake's first byte: the verdict %lld ms after the click",
              qlonglong(verdictMs));
        QVERIFY2(verdictMs >= 3000 - 10 && verdictMs < 3000 + 1000,
                 qPrintable(QString::number(verdictMs)));
        QVERIFY(w.logLines().endsWith(QStringLiteral("No answer")));
        QCOMPARE(w.button("pushButton_COM")->text(), QStringLiteral("Connect"));
        QVERIFY(!w.button("pushButton_COM")->isChecked());
        // The handshake's carriage return never went: the modem had no command to answer.
        QVERIFY(modem.commands().isEmpty());
    } else {
        w.connect();
        QCOMPARE(w.statusText(), connectedText);
        waitForHandshake(modem);
    }

    if (operation == QLatin1String("upload")) {
        const QByteArray content = contentOf(size);
        // The second file of the batch goes only when the first made it.
        w.chooseFiles({writeFile(dir.path(), QStringLiteral("held.pyo"), content),
                       writeFile(dir.path(), QStringLiteral("next.pyo"), "print(1)\n")});
        modem.clearReceived();
        modem.pauseReadingAfterContentBytes(holdAt, holdMs, true);
        const WriteClock writes(w);
        w.button("pushButton_firmware_download")->click();
        const Clock::time_point verdictAt = Clock::now();
        const QList<ModemEmulator::Arrival> arrivals = modem.arrivals();
        const QByteArray stream =
            "AT#DSCRIPT=\"held.pyo\"\rAT#WSCRIPT=\"held.pyo\",600,1\r" + content;
        QVERIFY(arrivals.size() >= stream.size() - size + holdAt);
        // The hold began as the modem read the 300th byte of the content.
        const Clock::time_point heldAt = arrivals.at(stream.size() - size + holdAt - 1).at;
        const qint64 verdictMs = msSince(heldAt, verdictAt);
        if (holdMs < 3000) {
            QVERIFY2(verdictMs >= holdMs, qPrintable(QString::number(verdictMs)));
            QCOMPARE(modem.storedFile("held.pyo"), content);
            QVERIFY(modem.hasFile("next.pyo"));
        } else {
            // 3 s after the line last took a byte, and the 1000 ms of the final reply's wait
            // are not waited for a command that never went whole.
            qInfo("held %d ms: the upload ended %lld ms after the hold began", holdMs,
                  qlonglong(verdictMs));
            QVERIFY2(verdictMs >= 3000 - 10 && verdictMs < 3000 + 1000,
                     qPrintable(QString::number(verdictMs)));
            QVERIFY(!modem.hasFile("held.pyo"));
            QVERIFY(!modem.hasFile("next.pyo"));
            // The modem lets go at 10 s: not one byte follows, the batch's next file none.
            QTRY_VERIFY_WITH_TIMEOUT(modem.sent().endsWith('\x11'), holdMs);
            QTest::qWait(500);
            QVERIFY(std::all_of(writes.writes.cbegin(), writes.writes.cend(),
                                [&](Clock::time_point at) { return at < verdictAt; }));
            const QByteArray received = modem.received();
            QVERIFY(received.size() <= writes.writes.size());
            QCOMPARE(received, stream.left(received.size()));
            QVERIFY(!received.contains("next.pyo"));
        }
    } else if (operation != QLatin1String("connect")) {
        if (operation == QLatin1String("delete")) {
            modem.storeFile("one.pyo", "1");
            modem.storeFile("two.pyo", "2");
        }
        // A registration whose line a noisy cable turned into XOFF.
        modem.sendNow("\r\n+CREG: \x13\r\n");
        QTRY_VERIFY(!link->driver().hasRoom());
        const QString logBefore = w.log()->toPlainText();
        const char *button =
            operation == QLatin1String("delete") ? "pushButton_delete" : "pushButton_scr_dis";
        const Clock::time_point clicked = Clock::now();
        w.button(button)->click();
        const qint64 verdictMs = msSince(clicked, Clock::now());
        qInfo("%s after a stray XOFF: %lld ms from the click to the end", qPrintable(operation),
              qlonglong(verdictMs));
        const QString added = w.log()->toPlainText().mid(logBefore.size());
        if (operation == QLatin1String("disable")) {
            QVERIFY2(verdictMs >= 3000 - 10 && verdictMs < 3000 + 1000,
                     qPrintable(QString::number(verdictMs)));
            QCOMPARE(added, QStringLiteral("\n\nSend: AT#ESCRIPT=\"\"\n\nNo answer\n"));
            QCOMPARE(w.statusText(), status);
            QVERIFY(w.statusIsRed());
            QCOMPARE(w.actionButtonsEnabled(), QList<bool>(4, true));
            // The next operation finds the line started again.
            w.button(button)->click();
            QCOMPARE(w.statusText(), QStringLiteral("Script disabled"));
            QVERIFY(w.statusIsBlue());
            QCOMPARE(modem.commands().last(), QByteArray("AT#ESCRIPT=\"\"\r"));
            return;
        }
        // The held listing command is answered by nothing; its retry lists the two files.
        QCOMPARE(added.count(QStringLiteral("Send: AT#LSCRIPT")), 2);
        QVERIFY(modem.storedNames().isEmpty());
    }

    QCOMPARE(w.statusText(), status);
    QCOMPARE(w.statusIsBlue(), blue);
    QCOMPARE(w.statusIsRed(), !blue);
    QCOMPARE(link->isOpen(), portOpen);
    QCOMPARE(link->port()->flowControl(), QSerialPort::SoftwareControl);
}

QTEST_MAIN(TestSlowLine)
#include "tst_slowline.moc"
