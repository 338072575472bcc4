#include "FaceTrackDock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

QLabel* notice(QWidget* panel) {
    return panel ? panel->findChild<QLabel*>() : nullptr;
}

} // namespace

TEST(FaceTrackDock, ShowsTheManagersPanelAsItsContent) {
    QWidget mainWindow;
    auto* dock = new FaceTrackDock(&mainWindow);
    EXPECT_EQ(dock->objectName(), QStringLiteral("FaceTrackDock"));
    EXPECT_EQ(dock->windowTitle(), QString::fromUtf8("面部追踪"));
    EXPECT_EQ(dock->size(), QSize(201, 342));

    QWidget* panel = dock->widget();
    ASSERT_NE(notice(panel), nullptr);
    EXPECT_EQ(notice(panel)->text(), QString::fromUtf8("此系统上不支持面部追踪"));
    EXPECT_EQ(panel->parentWidget(), dock);
    // The form's empty content widget is replaced, not left behind.
    EXPECT_EQ(dock->findChild<QWidget*>(QStringLiteral("widget")), nullptr);

    mainWindow.show();
    dock->show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(notice(panel)->isVisible());
}

// The close signal leaves while the dock is still visible, so the main window can tell a close
// from a toggle; the dock then closes but stays alive for the next toggle.
TEST(FaceTrackDock, CloseSignalsWhileVisibleThenHides) {
    const struct {
        const char* name;
        void (*close)(FaceTrackDock*);
    } ways[] = {
        {"close()", [](FaceTrackDock* dock) { dock->close(); }},
        {"title-bar button",
         [](FaceTrackDock* dock) {
             auto* button = dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QWidget mainWindow;
        QPointer<FaceTrackDock> dock = new FaceTrackDock(&mainWindow);
        mainWindow.show();
        dock->show();
        QSignalSpy closed(dock.data(), &FaceTrackDock::faceTrackDockClose);
        int visibleAtSignal = -1;
        QObject::connect(dock.data(), &FaceTrackDock::faceTrackDockClose,
                         [&] { visibleAtSignal = dock->isVisible() ? 1 : 0; });
        way.close(dock);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(visibleAtSignal, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(dock.isNull());
        EXPECT_FALSE(dock->isVisible());
    }
}

// The manager goes first while the dock still holds the panel; the panel must then be deleted
// once, with the dock's widget tree.
TEST(FaceTrackDock, DestroyedWithThePanelInside) {
    for (bool throughParent : {false, true}) {
        SCOPED_TRACE(throughParent ? "main window destroyed" : "dock deleted");
        auto mainWindow = std::make_unique<QWidget>();
        auto* dock = new FaceTrackDock(mainWindow.get());
        mainWindow->show();
        QPointer<QWidget> panel = dock->widget();
        ASSERT_FALSE(panel.isNull());
        if (throughParent)
            mainWindow.reset();
        else
            delete dock;
        EXPECT_TRUE(panel.isNull());
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
