// What the window keeps between runs (its position and the last path) and what it does with its
// log: Clear, the scroll to the end after an operation, and the modem's replies shown as text.

#include "mainwindow.h"
#include "testsupport.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Kestrin"), QStringLiteral("Morvella"));
}

// Keeps every debug message, as a message handler receives it, while it lives.
class DebugMessages
{
public:
    DebugMessages()
    {
        list().clear();
        previous = qInstallMessageHandler(keep);
    }
    ~DebugMessages() { qInstallMessageHandler(previous); }
    DebugMessages(const DebugMessages &) = delete;
    DebugMessages &operator=(const DebugMessages &) = delete;

    // Each message's text in UTF-8.
    QList<QByteArray> taken() const
    {
        QList<QByteArray> bytes;
        for (const QString &message : list())
            bytes.append(message.toUtf8());
        return bytes;
    }

private:
    static QStringList &list()
    {
        static QStringList messages;
        return messages;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg)
            list().append(message);
        else if (previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void windowPosition_data();
    void windowPosition();
    void openingPosition_data();
    void openingPosition();
    void lastPath_data();
    void lastPath();
    void uploadPathMessage_data();
    void uploadPathMessage();
    void languageIsNotRemembered();

    void clearEmptiesOnlyTheLog();
    void clearDuringHandshake();
    void scrollDropsSelection();
    void replyShowsAsWritten();

private:
    IsolatedSettings baseline; // before any window
    std::optional<IsolatedSettings> settings;
};

// Every case starts from an empty store of its own.
void TestStartup::init()
{
    settings.reset();
    settings.emplace();
    QVERIFY(store().allKeys().isEmpty());
}

void TestStartup::windowPosition_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QRect>("geometry");  // where the window opens

    QTest::newRow("first run") << QVariant() << QRect(200, 200, 581, 449);
    QTest::newRow("same size") << QVariant(QRect(120, 90, 581, 449)) << QRect(120, 90, 581, 449);
    QTest::newRow("larger") << QVariant(QRect(40, 60, 800, 600)) << QRect(40, 60, 581, 449);
    QTest::newRow("smaller") << QVariant(QRect(300, 250, 100, 50)) << QRect(300, 250, 581, 449);
    QTest::newRow("not a rectangle")
        << QVariant(QStringLiteral("left of the screen")) << QRect(0, 0, 581, 449);

    // A position out of reach (a monitor since gone, a damaged store, the top off the screen)
    // gives the first run's; one where the user can take hold of the window is kept: 100 px of
    // its top 30 px on the screen, judged at the window's own size.
    const QRect first(200, 200, 581, 449);
    QTest::newRow("on no screen") << QVariant(QRect(-30000, -30000, 581, 449)) << first;
    QTest::newRow("only the lower part on the screen")
        << QVariant(QRect(-300, -200, 581, 449)) << first;
    QTest::newRow("off the screen at its stored size, on it at the window's")
        << QVariant(QRect(-400, 100, 100, 100)) << QRect(-400, 100, 581, 449);
    // The platform's one screen: its last 100 columns still hold the window, 99 do not.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("its top's left 100 px in the screen's last columns")
        << QVariant(QRect(screen.right() - 99, 100, 581, 449))
        << QRect(screen.right() - 99, 100, 581, 449);
    QTest::newRow("its top's left 99 px in the screen's last columns")
        << QVariant(QRect(screen.right() - 98, 100, 581, 449)) << first;
    QTest::newRow("right of the screen")
        << QVariant(QRect(screen.right() + 1, 100, 581, 449)) << first;
    QTest::newRow("below the screen")
        << QVariant(QRect(100, screen.bottom() + 1, 581, 449)) << first;
}

void TestStartup::windowPosition()
{
    QFETCH(QVariant, stored);
    QFETCH(QRect, geometry);

    if (stored.isValid())
        store().setValue(QStringLiteral("window_position"), stored);

    QRect shown;
    {
        MainWindow window;
        QCOMPARE(window.geometry(), geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        shown = window.geometry();
        QCOMPARE(shown.size(), QSize(581, 449));
        // At the screen's left or top edge, or beyond it, the platform may move the window so
        // that its frame shows.
        if (geometry.left() > 0 && geometry.top() > 0)
            QCOMPARE(shown, geometry);
    }

    // Written back: the area inside the frame, where the window was at the end.
    QSettings after = store();
    const QVariant written = after.value(QStringLiteral("window_position"));
    QCOMPARE(written.typeId(), QMetaType::QRect);
    QCOMPARE(written.toRect(), shown);
    // The store keeps two entries and nothing else.
    QCOMPARE(after.allKeys(), QStringList({"path", "window_position"}));
}

void TestStartup::openingPosition_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QList<QRect>>("screens"); // their available areas
    QTest::addColumn<QPoint>("opensAt");

    const QRect laptop(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1024);
    const QRect left(-1280, 0, 1280, 1024);
    const QPoint fallback(200, 200);
    QTest::newRow("on the second screen")
        << QRect(2000, 100, 581, 449) << QList<QRect>{laptop, right} << QPoint(2000, 100);
    QTest::newRow("second screen gone")
        << QRect(2000, 100, 581, 449) << QList<QRect>{laptop} << fallback;
    QTest::newRow("on a screen left of the first")
        << QRect(-1000, 100, 581, 449) << QList<QRect>{laptop, left} << QPoint(-1000, 100);
    QTest::newRow("across two screens")
        << QRect(1700, 100, 581, 449) << QList<QRect>{laptop, right} << QPoint(1700, 100);
    // What the user can take hold of: 100 px of the window's top 30 px on one screen.
    QTest::newRow("only a corner on the screen")
        << QRect(-580, -448, 581, 449) << QList<QRect>{laptop} << fallback;
    QTest::newRow("only the title strip's left 50 px")
        << QRect(1870, 100, 581, 449) << QList<QRect>{laptop} << fallback;
    QTest::newRow("the title strip's left 150 px")
        << QRect(1770, 100, 581, 449) << QList<QRect>{laptop} << QPoint(1770, 100);
    QTest::newRow("the title strip's right 150 px")
        << QRect(-431, 100, 581, 449) << QList<QRect>{laptop} << QPoint(-431, 100);
    QTest::newRow("the strip's last row on the screen, the rest above it")
        << QRect(100, -29, 581, 449) << QList<QRect>{laptop} << QPoint(100, -29);
    QTest::newRow("the strip above the screen, the rest on it")
        << QRect(100, -30, 581, 449) << QList<QRect>{laptop} << fallback;
    QTest::newRow("the strip's first row at the screen's bottom")
        << QRect(100, 1039, 581, 449) << QList<QRect>{laptop} << QPoint(100, 1039);
    // 60 px on one screen and 80 px on another that stands apart: neither holds enough of it.
    QTest::newRow("a little of the strip on each of two screens")
        << QRect(1860, 100, 581, 449)
        << QList<QRect>{QRect(0, 0, 1920, 1040), QRect(2361, 0, 1280, 1024)} << fallback;
    QTest::newRow("touching the left edge")
        << QRect(-581, 0, 581, 449) << QList<QRect>{laptop} << fallback;
    // Below the smaller screen and right of the taller one's area.
    QTest::newRow("in the gap of two screens")
        << QRect(1950, 1030, 581, 449) << QList<QRect>{laptop, right} << fallback;
    QTest::newRow("no screen") << QRect(0, 0, 581, 449) << QList<QRect>{} << fallback;
}

void TestStartup::openingPosition()
{
    QFETCH(QRect, window);
    QFETCH(QList<QRect>, screens);
    QFETCH(QPoint, opensAt);

    QCOMPARE(::openingPosition(window, screens, QPoint(200, 200)), opensAt);
}

void TestStartup::lastPath_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QString>("path");
    // The one debug message at construction: the path as it is in double quotes, then a blank.
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("first run") << QVariant() << QString() << QByteArray(R"("" )");
    QTest::newRow("plain") << QVariant(QStringLiteral("/home/anna/scripts/main.pyo"))
                           << "/home/anna/scripts/main.pyo"
                           << QByteArray(R"("/home/anna/scripts/main.pyo" )");
    QTest::newRow("blanks and cyrillic")
        << QVariant(QStringLiteral("/home/anna/мои скрипты/main.pyo"))
        << "/home/anna/мои скрипты/main.pyo" << QByteArray(R"("/home/anna/мои скрипты/main.pyo" )");
    QTest::newRow("windows path") << QVariant(QStringLiteral("C:\\scripts\\main.pyo"))
                                  << "C:\\scripts\\main.pyo"
                                  << QByteArray(R"("C:\scripts\main.pyo" )");
    // Neither the backslashes nor the quotes inside are escaped; "Пр" stays its UTF-8 bytes.
    QTest::newRow("quotes inside")
        << QVariant(QStringLiteral("C:\\dir\\Пр \"x\".ini")) << "C:\\dir\\Пр \"x\".ini"
        << QByteArray("\"C:\\dir\\\xD0\x9F\xD1\x80 \"x\".ini\" ");
}

// The path comes from the store, shows in the debug output and goes back at destruction.
void TestStartup::lastPath()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, path);
    QFETCH(QByteArray, message);

    if (stored.isValid())
        store().setValue(QStringLiteral("path"), stored);

    {
        DebugMessages debug;
        MainWindow window;
        QCOMPARE(debug.taken(), QList<QByteArray>{message});
    }

    const QVariant written = store().value(QStringLiteral("path"));
    QVERIFY(written.isValid());
    QCOMPARE(written.toString(), path);
}

void TestStartup::uploadPathMessage_data()
{
    QTest::addColumn<QStringList>("chosen"); // what the file dialog returns; empty: cancelled
    QTest::addColumn<QList<QByteArray>>("messages");

    QTest::newRow("one file") << QStringList{"/home/anna/scripts/main.pyo"}
                              << QList<QByteArray>{R"("/home/anna/scripts/main.pyo" )"};
    QTest::newRow("first of two") << QStringList{QStringLiteral("C:\\dir\\Пр \"x\".ini"),
                                                 "/home/anna/main.pyo"}
                                  << QList<QByteArray>{"\"C:\\dir\\\xD0\x9F\xD1\x80 \"x\".ini\" "};
    QTest::newRow("cancelled") << QStringList() << QList<QByteArray>();
}

// Choosing files for an upload writes the first one's full path, in the same form as at start.
void TestStartup::uploadPathMessage()
{
    QFETCH(QStringList, chosen);
    QFETCH(QList<QByteArray>, messages);

    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.connect();
    QCOMPARE(tool.statusText(), QStringLiteral("Modem is connected!"));
    tool.chooseFiles(chosen);

    DebugMessages debug;
    // None of the files can be uploaded; the batch stops at the first, after the message.
    tool.button("pushButton_firmware_download")->click();
    QCOMPARE(tool.dialogOpened, 1);
    QCOMPARE(debug.taken(), messages);
}

void TestStartup::languageIsNotRemembered()
{
    {
        MainWindow window;
        emit window.findChild<QComboBox *>(QStringLiteral("comboBox_language"))->activated(0);
        QCOMPARE(window.uiText(QStringLiteral("clear")), QStringLiteral("Очистить"));
    }
    MainWindow window;
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("comboBox_language"))->currentIndex(), 1);
    QCOMPARE(window.findChild<QAbstractButton *>(QStringLiteral("pushButton"))->text(),
             QStringLiteral("Clear"));
    QCOMPARE(window.uiText(QStringLiteral("clear")), QStringLiteral("Clear"));
}

// Clear empties the log and leaves the connection, the status line and the buttons alone.
void TestStartup::clearEmptiesOnlyTheLog()
{
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.connect();
    QVERIFY(tool.statusIsBlue());
    const QString status = tool.statusText();
    QCOMPARE(status, QStringLiteral("Modem is connected!"));
    QVERIFY(!tool.log()->document()->isEmpty());

    QAbstractButton *clear = tool.button("pushButton");
    clear->click();
    QVERIFY(tool.log()->document()->isEmpty());
    QCOMPARE(tool.log()->toPlainText(), QString());
    QCOMPARE(tool.statusText(), status);
    QVERIFY(tool.statusIsBlue());
    QCOMPARE(tool.actionButtonsEnabled(), QList<bool>({true, true, true, true}));
    QCOMPARE(tool.button("pushButton_COM")->text(), QStringLiteral("Disconnect"));
    QVERIFY(tool.button("pushButton_COM")->isChecked());

    // Once more on the empty log.
    clear->click();
    QVERIFY(tool.log()->document()->isEmpty());
    QCOMPARE(tool.statusText(), status);
    QCOMPARE(tool.actionButtonsEnabled(), QList<bool>({true, true, true, true}));
}

// Clear stays usable while the handshake waits for its reply; the lines that follow go into the
// emptied log.
void TestStartup::clearDuringHandshake()
{
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    // The handshake waits a second before it reads; Clear comes in the middle of that wait.
    QTimer::singleShot(400, tool.button("pushButton"), &QAbstractButton::click);
    tool.connect();

    const QString log = tool.log()->toPlainText();
    QVERIFY2(!log.contains(QLatin1String("Connected to: ")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("Send: at")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("OK")), qPrintable(log));
    QCOMPARE(tool.statusText(), QStringLiteral("Modem is connected!"));
}

// After appending, an operation moves the log's cursor to the end: the user's selection goes
// and the last line comes into view.
void TestStartup::scrollDropsSelection()
{
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    QTextEdit *log = tool.log();
    QStringList earlier;
    for (int i = 1; i <= 80; ++i)
        earlier.append(QStringLiteral("earlier line %1").arg(i));
    log->setPlainText(earlier.join(QLatin1Char('\n')));

    QTextCursor selection(log->document());
    selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
    log->setTextCursor(selection);
    log->verticalScrollBar()->setValue(0);
    QVERIFY(log->textCursor().hasSelection());

    tool.connect();
    QVERIFY(log->toPlainText().contains(QLatin1String("Connected to: ttyEMU0")));

    const QTextCursor cursor = log->textCursor();
    QVERIFY(!cursor.hasSelection());
    QCOMPARE(cursor.position(), log->document()->characterCount() - 1);
    // Scrolled down from the top until the cursor at the end shows.
    const QScrollBar *bar = log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QVERIFY(bar->value() > bar->maximum() / 2);
    QVERIFY(log->viewport()->rect().contains(log->cursorRect()));
}

// The modem's bytes are Windows-1251 and go into the log as plain text: no markup, no entities.
void TestStartup::replyShowsAsWritten()
{
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    tool.modem().queueReplies("at", {QByteArray("\r\n<b>\xC0</b> & OK\r\n")});
    tool.connect();

    const QString shown = QStringLiteral("<b>") + QChar(0x0410) + QStringLiteral("</b> & OK");
    QVERIFY2(tool.logLines().contains(shown), qPrintable(tool.log()->toPlainText()));
    // The reply held "OK", so the handshake succeeded.
    QCOMPARE(tool.statusText(), QStringLiteral("Modem is connected!"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
