/*
 * Switches the window between English and Russian: the language box's choice sets language, and
 * applyLanguage recaptions the buttons from the text table and returns the window to its
 * unconnected look.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

const char statusBarStyle[] =
    "* { background-color: rgba(209, 210, 211, 255); border-style: solid; border-color : "
    "rgba(160, 160, 160, 255); border-width : 0px ;}";

const int baudIndex115200 = 9;

} // namespace

void MainWindow::applyLanguage()
{
    // Language 1 shows item 0 and any other value shows item 1, the reverse of the mapping in the
    // slot below.
    ui->comboBox_language->setCurrentIndex(language == 1 ? 0 : 1);

    ui->pushButton_COM->setText(uiText(QStringLiteral("connect_text")));
    ui->pushButton_firmware_download->setText(uiText(QStringLiteral("download")));
    ui->pushButton->setText(uiText(QStringLiteral("clear")));
    ui->pushButton_delete->setText(uiText(QStringLiteral("delete_all_files")));
    ui->pushButton_scr_dis->setText(uiText(QStringLiteral("scr_dis_button")));
    ui->pushButton_scr_en->setText(uiText(QStringLiteral("scr_en_button")));

    // Every switch returns the line settings to 115200 8N1 without flow control.
    ui->comboBox_BAUD->setCurrentIndex(baudIndex115200);
    ui->radioButton_databit_8->setChecked(true);
    ui->radioButton_flow_none->setChecked(true);
    ui->radioButton_parity_none->setChecked(true);
    ui->radioButton_stopbit_1->setChecked(true);

    ui->statusBar->setStyleSheet(QLatin1String(statusBarStyle));

    // The four action buttons end up disabled and not checkable.
    for (QPushButton *button : actionButtons()) {
        button->setEnabled(false);
        button->setCheckable(false);
    }
    showStatus(QString());
}

void MainWindow::on_comboBox_language_activated(int index)
{
    // Any other index keeps the language but still reapplies it, which resets the line settings.
    if (index == 0)
        language = 1;
    else if (index == 1)
        language = 0;
    applyLanguage();
}
