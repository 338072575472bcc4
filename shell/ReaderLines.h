#pragma once
// Chinese messages laid out in lines that break only where a reader pauses. Qt breaks between any
// two Chinese characters, so a wrapped message can end a line inside a word ("数" | "据"); here a
// line ends after a closing mark (，。！？：；、）” and the like), a space or a '/', or before an
// opening one (（“), never before a closing mark.

#include <QString>

class QFontMetrics;
class QLabel;

// The text with a line separator (U+2028) where each line ends, every line at most width pixels
// wide in the metrics; a phrase wider than a line alone stays whole, for the label to break.
// Breaks of its own ('\n') are kept.
QString readerLines(const QString& text, const QFontMetrics& metrics, int width);
// Sets a word-wrapping label's text so broken, at the label's present width and font; the text
// whole when the label has no width yet.
void setReaderText(QLabel* label, const QString& text, int width);
