#pragma once

#include <QFont>

// The form's boxes have fixed sizes, measured for a small 8 pt font. Where the platform's font is
// wider or larger the form's texts would be cut at the edges of their boxes, so before the window
// is built the application font is made to fit: the same family, at its normal width or a
// condensed one, whichever lets every text fit in the larger type. The form's bold labels set only
// their weight, so they take the same width and size.

// A text fits when its widget is no narrower than the style needs for it with its own margins
// (radio indicator, combo box arrow and icon, push button bevel) and no lower than its line, and
// when a group box title lies inside its box. The texts are those of English and Russian alike.

// The font itself when every text of the form fits in it. Otherwise the font at its own width, at
// semi-condensed and at condensed width, each at the largest size below its own at which every
// text fits; of these the one with the most pixels, and the wider on a tie. A form that fits at no
// readable size keeps the font.
QFont fittedFormFont(const QFont &font);

// Gives the application the fitted form font; to be called before the main window is built.
void fitApplicationFont();
