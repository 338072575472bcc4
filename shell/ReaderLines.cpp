/*
 * Splits each paragraph into phrases at reading pauses, then packs whole phrases greedily into
 * lines measured with the given font metrics.
 */
#include "ReaderLines.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

namespace {

bool closes(QChar c) {
    static const QString marks = QString::fromUtf8("，。！？：；、）》」』】”’,.!?:;)]}");
    return marks.contains(c);
}
bool opens(QChar c) {
    static const QString marks = QString::fromUtf8("（《「『【“‘([{");
    return marks.contains(c);
}

// The phrases of one paragraph, each ending where a line may end.
QStringList phrases(const QString& paragraph) {
    QStringList out;
    QString phrase;
    for (int i = 0; i < paragraph.size(); ++i) {
        const QChar c = paragraph[i];
        phrase += c;
        const QChar next = i + 1 < paragraph.size() ? paragraph[i + 1] : QChar();
        // No break yet at the paragraph's end, before a closing mark or a space, or right after an
        // opening mark; a run of spaces therefore ends one phrase together.
        if (next.isNull() || closes(next) || next.isSpace() || opens(c))
            continue;
        // Example: "数据错误，请重试" gives "数据错误，" and "请重试"; nothing breaks between two plain
        // characters.
        if (closes(c) || c.isSpace() || c == QLatin1Char('/') || opens(next)) {
            out << phrase;
            phrase.clear();
        }
    }
    if (!phrase.isEmpty())
        out << phrase;
    return out;
}

} // namespace

QString readerLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QStringList lines;
        QString line;
        for (const QString& phrase : phrases(paragraph)) {
            // A phrase that does not fit starts a new line, unless the line is still empty: then
            // it stays whole even if it is wider.
            if (!line.isEmpty() && metrics.horizontalAdvance(line + phrase) > width) {
                lines << line;
                line.clear();
            }
            line += phrase;
        }
        lines << line;
        paragraphs << lines.join(QChar::LineSeparator);
    }
    return paragraphs.join(QLatin1Char('\n'));
}

void setReaderText(QLabel* label, const QString& text, int width) {
    // A pixel to spare: Qt's own layout of the line may round a little wider than the metrics.
    const int room = width - 2 * label->margin() - qMax(0, label->indent()) - 2;
    // Example: width 300, margin 4 and indent -1 give a room of 300 - 8 - 0 - 2 = 290.
    label->setText(room > 0 ? readerLines(text, label->fontMetrics(), room) : text);
}
