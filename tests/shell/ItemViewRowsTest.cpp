// The test hook lists an item view's rows and finds a row again by its path or by its text: a row
// read from the list must be the row its path reaches, in a tree whose rows have child rows (the
// actor list, each actor followed by its node table) as in a flat list or a table.

#include "ItemViewRows.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An actor list of `actors` actors: each actor's row, then a child row that holds its node table.
std::unique_ptr<QTreeWidget> actorTree(int actors) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(2);
    for (int i = 1; i <= actors; ++i) {
        auto* row = new QTreeWidgetItem(QStringList() << QStringLiteral("Actor%1").arg(i));
        tree->addTopLevelItem(row);
        auto* detail = new QTreeWidgetItem(QStringList() << QString());
        row->addChild(detail);
        tree->setItemWidget(detail, 0, new QLabel(QStringLiteral("nodes of Actor%1").arg(i)));
    }
    tree->expandAll();
    return tree;
}

// The actor row a cell belongs to: its own text, or its parent's for a node-table row.
QString actorOf(const QModelIndex& index) {
    const QModelIndex top = index.parent().isValid() ? index.parent() : index;
    return top.sibling(top.row(), 0).data().toString();
}

TEST(ItemViewRowsTest, EveryListedRowIsReachedByItsPath) {
    const auto tree = actorTree(9);
    const QVector<ItemViewRows::Row> rows = ItemViewRows::list(tree.get());
    ASSERT_EQ(rows.size(), 18);
    for (int i = 0; i < rows.size(); ++i) {
        const QModelIndex found = ItemViewRows::find(tree.get(), rows[i].path, 0);
        EXPECT_EQ(found, rows[i].index) << "listed row " << i << " path " << rows[i].path.toStdString();
    }
    // Children follow their parents: the fifth actor is listed ninth, and named by its own row.
    EXPECT_EQ(rows[8].index.data().toString(), "Actor5");
    EXPECT_EQ(rows[8].path, "4");
    EXPECT_EQ(rows[9].path, "4/0");
}

TEST(ItemViewRowsTest, RowsAreFoundByPathOrByTheTextTheyShow) {
    const auto tree = actorTree(9);
    struct Case {
        const char* row;
        int column;
        const char* actor; // nullptr: no such row
        bool child;
    };
    const Case cases[] = {
        {"0", 0, "Actor1", false},      {"8", 0, "Actor9", false},      {"4/0", 0, "Actor5", true},
        {"Actor5", 0, "Actor5", false}, {"Actor9", 0, "Actor9", false}, {"Actor1", 0, "Actor1", false},
        {"16", 0, nullptr, false},      {"9", 0, nullptr, false},       {"4/1", 0, nullptr, false},
        {"-1", 0, nullptr, false},      {"Actor10", 0, nullptr, false}, {"Actor", 0, nullptr, false},
        {"Actor5", 1, nullptr, false},  {"0", 2, nullptr, false},       {"", 0, nullptr, false},
        {"Actor5", -1, nullptr, false},
    };
    for (const Case& c : cases) {
        const QModelIndex found = ItemViewRows::find(tree.get(), QString::fromUtf8(c.row), c.column);
        if (!c.actor) {
            EXPECT_FALSE(found.isValid()) << c.row << " column " << c.column;
            continue;
        }
        ASSERT_TRUE(found.isValid()) << c.row;
        EXPECT_EQ(actorOf(found), c.actor) << c.row;
        EXPECT_EQ(found.parent().isValid(), c.child) << c.row;
        EXPECT_EQ(found.column(), c.column) << c.row;
    }
}

TEST(ItemViewRowsTest, TextIsLookedUpInTheColumnThatIsClicked) {
    // A take library: the length in column 0, the take's name in column 1.
    QTreeWidget library;
    library.setColumnCount(2);
    for (const char* name : {"take_a", "take_b", "12"})
        library.addTopLevelItem(new QTreeWidgetItem(QStringList() << "3.5" << name));
    struct Case {
        const char* row;
        int column;
        int expected; // -1: none
    };
    const Case cases[] = {
        {"take_b", 1, 1},
        {"take_a", 1, 0},
        {"take_b", 0, -1},
        {"3.5", 0, 0},
        // A row number wins over a text that looks like one.
        {"12", 1, -1},
        {"2", 1, 2},
    };
    for (const Case& c : cases) {
        const QModelIndex found = ItemViewRows::find(&library, QString::fromUtf8(c.row), c.column);
        EXPECT_EQ(found.isValid() ? found.row() : -1, c.expected) << c.row << " column " << c.column;
        if (found.isValid()) {
            EXPECT_EQ(found.column(), c.column);
        }
    }
}

TEST(ItemViewRowsTest, ATableListsItsRowsWithoutChildren) {
    QTableWidget table(3, 2);
    for (int r = 0; r < 3; ++r)
        table.setItem(r, 1, new QTableWidgetItem(QStringLiteral("key%1").arg(r)));
    const QVector<ItemViewRows::Row> rows = ItemViewRows::list(&table);
    ASSERT_EQ(rows.size(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].path, QString::number(r));
        EXPECT_EQ(ItemViewRows::find(&table, QStringLiteral("key%1").arg(r), 1).row(), r);
    }
    EXPECT_FALSE(ItemViewRows::find(&table, "0/0", 0).isValid());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
