#include "fontfit.h"

#include "texttable.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <optional>

// The language box's flags live in the tool's library, and their width counts in its box.
static void registerResources()
{
    Q_INIT_RESOURCE(morvella);
}

namespace {

// The buttons whose captions come from the text table; the form's own captions of these never
// show once the window is built.
struct TableCaption
{
    const char *button;
    const char *key;
};

const TableCaption tableCaptions[] = {
    {"pushButton_COM", "connect_text"},           {"pushButton_COM", "disconnect_text"},
    {"pushButton_firmware_download", "download"}, {"pushButton", "clear"},
    {"pushButton_delete", "delete_all_files"},    {"pushButton_scr_dis", "scr_dis_button"},
    {"pushButton_scr_en", "scr_en_button"},
};

// Quarter points: finer than a pixel at any usual screen resolution, so no pixel size is skipped.
constexpr qreal pointStep = 0.25;
// No smaller font is worth reading.
constexpr qreal smallestPointSize = 4;
constexpr int smallestPixelSize = 5;

QStringList tableCaptionsOf(const QString &button)
{
    QStringList captions;
    for (const TableCaption &caption : tableCaptions) {
        if (button == QLatin1String(caption.button)) {
            const QString key = QLatin1String(caption.key);
            captions << englishText(key) << russianText(key);
        }
    }
    return captions;
}

// Opens the group box's own style option, so that its title is measured as the box paints it.
struct GroupBoxOption : QGroupBox
{
    static QStyleOptionGroupBox of(const QGroupBox *box)
    {
        QStyleOptionGroupBox option;
        (box->*&GroupBoxOption::initStyleOption)(&option);
        return option;
    }
};

// A group box's size hint asks room for a frame around its title, which the form's narrow boxes
// never had; what the style needs is its title's rectangle inside the box.
bool titleFits(const QGroupBox *box)
{
    const QStyleOptionGroupBox option = GroupBoxOption::of(box);
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return box->rect().contains(title);
}

// The widget's own size hint is the style's measure of its text with the margins it draws
// around it: the radio indicator, the combo box's arrow and icon, the push button's bevel.
bool textFits(const QWidget *widget)
{
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return titleFits(box);
    return widget->minimumSizeHint().width() <= widget->width() &&
           widget->fontMetrics().height() <= widget->contentsRect().height();
}

// Every widget of the form that shows a text, with each text it can show.
bool textsFit(QMainWindow &form)
{
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            QStringList captions = tableCaptionsOf(button->objectName());
            if (captions.isEmpty())
                captions.append(button->text());
            for (const QString &caption : captions) {
                button->setText(caption);
                if (!textFits(button))
                    return false;
            }
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // The port list is empty in the form; its items are the system's port names.
            if (combo->count() > 0 && !textFits(combo))
                return false;
        } else if (qobject_cast<QLabel *>(widget) || qobject_cast<QGroupBox *>(widget)) {
            if (!textFits(widget))
                return false;
        }
    }
    return true;
}

// A form of its own for each size, built in that font as the window would be, and never shown:
// a combo box keeps the minimum size it measured in its first font.
bool formFits(const QFont &font)
{
    QMainWindow window;
    window.setFont(font);
    Ui::MainWindow form;
    form.setupUi(&window);
    return textsFit(window);
}

bool smaller(QFont &font)
{
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() - pointStep);
        return font.pointSizeF() >= smallestPointSize;
    }
    font.setPixelSize(font.pixelSize() - 1);
    return font.pixelSize() >= smallestPixelSize;
}

// The font at the largest size, down from its own, at which every text fits; none if no size down
// to the floor fits.
std::optional<QFont> largestFitting(QFont font)
{
    do {
        if (formFits(font))
            return font;
    } while (smaller(font));
    return std::nullopt;
}

// The font at its own width, then at the condensed widths narrower than that, the widest first.
// A condensed width takes the family's condensed face where it has one and narrows its glyphs
// where it has none.
QList<QFont> widthsOf(const QFont &font)
{
    QList<QFont> widths = {font};
    const int own = font.stretch() == QFont::AnyStretch ? int(QFont::Unstretched) : font.stretch();
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        if (stretch < own) {
            QFont narrower = font;
            narrower.setStretch(stretch);
            widths.append(narrower);
        }
    }
    return widths;
}

int pixelsOf(const QFont &font)
{
    return QFontInfo(font).pixelSize();
}

} // namespace

QFont fittedFormFont(const QFont &font)
{
    registerResources();
    if (formFits(font))
        return font;
    // A narrower width is taken only where it fits larger type: the type's size is what reads.
    std::optional<QFont> best;
    for (const QFont &width : widthsOf(font)) {
        const std::optional<QFont> fitted = largestFitting(width);
        if (fitted && (!best || pixelsOf(*fitted) > pixelsOf(*best)))
            best = fitted;
    }
    return best.value_or(font);
}

void fitApplicationFont()
{
    const QFont font = QApplication::font();
    const QFont fitted = fittedFormFont(font);
    if (fitted != font)
        QApplication::setFont(fitted);
}
