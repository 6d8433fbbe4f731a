#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modemcommands.h"
#include "modemreplies.h"
#include "modemtext.h"
#include "seriallink.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const int commandPauseMs = 1000;
const int beforeContentMs = 2000;
const char fileFilter[] = "Files (*.pyo *.ini)";

} // namespace

void MainWindow::on_pushButton_firmware_download_clicked()
{
    showStatus(QString());
    // The upload button goes too: a second click must not start a batch inside this one.
    setActionButtonsEnabled(false);
    runLoggedOperation(&MainWindow::uploadFiles);
}

void MainWindow::uploadFiles()
{
    const LineSession::Mark connection = link->connection();
    const QStringList paths = fileChooser(this, uiText(QStringLiteral("select_file")), lastPath,
                                          QLatin1String(fileFilter));
    if (paths.isEmpty()) {
        QMessageBox::information(this, uiText(QStringLiteral("error")),
                                 uiText(QStringLiteral("no_files")), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }
    lastPath = paths.first();
    debugLastPath();
    // The dialog runs an event loop of its own, in which the modem may have gone away; the
    // waits only notice a port that closes while they run.
    if (!connection.isCurrent())
        return;

    appendLog(uiText(QStringLiteral("file_names")));
    scrollLogToEnd();
    for (const QString &path : paths)
        appendLog(fileNameFromPath(path));

    for (const QString &path : paths) {
        if (uploadFile(path, fileNameFromPath(path)) != Uploaded)
            return;
    }
    setStatusSuccess(true);
    showStatus(uiText(QStringLiteral("all_done")));
    setActionButtonsEnabled(true);
    uploadCount = 0;
}

MainWindow::UploadResult MainWindow::uploadFile(const QString &filePath, const QString &fileName)
{
    if (!isSafeScriptName(fileName)) {
        QMessageBox::warning(this, QStringLiteral("WARNING!"), uiText(QStringLiteral("bad_name")),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return Failed;
    }
    // Only a regular file is read: a device may never end, and opening a pipe would block.
    QFile file(filePath);
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        QMessageBox::information(this, uiText(QStringLiteral("error")),
                                 uiText(QStringLiteral("cant_open")), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return Failed;
    }
    // One byte more than allowed tells a file that is too big, without reading all of a huge one.
    const QByteArray content = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::information(this, uiText(QStringLiteral("error")),
                                 uiText(QStringLiteral("cant_open")), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return Failed;
    }
    if (content.size() > maxFileSize) {
        QMessageBox::warning(this, QStringLiteral("WARNING!"), uiText(QStringLiteral("big_file")),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return Failed;
    }

    // The earlier copy goes first; whether there was one does not matter.
    const QByteArray deleteCommand = ModemCommand::deleteScript(fileName.toUtf8());
    if (!waitMs(commandPauseMs))
        return Interrupted;
    // From the file's first command to its last reply, what the modem says is kept for the
    // reads; no message box waits inside.
    const SerialLink::Dialogue dialogue(*link);
    const Send deleteSent = sendData(deleteCommand);
    if (deleteSent == Send::PortClosed)
        return Interrupted;
    appendLog(QStringLiteral("\nSend: ") + QString::fromUtf8(deleteCommand));
    scrollLogToEnd();
    if (deleteSent == Send::LineHeld)
        return uploadUnanswered();
    char reply[replyBufferSize];
    if (!waitMs(commandPauseMs) || !readAnswer(reply, replyBufferSize))
        return Interrupted;
    appendLog(uiText(containsOk(reply) ? QStringLiteral("file_found")
                                       : QStringLiteral("file_not_found")));
    scrollLogToEnd();

    // What the modem says to the write command (its prompt) is thrown away by the next send.
    // An empty file has no content: the answer to its write command, read after the same waits
    // as any file's final reply, is its verdict, and a send of nothing would throw it away.
    const QByteArray writeCommand = ModemCommand::writeScript(fileName, content.size());
    if (!waitMs(commandPauseMs))
        return Interrupted;
    const Send writeSent = sendData(writeCommand);
    if (writeSent == Send::PortClosed)
        return Interrupted;
    appendLog(QStringLiteral("Send: ") + QString::fromUtf8(writeCommand));
    if (writeSent == Send::LineHeld)
        return uploadUnanswered();
    if (!waitMs(commandPauseMs))
        return Interrupted;
    appendLog(uiText(QStringLiteral("downloading")));
    if (!waitMs(beforeContentMs))
        return Interrupted;
    const Send contentSent = content.isEmpty() ? Send::Done : sendData(content);
    if (contentSent == Send::PortClosed)
        return Interrupted;
    if (contentSent == Send::LineHeld)
        return uploadUnanswered();

    if (!waitMs(commandPauseMs) || !readAnswer(reply, replyBufferSize))
        return Interrupted;
    appendLog(decodeModemText(reply));
    scrollLogToEnd();
    if (!containsOk(reply))
        return uploadFailed();
    setStatusSuccess(true);
    ++uploadCount;
    showStatus(uiText(QStringLiteral("firm_success")) + QLatin1Char('(') +
               QString::number(uploadCount) + QLatin1Char(')'));
    return Uploaded;
}

MainWindow::UploadResult MainWindow::uploadUnanswered()
{
    // The line stayed held, so the file is not in the modem: its final reply never comes.
    appendLog(QString());
    scrollLogToEnd();
    return uploadFailed();
}

MainWindow::UploadResult MainWindow::uploadFailed()
{
    setStatusSuccess(false);
    showStatus(uiText(QStringLiteral("firm_failed")));
    return Failed;
}
