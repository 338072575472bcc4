#pragma once
// A word-wrapping label's text as the label lays it out: the lines QLabel draws at its width in its
// font, and the places where a line ends inside a word (any place readerLines would not end one).

#include <QLabel>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

// The label's text as a reader reads it: the lines joined again.
inline QString unbroken(const QLabel* label) {
    return label->text().remove(QChar::LineSeparator);
}

// Where a reader may see a line end before text[at]: after a closing mark, a space, a '/' or a
// break of the text's own, or before an opening mark, never before a closing one. Written out here
// rather than asked of the unit, so that a fault in it shows.
inline bool readerPause(const QString& text, int at) {
    static const QString closers = QString::fromUtf8("，。！？：；、）》」』】”’,.!?:;)]}");
    static const QString openers = QString::fromUtf8("（《「『【“‘([{");
    const QChar before = text[at - 1], after = text[at];
    if (before == QChar::LineSeparator || before == QLatin1Char('\n'))
        return true;
    if (closers.contains(after))
        return false;
    if (before.unicode() < 0x80 && closers.contains(before) && (after.isLetterOrNumber() || after == '_'))
        return false; // inside a name or number: "take_01.bvh"
    return closers.contains(before) || before.isSpace() || before == QLatin1Char('/') ||
           (openers.contains(after) && !openers.contains(before));
}

// The lines of a text laid out as QLabel lays out plain text at a width in a font: its own line
// breaks become line separators, and lines wrap at words.
inline QStringList laidLines(const QString& text, const QFont& font, int width, Qt::Alignment alignment,
                             qreal* widest = nullptr) {
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    qreal most = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts << line.textStart();
        most = qMax(most, line.naturalTextWidth());
    }
    layout.endLayout();
    if (widest)
        *widest = most;
    QStringList lines;
    for (int i = 0; i < starts.size(); ++i)
        lines << laid.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : laid.size()) - starts[i]);
    return lines;
}

// The label's lines as it draws them.
inline QStringList laidLines(const QLabel* label, qreal* widest = nullptr) {
    const int width = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
    return laidLines(label->text(), label->font(), width, label->alignment(), widest);
}

// The line ends of the lines that fall inside a word, as "数|据"; empty when every line ends where
// a reader pauses.
inline QStringList wordsSplit(const QStringList& lines) {
    QStringList out;
    QString text = lines.join(QString());
    int at = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        at += lines[i].size();
        if (!readerPause(text, at))
            out << text.mid(at - 1, 1) + '|' + text.mid(at, 1);
    }
    return out;
}
