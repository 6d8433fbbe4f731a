/*
 * Support for GUI tests that drive the main window against a ModemEmulator on a pseudo-terminal. A
 * table of texts and a few converters turn keys, modem bytes and appended log pieces into the text
 * the window should show. WindowOnEmulator builds the emulator, then the window, and points the
 * window's port list at the emulator's pty and its file dialog at a recorder. Watchers
 * (WriteClock, ModemKeepsUp, ProgressWatch, ActionButtonPresser) hook the serial port's
 * bytesWritten or the event dispatcher to record what happens while an operation runs. Most of
 * them connect through a member `context`, so their connections end when it does.
 */
#include "testsupport.h"

#include "seriallink.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

// Built once on the first call and shared afterwards; each entry holds the key, the English text,
// then the Russian text.
const QList<ToolText> &toolTexts()
{
    // Each text exactly as the user must read it.
    static const QList<ToolText> texts = {
        {"no_answer", "No answer", "Нет ответа"},
        {"conn_fail", "Can't connect to modem", "Ошибка подключения к модему!"},
        {"conn_success", "Modem is connected!", "Модем подключен!"},
        {"wrong_answer", "Wrong answer!", "Неверный ответ модема!"},
        {"connect_text", "Connect", "Соединиться"},
        {"port_closed", "Port is closed!", "Порт закрыт!"},
        {"conn_msg", "Connected to: ", "Подключён к порту: "},
        {"disconnect_text", "Disconnect", "Отключиться"},
        {"file_names", "\nFile names: ", "\nИмена файлов: "},
        {"error", "Error", "Ошибка"},
        {"no_files", "No files selected", "Ни один файл не был выбран"},
        {"all_done", "Firmware download was successful!", "Прошивка прошла успешно!"},
        {"cant_open", "Can't open the folder", "Ошибка открытия папки"},
        {"big_file", "File too big. 7200 byte max!",
         "Загружаемый файл слишком большой. 7200 байт максимум!"},
        {"file_not_found", "The previous file was not found\n", "Предыдущий файл не найден\n"},
        {"file_found", "The previous file was found and deleted\n",
         "Предыдущий файл был найден и удален\n"},
        {"downloading", "Downloading the file...", "Загрузка файла..."},
        {"firm_success", "File downloaded ", "Файл загружен "},
        {"firm_failed", "File was not downloaded! Downloading is interrupted",
         "Файл не был загружен! Загрузка прервана"},
        {"clear", "Clear", "Очистить"},
        {"download", "Download the firmware", "Загрузить прошивку"},
        {"no_files_delete", "No files to delete\n", "Нет файлов для удаления\n"},
        {"delete_all_files", "Delete the files", "Удалить файлы"},
        {"delete_ok", "All files are deleted", "Все файлы удалены"},
        {"file_found1", "The file was found and deleted\n", "Файл был найден и удален\n"},
        {"file_not_found1", "The file was not found\n", "Файл не найден\n"},
        {"scr_dis", "Script disabled", "Скрипт отключен"},
        {"scr_dis_button", "Disable script", "Отключить скрипт"},
        {"scr_en", "Script enabled", "Скрипт включен"},
        {"scr_en_button", "Enable script", "Включить скрипт"},
        {"delete_error", "Error. Repeat deleting", "Ошибка. Повторите удаление"},
        {"select_file", "Select one or more files to open", "Выберете один или несколько файлов"},
        {"bad_name", "File name holds a quote or a control character!",
         "Имя файла содержит кавычку или управляющий символ!"},
    };
    return texts;
}

// Searches linearly by key; a key missing from the table ends the run instead of yielding an empty
// text that a comparison could match by accident.
QString textOf(const char *key, Language language)
{
    for (const ToolText &text : toolTexts()) {
        if (qstrcmp(text.key, key) == 0)
            return QString::fromUtf8(language == Language::Russian ? text.russian : text.english);
    }
    qFatal("no text for the key %s in the tests' table", key);
}

// Models the log after each piece is appended: each piece starts a new line, and CRLF becomes one
// newline before any lone CR does, since the other order would turn "\r\n" into two newlines.
// Example: {"OK\r\n"} gives "\nOK\n".
QString shownInLog(const QStringList &appended)
{
    QString text;
    for (QString piece : appended) {
        piece.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        piece.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text += QLatin1Char('\n') + piece;
    }
    return text;
}

// Decodes only part of cp-1251: ASCII, 0xC0 to 0xFF as the contiguous block U+0410 to U+044F, plus
// Ё, ё and №; any other byte ends the run. Example: 0xC1 gives U+0411, 0xFF gives U+044F.
QString fromCp1251(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        const uchar b = uchar(byte);
        // A zero byte ends the text, as in a C string; later bytes are ignored.
        if (b == 0)
            break;
        if (b < 0x80)
            text += QChar(b);
        else if (b >= 0xC0) // А to я, in alphabetical order
            text += QChar(0x0410 + (b - 0xC0));
        else if (b == 0xA8)
            text += QChar(0x0401); // Ё
        else if (b == 0xB8)
            text += QChar(0x0451); // ё
        else if (b == 0xB9)
            text += QChar(0x2116); // №
        else
            qFatal("no cp-1251 character for byte 0x%02X in this table", unsigned(b));
    }
    return text;
}

// The line the log gets for a command sent, with the command decoded as cp-1251.
QString sendLine(const QByteArray &command)
{
    return QStringLiteral("\nSend: ") + fromCp1251(command);
}

// Buttons give their text, group boxes their title, labels their text; any other widget gives an
// empty string.
QString shownText(const QWidget *w)
{
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *group = qobject_cast<const QGroupBox *>(w))
        return group->title();
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    return QString();
}

// Maps an operation to its button's object name; any other name, "connect" included, falls back to
// the connect button.
const char *buttonOf(const QString &operation)
{
    if (operation == QLatin1String("upload"))
        return "pushButton_firmware_download";
    if (operation == QLatin1String("delete"))
        return "pushButton_delete";
    if (operation == QLatin1String("enable"))
        return "pushButton_scr_en";
    if (operation == QLatin1String("disable"))
        return "pushButton_scr_dis";
    return "pushButton_COM";
}

// Ends the run if the file can't be opened or fewer bytes than the content were written; returns
// the full path.
QString writeFile(const QString &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// User plus system CPU time of the calling thread in ms. Example: 1 s and 500000 µs of user time
// with 250000 µs of system time give 1000 + 750 = 1750.
double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Chooses the offscreen platform only when no platform is set and neither an X11 nor a Wayland
// display is available, so the tests can run headless; it has to run before QApplication reads the
// platform.
void useDisplayOrOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Sends user-scope settings in both formats to the member dir's path, so that QSettings objects
// made afterwards neither read nor write the user's own settings.
IsolatedSettings::IsolatedSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

MessageBoxAnswerer::MessageBoxAnswerer(QObject *parent) : QObject(parent)
{
    // Told of every box as it shows, so that nothing polls and wakes the event loop meanwhile.
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    // The answer is deferred to a zero timer so that it runs from inside the box's own modal loop
    // rather than during its Show event; returning false lets the box show as usual.
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched))
        QTimer::singleShot(0, this, &MessageBoxAnswerer::answer);
    return false;
}

// Records the box's title, text and icon, runs the whileOpen hook while the box is still up, then
// clicks its first button, or rejects it when it has none.
void MessageBoxAnswerer::answer()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        // Not up yet: the box's own event loop comes round again.
        QTimer::singleShot(10, this, &MessageBoxAnswerer::answer);
        return;
    }
    boxes.append({box->windowTitle(), box->text(), box->icon()});
    if (whileOpen)
        whileOpen();
    const QList<QAbstractButton *> buttons = box->buttons();
    if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->reject();
}

// The window lists one port, portName() at the emulator's pty, and every file dialog it asks for
// is answered by a recorder instead.
WindowOnEmulator::WindowOnEmulator()
    : emulator(std::make_unique<ModemEmulator>()), mainWindow(std::make_unique<MainWindow>())
{
    const QString location = emulator->portPath();
    // The location is captured by value, so the enumerator keeps working without a call into the
    // emulator.
    mainWindow->setPortEnumerator([location] {
        return QList<MainWindow::SystemPort>{{portName(), location}};
    });
    mainWindow->setFileChooser(
        [this](QWidget *, const QString &caption, const QString &dir, const QString &filter) {
            ++dialogOpened;
            buttonsAtDialog = actionButtonsEnabled();
            dialogCaption = caption;
            dialogDirectory = dir;
            dialogFilter = filter;
            return chosenFiles;
        });
    // Runs after the enumerator is set, so the port list comes from it.
    mainWindow->scanPorts();
    mainWindow->show();
}

WindowOnEmulator::~WindowOnEmulator() = default;

// Emitting activated runs the window's handling as a user's pick would; the box's current index is
// not changed by it.
void WindowOnEmulator::chooseLanguage(Language language)
{
    // Item 0 of the box is Russian, item 1 English.
    emit comboBox("comboBox_language")->activated(language == Language::Russian ? 0 : 1);
}

void WindowOnEmulator::connect()
{
    button("pushButton_COM")->click();
}

// Searches the whole window by object name; returns null when nothing matches, and callers such as
// connect() use the result without checking.
QAbstractButton *WindowOnEmulator::button(const char *objectName) const
{
    return mainWindow->findChild<QAbstractButton *>(QLatin1String(objectName));
}

QComboBox *WindowOnEmulator::comboBox(const char *objectName) const
{
    return mainWindow->findChild<QComboBox *>(QLatin1String(objectName));
}

QTextEdit *WindowOnEmulator::log() const
{
    return mainWindow->findChild<QTextEdit *>(QStringLiteral("textEdit_log"));
}

QStatusBar *WindowOnEmulator::statusBar() const
{
    return mainWindow->findChild<QStatusBar *>(QStringLiteral("statusBar"));
}

QProgressBar *WindowOnEmulator::progressBar() const
{
    return mainWindow->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

QStringList WindowOnEmulator::logLines() const
{
    return log()->toPlainText().split(QLatin1Char('\n'));
}

QString WindowOnEmulator::statusText() const
{
    return statusBar()->currentMessage();
}

bool WindowOnEmulator::statusIsBlue() const
{
    // The colour must equal pure blue exactly; a near shade does not count.
    return statusBar()->palette().color(QPalette::WindowText) == QColor(Qt::blue);
}

bool WindowOnEmulator::statusIsRed() const
{
    return statusBar()->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

// Always in the order upload, delete, disable script, enable script; a state such as "1100" in
// ActionButtonPresser follows the same order.
QList<bool> WindowOnEmulator::actionButtonsEnabled() const
{
    QList<bool> enabled;
    for (const char *name : {"pushButton_firmware_download", "pushButton_delete",
                             "pushButton_scr_dis", "pushButton_scr_en"})
        enabled.append(button(name)->isEnabled());
    return enabled;
}

// Adds one timestamp for each byte reported, so a report of 3 bytes adds three equal times; every
// report other than exactly one byte also counts once in multiByteWrites.
WriteClock::WriteClock(WindowOnEmulator &w)
{
    QObject::connect(w.window().serialLink()->port(), &QIODevice::bytesWritten, &context,
                     [this](qint64 count) {
                         for (qint64 i = 0; i < count; ++i)
                             writes.append(Clock::now());
                         if (count != 1)
                             ++multiByteWrites;
                     });
}

namespace {

// The device a path names or an open file is, by the kernel's number for it; 0 for none.
dev_t deviceAt(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_rdev : 0;
}

dev_t deviceOf(int fd)
{
    struct stat status = {};
    return ::fstat(fd, &status) == 0 ? status.st_rdev : 0;
}

} // namespace

// After each write of the tool's port to the emulator's pty, blocks the GUI thread until the modem
// has received every byte written since construction, so the tool's next step starts only after
// the modem holds them. The count starts at what the modem had already received.
ModemKeepsUp::ModemKeepsUp(WindowOnEmulator &w)
    : modem(w.modem()), expected(modem.received().size())
{
    const dev_t device = deviceAt(modem.portPath());
    if (device == 0)
        qFatal("no device at %s", qPrintable(modem.portPath()));
    QSerialPort *port = w.window().serialLink()->port();
    QObject::connect(port, &QIODevice::bytesWritten, &context, [this, port, device](qint64 count) {
        // A write on a port open on another device is ignored; a closed port's handle fails fstat
        // and gives 0, which never matches, since a device of 0 ended the run above.
        if (deviceOf(int(port->handle())) != device)
            return;
        expected += count;
        // No event loop: the bytes are in the pty already, and the modem's thread reads them.
        QElapsedTimer clock;
        clock.start();
        while (modem.received().size() < expected && !modem.hungUp()) {
            // After 5 s it warns and gives up on this write, but `expected` keeps the added count,
            // so later writes wait for these bytes too.
            if (clock.hasExpired(5000)) {
                qWarning("the modem has not read the tool's byte %lld", qlonglong(expected));
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
}

void waitForHandshake(ModemEmulator &modem)
{
    // QTRY spins the event loop until the modem has seen exactly "at" then "ati", and fails the
    // test on timeout.
    QTRY_COMPARE(modem.commands(), QList<QByteArray>({"at\r", "ati\r"}));
    QTRY_VERIFY(modem.sent().endsWith("\r\nMorvella test modem\r\n\r\nOK\r\n"));
}

ActionButtonPresser::ActionButtonPresser(WindowOnEmulator &w) : w(w) {}

void ActionButtonPresser::start()
{
    // Presses on each turn of any event loop in this thread, nested ones included, both before it
    // blocks and after it wakes; `context` as the receiver lets stop() remove exactly these
    // connections.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context,
                     [this] { press(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context, [this] { press(); });
}

void ActionButtonPresser::stop()
{
    QObject::disconnect(QAbstractEventDispatcher::instance(), nullptr, &context, nullptr);
}

void ActionButtonPresser::press()
{
    // A press that starts an operation runs it here, and its passes of events come back here.
    if (pressing)
        return;
    // Collects each new state of the four buttons once, in the order first seen, then clicks all
    // four; a click on a disabled button does nothing.
    pressing = true;
    QString state;
    for (const bool enabled : w.actionButtonsEnabled())
        state += enabled ? QLatin1Char('1') : QLatin1Char('0');
    if (!statesSeen.contains(state))
        statesSeen.append(state);
    ++presses;
    for (const char *operation : {"upload", "delete", "disable", "enable"})
        w.button(buttonOf(QLatin1String(operation)))->click();
    pressing = false;
}

ProgressWatch::ProgressWatch(WindowOnEmulator &w) : window(w), bar(w.progressBar())
{
    // Paints and hides of the bar are tracked through this filter, and a look is taken for each
    // byte the port reports written.
    bar->installEventFilter(this);
    QObject::connect(w.window().serialLink()->port(), &QIODevice::bytesWritten, this,
                     [this](qint64 count) {
                         for (qint64 i = 0; i < count; ++i)
                             atWrites.append(look());
                     });
}

bool ProgressWatch::eventFilter(QObject *watched, QEvent *event)
{
    // lastPainted holds the text as last drawn, which can lag behind text(); a hide records the
    // look at that moment. Returning false lets the bar handle the event as usual.
    if (watched == bar && event->type() == QEvent::Paint)
        lastPainted = bar->text();
    else if (watched == bar && event->type() == QEvent::Hide)
        atHides.append(look());
    return false;
}

ProgressWatch::Look ProgressWatch::look() const
{
    // `written` is the count of looks recorded so far, so the look for byte i has written == i and
    // a hide's look tells how many bytes had gone out.
    return {bar->isVisible(),
            bar->minimum(),
            bar->maximum(),
            bar->text(),
            lastPainted,
            window.actionButtonsEnabled(),
            qsizetype(atWrites.size())};
}

QStringList ProgressWatch::shownThrough(qsizetype firstByte, int length) const
{
    // Takes the looks at bytes firstByte to firstByte + length - 1, then the first hide whose
    // written count is firstByte + length, giving at most length + 1 entries.
    QList<Look> looks = atWrites.mid(firstByte, length);
    for (const Look &hidden : atHides) {
        if (hidden.written == firstByte + length) {
            looks.append(hidden);
            break;
        }
    }
    QStringList shown;
    for (qsizetype sent = 0; sent < looks.size(); ++sent) {
        const Look &seen = looks.at(sent);
        // The look as the bar goes is of a bar still shown.
        if (!seen.visible && sent < length) {
            shown.append(QStringLiteral("hidden"));
            continue;
        }
        QString text =
            QStringLiteral("%1..%2 %3").arg(seen.minimum).arg(seen.maximum).arg(seen.text);
        // The drawn text is added only when it differs from the current text, and never for the
        // first look.
        if (sent > 0 && seen.painted != seen.text)
            text += QStringLiteral(", painted ") + seen.painted;
        shown.append(text);
    }
    return shown;
}

// The expected result when the whole upload is length bytes: length + 1 steps of a 0..length bar,
// with the text taken from a real QProgressBar so that it matches its format. Example: length 200
// at value 100 gives "0..200 50%".
QStringList ProgressWatch::expectedThrough(int length)
{
    // Blocks of up to 100 bytes go out without the bar.
    if (length <= 100)
        return QStringList(length, QStringLiteral("hidden"));
    QProgressBar reference;
    reference.setRange(0, length);
    QStringList shown;
    for (int sent = 0; sent <= length; ++sent) {
        reference.setValue(sent);
        shown.append(QStringLiteral("0..%1 %2").arg(length).arg(reference.text()));
    }
    return shown;
}
