#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modemcommands.h"
#include "modemreplies.h"
#include "modemtext.h"
#include "seriallink.h"

#include <QMessageBox>

namespace {

const int openAttempts = 3;
const int openRetryWaitMs = 1000;
const int handshakeReplyWaitMs = 1000;

} // namespace

void MainWindow::on_pushButton_COM_clicked(bool checked)
{
    const QString name = ui->comboBox_COM->currentText();
    if (checked) {
        // No language switch may run inside the connect dialogue.
        ui->comboBox_language->setEnabled(false);
        // Not when the user gave up while the port was retried: a Connect clicked meanwhile
        // may have connected and run its own handshake already.
        if (openPort(name))
            checkModem();
        if (!connected)
            ui->comboBox_language->setEnabled(true);
    } else {
        closePort();
        showStatus(QString());
        setActionButtonsEnabled(false);
    }
}

void MainWindow::on_comboBox_COM_activated(int)
{
    closePort();
}

void MainWindow::on_pushButton_COM_scan_clicked()
{
    closePort();
    scanPorts();
}

bool MainWindow::openPort(const QString &name)
{
    // No pass of events before the look at `connected`: a Disconnect clicked meanwhile would run
    // ahead of this Connect, and the open then undo it.
    link->discardInput();
    if (connected)
        return true;
    if (name.isEmpty())
        return false;

    applyPortSettings();
    const quint64 closeRequestsBefore = closeRequests;
    for (int attempt = 1; attempt <= openAttempts; ++attempt) {
        portOpened = link->open(portLocations.value(name, name)) ? 1 : 0;
        if (portOpened)
            break;
        link->waitMs(openRetryWaitMs);
        // The user gave up meanwhile (Disconnect, "COM scan" or another port): the toggle
        // is released as after a port that does not open, unless a Connect clicked meanwhile
        // has connected.
        if (closeRequests != closeRequestsBefore) {
            if (!connected)
                ui->pushButton_COM->setChecked(false);
            return false;
        }
    }
    if (!portOpened) {
        QMessageBox::warning(this, QStringLiteral("WARNING!"),
                             uiText(QStringLiteral("port_closed")), QMessageBox::Ok,
                             QMessageBox::NoButton);
        ui->pushButton_COM->setChecked(false);
        return false;
    }

    appendLog(uiText(QStringLiteral("conn_msg")) + name);
    scrollLogToEnd();
    connected = true;
    ui->pushButton_COM->setText(uiText(QStringLiteral("disconnect_text")));
    if (!ui->pushButton_COM->isChecked())
        ui->pushButton_COM->setChecked(true);
    return true;
}

void MainWindow::checkModem()
{
    if (!connected)
        return;

    const SerialLink::Dialogue dialogue(*link);
    const Send handshake = sendData(ModemCommand::handshake);
    if (handshake == Send::PortClosed)
        return;
    appendLog(QStringLiteral("Send: ") + QString::fromLatin1(ModemCommand::handshake));
    scrollLogToEnd();
    if (handshake == Send::LineHeld) {
        // The modem holds the line and has not had the command: it is as silent as one that
        // does not answer.
        rejectModem(QStringLiteral("no_answer"));
        closePort();
        return;
    }
    if (!waitMs(handshakeReplyWaitMs))
        return;
    char reply[replyBufferSize];
    int count = -1;
    if (!readAnswer(reply, replyBufferSize, &count))
        return;

    if (count > 0) {
        appendLog(decodeModemText(reply));
        scrollLogToEnd();
        if (containsOk(reply)) {
            // Its reply is never read: the next send's drain throws it away. Nor is it judged: a
            // line held during it is started again, and the modem has answered.
            if (sendData(ModemCommand::identify) == Send::PortClosed)
                return;
            setStatusSuccess(true);
            showStatus(uiText(QStringLiteral("conn_success")));
            setActionButtonsEnabled(true);
        } else {
            rejectModem(QStringLiteral("wrong_answer"));
        }
        ui->comboBox_language->setEnabled(false);
    } else {
        rejectModem(QStringLiteral("no_answer"));
        closePort();
    }
}

void MainWindow::rejectModem(const QString &logKey)
{
    appendLog(uiText(logKey));
    scrollLogToEnd();
    setStatusSuccess(false);
    showStatus(uiText(QStringLiteral("conn_fail")));
    setActionButtonsEnabled(false);
}

void MainWindow::closePort()
{
    ++closeRequests;
    if (!portOpened || !link->isOpen())
        return;
    // No pass of events either: a Connect clicked meanwhile would find the tool still connected,
    // run its handshake on this connection and be undone by the rest of the close.
    link->discardInput();
    link->close();
    endConnection();
}

void MainWindow::onPortLost()
{
    if (!portOpened)
        return;
    endConnection();
    setStatusSuccess(false);
    showStatus(uiText(QStringLiteral("port_closed")));
}

void MainWindow::endConnection()
{
    connected = false;
    ui->pushButton_COM->setText(uiText(QStringLiteral("connect_text")));
    setActionButtonsEnabled(false);
    ui->progressBar->hide();
    if (ui->pushButton_COM->isChecked())
        ui->pushButton_COM->setChecked(false);
    ui->comboBox_language->setEnabled(true);
    portOpened = 0;
    uploadCount = 0;
}
