/*
 * Fills the form's port list from the system's ports and hands the form's line settings to the
 * serial port. scanPorts rebuilds portList, portLocations and the combo box together from one
 * enumeration, so they hold the same ports in the same order. portLocations is keyed by the shown
 * name. applyPortSettings sets the baud rate from the list index and each other setting from its
 * group of radio buttons.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "seriallink.h"

#include <QSerialPort>

#include <initializer_list>
#include <iterator>
#include <utility>

namespace {

// The baud rates of the form's list, by index.
constexpr qint32 baudRates[] = {600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

// Hands the value of every checked radio button of one group box to apply.
template <typename Value, typename Apply>
void applyCheckedChoices(std::initializer_list<std::pair<QAbstractButton *, Value>> choices,
                         Apply apply)
{
    // Every checked button is handed on in list order, so if more than one were checked, the last
    // one's value would be applied last.
    for (const auto &[button, value] : choices) {
        if (button->isChecked())
            apply(value);
    }
}

} // namespace

void MainWindow::scanPorts()
{
    // With no enumerator set, every list is emptied and stays empty.
    const QList<SystemPort> ports = portEnumerator ? portEnumerator() : QList<SystemPort>();
    portList.clear();
    portLocations.clear();
    ui->comboBox_COM->clear();

    QStringList names;
    QHash<QString, QString> locationByName;
    for (const SystemPort &port : ports) {
        names.append(port.name);
        // A name the system gives twice keeps the location of its last entry.
        locationByName.insert(port.name, port.location);
    }
    const QList<ListedPort> listed = listPorts(names, serialPortMarker());
    for (const ListedPort &port : listed) {
        portList.append(port.systemName);
        // A system name without a location maps to an empty string.
        portLocations.insert(port.shownName, locationByName.value(port.systemName));
        ui->comboBox_COM->addItem(port.shownName);
    }
}

void MainWindow::applyPortSettings()
{
    QSerialPort *port = link->port();
    const int baudIndex = ui->comboBox_BAUD->currentIndex();
    // An index outside the table, such as -1 when the list is empty, keeps the port's current baud
    // rate. Index 4 gives 9600.
    if (baudIndex >= 0 && baudIndex < int(std::size(baudRates)))
        port->setBaudRate(baudRates[baudIndex]);

    // A group box without a checked button leaves its setting as it was.
    applyCheckedChoices<QSerialPort::DataBits>({{ui->radioButton_databit_5, QSerialPort::Data5},
                                                {ui->radioButton_databit_6, QSerialPort::Data6},
                                                {ui->radioButton_databit_7, QSerialPort::Data7},
                                                {ui->radioButton_databit_8, QSerialPort::Data8}},
                                               [port](auto value) { port->setDataBits(value); });
    applyCheckedChoices<QSerialPort::Parity>(
        {{ui->radioButton_parity_none, QSerialPort::NoParity},
         {ui->radioButton_parity_odd, QSerialPort::OddParity},
         {ui->radioButton_parity_even, QSerialPort::EvenParity},
         {ui->radioButton_parity_mark, QSerialPort::MarkParity},
         {ui->radioButton_parity_space, QSerialPort::SpaceParity}},
        [port](auto value) { port->setParity(value); });
    applyCheckedChoices<QSerialPort::StopBits>(
        {{ui->radioButton_stopbit_1, QSerialPort::OneStop},
         {ui->radioButton_stopbit_1_5, QSerialPort::OneAndHalfStop},
         {ui->radioButton_stopbit_2, QSerialPort::TwoStop}},
        [port](auto value) { port->setStopBits(value); });
    applyCheckedChoices<QSerialPort::FlowControl>(
        {{ui->radioButton_flow_none, QSerialPort::NoFlowControl},
         {ui->radioButton_flow_RTS, QSerialPort::HardwareControl},
         {ui->radioButton_flow_XON, QSerialPort::SoftwareControl}},
        [port](auto value) { port->setFlowControl(value); });
}
