// The checker's own judgements: each on a small window with its fault in it, which the checker
// must report at the widget that holds the fault, and on the window's sound twin, of which it must
// report nothing. The windows are real ones on a real screen, in the program's look; the checker
// hovers, grabs and measures them as it does the program's.

#include "Checker.h"
#include "DisabledReason.h"
#include "Limits.h"
#include "ProgramLook.h"
#include "Reach.h"
#include "Sweep.h"
#include "WaitUntil.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

class AnimationManager;
class Tarnwick;

// The checker's fixtures have no program around them: no main window, no take library.
namespace sweep {
Tarnwick* window() {
    return nullptr;
}
AnimationManager* library() {
    return nullptr;
}
QString takePath(const QString& base) {
    return base;
}
} // namespace sweep

namespace {

using sweep::Checker;

// How a fixture is judged: by the checker's look at the window, or by the reach of its controls.
enum class Judge { Look, Reach };

struct Fixture {
    const char* name;
    // Fills the window with the fixture's widgets, the fault in them or not; returns the widget
    // the fault lies in.
    std::function<QWidget*(QWidget* window, bool faulty)> build;
    // What the checker says of that widget.
    const char* says;
    Judge judge = Judge::Look;
};

// A window's widgets in a column with the room a form gives them.
QVBoxLayout* column(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 12, 12, 12);
    return layout;
}

QWidget* label(QWidget* window, bool faulty, qreal points) {
    auto* text = new QLabel(QStringLiteral("Frame rate 帧率"), window);
    text->setObjectName(QStringLiteral("fault"));
    QFont font = text->font();
    font.setPointSizeF(faulty ? points : 10);
    text->setFont(font);
    column(window)->addWidget(text);
    return text;
}

// A control and another widget that paints (a filled label) beside it, or over part of it; `part`
// is how much of the control's width from its left the other covers. The other is the control's
// sibling, or stands in the window over the control's holder (what covers it from elsewhere).
QWidget* coveredControl(QWidget* window, bool faulty, double part, bool sibling) {
    window->setFixedSize(320, 120);
    QWidget* holder = window;
    if (!sibling) {
        holder = new QWidget(window);
        holder->setGeometry(0, 0, 320, 120);
    }
    auto* button = new QPushButton(QStringLiteral("Reach me whole"), holder);
    button->setObjectName(QStringLiteral("fault"));
    button->setGeometry(40, 40, 240, 40);
    auto* cover = new QLabel(window);
    cover->setObjectName(QStringLiteral("cover"));
    cover->setAutoFillBackground(true);
    cover->setStyleSheet(QStringLiteral("background:#803030;"));
    const int width = int(240 * part);
    cover->setGeometry(faulty ? QRect(40, 40, width, 40) : QRect(40, 84, width, 30));
    return button;
}

const Fixture fixtures[] = {
    // Text at least 9 pt whatever the forms set: a label of 6 pt is below it.
    {"TinyLabel", [](QWidget* w, bool faulty) { return label(w, faulty, 6); }, "smaller than the floor"},
    // A label, a button, a field and a counter narrower than what they show.
    {"CutLabel",
     [](QWidget* w, bool faulty) {
         QWidget* text = label(w, false, 10);
         if (faulty)
             text->setFixedWidth(text->sizeHint().width() / 2);
         return text;
     },
     "needs"},
    {"CutButton",
     [](QWidget* w, bool faulty) {
         auto* button = new QPushButton(QStringLiteral("Export every take"), w);
         button->setObjectName(QStringLiteral("fault"));
         if (faulty)
             button->setFixedWidth(button->sizeHint().width() / 2);
         column(w)->addWidget(button);
         return button;
     },
     "needs"},
    {"CutField",
     [](QWidget* w, bool faulty) {
         auto* edit = new QLineEdit(QStringLiteral("599990999400"), w);
         edit->setObjectName(QStringLiteral("fault"));
         edit->setFixedWidth(faulty ? 50 : 160);
         column(w)->addWidget(edit);
         return edit;
     },
     "needs"},
    // A counter whose digits are fewer than its number's: it draws the last five alone, while its
    // value() still holds all of them.
    {"CutNumber",
     [](QWidget* w, bool faulty) {
         auto* counter = new QLCDNumber(faulty ? 5 : 12, w);
         counter->setObjectName(QStringLiteral("fault"));
         counter->setFrameShape(QFrame::NoFrame);
         counter->setStyleSheet(QStringLiteral("QLCDNumber{background:#303030;}"));
         counter->setFixedSize(154, 23);
         counter->display(QStringLiteral("599990999400"));
         column(w)->addWidget(counter);
         return counter;
     },
     "draws \"99400\" for its number 599990999400"},
    // A button under a sibling drawn after it.
    {"CoveredButton", [](QWidget* w, bool faulty) { return coveredControl(w, faulty, 0.4, true); }, "lies under"},
    // A grey button that says not why, and one that gives its reason.
    {"GreyButtonWithoutAReason",
     [](QWidget* w, bool faulty) {
         auto* button = new QPushButton(QStringLiteral("Start"), w);
         button->setObjectName(QStringLiteral("fault"));
         button->setToolTip(QStringLiteral("Starts the update"));
         if (!faulty)
             setDisabledReason(button, QStringLiteral("No dock: plug the charging dock in"));
         button->setEnabled(false);
         column(w)->addWidget(button);
         return button;
     },
     "is grey and says not why"},
    // A window that reaches past the screen's edge.
    {"WindowPastTheScreen",
     [](QWidget* w, bool faulty) {
         column(w)->addWidget(new QLabel(QStringLiteral("Options 选项"), w));
         const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
         w->move(faulty ? screen.right() - 60 : screen.left() + 100, screen.top() + 100);
         return w;
     },
     "reaches past the screen"},
    // A control out of reach: partly outside a holder that does not scroll.
    {"ControlOutOfItsHolder",
     [](QWidget* w, bool faulty) {
         w->setFixedSize(320, 120);
         auto* holder = new QWidget(w);
         holder->setGeometry(20, 20, 200, 80);
         auto* button = new QPushButton(QStringLiteral("Out of reach"), holder);
         button->setObjectName(QStringLiteral("fault"));
         button->setGeometry(faulty ? 120 : 20, 20, 150, 36);
         return button;
     },
     "which does not scroll", Judge::Reach},
    // A control whose text another widget covers in part, its middle left free: the mouse meets it
    // there, but not over its whole text.
    {"TextCoveredBesideTheMiddle", [](QWidget* w, bool faulty) { return coveredControl(w, faulty, 0.35, false); },
     "is covered by", Judge::Reach},
};

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

class CheckerFixture : public ::testing::TestWithParam<Fixture> {
protected:
    // The window as a user meets it: shown, exposed and laid out.
    QStringList judge(bool faulty, QWidget** faultWidget) {
        window = std::make_unique<QWidget>();
        window->setObjectName(QString::fromLatin1(GetParam().name));
        window->move(100, 100);
        QWidget* fault = GetParam().build(window.get(), faulty);
        *faultWidget = fault;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get())) << "the fixture's window never showed";
        settle(100);
        if (GetParam().judge == Judge::Look)
            return Checker(window.get()).run();
        QStringList found;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || !sweep::isControl(w))
                continue;
            QString why = sweep::outOfReach(w);
            if (why.isEmpty())
                why = sweep::coveredBy(w);
            if (!why.isEmpty())
                found << sweep::where(w) + QStringLiteral(": ") + why;
        }
        return found;
    }
    std::unique_ptr<QWidget> window;
};

TEST_P(CheckerFixture, ReportsTheFault) {
    QWidget* fault = nullptr;
    const QStringList found = judge(true, &fault);
    const QString at = sweep::where(fault);
    const QString says = QString::fromUtf8(GetParam().says);
    bool reported = false;
    for (const QString& line : found)
        reported = reported || (line.startsWith(at) && line.contains(says));
    EXPECT_TRUE(reported) << "nothing at " << qPrintable(at) << " says \"" << qPrintable(says)
                          << "\"; the checker found:\n"
                          << qPrintable(found.join('\n'));
}

TEST_P(CheckerFixture, PassesTheSoundTwin) {
    QWidget* fault = nullptr;
    const QStringList found = judge(false, &fault);
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Judgements, CheckerFixture, ::testing::ValuesIn(fixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return info.param.name; });

} // namespace

int main(int argc, char** argv) {
    return runTestsAsTheProgramLooks(argc, argv);
}
