/*
 * Checks the order in which CustomComboBox reports its popup list: Comclicked on a press must come
 * once the list is open, and WidgetHide once it has closed, whichever way it closes. Each signal
 * handler reads the list's visibility as it runs, so the order itself is tested, not only the end
 * state.
 */
#include "CustomComboBox.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct CustomComboBoxTest : ::testing::Test {
    std::unique_ptr<CustomComboBox> combo;
    void SetUp() override {
        combo = std::make_unique<CustomComboBox>();
        combo->addItems({"30fps", "60fps", "Custom"});
        combo->resize(120, 24);
        combo->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo.get()));
    }
    // True while the drop-down list is visible; the handlers call it to see the state at the
    // moment a signal fires.
    bool listOpen() const { return combo->view()->isVisible(); }
};

} // namespace

TEST_F(CustomComboBoxTest, PressReportsAfterTheListOpened) {
    QList<bool> openAtSignal;
    QObject::connect(combo.get(), &CustomComboBox::Comclicked, [&] { openAtSignal << listOpen(); });
    QSignalSpy hidden(combo.get(), &CustomComboBox::WidgetHide);

    QTest::mousePress(combo.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    EXPECT_EQ(openAtSignal, QList<bool>{true});
    EXPECT_TRUE(listOpen());
    EXPECT_EQ(hidden.count(), 0);
    combo->hidePopup();
}

TEST_F(CustomComboBoxTest, EveryWayTheListClosesReportsAfterItClosed) {
    const struct {
        const char* way;
        void (*close)(CustomComboBox&);
        int indexAfter;
    } ways[] = {
        {"choose the next entry",
         [](CustomComboBox& c) {
             QTest::keyClick(c.view(), Qt::Key_Down);
             QTest::keyClick(c.view(), Qt::Key_Return);
         },
         1},
        {"dismiss with Escape", [](CustomComboBox& c) { QTest::keyClick(c.view(), Qt::Key_Escape); }, 0},
        {"press outside the list",
         [](CustomComboBox& c) {
             QWidget* container = c.view()->parentWidget();
             // A press 40 pixels beyond the popup container's bottom-right corner, in the
             // container's own coordinates, lands outside the list.
             QTest::mousePress(container, Qt::LeftButton, Qt::NoModifier,
                               QPoint(container->width() + 40, container->height() + 40));
         },
         0},
    };
    // Each way starts at index 0 with the list open, so indexAfter tells whether it picked an
    // entry: Down then Return gives 1, Escape and an outside press keep 0.
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        combo->setCurrentIndex(0);
        combo->showPopup();
        ASSERT_TRUE(listOpen());
        QList<bool> openAtSignal;
        const auto connection =
            QObject::connect(combo.get(), &CustomComboBox::WidgetHide, [&] { openAtSignal << listOpen(); });
        QSignalSpy pressed(combo.get(), &CustomComboBox::Comclicked);

        w.close(*combo);
        // Disconnected each round, since the handler captures this round's openAtSignal by
        // reference and that list ends with the iteration.
        QObject::disconnect(connection);
        EXPECT_EQ(openAtSignal, QList<bool>{false});
        EXPECT_FALSE(listOpen());
        EXPECT_EQ(combo->currentIndex(), w.indexAfter);
        EXPECT_EQ(pressed.count(), 0);
    }
}
