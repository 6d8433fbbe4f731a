// The main window as the user first sees it: the widget tree of the form, its item lists and
// flags, the state the constructor leaves, and the switch between English and Russian.

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// Compared as a plain string with the status bar's style sheet, both after construction and after
// a language switch, so any change of spacing or rule order here or in the window fails those
// checks even if the look stays the same.
const char statusBarStyle[] =
    "* { background-color: rgba(209, 210, 211, 255); border-style: solid; border-color : "
    "rgba(160, 160, 160, 255); border-width : 0px ;}";

// The buttons that carry a caption from the text table, in the order the switch sets them.
const char *const captionedButtons[] = {"pushButton_COM",     "pushButton_firmware_download",
                                        "pushButton",         "pushButton_delete",
                                        "pushButton_scr_dis", "pushButton_scr_en"};

// Entry i is the caption of captionedButtons[i], and captionsOf reads the buttons in that same
// order, so both caption lists must match that array in length and order.
const QStringList englishCaptions = {"Connect",          "Download the firmware", "Clear",
                                     "Delete the files", "Disable script",        "Enable script"};
// The captions expected once item 0 of the language box has been chosen, in the same button order
// as the English list.
const QStringList russianCaptions = {"Соединиться",   "Загрузить прошивку", "Очистить",
                                     "Удалить файлы", "Отключить скрипт",   "Включить скрипт"};

// These four buttons are left disabled and non-checkable by the constructor and by every language
// switch; widgetTree expects isEnabled() to be false for exactly these names and true for every
// other widget in the table.
const char *const actionButtonNames[] = {"pushButton_firmware_download", "pushButton_delete",
                                         "pushButton_scr_dis", "pushButton_scr_en"};

// Each group box of the line settings with its buttons; the first one is the default.
const QList<QStringList> lineSettingGroups = {
    {"radioButton_databit_8", "radioButton_databit_5", "radioButton_databit_6",
     "radioButton_databit_7"},
    {"radioButton_parity_none", "radioButton_parity_odd", "radioButton_parity_even",
     "radioButton_parity_mark", "radioButton_parity_space"},
    {"radioButton_stopbit_1", "radioButton_stopbit_1_5", "radioButton_stopbit_2"},
    {"radioButton_flow_none", "radioButton_flow_RTS", "radioButton_flow_XON"},
};

// Resource paths; flagImages checks that each file exists, has a fixed size and alpha state, and
// matches pixel for pixel the icon of its language box item.
const QString ruFlag = QStringLiteral(":/debug/image/debug/images/flag_ru.png");
const QString enFlag = QStringLiteral(":/debug/image/debug/images/flag_en.png");

// Stored as an int in the test data so it can pass through a QTest column; NotAButton marks rows
// whose widget is not a QAbstractButton, and widgetTree requires that value for those rows.
enum Checkable { NotAButton = -1, Plain = 0, Toggle = 1 };

// In creation order. The texts are those the window shows once built: the six captions come
// from the text table, so the delete button reads "Delete the files", not the form's
// "Delete files", and the four action buttons are no longer checkable.
struct FormWidget
{
    // name is both the data tag of a widgetTree row and the object name searched for; parent is
    // the object name of the widget's direct parent widget.
    const char *name, *className, *parent;
    // A null rectangle, as for centralWidget and statusBar, makes widgetTree skip the geometry
    // check.
    QRect geometry;
    // Compared with shownText(), so widgets that show no caption (combo boxes, text edit, progress
    // bar) carry an empty string.
    const char *text;
    // For buttons, whether isCheckable() is expected to be true, as 0 or 1.
    Checkable checkable;
    // Only the two port labels expect a bold font.
    bool bold;
};

// Row order matters only to focusFollowsCreationOrder, which compares the focus chain to it;
// noOtherWidgets sorts both sides. This is why the stop bit buttons come as 1.5, 2, 1 even though
// their y positions are 60, 100, 20.
const FormWidget formWidgets[] = {
    {"centralWidget", "QWidget", "MainWindow", {}, "", NotAButton, false},
    {"groupBox_COM",
     "QGroupBox",
     "centralWidget",
     {10, 40, 301, 231},
     "Settings",
     NotAButton,
     false},
    {"comboBox_COM", "QComboBox", "groupBox_COM", {10, 40, 91, 22}, "", NotAButton, false},
    {"label_COM", "QLabel", "groupBox_COM", {10, 20, 61, 16}, "COM Port:", NotAButton, true},
    {"label_COM_2", "QLabel", "groupBox_COM", {110, 20, 71, 16}, "Baud rate:", NotAButton, true},
    {"comboBox_BAUD", "QComboBox", "groupBox_COM", {110, 40, 91, 22}, "", NotAButton, false},
    {"groupBox_databits",
     "QGroupBox",
     "groupBox_COM",
     {10, 80, 51, 141},
     "Data bits",
     NotAButton,
     false},
    {"radioButton_databit_5",
     "QRadioButton",
     "groupBox_databits",
     {10, 20, 41, 17},
     "5",
     Toggle,
     false},
    {"radioButton_databit_6",
     "QRadioButton",
     "groupBox_databits",
     {10, 50, 41, 17},
     "6",
     Toggle,
     false},
    {"radioButton_databit_7",
     "QRadioButton",
     "groupBox_databits",
     {10, 80, 41, 17},
     "7",
     Toggle,
     false},
    {"radioButton_databit_8",
     "QRadioButton",
     "groupBox_databits",
     {10, 110, 41, 17},
     "8",
     Toggle,
     false},
    {"groupBox_parity",
     "QGroupBox",
     "groupBox_COM",
     {70, 80, 61, 131},
     "Parity",
     NotAButton,
     false},
    {"radioButton_parity_none",
     "QRadioButton",
     "groupBox_parity",
     {10, 20, 51, 17},
     "none",
     Toggle,
     false},
    {"radioButton_parity_odd",
     "QRadioButton",
     "groupBox_parity",
     {10, 40, 51, 17},
     "odd",
     Toggle,
     false},
    {"radioButton_parity_even",
     "QRadioButton",
     "groupBox_parity",
     {10, 60, 51, 17},
     "even",
     Toggle,
     false},
    {"radioButton_parity_mark",
     "QRadioButton",
     "groupBox_parity",
     {10, 80, 51, 17},
     "mark",
     Toggle,
     false},
    {"radioButton_parity_space",
     "QRadioButton",
     "groupBox_parity",
     {10, 100, 51, 17},
     "space",
     Toggle,
     false},
    {"groupBox", "QGroupBox", "groupBox_COM", {140, 80, 51, 131}, "Stop bits", NotAButton, false},
    {"radioButton_stopbit_1_5", "QRadioButton", "groupBox", {10, 60, 51, 17}, "1.5", Toggle, false},
    {"radioButton_stopbit_2", "QRadioButton", "groupBox", {10, 100, 51, 17}, "2", Toggle, false},
    {"radioButton_stopbit_1", "QRadioButton", "groupBox", {10, 20, 51, 17}, "1", Toggle, false},
    {"groupBox_2", "QGroupBox", "groupBox_COM", {200, 80, 91, 131}, "Flow type", NotAButton, false},
    {"radioButton_flow_none",
     "QRadioButton",
     "groupBox_2",
     {10, 20, 51, 17},
     "none",
     Toggle,
     false},
    {"radioButton_flow_RTS",
     "QRadioButton",
     "groupBox_2",
     {10, 60, 71, 17},
     "RTS/CTS",
     Toggle,
     false},
    {"radioButton_flow_XON",
     "QRadioButton",
     "groupBox_2",
     {10, 100, 81, 17},
     "XON/XOFF",
     Toggle,
     false},
    {"pushButton_COM_scan",
     "QPushButton",
     "groupBox_COM",
     {210, 39, 81, 24},
     "COM scan",
     Plain,
     false},
    {"comboBox_language", "QComboBox", "centralWidget", {20, 10, 91, 22}, "", NotAButton, false},
    {"groupBox_3", "QGroupBox", "centralWidget", {320, 40, 251, 381}, "Log", NotAButton, false},
    {"textEdit_log", "QTextEdit", "groupBox_3", {10, 20, 231, 321}, "", NotAButton, false},
    {"pushButton", "QPushButton", "groupBox_3", {70, 350, 111, 21}, "Clear", Plain, false},
    {"groupBox_4", "QGroupBox", "centralWidget", {10, 280, 301, 141}, "Control", NotAButton, false},
    {"pushButton_scr_en",
     "QPushButton",
     "groupBox_4",
     {10, 60, 131, 31},
     "Enable script",
     Plain,
     false},
    {"pushButton_firmware_download",
     "QPushButton",
     "groupBox_4",
     {10, 100, 131, 31},
     "Download the firmware",
     Plain,
     false},
    {"pushButton_scr_dis",
     "QPushButton",
     "groupBox_4",
     {160, 60, 131, 31},
     "Disable script",
     Plain,
     false},
    {"pushButton_COM", "QPushButton", "groupBox_4", {10, 20, 131, 31}, "Connect", Toggle, false},
    {"pushButton_delete",
     "QPushButton",
     "groupBox_4",
     {160, 20, 131, 31},
     "Delete the files",
     Plain,
     false},
    {"progressBar", "QProgressBar", "groupBox_4", {160, 100, 131, 31}, "", NotAButton, false},
    {"statusBar", "QStatusBar", "MainWindow", {}, "", NotAButton, false},
};

// findChild searches the whole subtree by object name and type; callers use the result without a
// null check, so every name passed must exist with that type.
template <typename T = QWidget> T *widget(const QWidget &window, const QString &name)
{
    return window.findChild<T *>(name);
}

// Reads captions in captionedButtons order so the result compares directly with englishCaptions or
// russianCaptions.
QStringList captionsOf(const QWidget &window)
{
    QStringList captions;
    for (const char *name : captionedButtons)
        captions.append(widget<QAbstractButton>(window, QLatin1String(name))->text());
    return captions;
}

// Walks the groups and their buttons in table order, so with one checked button per group the
// result holds four names in group order, e.g. databit_8, parity_none, stopbit_1, flow_none by
// default; a group with none or two checked changes the count and fails any compare.
QStringList checkedRadioButtons(const QWidget &window)
{
    QStringList checked;
    for (const QStringList &group : lineSettingGroups) {
        for (const QString &name : group) {
            if (widget<QRadioButton>(window, name)->isChecked())
                checked.append(name);
        }
    }
    return checked;
}

// One name per group, the group's first entry, which is the default the constructor and the switch
// must check.
QStringList defaultRadioButtons()
{
    QStringList defaults;
    for (const QStringList &group : lineSettingGroups)
        defaults.append(group.first());
    return defaults;
}

// What a user changes before a switch: 9600 baud, 7 data bits, even parity, 2 stop bits, RTS/CTS.
void chooseOtherLineSettings(const QWidget &window)
{
    // Index 4 of the baud list 600, 1200, 2400, 4800, 9600, ... is 9600.
    widget<QComboBox>(window, QStringLiteral("comboBox_BAUD"))->setCurrentIndex(4);
    // click() goes through the button as a user press would, emitting its signals and letting
    // auto-exclusive radio buttons uncheck the group's other member.
    for (const char *name : {"radioButton_databit_7", "radioButton_parity_even",
                             "radioButton_stopbit_2", "radioButton_flow_RTS"})
        widget<QAbstractButton>(window, QLatin1String(name))->click();
}

// Emits activated, the user-selection signal, directly instead of changing the current index; the
// index is passed unchecked, so languageSwitch can hand an index past the two items to the
// window's handler.
void chooseLanguage(const QWidget &window, int index)
{
    emit widget<QComboBox>(window, QStringLiteral("comboBox_language"))->activated(index);
}

} // namespace

// Each test function gets a new, shown MainWindow from init(), and cleanup() destroys it, so no
// state carries from one test or data row to the next.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetTree_data();
    void widgetTree();
    void noOtherWidgets();
    void focusFollowsCreationOrder();
    void windowProperties();
    void itemLists();
    void flagImages_data();
    void flagImages();
    void stateAfterConstruction();

    void languageSwitch_data();
    void languageSwitch();
    void nextConnectionUsesDefaultsAfterSwitch();

private:
    // Declared before window, so it is constructed before the window and destroyed after it,
    // whatever cleanup() does.
    IsolatedSettings settings; // before any window
    std::unique_ptr<MainWindow> window;
};

void TestForm::init()
{
    // A fresh window per test or data row; settings already isolate what the window reads.
    window = std::make_unique<MainWindow>();
    window->show();
    // widgetTree's isVisible() checks and the focus chain walk need a shown window: isVisible() is
    // false for every child of a hidden window.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestForm::cleanup()
{
    // Destroys the window before the next init() creates another, so findChild never sees two
    // windows.
    window.reset();
}

void TestForm::widgetTree_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry"); // null: placed by the main window itself
    QTest::addColumn<QString>("text");
    // The Checkable enum travels as an int, and so does the compared value.
    QTest::addColumn<int>("checkable");
    QTest::addColumn<bool>("bold");

    for (const FormWidget &row : formWidgets) {
        // The row's data tag is the widget name, which widgetTree reads back through
        // currentDataTag(); text uses fromUtf8 since captions may hold non-ASCII letters.
        QTest::newRow(row.name) << QString::fromLatin1(row.className)
                                << QString::fromLatin1(row.parent) << row.geometry
                                << QString::fromUtf8(row.text) << int(row.checkable) << row.bold;
    }
}

void TestForm::widgetTree()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, checkable);
    QFETCH(bool, bold);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // A count of exactly one also proves the object name is unique in the window.
    const QList<QWidget *> found = window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    const QWidget *w = found.first();

    // metaObject() gives the most-derived class, so a subclass in place of the expected class
    // fails here.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // Geometry is checked only where the table gives one.
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    QCOMPARE(shownText(w), text);
    // Buttons must match the expected checkability; any other widget must carry NotAButton in its
    // row.
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        QCOMPARE(int(button->isCheckable()), checkable);
    else
        QCOMPARE(checkable, int(NotAButton));
    QCOMPARE(w->font().bold(), bold);
    // The form sets no enabled or visible state; only the constructor's changes show.
    const bool disabledByConstructor =
        std::any_of(std::begin(actionButtonNames), std::end(actionButtonNames),
                    [&](const char *action) { return name == QLatin1String(action); });
    QCOMPARE(w->isEnabled(), !disabledByConstructor);
    // Only the progress bar is hidden; for every other row isVisible() also proves all its
    // ancestors are shown.
    QCOMPARE(w->isVisible(), name != QLatin1String("progressBar"));
}

// The window holds the widgets of the table and no other named one (the toolkit's own parts of
// a widget, named "qt_...", aside).
void TestForm::noOtherWidgets()
{
    QStringList expected;
    for (const FormWidget &row : formWidgets)
        expected.append(QLatin1String(row.name));
    expected.sort();

    QStringList named;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // Unnamed widgets and the toolkit's "qt_" parts are skipped, so only names the form gives
        // are compared.
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            named.append(w->objectName());
    }
    named.sort();
    QCOMPARE(named, expected);
}

// No tab order is set, so Tab walks the widgets in the order the form creates them.
void TestForm::focusFollowsCreationOrder()
{
    QStringList expected;
    for (const FormWidget &row : formWidgets)
        expected.append(QLatin1String(row.name));

    QStringList chain;
    // The focus chain is circular and returns to the window itself, which ends the loop; entries
    // not in the table are dropped, so only the relative order of the table's widgets is compared.
    QWidget *w = window->nextInFocusChain();
    while (w != window.get()) {
        if (expected.contains(w->objectName()))
            chain.append(w->objectName());
        w = w->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestForm::windowProperties()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Morvella 1.01"));
    // The fixed size replaces the form's minimum and maximum sizes.
    QCOMPARE(window->size(), QSize(581, 449));
    QCOMPARE(window->minimumSize(), QSize(581, 449));
    QCOMPARE(window->maximumSize(), QSize(581, 449));
    // Both directions fixed, matching equal minimum and maximum sizes.
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QCOMPARE(window->centralWidget(), widget(*window, QStringLiteral("centralWidget")));
    QCOMPARE(window->statusBar(), widget(*window, QStringLiteral("statusBar")));
    // findChild searches recursively, so no menu bar or tool bar exists anywhere in the window.
    QVERIFY(!window->findChild<QMenuBar *>());
    QVERIFY(!window->findChild<QToolBar *>());
}

void TestForm::itemLists()
{
    const auto *baud = widget<QComboBox>(*window, QStringLiteral("comboBox_BAUD"));
    QStringList rates;
    for (int i = 0; i < baud->count(); ++i)
        rates.append(baud->itemText(i));
    QCOMPARE(rates, QStringList({"600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                 "57600", "115200"}));
    QVERIFY(!baud->isEditable());

    const auto *language = widget<QComboBox>(*window, QStringLiteral("comboBox_language"));
    QCOMPARE(language->count(), 2);
    QCOMPARE(language->itemText(0), QStringLiteral("Русский"));
    // Cyrillic letters, not the UTF-8 bytes read in some 8-bit code page.
    QCOMPARE(language->itemText(0).size(), 7);
    QCOMPARE(language->itemText(0).at(0).unicode(), char16_t(0x0420));
    QCOMPARE(language->itemText(1), QStringLiteral("English"));
    // Items carry text and an icon only; no user data value is set on either.
    QVERIFY(!language->itemData(0).isValid());
    QVERIFY(!language->itemData(1).isValid());
    QVERIFY(!language->isEditable());
}

void TestForm::flagImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("item");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");

    // The two flags differ in size and alpha, so a swapped icon or a scaled copy fails one of the
    // checks.
    QTest::newRow("russian") << ruFlag << 0 << QSize(13, 9) << true;
    QTest::newRow("english") << enFlag << 1 << QSize(18, 12) << false;
}

void TestForm::flagImages()
{
    QFETCH(QString, path);
    QFETCH(int, item);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);

    QVERIFY(QFile::exists(path));
    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QCOMPARE(image.hasAlphaChannel(), alpha);

    // The item shows exactly this image, at its own size.
    const QIcon icon =
        widget<QComboBox>(*window, QStringLiteral("comboBox_language"))->itemIcon(item);
    QVERIFY(!icon.isNull());
    // A single available size means the icon holds only this image and no other sizes.
    QCOMPARE(icon.availableSizes(), QList<QSize>({size}));
    // Both sides are converted to ARGB32 so the images compare by pixels, not by storage format.
    QCOMPARE(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
             image.convertToFormat(QImage::Format_ARGB32));
}

void TestForm::stateAfterConstruction()
{
    // English, whatever the form selected.
    QCOMPARE(widget<QComboBox>(*window, QStringLiteral("comboBox_language"))->currentIndex(), 1);
    QVERIFY(widget(*window, QStringLiteral("comboBox_language"))->isEnabled());
    QCOMPARE(captionsOf(*window), englishCaptions);
    // uiText looks up a key in the window's text table for the current language.
    QCOMPARE(window->uiText(QStringLiteral("no_answer")), QStringLiteral("No answer"));

    // 115200 baud 8N1 without flow control; exactly one button per group box.
    QCOMPARE(widget<QComboBox>(*window, QStringLiteral("comboBox_BAUD"))->currentText(),
             QStringLiteral("115200"));
    // Besides the default choices, this proves exactly one button is checked in each group.
    QCOMPARE(checkedRadioButtons(*window), defaultRadioButtons());

    for (const char *name : actionButtonNames) {
        const auto *button = widget<QAbstractButton>(*window, QLatin1String(name));
        QVERIFY2(!button->isEnabled(), name);
        QVERIFY2(!button->isCheckable(), name);
    }
    const auto *connectButton = widget<QAbstractButton>(*window, QStringLiteral("pushButton_COM"));
    QVERIFY(connectButton->isEnabled());
    QVERIFY(connectButton->isCheckable());
    QVERIFY(!connectButton->isChecked());

    const auto *status = widget<QStatusBar>(*window, QStringLiteral("statusBar"));
    QCOMPARE(status->styleSheet(), QLatin1String(statusBarStyle));
    QCOMPARE(status->currentMessage(), QString());

    const auto *progress = widget<QProgressBar>(*window, QStringLiteral("progressBar"));
    QVERIFY(progress->isHidden());
    // The bar keeps a value of 24 while hidden.
    QCOMPARE(progress->value(), 24);
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);

    const auto *log = widget<QTextEdit>(*window, QStringLiteral("textEdit_log"));
    QVERIFY(log->document()->isEmpty());
    // The log starts empty and stays editable.
    QVERIFY(!log->isReadOnly());
}

void TestForm::languageSwitch_data()
{
    // All but the last choice are made before the user state is set up; the last one is the switch
    // under test.
    QTest::addColumn<QList<int>>("choices"); // items chosen in the language box, in order
    QTest::addColumn<bool>("russian");

    QTest::newRow("english again") << QList<int>{1} << false;
    QTest::newRow("russian") << QList<int>{0} << true;
    // Choosing the language already shown still resets the controls.
    QTest::newRow("russian again") << QList<int>{0, 0} << true;
    QTest::newRow("back to english") << QList<int>{0, 1} << false;
    // Index 2 lies past the two items; the box is expected to stay on index 0 and the texts in
    // Russian.
    QTest::newRow("other index keeps russian") << QList<int>{0, 2} << true;
}

void TestForm::languageSwitch()
{
    QFETCH(QList<int>, choices);
    QFETCH(bool, russian);

    // Splits the choices: the leading ones set the starting language, the last one follows the
    // changes below.
    const int last = choices.takeLast();
    for (int index : choices)
        chooseLanguage(*window, index);

    // The user changes the line settings; a connection had enabled the action buttons and left
    // a message; the log holds earlier lines.
    chooseOtherLineSettings(*window);
    QCOMPARE(checkedRadioButtons(*window),
             QStringList({"radioButton_databit_7", "radioButton_parity_even",
                          "radioButton_stopbit_2", "radioButton_flow_RTS"}));
    // Enabled by hand as a connection would, so the switch must disable them again.
    for (const char *name : actionButtonNames)
        widget(*window, QLatin1String(name))->setEnabled(true);
    auto *status = widget<QStatusBar>(*window, QStringLiteral("statusBar"));
    status->showMessage(QStringLiteral("Modem is connected!"));
    auto *log = widget<QTextEdit>(*window, QStringLiteral("textEdit_log"));
    log->setPlainText(QStringLiteral("Connected to: ttyS0"));

    chooseLanguage(*window, last);

    // For "other index keeps russian" the choices are 0 then 2, and the box is expected at 0, not
    // 2.
    QCOMPARE(widget<QComboBox>(*window, QStringLiteral("comboBox_language"))->currentIndex(),
             russian ? 0 : 1);
    QCOMPARE(captionsOf(*window), russian ? russianCaptions : englishCaptions);
    QCOMPARE(window->uiText(QStringLiteral("no_answer")),
             russian ? QStringLiteral("Нет ответа") : QStringLiteral("No answer"));
    // The key differs from "no_answer" only by case and maps to another text, so lookups are
    // case-sensitive.
    QCOMPARE(window->uiText(QStringLiteral("No_answer")),
             russian ? QStringLiteral("Файл не был загружен! Загрузка прервана")
                     : QStringLiteral("File was not downloaded! Downloading is interrupted"));

    // The switch drops the 9600 baud and the 7E2 RTS/CTS choices set above, returning to 115200
    // 8N1 without flow control.
    QCOMPARE(widget<QComboBox>(*window, QStringLiteral("comboBox_BAUD"))->currentText(),
             QStringLiteral("115200"));
    QCOMPARE(checkedRadioButtons(*window), defaultRadioButtons());
    for (const char *name : actionButtonNames) {
        const auto *button = widget<QAbstractButton>(*window, QLatin1String(name));
        QVERIFY2(!button->isEnabled(), name);
        QVERIFY2(!button->isCheckable(), name);
    }
    QVERIFY(widget<QAbstractButton>(*window, QStringLiteral("pushButton_COM"))->isCheckable());
    // The switch clears the status message left by the connection; its style sheet is kept.
    QCOMPARE(status->currentMessage(), QString());
    QCOMPARE(status->styleSheet(), QLatin1String(statusBarStyle));
    // Lines already written stay in the language they were written in.
    QCOMPARE(log->toPlainText(), QStringLiteral("Connected to: ttyS0"));
}

// The switch resets only the controls; the port takes them at the next Connect.
void TestForm::nextConnectionUsesDefaultsAfterSwitch()
{
    // The test stops at the next check if the tool's modem is not valid, before any connection is
    // tried.
    WindowOnEmulator tool;
    QVERIFY(tool.modem().isValid());
    const QWidget &w = tool.window();

    // Order matters: the settings are changed, then the switch resets the controls, and only then
    // does Connect read them, so the port shows the defaults, not the choices made here.
    chooseOtherLineSettings(w);
    chooseLanguage(w, 0);
    tool.connect();

    // The open port's values come from the controls at connect time.
    const QSerialPort *port = tool.window().serialLink()->port();
    QVERIFY(port->isOpen());
    QCOMPARE(port->baudRate(), 115200);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
    // The connection speaks the chosen language.
    QCOMPARE(tool.statusText(), QStringLiteral("Модем подключен!"));
    QCOMPARE(tool.button("pushButton_COM")->text(), QStringLiteral("Отключиться"));
}

QTEST_MAIN(TestForm)
#include "tst_form.moc"
