#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "modemcommands.h"
#include "modemreplies.h"
#include "modemtext.h"
#include "seriallink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace {

const int replyWaitMs = 1000;
const int listingAttempts = 2;
// A listing this short lists no file.
const int emptyListingMaxBytes = 44;
// However the modem dribbles, the listing's read ends this long after it began.
const int listingReadLimitMs = 60000;

} // namespace

void MainWindow::on_pushButton_delete_clicked()
{
    showStatus(QString());
    // All four go at once: a press on any of them in the first send's pass of events would start
    // another operation inside this one.
    setActionButtonsEnabled(false);
    runLoggedOperation(&MainWindow::deleteAllScripts);
}

// A slow line (1200 baud) brings a long listing in more bursts than one: they are read one after
// the other, each awaited as long as any reply, until the listing's OK line has come, the line
// stays quiet that long, the buffer is full or the read has lasted its limit.
bool MainWindow::readListing(char *listing, int &length)
{
    QElapsedTimer sinceReadBegan;
    sinceReadBegan.start();
    length = 0;
    for (;;) {
        const qint64 leftMs = listingReadLimitMs - sinceReadBegan.elapsed();
        int got = -1;
        if (!readAnswer(listing + length, listingBufferSize - length, &got,
                        int(std::min<qint64>(replyWaitLimitMs, leftMs))))
            return false;
        if (got <= 0)
            return true;
        length += got;
        if (length >= listingBufferSize - 1 ||
            listingLength(QByteArray::fromRawData(listing, length)) >= 0 ||
            sinceReadBegan.elapsed() >= listingReadLimitMs)
            return true;
    }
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
        length = 0;
        // A command that the held line did not take has no listing for an answer.
        if (listingSent == Send::Done &&
            (!waitMs(replyWaitMs) || !readListing(listing.get(), length)))
            return;
        // The log shows all that came; the listing is judged only through its OK line.
        appendLog(decodeModemText(listing.get()));
        setStatusSuccess(false);
        const qsizetype listed = listingLength(QByteArray::fromRawData(listing.get(), length));
        // An OK in a name (LOOKUP.pyo) of a listing cut short passes the OK test, but no OK line
        // ends such a listing.
        if (containsOk(listing.get()) && listed >= 0) {
            length = int(listed);
            break;
        }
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
