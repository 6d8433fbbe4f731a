#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modemcommands.h"
#include "modemreplies.h"
#include "modemtext.h"
#include "seriallink.h"

#include <algorithm>
#include <memory>

namespace {

const int replyWaitMs = 1000;
const int listingAttempts = 2;
// A listing this short lists no file.
const int emptyListingMaxBytes = 44;

} // namespace

void MainWindow::on_pushButton_delete_clicked()
{
    showStatus(QString());
    // All four go at once: a press on any of them in the first send's pass of events would start
    // another operation inside this one.
    setActionButtonsEnabled(false);
    runLoggedOperation(&MainWindow::deleteAllScripts);
}

void MainWindow::deleteAllScripts()
{
    // The listing of a modem holding many scripts is longer than a reply buffer.
    const auto listing = std::make_unique<char[]>(listingBufferSize);
    const SerialLink::Dialogue dialogue(*link);
    int length = -1;
    for (int attempt = 1;; ++attempt) {
        const Send listingSent = sendData(ModemCommand::listScripts);
        if (listingSent == Send::PortClosed)
            return;
        appendLog(QStringLiteral("\nSend: ") + QString::fromLatin1(ModemCommand::listScripts));
        listing[0] = '\0';
        length = -1;
        // A command that the held line did not take has no listing for an answer.
        if (listingSent == Send::Done &&
            (!waitMs(replyWaitMs) || !readAnswer(listing.get(), listingBufferSize, &length)))
            return;
        appendLog(decodeModemText(listing.get()));
        setStatusSuccess(false);
        // A listing is whole only when its last line is the OK: one cut into bursts may hold an
        // OK in a name (LOOKUP.pyo) long before its end.
        if (containsOk(listing.get()) &&
            endsInFinalOk(QByteArray(listing.get(), std::max(length, 0))))
            break;
        if (attempt == listingAttempts) {
            showStatus(uiText(QStringLiteral("delete_error")));
            return;
        }
    }
    if (length <= emptyListingMaxBytes) {
        appendLog(uiText(QStringLiteral("no_files_delete")));
        return;
    }
    scrollLogToEnd();

    const ScriptListing files = parseListing(QByteArray(listing.get(), length));
    char reply[replyBufferSize];
    bool everyFileDeleted = files.complete;
    for (const QByteArray &name : files.names) {
        // A control character in a listed name (a carriage return) would end the command early
        // and start another on the modem; such a name is not sent, and a file may be left.
        if (std::any_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x20; })) {
            everyFileDeleted = false;
            continue;
        }
        // The name goes back in the bytes the modem listed it in, so that it finds the file.
        const QByteArray command = ModemCommand::deleteScript(name);
        const Send deleteSent = sendData(command);
        if (deleteSent == Send::PortClosed)
            return;
        appendLog(QStringLiteral("\nSend: ") + decodeModemText(command));
        reply[0] = '\0';
        if (deleteSent == Send::Done &&
            (!waitMs(replyWaitMs) || !readAnswer(reply, replyBufferSize)))
            return;
        const bool deleted = containsOk(reply);
        appendLog(
            uiText(deleted ? QStringLiteral("file_found1") : QStringLiteral("file_not_found1")));
        scrollLogToEnd();
        everyFileDeleted = everyFileDeleted && deleted;
    }
    if (!everyFileDeleted) {
        // The listing announced more files than it named, named one that cannot be sent, or the
        // modem did not answer a delete with OK: files may be left.
        showStatus(uiText(QStringLiteral("delete_error")));
        return;
    }
    setStatusSuccess(true);
    showStatus(uiText(QStringLiteral("delete_ok")));
}
