#pragma once
// Chinese messages laid out in lines that break only where a reader pauses. Qt breaks between any
// two Chinese characters, so a wrapped message can end a line inside a word ("数" | "据"); here a
// line ends after a closing mark (，。！？：；、）” and the like), a space or a '/', or before an
// opening one (（“), never before a closing mark nor inside a name or number ("take_01.bvh").

#include <QString>

class QFontMetrics;
class QLabel;

// The text with a line separator (U+2028) where each line ends, every line at most width pixels
// wide in the metrics; a phrase wider than a line alone stays whole, for the label to break.
// Breaks of its own ('\n') are kept.
QString readerLines(const QString& text, const QFontMetrics& metrics, int width);
// Whether a line of the text may end before text[at]: where readerLines may end one, or at a
// break of the text's own.
bool readerMayBreak(const QString& text, int at);

// Shows a plain text on a word-wrapping label so broken, at the label's width and font, and again
// whenever either changes, until the label is given another text. A label not laid out yet breaks
// at `width` when one is given (the width it will get), else shows the text whole until it is.
void setReaderText(QLabel* label, const QString& text, int width = -1);
// The label's text as a reader reads it: the lines joined again.
QString readerText(const QLabel* label);

class QMessageBox;
// Gives a message box the plain text so broken, at the width the box will give its label: the box
// widens to half the screen (at most 500 pixels) before it wraps a message, and wraps it anywhere.
void setReaderMessage(QMessageBox* box, const QString& text);
