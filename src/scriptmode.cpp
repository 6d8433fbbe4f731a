/*
 * Handles the buttons that turn the modem's main script on and off. Each command goes through one
 * helper that logs both the command and the reply. An operation disables the action buttons and
 * holds a dialogue on the link while it talks. When sendScriptCommand reports false, the handler
 * returns before endOperation.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modemcommands.h"
#include "modemreplies.h"
#include "modemtext.h"
#include "seriallink.h"

namespace {

const int replyWaitMs = 500;

} // namespace

bool MainWindow::sendScriptCommand(const QByteArray &command, char *reply)
{
    appendLog(QStringLiteral("\nSend: ") + QString::fromLatin1(command));
    const Send sent = sendData(command);
    if (sent == Send::PortClosed)
        return false;
    int count = -1;
    // Cleared first, so that a send with no read leaves an empty reply for the caller's
    // containsOk.
    reply[0] = '\0';
    // A command the held line did not take gets no answer.
    if (sent == Send::Done && (!waitMs(replyWaitMs) || !readAnswer(reply, replyBufferSize, &count)))
        return false;
    if (count < 1) {
        appendLog(uiText(QStringLiteral("no_answer")));
        setStatusSuccess(false);
    }
    appendLog(decodeModemText(reply));
    return true;
}

void MainWindow::on_pushButton_scr_en_clicked()
{
    showStatus(QString());
    // No press on an action button may start another operation inside this one, not even in the
    // first send's pass of events.
    setActionButtonsEnabled(false);
    const SerialLink::Dialogue dialogue(*link);
    char reply[replyBufferSize];
    if (!sendScriptCommand(ModemCommand::enableMainScript, reply))
        return;
    // The start-mode command goes out only when the enable reply holds OK, and the success status
    // needs OK from both.
    if (containsOk(reply)) {
        if (!sendScriptCommand(ModemCommand::startMode, reply))
            return;
        if (containsOk(reply)) {
            showStatus(uiText(QStringLiteral("scr_en")));
            setStatusSuccess(true);
        }
    }
    endOperation();
}

void MainWindow::on_pushButton_scr_dis_clicked()
{
    showStatus(QString());
    setActionButtonsEnabled(false);
    const SerialLink::Dialogue dialogue(*link);
    char reply[replyBufferSize];
    if (!sendScriptCommand(ModemCommand::disableScript, reply))
        return;
    if (containsOk(reply)) {
        showStatus(uiText(QStringLiteral("scr_dis")));
        setStatusSuccess(true);
    }
    endOperation();
}
