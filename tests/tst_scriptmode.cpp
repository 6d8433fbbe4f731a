// "Enable script" and "Disable script": the commands on the wire, the replies echoed in the log,
// the start-mode command only after an OK, and the status line each outcome leaves.

#include "mainwindow.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

const QByteArray enableCommand = QByteArrayLiteral("AT#ESCRIPT=\"main.pyo\"\r");
const QByteArray startModeCommand = QByteArrayLiteral("AT#STARTMODESCR=1,10\r");
const QByteArray disableCommand = QByteArrayLiteral("AT#ESCRIPT=\"\"\r");
const QByteArray ok = QByteArrayLiteral("\r\nOK\r\n");
const QByteArray error = QByteArrayLiteral("\r\nERROR\r\n");

// What the status bar shows when a run leaves its palette alone.
const QColor untouched(0, 160, 0);

enum Palette { Blue, Red, Untouched };

// The reply as the log shows it: up to its first zero byte, read in cp-1251.
QString logged(const QByteArray &reply)
{
    return fromCp1251(reply);
}

void markPalette(WindowOnEmulator &w)
{
    QPalette palette = w.statusBar()->palette();
    palette.setColor(QPalette::WindowText, untouched);
    w.statusBar()->setPalette(palette);
}

} // namespace

Q_DECLARE_METATYPE(Palette)

class TestScriptMode : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void answerAfterTheWait_data();
    void answerAfterTheWait();
    void modemFollows();
    void russianTexts();
    void disconnectDuringEnable();

private:
    IsolatedSettings settings; // before any window
};

void TestScriptMode::replies_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("firstReply");  // "" answers nothing
    QTest::addColumn<QByteArray>("secondReply"); // to the start-mode command
    QTest::addColumn<QStringList>("log");        // what the run appends
    QTest::addColumn<QString>("status");
    QTest::addColumn<Palette>("palette");

    const QByteArray enable = "pushButton_scr_en";
    const QByteArray disable = "pushButton_scr_dis";
    const QString enabled = QStringLiteral("Script enabled");
    const QString disabled = QStringLiteral("Script disabled");
    const QString noAnswer = QStringLiteral("No answer");
    const QByteArray oook = "\r\nOOK\r\n";
    const QByteArray zeroBeforeOk = QByteArrayLiteral("\r\nREADY\0\r\nOK\r\n");

    QTest::newRow("enable: OK to both")
        << enable << ok << ok
        << QStringList{sendLine(enableCommand), logged(ok), sendLine(startModeCommand), logged(ok)}
        << enabled << Blue;
    QTest::newRow("enable: silence")
        << enable << QByteArray("") << ok
        << QStringList{sendLine(enableCommand), noAnswer, QString()} << QString() << Red;
    QTest::newRow("enable: OK, then silence")
        << enable << ok << QByteArray("")
        << QStringList{sendLine(enableCommand), logged(ok), sendLine(startModeCommand), noAnswer,
                       QString()}
        << QString() << Red;
    QTest::newRow("enable: error")
        << enable << error << ok << QStringList{sendLine(enableCommand), logged(error)} << QString()
        << Untouched;
    QTest::newRow("enable: OK, then error")
        << enable << ok << error
        << QStringList{sendLine(enableCommand), logged(ok), sendLine(startModeCommand),
                       logged(error)}
        << QString() << Untouched;
    QTest::newRow("enable: OK after another O")
        << enable << oook << oook
        << QStringList{sendLine(enableCommand), logged(oook), sendLine(startModeCommand),
                       logged(oook)}
        << enabled << Blue;
    QTest::newRow("enable: zero byte before OK")
        << enable << zeroBeforeOk << ok
        << QStringList{sendLine(enableCommand), QStringLiteral("\r\nREADY")} << QString()
        << Untouched;

    // The modem's replies are cp-1251: "Ок" is Cyrillic, and a Cyrillic "К" is no 'K'.
    QTest::newRow("enable: Cyrillic after OK")
        << enable << QByteArray("\r\nOK \xCE\xEA\r\n")
        << QByteArray("\r\n\xC3\xEE\xF2\xEE\xE2\xEEOK\r\n")
        << QStringList{sendLine(enableCommand), QStringLiteral("\r\nOK Ок\r\n"),
                       sendLine(startModeCommand), QStringLiteral("\r\nГотовоOK\r\n")}
        << enabled << Blue;
    QTest::newRow("enable: Cyrillic OK is no OK")
        << enable << QByteArray("\r\n\xCE\xCA\r\n") << ok
        << QStringList{sendLine(enableCommand), QStringLiteral("\r\nОК\r\n")} << QString()
        << Untouched;

    QTest::newRow("disable: OK") << disable << ok << QByteArray()
                                 << QStringList{sendLine(disableCommand), logged(ok)} << disabled
                                 << Blue;
    QTest::newRow("disable: silence")
        << disable << QByteArray("") << QByteArray()
        << QStringList{sendLine(disableCommand), noAnswer, QString()} << QString() << Red;
    QTest::newRow("disable: error")
        << disable << error << QByteArray() << QStringList{sendLine(disableCommand), logged(error)}
        << QString() << Untouched;
    QTest::newRow("disable: OK after another O")
        << disable << oook << QByteArray() << QStringList{sendLine(disableCommand), logged(oook)}
        << disabled << Blue;
    QTest::newRow("disable: Cyrillic after OK")
        << disable << QByteArray("\r\nOK \xC2\xFB\xEA\xEB\xFE\xF7\xE5\xED\xEE \xA8\xB8 \xB9\r\n")
        << QByteArray()
        << QStringList{sendLine(disableCommand), QStringLiteral("\r\nOK Выключено Ёё №\r\n")}
        << disabled << Blue;
    QTest::newRow("disable: zero byte before OK")
        << disable << zeroBeforeOk << QByteArray()
        << QStringList{sendLine(disableCommand), QStringLiteral("\r\nREADY")} << QString()
        << Untouched;
}

void TestScriptMode::answerAfterTheWait_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("pauseMs"); // between "\r\n" and "OK\r\n" of each answer
    QTest::addColumn<bool>("whole");  // each reply read with its OK

    // Half a second passes between a command's last byte and the read of its reply.
    QTest::newRow("enable, 250 ms") << QByteArray("pushButton_scr_en") << 250 << true;
    QTest::newRow("enable, 900 ms") << QByteArray("pushButton_scr_en") << 900 << false;
    QTest::newRow("disable, 250 ms") << QByteArray("pushButton_scr_dis") << 250 << true;
    QTest::newRow("disable, 900 ms") << QByteArray("pushButton_scr_dis") << 900 << false;
}

// A modem that answers in two pieces: the reply is read half a second after the command, so a
// second piece that comes before then is part of it, one that comes later is not.
void TestScriptMode::answerAfterTheWait()
{
    QFETCH(QByteArray, button);
    QFETCH(int, pauseMs);
    QFETCH(bool, whole);

    WindowOnEmulator w;
    w.connect();
    QTRY_COMPARE(w.modem().commands().size(), 2);
    ModemEmulator &modem = w.modem();
    modem.clearReceived();
    modem.setEcho(false);
    modem.setSplit(2, pauseMs);
    const QString before = w.log()->toPlainText();

    w.button(button.constData())->click();

    const bool enable = button == "pushButton_scr_en";
    QStringList log{sendLine(enable ? enableCommand : disableCommand)};
    log << (whole ? logged(ok) : QStringLiteral("\r\n"));
    if (enable && whole)
        log << sendLine(startModeCommand) << logged(ok);
    QCOMPARE(w.log()->toPlainText().mid(before.size()), shownInLog(log));
    const QString success =
        enable ? QStringLiteral("Script enabled") : QStringLiteral("Script disabled");
    QCOMPARE(w.statusText(), whole ? success : QString());
    QCOMPARE(modem.commands().size(), enable && whole ? 2 : 1);
}

void TestScriptMode::replies()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, firstReply);
    QFETCH(QByteArray, secondReply);
    QFETCH(QStringList, log);
    QFETCH(QString, status);
    QFETCH(Palette, palette);

    WindowOnEmulator w;
    w.connect();
    QCOMPARE(w.actionButtonsEnabled(), QList<bool>(4, true));
    QTRY_COMPARE(w.modem().commands().size(), 2); // "at" and "ati"
    ModemEmulator &modem = w.modem();
    modem.clearReceived();
    modem.setEcho(false);
    modem.queueReplies("AT#ESCRIPT", {firstReply});
    modem.queueReplies("AT#STARTMODESCR", {secondReply});
    markPalette(w);
    const QString before = w.log()->toPlainText();
    w.log()->moveCursor(QTextCursor::Start);

    w.button(button.constData())->click();

    // The commands go out in their exact bytes, the second one only after an OK.
    QList<QByteArray> commands;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("\nSend: ")))
            commands << line.mid(7).toLatin1();
    }
    QCOMPARE(modem.commands(), commands);
    QCOMPARE(modem.received(), commands.join());
    QCOMPARE(w.log()->toPlainText().mid(before.size()), shownInLog(log));
    QCOMPARE(w.statusText(), status);
    const QColor text = w.statusBar()->palette().color(QPalette::WindowText);
    switch (palette) {
    case Blue:
        QCOMPARE(text, QColor(Qt::blue));
        QCOMPARE(w.statusBar()->palette().color(QPalette::Window), QColor(Qt::white));
        break;
    case Red:
        QCOMPARE(text, QColor(Qt::red));
        QCOMPARE(w.statusBar()->palette().color(QPalette::Window), QColor(Qt::white));
        break;
    case Untouched:
        QCOMPARE(text, untouched);
        break;
    }
    QVERIFY(w.log()->textCursor().atEnd());
    QCOMPARE(w.actionButtonsEnabled(), QList<bool>(4, true));
}

// Disconnect while the modem is asked to enable: the run ends there and leaves the buttons to
// the closed connection.
void TestScriptMode::disconnectDuringEnable()
{
    WindowOnEmulator w;
    w.connect();
    QTRY_COMPARE(w.modem().commands().size(), 2);
    ModemEmulator &modem = w.modem();
    modem.clearReceived();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (modem.commands().size() == 1) {
            watch.stop();
            w.button("pushButton_COM")->click();
        }
    });
    watch.start(5);
    w.button("pushButton_scr_en")->click();

    QTest::qWait(1000); // room for anything that would still go out
    QCOMPARE(modem.commands(), QList<QByteArray>{enableCommand});
    QVERIFY(!w.button("pushButton_COM")->isChecked());
    QCOMPARE(w.actionButtonsEnabled(), QList<bool>(4, false));
    QVERIFY(!w.logLines().contains(QStringLiteral("Send: AT#STARTMODESCR=1,10")));
}

// Against the modem's own answers, echo included: it ends up running main.pyo in start mode
// 1,10, and then running nothing.
void TestScriptMode::modemFollows()
{
    WindowOnEmulator w;
    w.connect();
    QTRY_COMPARE(w.modem().commands().size(), 2);
    ModemEmulator &modem = w.modem();
    modem.clearReceived();

    w.button("pushButton_scr_en")->click();
    QCOMPARE(modem.received(), enableCommand + startModeCommand);
    QCOMPARE(modem.enabledScript(), QByteArray("main.pyo"));
    QCOMPARE(modem.startMode(), QByteArray("1,10"));
    QCOMPARE(w.statusText(), QStringLiteral("Script enabled"));
    QVERIFY(w.statusIsBlue());
    // The echo of each command's closing "\r" came after its last byte: it leads the reply.
    QVERIFY(w.log()->toPlainText().endsWith(
        shownInLog({sendLine(enableCommand), logged("\r" + ok), sendLine(startModeCommand),
                    logged("\r" + ok)})));

    modem.clearReceived();
    w.button("pushButton_scr_dis")->click();
    QCOMPARE(modem.received(), disableCommand);
    QCOMPARE(modem.enabledScript(), QByteArray());
    QCOMPARE(w.statusText(), QStringLiteral("Script disabled"));
    QVERIFY(w.statusIsBlue());
    QCOMPARE(w.actionButtonsEnabled(), QList<bool>(4, true));
}

// The texts come from the table in the chosen language; commands and replies do not.
void TestScriptMode::russianTexts()
{
    WindowOnEmulator w;
    emit w.comboBox("comboBox_language")->activated(0);
    QCOMPARE(w.button("pushButton_scr_en")->text(), QStringLiteral("Включить скрипт"));
    w.connect();
    QTRY_COMPARE(w.modem().commands().size(), 2);
    ModemEmulator &modem = w.modem();
    modem.setEcho(false);
    modem.queueReplies("AT#ESCRIPT", {ok, "", ok});

    QString before = w.log()->toPlainText();
    w.button("pushButton_scr_en")->click();
    QCOMPARE(
        w.log()->toPlainText().mid(before.size()),
        shownInLog({sendLine(enableCommand), logged(ok), sendLine(startModeCommand), logged(ok)}));
    QCOMPARE(w.statusText(), QStringLiteral("Скрипт включен"));

    before = w.log()->toPlainText();
    w.button("pushButton_scr_dis")->click();
    QCOMPARE(w.log()->toPlainText().mid(before.size()),
             shownInLog({sendLine(disableCommand), QStringLiteral("Нет ответа"), QString()}));
    QVERIFY(w.statusIsRed());

    w.button("pushButton_scr_dis")->click();
    QCOMPARE(w.statusText(), QStringLiteral("Скрипт отключен"));
    QVERIFY(w.statusIsBlue());
}

QTEST_MAIN(TestScriptMode)
#include "tst_scriptmode.moc"
