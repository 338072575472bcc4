#include "ReaderLines.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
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

// Whether a line may end between paragraph[i] and the character after it.
bool endsPhrase(const QString& paragraph, int i) {
    const QChar c = paragraph[i];
    const QChar next = i + 1 < paragraph.size() ? paragraph[i + 1] : QChar();
    if (next.isNull() || closes(next) || next.isSpace() || opens(c))
        return false;
    // A Latin mark inside a name or number ("take_01.bvh", "192.168.1.10") is no pause.
    if (closes(c) && c.unicode() < 0x80 && (next.isLetterOrNumber() || next == QLatin1Char('_')))
        return false;
    return closes(c) || c.isSpace() || c == QLatin1Char('/') || opens(next);
}

// The phrases of one paragraph, each ending where a line may end.
QStringList phrases(const QString& paragraph) {
    QStringList out;
    QString phrase;
    for (int i = 0; i < paragraph.size(); ++i) {
        phrase += paragraph[i];
        if (endsPhrase(paragraph, i)) {
            out << phrase;
            phrase.clear();
        }
    }
    if (!phrase.isEmpty())
        out << phrase;
    return out;
}

const char* const GivenText = "readerText";

// Breaks its label's text anew when the label's width or font changes; the label's own text
// replaced by another ends it.
class Rebreaker : public QObject {
public:
    explicit Rebreaker(QLabel* label) : QObject(label), label(label) {
        setObjectName(QStringLiteral("readerLines"));
        label->installEventFilter(this);
    }
    void show(const QString& text, int width) {
        given = text;
        brokenAt = width;
        shown = width > 0 ? readerLines(text, label->fontMetrics(), width) : text;
        label->setText(shown);
    }
    // The room a line has in the label at a width.
    int room(int width) const {
        // A pixel to spare: Qt's own layout of the line may round a little wider than the metrics.
        return width - 2 * label->margin() - qMax(0, label->indent()) - 2;
    }
    bool current() const { return label->text() == shown; }
    QString text() const { return given; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
            if (watched == label && current()) {
                const int width = room(label->contentsRect().width());
                // Laid out anew only for a change; the same width again would break the same way.
                if (width > 0 && (width != brokenAt || event->type() != QEvent::Resize))
                    show(given, width);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QLabel* label;
    QString given, shown;
    int brokenAt = -1;
};

Rebreaker* rebreaker(const QLabel* label) {
    return label->findChild<Rebreaker*>(QStringLiteral("readerLines"), Qt::FindDirectChildrenOnly);
}

} // namespace

bool readerMayBreak(const QString& text, int at) {
    if (at <= 0 || at >= text.size())
        return true;
    const QChar before = text[at - 1];
    if (before == QLatin1Char('\n') || before == QChar::LineSeparator)
        return true;
    if (text[at] == QLatin1Char('\n') || text[at] == QChar::LineSeparator)
        return false;
    // The paragraph's own rule around this place: the two characters and the one after.
    return endsPhrase(text.mid(at - 1, 3), 0);
}

QString readerLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QStringList lines;
        QString line;
        for (const QString& phrase : phrases(paragraph)) {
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
    Rebreaker* keeper = rebreaker(label);
    if (!keeper)
        keeper = new Rebreaker(label);
    // The width it has once laid out; one given stands for the width a hidden label will get.
    const bool laidOut = label->isVisible() || label->testAttribute(Qt::WA_Resized);
    const int at = width >= 0 ? width : laidOut ? label->contentsRect().width() : -1;
    keeper->show(text, at > 0 ? qMax(1, keeper->room(at)) : -1);
}

QString readerText(const QLabel* label) {
    const Rebreaker* keeper = rebreaker(label);
    if (keeper && keeper->current())
        return keeper->text();
    return label->text().remove(QChar::LineSeparator);
}

void setReaderMessage(QMessageBox* box, const QString& text) {
    box->setTextFormat(Qt::PlainText); // keeps the line separators
    box->setText(text);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QLayout* layout = box->layout();
    if (!label || !layout)
        return;
    box->ensurePolished(); // measured in the fonts a style sheet gives
    // The box's own rule: as wide as the unwrapped text needs, up to half the screen under the
    // pointer and 500 pixels; past that it wraps.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int most = qMin(screen->availableGeometry().width() / 2, 500);
    const bool wraps = label->wordWrap();
    label->setWordWrap(false);
    layout->invalidate();
    const int needs = layout->totalMinimumSize().width();
    const int beside = needs - label->minimumSizeHint().width();
    label->setWordWrap(wraps);
    if (needs <= most)
        return;
    const QMargins margins = label->contentsMargins();
    // Two pixels to spare: the label's layout of a line may round a little wider than the metrics.
    const int room =
        most - beside - margins.left() - margins.right() - 2 * label->margin() - qMax(0, label->indent()) - 2;
    const QString broken = readerLines(text, label->fontMetrics(), qMax(1, room));
    // A phrase wider than a whole line (a long take name) is the box's own to wrap: it sizes
    // itself only for the lines it breaks.
    for (const QString& line : broken.split(QChar(0x2028)))
        for (const QString& part : line.split(QLatin1Char('\n')))
            if (label->fontMetrics().horizontalAdvance(part) > room)
                return;
    label->setText(broken);
}
