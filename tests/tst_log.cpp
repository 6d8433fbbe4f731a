// The log's view while an operation appends to it: each new line comes into view as long as the
// log's own cursor stands at the end, and the view stays put while the user reads older lines.

#include "mainwindow.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// Where the log's vertical scroll bar stood at one moment.
struct BarPosition
{
    int value;
    int maximum;
};

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void viewDuringOperation_data();
    void viewDuringOperation();

private:
    IsolatedSettings settings; // before any window
};

void TestLog::viewDuringOperation_data()
{
    QTest::addColumn<QByteArray>("button");
    // How the log ends while the operation waits between two of its lines.
    QTest::addColumn<QString>("between");
    // The user has clicked into an older line before the operation starts.
    QTest::addColumn<bool>("readingOlder");

    const QByteArray disable = "pushButton_scr_dis";
    const QByteArray deleteAll = "pushButton_delete";
    const QByteArray upload = "pushButton_firmware_download";
    // Each command line ends with its carriage return, which starts an empty line of its own.
    const QString disableSent = QStringLiteral("\nSend: AT#ESCRIPT=\"\"\n");
    const QString listingSent = QStringLiteral("\nSend: AT#LSCRIPT\n");
    // Announced after the write command; the content goes out while this is the last line.
    const QString downloading = QStringLiteral("\nDownloading the file...");

    QTest::newRow("disable script, cursor at the end") << disable << disableSent << false;
    QTest::newRow("delete all, cursor at the end") << deleteAll << listingSent << false;
    QTest::newRow("upload, cursor at the end") << upload << downloading << false;
    QTest::newRow("disable script, reading older lines") << disable << disableSent << true;
    QTest::newRow("delete all, reading older lines") << deleteAll << listingSent << true;
}

void TestLog::viewDuringOperation()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, between);
    QFETCH(bool, readingOlder);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    // 200 bytes take 1.2 s at 6 ms a byte: the upload stays on "Downloading" that long at least.
    tool.chooseFiles({writeFile(dir.path(), QStringLiteral("main.pyo"), QByteArray(200, 'x'))});
    QVERIFY(QTest::qWaitForWindowExposed(&tool.window()));

    // A log far longer than its view.
    QTextEdit *log = tool.log();
    QStringList earlier;
    for (int i = 1; i <= 80; ++i)
        earlier.append(QStringLiteral("earlier line %1").arg(i));
    log->setPlainText(earlier.join(QLatin1Char('\n')));
    tool.connect();
    QCOMPARE(tool.statusText(), QStringLiteral("Modem is connected!"));

    // Connecting left the cursor at the end, in view.
    QScrollBar *bar = log->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QVERIFY(log->textCursor().atEnd());
    QTRY_VERIFY(log->viewport()->rect().contains(log->cursorRect()));

    if (readingOlder) {
        bar->setValue(bar->maximum() / 2);
        QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 12));
        QVERIFY(!log->textCursor().atEnd());
        QTest::qWait(50);
    }
    const int valueBefore = bar->value();
    const int maximumBefore = bar->maximum();
    QVERIFY(!readingOlder || valueBefore < maximumBefore);

    // The click runs the whole operation; the bar is read from the event loop its waits run.
    QList<BarPosition> seen;
    QTimer sampler;
    sampler.setInterval(10);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (log->toPlainText().endsWith(between))
            seen.append({bar->value(), bar->maximum()});
    });
    sampler.start();
    tool.button(button.constData())->click();
    sampler.stop();

    QVERIFY2(!seen.isEmpty(), qPrintable(log->toPlainText().right(300)));
    for (const BarPosition &at : seen) {
        // The new lines reach below the view the log had before.
        QVERIFY2(
            at.maximum > maximumBefore,
            qPrintable(QStringLiteral("maximum %1, before %2").arg(at.maximum).arg(maximumBefore)));
        if (readingOlder)
            QCOMPARE(at.value, valueBefore);
        else
            QCOMPARE(at.value, at.maximum);
    }

    // The operation's own closing scroll brings the cursor to the end and the end into view.
    QVERIFY(log->textCursor().atEnd());
    QTRY_VERIFY(log->viewport()->rect().contains(log->cursorRect()));
}

QTEST_MAIN(TestLog)
#include "tst_log.moc"
