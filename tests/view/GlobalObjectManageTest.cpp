/*
 * Checks that GlobalObjectManage::instance hands out one shared registry whose entries all start
 * null, and that a value stored through it is seen by later calls.
 */
#include "GlobalObjectManage.h"

#include <gtest/gtest.h>

TEST(GlobalObjectManage, CreatedOnceWithEveryEntryNull) {
    GlobalObjectManage* registry = GlobalObjectManage::instance();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->timeLineDock, nullptr);
    EXPECT_EQ(registry->mainView, nullptr);
    EXPECT_EQ(registry->mainWindow, nullptr);
    EXPECT_EQ(registry->mainViewer, nullptr);
    EXPECT_EQ(registry->actorListDock, nullptr);
    EXPECT_EQ(registry->frameBuffer, nullptr);
    EXPECT_EQ(registry->udpSocket, nullptr);
    EXPECT_EQ(registry->recordToRaw, nullptr);
    EXPECT_EQ(registry->recordManage, nullptr);
    EXPECT_EQ(registry->actorOperationsDock, nullptr);
    EXPECT_EQ(registry->animationReplay, nullptr);
    EXPECT_EQ(registry->toolkitDraw, nullptr);
    EXPECT_EQ(registry->exportDriver, nullptr);
    EXPECT_EQ(registry->usbDevice, nullptr);
    EXPECT_EQ(registry->statusBar, nullptr);
    EXPECT_EQ(GlobalObjectManage::instance(), registry);
    // The registry's own address, cast, serves only as a recognisable pointer; it is never
    // dereferenced, and it stays set in the shared registry for later tests in the process.
    auto* marker = reinterpret_cast<ViewerWidget*>(registry);
    registry->mainViewer = marker;
    EXPECT_EQ(GlobalObjectManage::instance()->mainViewer, marker);
}
