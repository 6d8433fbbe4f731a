#include "testsupport.h"

#include "seriallink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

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

QString sendLine(const QByteArray &command)
{
    return QStringLiteral("\nSend: ") + QString::fromLatin1(command);
}

QString writeFile(const QString &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

IsolatedSettings::IsolatedSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

MessageBoxAnswerer::MessageBoxAnswerer(QObject *parent) : QObject(parent)
{
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
    poll.start();
}

void MessageBoxAnswerer::answer()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    boxes.append({box->windowTitle(), box->text(), box->icon()});
    const QList<QAbstractButton *> buttons = box->buttons();
    if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->reject();
}

WindowOnEmulator::WindowOnEmulator()
    : emulator(std::make_unique<ModemEmulator>()), mainWindow(std::make_unique<MainWindow>())
{
    const QString location = emulator->portPath();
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
    mainWindow->scanPorts();
    mainWindow->show();
}

WindowOnEmulator::~WindowOnEmulator() = default;

void WindowOnEmulator::connect()
{
    button("pushButton_COM")->click();
}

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
    return statusBar()->palette().color(QPalette::WindowText) == QColor(Qt::blue);
}

bool WindowOnEmulator::statusIsRed() const
{
    return statusBar()->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

QList<bool> WindowOnEmulator::actionButtonsEnabled() const
{
    QList<bool> enabled;
    for (const char *name : {"pushButton_firmware_download", "pushButton_delete",
                             "pushButton_scr_dis", "pushButton_scr_en"})
        enabled.append(button(name)->isEnabled());
    return enabled;
}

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
