// The port list as the window shows it, and the line settings the port is opened with after a
// Connect to the test modem.

#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <termios.h>

namespace {

// Gives every entry's text in index order, so a test compares the whole list and its order at
// once; an empty box gives an empty list.
QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// Fakes what the system reports to the port enumerator: each name in the given order, paired with
// "/dev/" plus that name (e.g. "ttyS1" with "/dev/ttyS1"), so that only the window's own filter
// and sort decide what gets listed.
QList<MainWindow::SystemPort> systemPorts(const QStringList &names)
{
    QList<MainWindow::SystemPort> ports;
    for (const QString &name : names)
        ports.append({name, QStringLiteral("/dev/") + name});
    return ports;
}

// One choice per settings group: an index into comboBox_BAUD, and the object names of the
// data-bit, parity, stop-bit and flow buttons to check.
struct LineSettings
{
    int baudIndex;
    const char *dataButton;
    const char *parityButton;
    const char *stopButton;
    const char *flowButton;
};

// Sets only the window's controls and leaves the open port alone; the choice reaches the port at
// the next Connect, as settingsTakeEffectAtNextConnect checks.
void choose(WindowOnEmulator &fixture, const LineSettings &settings)
{
    fixture.comboBox("comboBox_BAUD")->setCurrentIndex(settings.baudIndex);
    for (const char *name :
         {settings.dataButton, settings.parityButton, settings.stopButton, settings.flowButton})
        fixture.button(name)->setChecked(true);
}

} // namespace

class TestPortSettings : public QObject
{
    Q_OBJECT

private slots:
    void listsSerialPortsInOrder_data();
    void listsSerialPortsInOrder();
    void rescanKeepsListAndPlacesNewPort();
    void opensWithChosenLineSettings_data();
    void opensWithChosenLineSettings();
    void settingsTakeEffectAtNextConnect();
    void handshakeSendDisablesActions();

private:
    IsolatedSettings settings; // before any window
};

void TestPortSettings::listsSerialPortsInOrder_data()
{
    QTest::addColumn<QStringList>("systemNames");
    QTest::addColumn<QStringList>("listed");

    // "lp0" lacks the "tty" marker and is dropped. The rest sort shorter first, so "ttyS1" (5
    // characters) comes before "ttyS10" (6). The two 7-character names then go by code unit,
    // "ttyACM0" before "ttyUSB0".
    QTest::newRow("ttyS, ttyUSB, ttyACM")
        << QStringList{"ttyUSB0", "ttyS10", "ttyACM0", "lp0", "ttyS1"}
        << QStringList{"ttyS1", "ttyS10", "ttyACM0", "ttyUSB0"};
    QTest::newRow("no serial port") << QStringList{"lp0", "console"} << QStringList();
    QTest::newRow("nothing at all") << QStringList() << QStringList();
    // "xttyS2" is kept because it holds the marker. It sorts after "ttyS3" because it is longer,
    // and it is shown from the marker on, as "ttyS2".
    QTest::newRow("text before the marker, sorted by the whole name")
        << QStringList{"xttyS2", "ttyS3"} << QStringList{"ttyS3", "ttyS2"};
    // A name starting with "//" goes ahead of the others and is shown without that prefix.
    QTest::newRow("double slash first")
        << QStringList{"ttyS0", "//ttyS9"} << QStringList{"ttyS9", "ttyS0"};
}

void TestPortSettings::listsSerialPortsInOrder()
{
    QFETCH(QStringList, systemNames);
    QFETCH(QStringList, listed);

    MainWindow window;
    // The enumerator is set before scanPorts, so the box only ever holds the faked names and never
    // the machine's real devices.
    window.setPortEnumerator([systemNames] { return systemPorts(systemNames); });
    auto *box = window.findChild<QComboBox *>(QStringLiteral("comboBox_COM"));
    QSignalSpy activated(box, &QComboBox::activated);
    window.scanPorts();

    QCOMPARE(items(box), listed);
    // An empty box has current index -1 and an empty current text, which equals listed.value(0)
    // for an empty list; otherwise the first entry is selected.
    QCOMPARE(box->currentIndex(), listed.isEmpty() ? -1 : 0);
    QCOMPARE(box->currentText(), listed.value(0));
    for (int i = 0; i < box->count(); ++i) {
        QVERIFY(box->itemIcon(i).isNull());
        QVERIFY(!box->itemData(i).isValid());
    }
    // Filling the list is not a choice of the user's, which would close the port.
    QCOMPARE(activated.size(), 0);
}

void TestPortSettings::rescanKeepsListAndPlacesNewPort()
{
    WindowOnEmulator fixture;
    QStringList names{"ttyUSB0", "ttyS1"};
    // The lambda holds names by reference, so the next scan sees the appends below without a new
    // enumerator being set.
    fixture.window().setPortEnumerator([&names] { return systemPorts(names); });
    QComboBox *box = fixture.comboBox("comboBox_COM");
    QAbstractButton *scan = fixture.button("pushButton_COM_scan");

    scan->click();
    const QStringList first{"ttyS1", "ttyUSB0"};
    QCOMPARE(items(box), first);
    QCOMPARE(box->currentText(), QStringLiteral("ttyS1"));

    // A scan that finds the same ports leaves both the entries and the selection as they were.
    scan->click();
    QCOMPARE(items(box), first);
    QCOMPARE(box->currentText(), QStringLiteral("ttyS1"));

    names.append(QStringLiteral("ttyACM0"));
    names.append(QStringLiteral("ttyS0"));
    // The new "ttyS0" sorts to the front, and the selection lands on index 0, which is "ttyS0",
    // not on the earlier "ttyS1".
    scan->click();
    QCOMPARE(items(box), (QStringList{"ttyS0", "ttyS1", "ttyACM0", "ttyUSB0"}));
    QCOMPARE(box->currentIndex(), 0);
}

void TestPortSettings::opensWithChosenLineSettings_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<qint32>("baud");

    // Every baud rate once; every data-bit, parity, stop-bit and flow button along the way.
    const qint32 rates[] = {600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    // Each row's index is the comboBox_BAUD index expected to give rates[index]; the row's name
    // carries the rate, e.g. "9600 baud" for index 4.
    for (int index = 0; index < 10; ++index)
        QTest::addRow("%d baud", rates[index]) << index << rates[index];
}

void TestPortSettings::opensWithChosenLineSettings()
{
    QFETCH(int, baudIndex);
    QFETCH(qint32, baud);

    static const std::pair<const char *, QSerialPort::DataBits> dataBits[] = {
        {"radioButton_databit_5", QSerialPort::Data5},
        {"radioButton_databit_6", QSerialPort::Data6},
        {"radioButton_databit_7", QSerialPort::Data7},
        {"radioButton_databit_8", QSerialPort::Data8}};
    static const std::pair<const char *, QSerialPort::Parity> parities[] = {
        {"radioButton_parity_none", QSerialPort::NoParity},
        {"radioButton_parity_odd", QSerialPort::OddParity},
        {"radioButton_parity_even", QSerialPort::EvenParity},
        {"radioButton_parity_mark", QSerialPort::MarkParity},
        {"radioButton_parity_space", QSerialPort::SpaceParity}};
    static const std::pair<const char *, QSerialPort::StopBits> stopBits[] = {
        {"radioButton_stopbit_1", QSerialPort::OneStop},
        {"radioButton_stopbit_1_5", QSerialPort::OneAndHalfStop},
        {"radioButton_stopbit_2", QSerialPort::TwoStop}};
    static const std::pair<const char *, QSerialPort::FlowControl> flows[] = {
        {"radioButton_flow_none", QSerialPort::NoFlowControl},
        {"radioButton_flow_RTS", QSerialPort::HardwareControl},
        {"radioButton_flow_XON", QSerialPort::SoftwareControl}};
    // The moduli spread the buttons over the ten rows, so every button of every group is checked
    // at least once. For example, index 6 (19200) gives Data7 (6 % 4 = 2), odd parity (6 % 5 = 1),
    // one stop bit (6 % 3 = 0) and RTS flow ((6 + 1) % 3 = 1).
    const auto &data = dataBits[baudIndex % 4];
    const auto &parity = parities[baudIndex % 5];
    const auto &stop = stopBits[baudIndex % 3];
    const auto &flow = flows[(baudIndex + 1) % 3];

    WindowOnEmulator fixture;
    choose(fixture, {baudIndex, data.first, parity.first, stop.first, flow.first});
    fixture.connect();

    QSerialPort *port = fixture.window().serialLink()->port();
    QVERIFY(port->isOpen());
    QVERIFY(fixture.statusIsBlue()); // the handshake went through
    QCOMPARE(port->baudRate(), baud);
    QCOMPARE(port->dataBits(), data.second);
    QCOMPARE(port->parity(), parity.second);
    QCOMPARE(port->stopBits(), stop.second);
    QCOMPARE(port->flowControl(), flow.second);

    // And the device took them, as far as a pseudo-terminal keeps them: it always reports
    // 8 data bits without parity, and 1.5 stop bits become one.
    termios tio{};
    QCOMPARE(::tcgetattr(int(port->handle()), &tio), 0);
    // The 0 entry stands for the 14400 row, whose output speed the next line leaves unchecked; the
    // other entries follow the rates in the same order.
    const speed_t speeds[] = {B600, B1200, B2400, B4800, B9600, 0, B19200, B38400, B57600, B115200};
    if (speeds[baudIndex] != 0)
        QCOMPARE(::cfgetospeed(&tio), speeds[baudIndex]);
    // Each flag is checked both ways, set for the matching choice and clear for every other:
    // CRTSCTS only with RTS flow, IXON and IXOFF only with XON.
    QCOMPARE(bool(tio.c_cflag & CSTOPB), stop.second == QSerialPort::TwoStop);
    QCOMPARE(bool(tio.c_cflag & CRTSCTS), flow.second == QSerialPort::HardwareControl);
    QCOMPARE(bool(tio.c_iflag & IXON), flow.second == QSerialPort::SoftwareControl);
    QCOMPARE(bool(tio.c_iflag & IXOFF), flow.second == QSerialPort::SoftwareControl);
    // Only XON restarts a line that the modem stopped, whatever else it says meanwhile.
    QVERIFY(!(tio.c_iflag & IXANY));
}

void TestPortSettings::settingsTakeEffectAtNextConnect()
{
    WindowOnEmulator fixture;
    fixture.connect();
    QVERIFY(fixture.statusIsBlue());
    QSerialPort *port = fixture.window().serialLink()->port();
    // The defaults: 115200 baud, 8N1, no flow control.
    QCOMPARE(port->baudRate(), 115200);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);

    // Changed while connected: nothing happens to the open port.
    choose(fixture, {4, "radioButton_databit_7", "radioButton_parity_even", "radioButton_stopbit_2",
                     "radioButton_flow_XON"});
    QCOMPARE(port->baudRate(), 115200);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);

    // With the port open, this button disconnects. The window keeps the same QSerialPort object,
    // so port still points at it after the next Connect.
    fixture.button("pushButton_COM")->click(); // Disconnect
    QVERIFY(!port->isOpen());
    fixture.connect();
    QVERIFY(port->isOpen());
    // 9600 is the rate at index 4, chosen above together with 7 data bits, even parity, two stop
    // bits and XON. All of these differ from the defaults checked first.
    QCOMPARE(port->baudRate(), 9600);
    QCOMPARE(port->dataBits(), QSerialPort::Data7);
    QCOMPARE(port->parity(), QSerialPort::EvenParity);
    QCOMPARE(port->stopBits(), QSerialPort::TwoStop);
    QCOMPARE(port->flowControl(), QSerialPort::SoftwareControl);
}

void TestPortSettings::handshakeSendDisablesActions()
{
    WindowOnEmulator fixture;
    // The buttons are enabled by hand first, so finding them disabled during the handshake shows
    // that Connect turned them off.
    for (const char *name : {"pushButton_firmware_download", "pushButton_delete",
                             "pushButton_scr_dis", "pushButton_scr_en"})
        fixture.button(name)->setEnabled(true);

    // Looked at during the wait for the handshake's reply, after its three bytes went out.
    QList<bool> enabledDuring;
    bool barShownDuring = true;
    int sentBefore = -1;
    // The timer can only fire while fixture.connect() runs the event loop in its wait for the
    // reply. If it never fires, sentBefore stays -1 and the check below fails.
    QTimer::singleShot(500, [&] {
        enabledDuring = fixture.actionButtonsEnabled();
        barShownDuring = fixture.progressBar()->isVisible();
        sentBefore = int(fixture.modem().received().size());
    });
    fixture.connect();

    // At the moment of the look, the modem had received exactly the handshake's three bytes and
    // nothing more.
    QCOMPARE(sentBefore, 3);
    QCOMPARE(enabledDuring, (QList<bool>{false, false, false, false}));
    QVERIFY(!barShownDuring);
    QVERIFY(!fixture.progressBar()->isVisible());
    // The handshake never shows the progress bar, neither during nor after, and leaves its value
    // at 0.
    QCOMPARE(fixture.progressBar()->value(), 0);
    // The handshake's success gives them back.
    QCOMPARE(fixture.actionButtonsEnabled(), (QList<bool>{true, true, true, true}));
}

QTEST_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
