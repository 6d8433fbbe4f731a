#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "seriallink.h"
#include "texttable.h"
#include "windowplacement.h"

#include <QDebug>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSettings>
#include <QTextCursor>

namespace {

const char organization[] = "Kestrin";
const char application[] = "Morvella";
const char windowPositionKey[] = "window_position";
const char pathKey[] = "path";
// What a run with nothing stored gets; only the position is used, the window has one size.
const QRect firstRunGeometry(200, 200, 300, 300);

QList<MainWindow::SystemPort> systemPorts()
{
    QList<MainWindow::SystemPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation()});
    return ports;
}

// Where a window stored at `window`'s place opens: there, unless the user could not take hold of
// it there (its monitor gone, a damaged store, its top off the screen); then where a first run
// opens it, on the primary screen.
QPoint shownPosition(const QRect &window)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return window.topLeft();
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return openingPosition(window, areas,
                           primary->geometry().topLeft() + firstRunGeometry.topLeft());
}

QStringList openFilesDialog(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

} // namespace

// The flags live in the tool's library; a static library's resources register only when asked.
static void registerResources()
{
    Q_INIT_RESOURCE(morvella);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), portEnumerator(systemPorts),
      fileChooser(openFilesDialog)
{
    registerResources();
    ui->setupUi(this);
    loadSettings();
    ui->progressBar->hide();

    link = new SerialLink(this);
    connect(link, &SerialLink::portLost, this, &MainWindow::onPortLost);

    setWindowTitle(QStringLiteral("Morvella 1.01"));
    // The stored geometry gives only the position: the window has one size.
    setFixedSize(581, 449);
    ui->comboBox_language->setCurrentIndex(1);
    applyLanguage();
    scanPorts();
}

MainWindow::~MainWindow()
{
    closePort();
    delete link;
    saveSettings();
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    closePort();
    QMainWindow::closeEvent(event);
}

void MainWindow::setPortEnumerator(PortEnumerator enumerator)
{
    portEnumerator = std::move(enumerator);
}

void MainWindow::setFileChooser(FileChooser chooser)
{
    fileChooser = std::move(chooser);
}

void MainWindow::loadSettings()
{
    QSettings settings{QString::fromLatin1(organization), QString::fromLatin1(application)};
    QRect stored = settings.value(QLatin1String(windowPositionKey), firstRunGeometry).toRect();
    // Judged at the form's size, the one the window shows; the stored position is written back at
    // the end, so one out of reach would hide the window in every later run too.
    stored.moveTopLeft(shownPosition(QRect(stored.topLeft(), size())));
    setGeometry(stored);
    lastPath = settings.value(QLatin1String(pathKey)).toString();
    debugLastPath();
}

void MainWindow::debugLastPath() const
{
    // The path exactly as it is, quoted and followed by one blank: no escaping, and the blank
    // stays because no automatic spacing is on to drop it.
    qDebug().noquote().nospace() << '"' << lastPath << "\" ";
}

void MainWindow::saveSettings()
{
    QSettings settings{QString::fromLatin1(organization), QString::fromLatin1(application)};
    settings.setValue(QLatin1String(windowPositionKey), geometry());
    settings.setValue(QLatin1String(pathKey), lastPath);
}

void MainWindow::appendLog(const QString &text)
{
    QTextEdit *log = ui->textEdit_log;
    // The view follows the new end while the log's own cursor stands at the end; a user who put
    // the cursor into older lines to read them keeps the view where it is.
    const bool followEnd = log->textCursor().atEnd();
    // Appended as plain text: a reply holding '<' or '&' shows exactly as it came.
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    if (!log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    if (followEnd)
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void MainWindow::scrollLogToEnd()
{
    QTextCursor cursor = ui->textEdit_log->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    ui->textEdit_log->setTextCursor(cursor);
}

void MainWindow::runLoggedOperation(void (MainWindow::*operation)())
{
    const LineSession::Mark connection = link->connection();
    (this->*operation)();
    if (!connection.isCurrent())
        return; // the port closed under it: the tool is no longer connected
    setActionButtonsEnabled(true);
    appendLog(QLatin1String(separatorLine));
    scrollLogToEnd();
}

void MainWindow::endOperation()
{
    scrollLogToEnd();
    setActionButtonsEnabled(true);
}

void MainWindow::on_pushButton_clicked()
{
    ui->textEdit_log->clear();
}

void MainWindow::showStatus(const QString &text)
{
    ui->statusBar->showMessage(text, 0);
}

void MainWindow::setStatusSuccess(bool success)
{
    QPalette palette = ui->statusBar->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, success ? Qt::blue : Qt::red);
    ui->statusBar->setPalette(palette);
}

QList<QPushButton *> MainWindow::actionButtons() const
{
    return {ui->pushButton_firmware_download, ui->pushButton_delete, ui->pushButton_scr_dis,
            ui->pushButton_scr_en};
}

void MainWindow::setActionButtonsEnabled(bool enabled)
{
    for (QPushButton *button : actionButtons())
        button->setEnabled(enabled);
}

QString MainWindow::uiText(const QString &key) const
{
    return language == 1 ? russianText(key) : englishText(key);
}

MainWindow::Send MainWindow::sendData(const QByteArray &data)
{
    // An operation whose port has gone (while a dialog ran, say) sends nothing more.
    if (!link->isOpen())
        return Send::PortClosed;
    const LineSession::Mark connection = link->connection();
    // A close in the drain's pass of events ends the send before it shows anything.
    if (!link->drainInput())
        return Send::PortClosed;
    const int length = int(data.size());
    QProgressBar *bar = ui->progressBar;
    const bool showProgress = length > progressThreshold;
    if (showProgress) {
        bar->setVisible(true);
        bar->setMinimum(0);
        bar->setMaximum(length);
    }
    setActionButtonsEnabled(false);
    int sentCount = 0;
    // Every value the bar is given costs a pass of its style over the text, even one that shows
    // nothing new; so it gets a count only when the percentage it shows would change.
    const Send sent = link->sendPaced(data.constData(), length, [&](int count) {
        sentCount = count;
        if (showProgress && shownPercent(count, length) != shownPercent(bar->value(), length))
            bar->setValue(count);
    });
    if (showProgress)
        bar->setValue(sentCount); // the last count, before the bar goes
    bar->hide();
    bar->setValue(0);
    return connection.isCurrent() ? sent : Send::PortClosed;
}

int MainWindow::shownPercent(int value, int maximum)
{
    return int(qint64(value) * 100 / maximum);
}

bool MainWindow::waitMs(int ms)
{
    if (!link->isOpen())
        return false;
    link->waitMs(ms);
    return !link->wasInterrupted();
}

bool MainWindow::readAnswer(char *buffer, int size, int *count, int ms)
{
    buffer[0] = '\0';
    if (!link->isOpen())
        return false;
    const int n = link->readAnswer(ms, buffer, size);
    if (count)
        *count = n;
    return !link->wasInterrupted();
}
