// The form's fixed boxes against the platform's font: before the window is built the application
// font takes the width and size of its family in which every caption of either language shows
// whole in the largest type.

#include "fontfit.h"
#include "mainwindow.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QTest>

namespace {

template <typename T = QWidget> T *widget(const QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

// A group box's size hint asks room for a frame around the title that the form's narrow boxes
// never had. What counts is the title as the box paints it: on a copy of the box made much
// wider, the title's ink ends before the real box's right edge.
bool titleFits(const QGroupBox *box)
{
    const int spare = 200;
    QGroupBox copy(box->title());
    copy.setFont(box->font());
    copy.resize(box->width() + spare, box->height());
    const int titleHeight = copy.fontMetrics().height();
    const QImage strip = copy.grab(QRect(0, 0, copy.width(), titleHeight)).toImage();
    const QRgb background = strip.pixel(strip.width() - 1, 0);
    int lastInk = -1;
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            if (strip.pixel(x, y) != background)
                lastInk = qMax(lastInk, x);
        }
    }
    // The box's last column is its frame: ink there touches the edge.
    return lastInk >= 0 && lastInk < box->width() - 1;
}

// A text fits when the style's own measure of it with its margins (the widget's minimum size
// hint: radio indicator, combo box arrow and flag, push button bevel) is no wider than the
// widget, and its line no taller than the widget.
bool textFits(const QWidget *w)
{
    if (auto *box = qobject_cast<const QGroupBox *>(w))
        return titleFits(box);
    return w->minimumSizeHint().width() <= w->width() &&
           w->fontMetrics().height() <= w->contentsRect().height();
}

// The caption, or a combo box's items, one after the other.
QString textOf(const QWidget *w)
{
    if (auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items.join(QLatin1Char('|'));
    }
    return shownText(w);
}

// What the widget shows, where and how it is cut; empty when its text fits.
QString cutText(const QWidget *w)
{
    const QString text = textOf(w);
    if (text.isEmpty() || textFits(w))
        return QString();
    return QStringLiteral("%1 \"%2\" (needs %3 of %4 px)")
        .arg(w->objectName(), text)
        .arg(qobject_cast<const QGroupBox *>(w) ? w->fontMetrics().horizontalAdvance(text)
                                                : w->minimumSizeHint().width())
        .arg(w->width());
}

// Every widget of the window that shows a text and does not fit it. The port list is left
// out: its items are the system's port names.
QStringList cutTexts(const QWidget &window)
{
    QStringList cut;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        if (w->objectName() != QLatin1String("comboBox_COM") && !cutText(w).isEmpty())
            cut.append(cutText(w));
    }
    return cut;
}

// What a window in the language shows, the Connect button's disconnect caption included.
QStringList cutTextsIn(MainWindow &window, bool russian)
{
    emit widget<QComboBox>(window, "comboBox_language")->activated(russian ? 0 : 1);
    QStringList cut = cutTexts(window);
    auto *connect = widget<QAbstractButton>(window, "pushButton_COM");
    connect->setText(russian ? QStringLiteral("Отключиться") : QStringLiteral("Disconnect"));
    if (!cutText(connect).isEmpty())
        cut.append(cutText(connect));
    return cut;
}

QStringList cutTextsInBothLanguages()
{
    MainWindow window;
    return cutTextsIn(window, false) + cutTextsIn(window, true);
}

// A desktop's font of the family, given in pixels or in points as the desktop gives it.
QFont atPixels(const QFont &font, int pixels)
{
    QFont sized = font;
    sized.setPixelSize(pixels);
    return sized;
}

QFont inPixels(const char *family, int pixels)
{
    return atPixels(QFont(QLatin1String(family)), pixels);
}

QFont inPoints(const char *family, qreal points)
{
    QFont font{QLatin1String(family)};
    font.setPointSizeF(points);
    return font;
}

int pixelsOf(const QFont &font)
{
    return QFontInfo(font).pixelSize();
}

// The application font as the fitting leaves it, started from this one.
QFont fittedFrom(const QFont &start)
{
    QApplication::setFont(start);
    fitApplicationFont();
    return QApplication::font();
}

} // namespace

class TestFontFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fittedFont_data();
    void fittedFont();
    void fittingFontIsLeftAsItWas_data();
    void fittingFontIsLeftAsItWas();

private:
    IsolatedSettings settings; // before any window
    QFont platformFont;
};

void TestFontFit::initTestCase()
{
    platformFont = QApplication::font();
}

void TestFontFit::cleanup()
{
    QApplication::setFont(platformFont);
}

// The width and size measured for each desktop font: DejaVu Sans has a condensed face (of width
// 87), DejaVu Sans Mono has none and is narrowed by Qt.
void TestFontFit::fittedFont_data()
{
    QTest::addColumn<QFont>("start");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<int>("pixels");

    QTest::newRow("DejaVu Sans 12 px")
        << inPixels("DejaVu Sans", 12) << int(QFont::Condensed) << 11;
    QTest::newRow("DejaVu Sans 16 px")
        << inPixels("DejaVu Sans", 16) << int(QFont::Condensed) << 11;
    QTest::newRow("DejaVu Sans 9 pt") << inPoints("DejaVu Sans", 9) << int(QFont::Condensed) << 11;
    // Semi-condensed and condensed both fit at the desktop's own 9 px: the wider is kept.
    QTest::newRow("DejaVu Sans 9 px")
        << inPixels("DejaVu Sans", 9) << int(QFont::SemiCondensed) << 9;
    QTest::newRow("DejaVu Sans Mono 12 px")
        << inPixels("DejaVu Sans Mono", 12) << int(QFont::Condensed) << 11;
    QTest::newRow("DejaVu Sans 8 px fits")
        << inPixels("DejaVu Sans", 8) << int(QFont::AnyStretch) << 8;
}

void TestFontFit::fittedFont()
{
    QFETCH(QFont, start);
    QFETCH(int, stretch);
    QFETCH(int, pixels);

    const QFont fitted = fittedFrom(start);
    QCOMPARE(fitted.family(), start.family());
    QCOMPARE(fitted.stretch(), stretch);
    QCOMPARE(pixelsOf(fitted), pixels);

    MainWindow window;
    for (bool russian : {false, true}) {
        const QStringList cut = cutTextsIn(window, russian);
        QVERIFY2(cut.isEmpty(), qPrintable(QLatin1String(russian ? "Russian: " : "English: ") +
                                           cut.join(QLatin1String("; "))));
    }

    // Only the font changed: the window keeps its size and the two labels their bold face, in
    // the same width and size.
    QCOMPARE(window.size(), QSize(581, 449));
    for (const char *name : {"label_COM", "label_COM_2"}) {
        const QFont labelFont = widget(window, name)->font();
        QVERIFY2(labelFont.bold(), name);
        QCOMPARE(labelFont.stretch(), stretch);
        QCOMPARE(pixelsOf(labelFont), pixels);
    }

    // One pixel more at that width cuts some text of one language or the other.
    QApplication::setFont(atPixels(fitted, pixels + 1));
    QVERIFY2(!cutTextsInBothLanguages().isEmpty(),
             qPrintable(QStringLiteral("every text fits at %1 px").arg(pixels + 1)));
}

void TestFontFit::fittingFontIsLeftAsItWas_data()
{
    QTest::addColumn<QFont>("start");
    QTest::addColumn<bool>("fitFirst"); // start from what the fitting made of it

    QTest::newRow("5 pt") << inPoints("DejaVu Sans", 5) << false;
    QTest::newRow("6 px") << inPixels("DejaVu Sans", 6) << false;
    QTest::newRow("the font fitted for 11 pt") << inPoints("DejaVu Sans", 11) << true;
}

void TestFontFit::fittingFontIsLeftAsItWas()
{
    QFETCH(QFont, start);
    QFETCH(bool, fitFirst);

    const QFont before = fitFirst ? fittedFrom(start) : start;
    QApplication::setFont(before);
    {
        const QStringList cut = cutTextsInBothLanguages();
        QVERIFY2(cut.isEmpty(), qPrintable(QLatin1String("the font does not fit: ") +
                                           cut.join(QLatin1String("; "))));
    }

    fitApplicationFont();
    QCOMPARE(QApplication::font(), before);
    QCOMPARE(QApplication::font().pointSizeF(), before.pointSizeF());
    QCOMPARE(QApplication::font().pixelSize(), before.pixelSize());
}

QTEST_MAIN(TestFontFit)
#include "tst_fontfit.moc"
