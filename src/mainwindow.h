#pragma once

#include "portnames.h"
#include "seriallink.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <functional>

namespace Ui {
class MainWindow;
}
class QPushButton;

// The tool's one window. Each user action is a slot named after its widget; the slot runs the
// whole modem dialogue synchronously on the serial link, whose waits keep the window live.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int replyBufferSize = 500;
    static constexpr int replyWaitLimitMs = 2000;       // the longest a reply is awaited
    static constexpr int listingBufferSize = 64 * 1024; // a listing is read whole, however long
    static constexpr int maxFileSize = 7200;
    static constexpr int progressThreshold = 100; // longer blocks show the progress bar
    static constexpr char separatorLine[] = "//------------------------------------------//";

    // What uploading one file came to.
    enum UploadResult { Uploaded = 0, Failed = 1, Interrupted = 2 };

    // What a scan of the system's serial ports yields: each port's name and its device path.
    struct SystemPort
    {
        QString name;
        QString location;
    };
    using PortEnumerator = std::function<QList<SystemPort>()>;
    // The open-files dialog: parent, caption, starting place, filter; returns the chosen paths.
    using FileChooser =
        std::function<QStringList(QWidget *, const QString &, const QString &, const QString &)>;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Where the port list and the file dialog come from; the system's by default.
    void setPortEnumerator(PortEnumerator enumerator);
    void setFileChooser(FileChooser chooser);

    QString uiText(const QString &key) const;
    SerialLink *serialLink() const { return link; }

    void scanPorts();

    // The percentage that the progress bar shows at value out of 0 to maximum: rounded down.
    static int shownPercent(int value, int maximum);

protected:
    // The benchmark of a paced send measures it exactly as the operations make it.
    friend class PacedSendBenchmark;

    // Closing the window ends a dialogue that is still running, so that the tool quits at once.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_COM_clicked(bool checked);
    void on_pushButton_COM_scan_clicked();
    void on_comboBox_COM_activated(int index);
    void on_pushButton_clicked();
    void on_pushButton_firmware_download_clicked();
    void on_comboBox_language_activated(int index);
    void on_pushButton_delete_clicked();
    void on_pushButton_scr_dis_clicked();
    void on_pushButton_scr_en_clicked();

    void onPortLost();

private:
    void loadSettings();
    void saveSettings();
    // Writes lastPath to the debug output as one message: the path in double quotes, a blank.
    void debugLastPath() const;
    void applyLanguage();
    void applyPortSettings();

    bool openPort(const QString &name);
    void checkModem();
    void closePort();
    // The handshake failed: the reason in the log, the failure on the status line.
    void rejectModem(const QString &logKey);
    // What closing ends, whether the tool or the device closed the port.
    void endConnection();

    void uploadFiles();
    UploadResult uploadFile(const QString &filePath, const QString &fileName);
    // The file did not make it: its verdict in red, and the batch stops.
    UploadResult uploadFailed();
    // A command or the content did not go, as the line stayed held: as no final reply came.
    UploadResult uploadUnanswered();
    void deleteAllScripts();
    // Logs and sends one command of the script switch and logs its reply, or that none came;
    // false when the port closed under it.
    bool sendScriptCommand(const QByteArray &command, char *reply);

    // The serial link, as the operations use it: when the port closed under one, the operation
    // ends at once (PortClosed, false). A send that found the line held for the port's time-out
    // (LineHeld) left its command unsent: the modem did not answer it.
    using Send = SerialLink::Send;
    Send sendData(const QByteArray &data);
    bool waitMs(int ms);
    bool readAnswer(char *buffer, int size, int *count = nullptr, int ms = replyWaitLimitMs);
    // Reads the modem's listing into the listing buffer up to its OK line; its length (0 when
    // nothing came) in `length`. False when the port closed under it.
    bool readListing(char *listing, int &length);

    void appendLog(const QString &text);
    // Runs the upload or the delete; unless the port closed under it, gives the four action
    // buttons back and closes the operation's part of the log with the separator line.
    void runLoggedOperation(void (MainWindow::*operation)());
    // The closing lines of an operation: the four action buttons back and the log scrolled.
    void endOperation();
    void scrollLogToEnd();
    void showStatus(const QString &text);
    void setStatusSuccess(bool success);
    QList<QPushButton *> actionButtons() const;
    void setActionButtonsEnabled(bool enabled);

    Ui::MainWindow *ui;
    SerialLink *link = nullptr;
    int portOpened = 0;
    // Counts every request to close, so that a Connect still retrying notices the user gave up.
    quint64 closeRequests = 0;
    QStringList portList;
    QHash<QString, QString> portLocations; // shown name -> device path, from the last scan

    PortEnumerator portEnumerator;
    FileChooser fileChooser;

    bool connected = false;
    int language = 0; // 1: Russian, anything else: English
    int uploadCount = 0;
    QString lastPath;
};
