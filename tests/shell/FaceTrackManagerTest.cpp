#include "FaceTrackManager.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

TEST(FaceTrackManager, PanelSaysFaceTrackingIsUnavailableAndShowsOnRequest) {
    FaceTrackManager manager;
    manager.showTaceTrackDlg(false);
    QWidget* panel = manager.getMainWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(manager.getMainWidget(), panel); // one panel for the manager's life
    EXPECT_FALSE(panel->isVisible());
    auto* notice = panel->findChild<QLabel*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QString::fromUtf8("此系统上不支持面部追踪"));
    // Asked to show it, an untaken panel appears as a window of its own.
    manager.showTaceTrackDlg(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isWindow());
}

// Whoever takes the panel into a widget tree owns it; the manager frees only a panel nobody
// took, and copes with a panel its holder already deleted.
TEST(FaceTrackManager, PanelIsDeletedExactlyOnce) {
    enum class Holder { None, OutlivesManager, DiesFirst };
    const struct {
        const char* name;
        Holder holder;
        bool aliveAfterManager;
    } cases[] = {
        {"nobody took the panel", Holder::None, false},
        {"holder still shows the panel", Holder::OutlivesManager, true},
        {"holder deleted the panel first", Holder::DiesFirst, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = std::make_unique<FaceTrackManager>();
        QPointer<QWidget> panel = manager->getMainWidget();
        auto holder = std::make_unique<QWidget>();
        if (c.holder != Holder::None)
            panel->setParent(holder.get());
        if (c.holder == Holder::DiesFirst) {
            holder.reset();
            ASSERT_TRUE(panel.isNull());
            EXPECT_EQ(manager->getMainWidget(), nullptr);
        }
        manager.reset();
        EXPECT_EQ(!panel.isNull(), c.aliveAfterManager);
        if (c.aliveAfterManager && !panel.isNull()) {
            EXPECT_EQ(panel->parentWidget(), holder.get());
        }
        holder.reset();
        EXPECT_TRUE(panel.isNull());
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
