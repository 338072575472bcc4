// Every screen of the program as a user meets it, on a real screen: the program starts as it
// always does (its own start-up, translations, fonts and theme) in a run folder of its own, with
// two simulated suits (one with gloves), a charging dock with nodes in its 17 slots, a local update
// service and takes in the take folder. One row per screen says how a user opens it (keys, clicks)
// and closes it; one checker looks at every visible widget of what is then on screen and reports,
// per widget, each text or number that does not show whole, as the style draws it and as its
// pixels show it (where it stands, its ink, its icon, its tip as the mouse rests on it). A second
// pass makes every layout of the docks a user can make and judges each control's reach. CTest runs
// it on a 1920 x 1080, a 1366 x 768 and a 1024 x 768 screen, the last in the "C" locale.
//
// The folder, file by file:
//   Tests.cpp           the tests, in the order they run (this file)
//   Program.cpp         the run folder, the simulated devices, the start from the program's loop
//   Limits.h/.cpp       the values and limits: takes, contrasts, deadlines, the text-size floor
//   Screens.h/.cpp      the table of screens, how each is reached, and the sweep of one screen
//   ScreenChecks.cpp    what some screens must show beyond every text whole
//   Checker.h           the checker, its judgements grouped by the file that holds them:
//     Checker.cpp         the walk over a form and the measures the judgements share
//     CheckPlace.cpp      where each widget stands
//     CheckTexts.cpp      each kind of widget's text against its room
//     CheckViews.cpp      lists' rows and the time line's scale
//     CheckPopups.cpp     tips and combo boxes' lists, brought up with the mouse
//     CheckTextSizes.cpp  every painted text at least as large as the floor
//     CheckKeys.cpp       Return in every text field confirms it and fires no command
//   Layouts.h/.cpp      the layouts pass
//   Reach.h/.cpp        a control's reach, which the layouts pass judges
//   CheckerTest.cpp     ScreenCheckerTest: each judgement on a window with its fault and a sound twin
//   Sweep.h, Widgets.cpp, Steps.cpp, Probes.h   what all of them share
//
// The program brings its own main(): the sweep starts from its event loop once the main window is
// built (Program.cpp).

#include "Layouts.h"
#include "Screens.h"
#include "Sweep.h"

#include <gtest/gtest.h>

#include <ostream>

namespace sweep {

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.name;
}

void PrintTo(const LayoutSweep& sweep, std::ostream* out) {
    *out << sweep.name;
}

} // namespace sweep

namespace {

using sweep::LayoutSweep;
using sweep::Screen;

class ScreenSweep : public ::testing::TestWithParam<Screen> {};
class DockLayouts : public ::testing::TestWithParam<LayoutSweep> {};

} // namespace

TEST(Start, TheWindowFitsTheScreen) {
    EXPECT_TRUE(sweep::windowFits().isEmpty()) << qPrintable(sweep::windowFits().join('\n'));
}

TEST_P(ScreenSweep, ShowsEveryTextWhole) {
    const QStringList found = sweep::sweep(GetParam());
    EXPECT_TRUE(found.isEmpty()) << "\n" << qPrintable(found.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Program, ScreenSweep, ::testing::ValuesIn(sweep::screens()),
                         [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

// After the screens: the layouts pass starts from whatever layout they left, and makes its own.
TEST_P(DockLayouts, EveryControlOfEveryDockPageWithinReach) {
    const QStringList found = sweep::sweepLayouts(GetParam().plotOpen);
    EXPECT_TRUE(found.isEmpty()) << "\n" << qPrintable(found.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Program, DockLayouts,
                         ::testing::Values(LayoutSweep{"AnglePlotClosed", false},
                                           LayoutSweep{"AnglePlotOpen", true}),
                         [](const ::testing::TestParamInfo<LayoutSweep>& info) { return info.param.name; });
