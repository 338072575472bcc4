// The bone-length editor on an actor built from the test character: binding, typed values and
// their derivations, Apply (the skeleton takes the table's lengths; twice is the same as once;
// a table that breaks the rules is refused before anything changes), loading, presets and saving.

#include "setBoneWidget.h"
#include "ActorModel.h"
#include "BoneLenListLineEdit.h"
#include "BoneLengthFile.h"
#include "BoneLengthRules.h"
#include "FileDialogChecks.h"
#include "FullDisk.h"
#include "GlobalObjectManage.h"
#include "TestCharacter.h"
#include "TypedInput.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <osgAnimation/Bone>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>

namespace {

// The editor with its dialogs answered by the test.
class Editor : public setBoneWidget {
public:
    QString savePath;
    QString openPath;
    int refusalBoxes = 0;

protected:
    QString chooseSavePath() override { return savePath; }
    QString chooseOpenPath() override { return openPath; }
    void showInvalidInputBox() override { ++refusalBoxes; }
};

struct Actor {
    osg::ref_ptr<osg::MatrixTransform> root = TestCharacter::build();
    osg::ref_ptr<ActorModel> model = new ActorModel(root.get());
    Actor() { model->initSkeletonSpace(); }
};

// What a bone's stack adds beyond its rest elements: net scale and translation.
std::pair<float, osg::Vec3> netChange(ActorModel& actor, const char* bone) {
    float scale = 1.0f;
    osg::Vec3 move;
    osgAnimation::Bone* b = actor.findBone(bone);
    auto* update = b ? dynamic_cast<osgAnimation::UpdateBone*>(b->getUpdateCallback()) : nullptr;
    if (!update)
        return {NAN, move};
    for (const auto& e : update->getStackedTransforms()) {
        if (auto* s = dynamic_cast<osgAnimation::StackedScaleElement*>(e.get()))
            scale *= s->getScale().x();
        else if (auto* t = dynamic_cast<osgAnimation::StackedTranslateElement*>(e.get()))
            if (t->getName() != "translate")
                move += t->getTranslate();
    }
    return {scale, move};
}

void typeInto(setBoneWidget& editor, int row, const char* text) {
    editor.cells[row]->setText(QString::fromLatin1(text));
    editor.cells[row]->setModified(true); // as typing leaves it
    emit editor.cells[row]->editingFinished();
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

BoneLengthRules::Measurements shown(const setBoneWidget& editor) {
    BoneLengthRules::Measurements m;
    for (int i = 0; i < editor.cells.size(); ++i)
        m[i] = editor.cells[i]->text().toFloat();
    return m;
}

QStringList cellTexts(const setBoneWidget& editor) {
    QStringList texts;
    for (const BoneLenListLineEdit* cell : editor.cells)
        texts << cell->text();
    return texts;
}

// The values of a saved file's rows 0..14 as its text holds them.
QStringList writtenValues(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList values;
    const QRegularExpression row(QStringLiteral("index=\"(\\d+)\" value=\"([^\"]*)\""));
    auto it = row.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() != values.size())
            return {};
        values << m.captured(2);
    }
    return values;
}

TEST(setBoneWidgetTest, BindingShowsTheActorsMeasurements) {
    Actor actor;
    Editor editor;
    EXPECT_TRUE(editor.invalidInput);
    editor.setActorModel(actor.model.get());
    EXPECT_FALSE(editor.invalidInput);
    BoneLengthRules::Measurements m;
    ASSERT_TRUE(BoneLengthRules::measure(actor.model->boneLengthTable(), m));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(editor.cells[i]->text(), QString::asprintf("%.2f", double(m.value(i)))) << i;
    EXPECT_TRUE(editor.cells[4]->isReadOnly());
    EXPECT_TRUE(editor.cells[10]->isReadOnly());
    EXPECT_TRUE(editor.cells[14]->isReadOnly());
    EXPECT_FALSE(editor.cells[0]->isReadOnly());
    EXPECT_EQ(editor.cells[7]->row(), 7);
}

TEST(setBoneWidgetTest, TypedValuesDeriveOrAreRejected) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    typeInto(editor, 0, "175");
    EXPECT_FALSE(editor.invalidInput);
    EXPECT_EQ(editor.cells[1]->text(), QStringLiteral("91.58"));
    EXPECT_EQ(editor.cells[2]->text(), QStringLiteral("54.24"));
    EXPECT_EQ(editor.cells[3]->text(), QStringLiteral("9.56"));
    EXPECT_EQ(editor.cells[4]->text(), QStringLiteral("19.63"));

    const BoneLengthRules::Measurements before = editor.measurements;
    typeInto(editor, 5, "50.01");
    EXPECT_TRUE(editor.invalidInput);
    EXPECT_EQ(editor.resultLabel->text(), text("不合法的骨骼长度"));
    EXPECT_EQ(editor.cells[5]->styleSheet(), QStringLiteral("background-color:rgb(228,18,29)"));
    EXPECT_EQ(editor.cells[5]->text(), QStringLiteral("50.01"));
    EXPECT_EQ(editor.measurements, before);
    // Apply is refused while a rejected value stands, and the skeleton is left alone.
    editor.onApply();
    EXPECT_EQ(editor.refusalBoxes, 1);
    EXPECT_EQ(netChange(*actor.model, "Spine").first, 1.0f);

    typeInto(editor, 5, "50");
    EXPECT_FALSE(editor.invalidInput);
    EXPECT_TRUE(editor.resultLabel->text().isEmpty());
    EXPECT_EQ(editor.cells[5]->styleSheet(), QStringLiteral("background-color:rgb(80,80,80)"));

    typeInto(editor, 3, "");
    EXPECT_TRUE(editor.invalidInput);
}

// A key that would change a computed row says so in red, naming the row; the row keeps its value.
// Moving the cursor says nothing, and neither does typing into an editable row.
TEST(setBoneWidgetTest, TryingToEditAComputedRowSaysItIsComputed) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    const QString computed = text("由其他长度计算得出，不能直接修改");
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool told;
    } keys[] = {
        {"digit", Qt::Key_5, Qt::NoModifier, true},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, true},
        {"delete", Qt::Key_Delete, Qt::NoModifier, true},
        {"paste", Qt::Key_V, Qt::ControlModifier, true},
        {"cursor left", Qt::Key_Left, Qt::NoModifier, false},
        {"select all", Qt::Key_A, Qt::ControlModifier, false},
    };
    for (int row : {4, 10, 14}) {
        BoneLenListLineEdit* cell = editor.cells[row];
        EXPECT_EQ(cell->toolTip(), computed) << row;
        const QString label = editor.bonesDataTable->verticalHeaderItem(row)->text();
        ASSERT_FALSE(label.isEmpty()) << row;
        const QString value = cell->text();
        for (const auto& k : keys) {
            SCOPED_TRACE(k.what);
            editor.resultLabel->clear();
            QTest::keyClick(cell, k.key, k.modifiers);
            EXPECT_EQ(cell->text(), value) << row;
            EXPECT_EQ(editor.resultLabel->text(), k.told ? label + computed : QString()) << row;
            if (k.told) {
                EXPECT_EQ(editor.resultLabel->styleSheet(),
                          QStringLiteral("QLabel#resultLabel {color: red;}"));
            }
        }
    }
    editor.resultLabel->clear();
    editor.cells[5]->clear();
    QTest::keyClick(editor.cells[5], Qt::Key_5);
    EXPECT_TRUE(editor.resultLabel->text().isEmpty());
    EXPECT_TRUE(editor.cells[5]->toolTip().isEmpty());
}

// A length cell's refused keystroke, input method text or paste is said in red in the result line
// at once, naming what that edit brought in and was refused (nothing of an earlier edit) and the
// rule; the next accepted edit takes it back, and a
// program's refresh of the cells says nothing.
TEST(setBoneWidgetTest, RefusedTypingIsSaidInTheResultLine) {
    using namespace TypedInput;
    const auto refused = [](const char* what) {
        return QString::fromUtf8("不能输入%1：须为 0—299.99").arg(QString::fromUtf8(what));
    };
    using F = QLineEdit*;
    const std::vector<Step> steps = {
        {"cleared", [](F f) { f->clear(); }, "", ""},
        {"digits", [](F f) { QTest::keyClicks(f, "17"); }, "17", ""},
        {"a letter", [](F f) { QTest::keyClick(f, Qt::Key_A); }, "17", refused("“a”")},
        {"a comma, named alone", [](F f) { QTest::keyClicks(f, ","); }, "17", refused("“,”")},
        {"a point and decimals take it back", [](F f) { QTest::keyClicks(f, ".55"); }, "17.55", ""},
        {"a third decimal", [](F f) { QTest::keyClick(f, Qt::Key_5); }, "17.55", refused("“5”")},
        {"a second point", [](F f) { QTest::keyClick(f, Qt::Key_Period); }, "17.55", refused("“.”")},
        {"a Chinese number from the input method", [](F f) { commit(f, "十七"); }, "17.55",
         refused("“十”、“七”")},
        {"a length with its unit pasted",
         [](F f) {
             f->selectAll();
             paste(f, "17 cm");
         },
         "17.55", refused("空格、“c”、“m”")},
        {"a deletion takes it back", [](F f) { QTest::keyClick(f, Qt::Key_Backspace); }, "", ""},
        {"too long a number pasted", [](F f) { paste(f, "1755"); }, "", refused("“1755”")},
        {"a number pasted", [](F f) { paste(f, "17.5"); }, "17.5", ""},
    };
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QApplication::setActiveWindow(&editor);
    for (int row : {0, 5, 13}) {
        SCOPED_TRACE(row);
        run(editor.cells[row], steps, [&] {
            if (!editor.resultLabel->text().isEmpty()) {
                EXPECT_EQ(editor.resultLabel->styleSheet(),
                          QStringLiteral("QLabel#resultLabel {color: red;}"));
            }
            return editor.resultLabel->text();
        });
        QTest::keyClick(editor.cells[row], Qt::Key_A);
        ASSERT_FALSE(editor.resultLabel->text().isEmpty());
        // The edit's end refreshes every cell; that is no refusal, and the refusal's notice gives
        // way to the edit's own result.
        editor.setActorModel(actor.model.get());
        EXPECT_EQ(editor.resultLabel->text().toStdString(), refused("“a”").toStdString());
        QTest::keyClick(editor.cells[row], Qt::Key_Backspace);
        EXPECT_TRUE(editor.resultLabel->text().isEmpty());
    }
}

TEST(setBoneWidgetTest, ApplyGivesTheTableLengthsAndTwiceIsOnce) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    typeInto(editor, 0, "175");
    typeInto(editor, 6, "178");
    typeInto(editor, 5, "17");
    const BoneLengthRules::Measurements wanted = shown(editor);
    editor.onApply();
    ASSERT_EQ(editor.resultLabel->text(), text("操作成功"));
    EXPECT_EQ(editor.resultLabel->styleSheet(), QStringLiteral("QLabel#resultLabel {color: green;}"));

    // The skeleton now measures what the table said.
    BoneLengthRules::Measurements measured;
    ASSERT_TRUE(BoneLengthRules::measure(actor.model->boneLengthTable(), measured));
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(measured.value(i), wanted.value(i), 0.05) << "row " << i;

    const auto tableOnce = actor.model->boneLengthTable();
    std::map<std::string, std::pair<float, osg::Vec3>> once;
    for (const char* bone : {"Hips", "Spine", "Spine2", "Spine4", "Neck", "Head", "LeftArm", "RightForeArm",
                             "LeftHand", "LeftUpLeg", "RightLeg", "LeftFoot", "RightToeBase"})
        once[bone] = netChange(*actor.model, bone);

    editor.onApply();
    ASSERT_EQ(editor.resultLabel->text(), text("操作成功"));
    for (const auto& [key, values] : actor.model->boneLengthTable()) {
        const auto it = tableOnce.find(key);
        ASSERT_NE(it, tableOnce.end()) << qPrintable(key);
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR(values[k], it->second[k], 2e-4) << qPrintable(key) << " " << k;
    }
    for (const auto& [bone, change] : once) {
        const auto twice = netChange(*actor.model, bone.c_str());
        EXPECT_NEAR(twice.first, change.first, 1e-4) << bone;
        EXPECT_NEAR((twice.second - change.second).length(), 0.0f, 2e-4) << bone;
    }
}

TEST(setBoneWidgetTest, AnInvalidLoadedTableIsRefusedBeforeAnythingChanges) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    const auto table = actor.model->boneLengthTable();
    struct Case {
        const char* name;
        int row;
        const char* value;
    } cases[] = {{"zero thigh", 10, "0"},
                 {"negative neck", 3, "-2"},
                 {"zero hip width", 5, "0"},
                 {"head beyond the height", 4, "120"}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        editor.setActorModel(actor.model.get()); // the cells as the actor measures
        BoneLengthRules::Measurements m = shown(editor);
        m[c.row] = QByteArray(c.value).toFloat();
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".mcc");
        ASSERT_TRUE(BoneLengthFile::write(path, m));
        editor.openPath = path;
        editor.onLoadConfigureFile();
        ASSERT_EQ(editor.resultLabel->text(), text("操作成功")) << c.name;
        editor.onApply();
        EXPECT_EQ(editor.resultLabel->text(), text("不合法的骨骼长度")) << c.name;
        EXPECT_EQ(actor.model->boneLengthTable(), table) << c.name;
        EXPECT_EQ(netChange(*actor.model, "LeftUpLeg").first, 1.0f) << c.name;
    }
}

// A file that is not a bone-length file as a whole is refused by "加 载": the result line says so
// in red, and neither the table nor what it shows changes; nothing of a file with one bad child is
// taken.
TEST(setBoneWidgetTest, RefusedFilesChangeNothingAndSaySo) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const BoneLengthRules::Measurements before = editor.measurements;
    const QStringList cellsBefore = cellTexts(editor);
    QTemporaryDir dir;
    const std::pair<const char*, const char*> files[] = {
        {"template",
         "<?xml version=\"1.0\"?><ModelConnection><Bone index=\"0\" value=\"1\"/></ModelConnection>"},
        {"nan", "<BonesLength><BoneLength index=\"0\" value=\"nan\"/></BonesLength>"},
        {"broken", "<BonesLength><BoneLength"},
        {"value abc", "<BonesLength><BoneLength index=\"7\" value=\"abc\"/></BonesLength>"},
        {"empty value", "<BonesLength><BoneLength index=\"7\" value=\"\"/></BonesLength>"},
        {"value with a unit", "<BonesLength><BoneLength index=\"7\" value=\"26cm\"/></BonesLength>"},
        {"no value", "<BonesLength><BoneLength index=\"7\"/></BonesLength>"},
        {"no index", "<BonesLength><BoneLength value=\"20\"/></BonesLength>"},
        {"no attributes", "<BonesLength><BoneLength/></BonesLength>"},
        {"index 99999999999", "<BonesLength><BoneLength index=\"99999999999\" value=\"20\"/></BonesLength>"},
        {"index abc", "<BonesLength><BoneLength index=\"abc\" value=\"20\"/></BonesLength>"},
        {"index 5.0", "<BonesLength><BoneLength index=\"5.0\" value=\"20\"/></BonesLength>"},
        {"index -1", "<BonesLength><BoneLength index=\"-1\" value=\"20\"/></BonesLength>"},
        {"index 15", "<BonesLength><BoneLength index=\"15\" value=\"20\"/></BonesLength>"},
        {"another element", "<BonesLength><Other index=\"5\" value=\"20\"/></BonesLength>"},
        {"good rows, then a bad one",
         "<BonesLength><BoneLength index=\"0\" value=\"170\"/><BoneLength index=\"5\" value=\"20\"/>"
         "<BoneLength index=\"40\" value=\"7\"/></BonesLength>"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name) + ".mcc");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        editor.resultLabel->clear();
        editor.openPath = path;
        QTest::mouseClick(editor.loadSchemeBtn, Qt::LeftButton);
        EXPECT_EQ(editor.resultLabel->text().toStdString(), "文件格式错误");
        EXPECT_EQ(editor.resultLabel->styleSheet().toStdString(), "QLabel#resultLabel {color: red;}");
        EXPECT_EQ(editor.measurements, before);
        EXPECT_EQ(cellTexts(editor).join(' ').toStdString(), cellsBefore.join(' ').toStdString());
    }
    // A comment among the children does not zero the body height.
    const QString commented = dir.filePath(QStringLiteral("commented.mcc"));
    QFile f(commented);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<BonesLength><!-- ours --><BoneLength index=\"5\" value=\"20\"/></BonesLength>");
    f.close();
    editor.openPath = commented;
    QTest::mouseClick(editor.loadSchemeBtn, Qt::LeftButton);
    EXPECT_EQ(editor.resultLabel->text(), text("操作成功"));
    EXPECT_EQ(editor.measurements.value(0), before.value(0));
    EXPECT_EQ(editor.cells[5]->text(), QStringLiteral("20.00"));

    editor.openPath.clear();
    QTest::mouseClick(editor.loadSchemeBtn, Qt::LeftButton);
    EXPECT_EQ(editor.resultLabel->text(), text("请选择一个文件"));
}

// What a cell shows is what the editor holds, what "另存为" writes and what "加 载" brings back:
// for loaded values that round either way at the hundredth, for values whose hundredths the file's
// six digits cannot keep, after a typed value's derivations and after "应 用".
TEST(setBoneWidgetTest, TheTableShowsWhatTheFileHolds) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTemporaryDir dir;
    int saves = 0;
    // Saves through the button, then checks the file against the cells and loads it back.
    auto saveAndLoadBack = [&](const char* what) {
        SCOPED_TRACE(what);
        const QStringList shownBefore = cellTexts(editor);
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(editor.measurements.value(i), shownBefore[i].toFloat())
                << "row " << i << " holds more than it shows";
        editor.savePath = dir.filePath(QStringLiteral("saved%1").arg(++saves));
        QTest::mouseClick(editor.saveBtn, Qt::LeftButton);
        ASSERT_EQ(editor.resultLabel->text(), text("操作成功"));
        const QStringList written = writtenValues(editor.savePath + ".mcc");
        ASSERT_EQ(written.size(), 15);
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(written[i].toFloat(), shownBefore[i].toFloat())
                << "row " << i << " shows " << shownBefore[i].toStdString() << ", the file holds "
                << written[i].toStdString();
        editor.openPath = editor.savePath + ".mcc";
        QTest::mouseClick(editor.loadSchemeBtn, Qt::LeftButton);
        ASSERT_EQ(editor.resultLabel->text(), text("操作成功"));
        EXPECT_EQ(cellTexts(editor), shownBefore);
    };
    // The cells as the actor measures; a click into the height cell and out of it onto "另存为"
    // changes nothing: the user typed nothing.
    QApplication::setActiveWindow(&editor);
    QTest::mouseClick(editor.cells[0], Qt::LeftButton);
    ASSERT_TRUE(editor.cells[0]->hasFocus());
    saveAndLoadBack("the height cell left unchanged");
    const char* const values[] = {"9.555",    "9.5549",    "9.545",   "2.675",   "1.005",
                                  "0.004",    "0.005",     "299.995", "45.4224", "8.516707",
                                  "12345.67", "99999.994", "1234567", "1e-5",    "-0.004"};
    for (const char* value : values) {
        // Every row holds the value, the computed ones too.
        QByteArray file = "<BonesLength>";
        for (int i = 0; i < 15; ++i)
            file += "<BoneLength index=\"" + QByteArray::number(i) + "\" value=\"" + value + "\"/>";
        file += "</BonesLength>";
        const QString path = dir.filePath(QStringLiteral("value%1.mcc").arg(saves));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        editor.openPath = path;
        QTest::mouseClick(editor.loadSchemeBtn, Qt::LeftButton);
        ASSERT_EQ(editor.resultLabel->text(), text("操作成功")) << value;
        saveAndLoadBack(value);
    }
    // A typed height: its neck length is 9.555 before rounding.
    editor.setActorModel(actor.model.get());
    editor.cells[0]->selectAll();
    QTest::keyClicks(editor.cells[0], QStringLiteral("175"));
    QTest::keyClick(editor.cells[0], Qt::Key_Return);
    ASSERT_EQ(editor.cells[3]->text(), QStringLiteral("9.56"));
    saveAndLoadBack("typed height");
    // Applied: the table shows the lengths measured back from the skeleton.
    QTest::mouseClick(editor.applyBtn, Qt::LeftButton);
    ASSERT_EQ(editor.resultLabel->text(), text("操作成功"));
    saveAndLoadBack("applied");
}

TEST(setBoneWidgetTest, SavingSaysSuccessOnlyOnSuccess) {
    Actor actor;
    Editor editor;
    editor.setActorModel(actor.model.get());
    QTemporaryDir dir;
    // Cancelled: nothing written, nothing claimed.
    editor.onSaveToFile();
    EXPECT_TRUE(editor.resultLabel->text().isEmpty());
    // Unwritable: the reason is said in the tooltip.
    editor.savePath = dir.filePath(QStringLiteral("no/such/folder/body"));
    editor.onSaveToFile();
    EXPECT_EQ(editor.resultLabel->text().toStdString(), "保存失败");
    EXPECT_EQ(editor.resultLabel->toolTip().toStdString(),
              text("保存失败：无法写入文件 %1（文件夹不存在）")
                  .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("no/such/folder/body.mcc"))))
                  .toStdString());
    // Written, with the extension added, the bytes those of the cells.
    editor.savePath = dir.filePath(QStringLiteral("body"));
    editor.onSaveToFile();
    EXPECT_EQ(editor.resultLabel->text(), text("操作成功"));
    QFile saved(dir.filePath(QStringLiteral("body.mcc")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), BoneLengthFile::serialise(shown(editor)));
    // An empty cell refuses the save.
    editor.cells[9]->clear();
    editor.onSaveToFile();
    EXPECT_EQ(editor.resultLabel->text(), text("请填写全部表格"));
    editor.onApply();
    EXPECT_EQ(editor.resultLabel->text(), text("请填写全部表格"));
}

// "另存为" clicked over an existing file on a disk that fills up: the old file stays byte for byte,
// nothing else is left in its folder, and the editor says that the save failed; why, with the
// whole path as the system shows it, in the result's tooltip and the status bar. The same on a
// sound disk replaces it.
TEST(setBoneWidgetTest, ASaveThatFillsTheDiskKeepsTheOldFileAndSaysWhy) {
    Actor actor;
    Editor editor;
    QStatusBar statusBar;
    GlobalObjectManage::instance()->statusBar = &statusBar;
    editor.setActorModel(actor.model.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keepme.mcc"));
    const QByteArray old(2000, 'k');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const QString shownPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    editor.savePath = dir.filePath(QStringLiteral("keepme"));
    for (const long room : {0L, 200L}) {
        SCOPED_TRACE(room);
        editor.saveDisk = fullDisk(room);
        QTest::mouseClick(editor.saveBtn, Qt::LeftButton);
        EXPECT_EQ(editor.resultLabel->text().toStdString(), "保存失败");
        // Whole where it is shown, the path being long.
        EXPECT_LE(editor.resultLabel->fontMetrics().horizontalAdvance(editor.resultLabel->text()),
                  editor.resultLabel->contentsRect().width());
        const std::string whole =
            text("保存失败：无法写入文件 %1（磁盘空间不足）").arg(shownPath).toStdString();
        EXPECT_EQ(editor.resultLabel->toolTip().toStdString(), whole);
        EXPECT_EQ(statusBar.currentMessage().toStdString(), whole);
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == old) << "the old file changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("keepme.mcc")});
    }
    editor.saveDisk = ReplacingFile::Disk();
    QTest::mouseClick(editor.saveBtn, Qt::LeftButton);
    EXPECT_EQ(editor.resultLabel->text(), text("操作成功"));
    EXPECT_TRUE(editor.resultLabel->toolTip().isEmpty());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), BoneLengthFile::serialise(shown(editor)));
    GlobalObjectManage::instance()->statusBar = nullptr;
}

TEST(setBoneWidgetTest, EveryPresetLoadsAndApplies) {
    // The presets as the program finds them, relative to the working folder.
    const QString source =
        QString::fromLocal8Bit(qgetenv("BW_SOURCE_DIR")) + "/Resources/Templates/BonesLength/";
    ASSERT_TRUE(QDir().mkpath(setBoneWidget::presetFolder()));
    for (const QString& file : setBoneWidget::presetFiles()) {
        QFile::remove(setBoneWidget::presetFolder() + file);
        ASSERT_TRUE(QFile::copy(source + file, setBoneWidget::presetFolder() + file)) << qPrintable(file);
    }
    static const char* const slotNames[] = {
        "onloadMale195Scheme",   "onloadMale190Scheme",   "onloadMale185Scheme",   "onloadMale180Scheme",
        "onloadMale175Scheme",   "onloadMale170Scheme",   "onloadMale165Scheme",   "onloadMale160Scheme",
        "onloadFemale185Scheme", "onloadFemale180Scheme", "onloadFemale175Scheme", "onloadFemale170Scheme",
        "onloadFemale165Scheme", "onloadFemale160Scheme", "onloadFemale155Scheme", "onloadFemale150Scheme"};
    static const int heights[] = {195, 190, 185, 180, 175, 170, 165, 160,
                                  185, 180, 175, 170, 165, 160, 155, 150};
    for (int i = 0; i < 16; ++i) {
        Actor actor;
        Editor editor;
        editor.setActorModel(actor.model.get());
        editor.presetActions[i]->trigger();
        EXPECT_FALSE(editor.presetActions[i]->isChecked()) << slotNames[i];
        ASSERT_EQ(editor.resultLabel->text(), text("操作成功")) << slotNames[i];
        EXPECT_EQ(editor.cells[0]->text(), QString::asprintf("%d.00", heights[i])) << slotNames[i];
        editor.onApply();
        EXPECT_EQ(editor.resultLabel->text(), text("操作成功")) << slotNames[i];
        BoneLengthRules::Measurements m;
        ASSERT_TRUE(BoneLengthRules::measure(actor.model->boneLengthTable(), m));
        EXPECT_NEAR(m.value(0), heights[i], 0.05) << slotNames[i];
    }
    // Without an actor the values load all the same.
    Editor unbound;
    unbound.presetActions[4]->trigger();
    EXPECT_EQ(unbound.resultLabel->text(), text("不存在动画模型"));
    EXPECT_EQ(unbound.cells[0]->text(), QStringLiteral("175.00"));
    unbound.onApply();
    EXPECT_EQ(unbound.resultLabel->text(), text("不存在动画模型"));
}

TEST(setBoneWidgetTest, SkinSwitchActsOnTheBoundActor) {
    Actor actor;
    Editor editor;
    EXPECT_TRUE(editor.CheckDrawSkin->isChecked());
    EXPECT_FALSE(editor.CheckDrawBone->isChecked());
    editor.setActorModel(actor.model.get());
    osg::Node* skin = nullptr;
    osgAnimation::Skeleton* skeleton = actor.model->rootTransform().get();
    for (unsigned i = 0; i < skeleton->getNumChildren(); ++i)
        if (!dynamic_cast<osgAnimation::Bone*>(skeleton->getChild(i)))
            skin = skeleton->getChild(i);
    ASSERT_NE(skin, nullptr);
    editor.CheckDrawSkin->setChecked(false);
    EXPECT_EQ(skin->getNodeMask(), 0u);
    editor.CheckDrawSkin->setChecked(true);
    EXPECT_NE(skin->getNodeMask(), 0u);
}

} // namespace

// The load and save dialogs are Qt's own in the program's Chinese, as every file dialog of the
// program: opened by the editor's buttons, each with its title, start folder and "*.mcc" filter,
// they show every title and cell whole, with the dates in Chinese whatever the machine's locale,
// without a sideways scroll, on the screen; the file picked is loaded, the name typed is saved.
TEST(setBoneWidgetDialogs, LoadAndSaveOpenAsEveryFileDialogOfTheProgram) {
    ASSERT_NE(QLocale::system().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat),
              QLocale().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 5)), QLocale::ShortFormat))
        << "the machine's locale must differ from the program's (the test runs under LC_ALL=C)";
    // Two bone-length files in the working folder, where loading starts.
    const QString preset = qEnvironmentVariable("BW_SOURCE_DIR") +
                           QStringLiteral("/Resources/Templates/BonesLength/male180.mcc");
    ASSERT_TRUE(QFile::copy(preset, "male180.mcc"));
    ASSERT_TRUE(QFile::copy(preset, "20261216_Actor1.mcc"));
    setBoneWidget editor;
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    struct Seen {
        QString title, folder;
        QStringList filters;
        QFileDialog::Options options;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        FileDialogSight sight;
    };
    // Looks at the dialog, then types the name into it and presses Enter, as the user would.
    auto answer = [](Seen& seen, const QString& name) {
        whenFileDialog([&seen, name](QFileDialog* dialog) {
            seen.title = dialog->windowTitle();
            seen.folder = dialog->directory().absolutePath();
            seen.filters = dialog->nameFilters();
            seen.options = dialog->options();
            seen.mode = dialog->acceptMode();
            seen.sight = lookAt(dialog, 2);
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                edit->clear();
                QTest::keyClicks(edit, name);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            if (dialog->isVisible())
                dialog->reject();
        });
    };
    const struct {
        const char* what;
        QPushButton* button;
        QString name;
        const char* title;
        QFileDialog::AcceptMode mode;
        const char* said; // the result line afterwards
    } cases[] = {
        {"load", editor.loadSchemeBtn, "male180.mcc", "选择一个配置文件", QFileDialog::AcceptOpen,
         "不存在动画模型"},
        {"save", editor.saveBtn, "mine", "骨骼长度数据另存为：", QFileDialog::AcceptSave, "操作成功"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        answer(seen, c.name);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(seen.title.toStdString(), c.title);
        EXPECT_EQ(seen.folder.toStdString(), QDir::currentPath().toStdString());
        EXPECT_EQ(seen.mode, c.mode);
        EXPECT_TRUE(offered(seen.filters, "female155.mcc"));
        EXPECT_FALSE(offered(seen.filters, "notes.txt"));
        EXPECT_TRUE(seen.options.testFlag(QFileDialog::DontUseNativeDialog));
        const FileDialogSight& sight = seen.sight;
        ASSERT_TRUE(sight.listed);
        EXPECT_TRUE(sight.cut.isEmpty()) << qPrintable(sight.cut.join('|'));
        EXPECT_FALSE(sight.scrolls) << "the list needs a sideways scroll";
        EXPECT_GE(sight.dates, 2);
        EXPECT_TRUE(sight.foreign.isEmpty()) << qPrintable(sight.foreign.join('|'));
        EXPECT_TRUE(sight.onScreen) << sight.frame.x() << "," << sight.frame.y() << " " << sight.frame.width()
                                    << "x" << sight.frame.height();
        EXPECT_EQ(editor.resultLabel->text().toStdString(), c.said);
    }
    // What was loaded is what was saved (to the hundredth the file keeps).
    QFile saved("mine.mcc");
    ASSERT_TRUE(saved.exists());
    const BoneLengthFile::ReadResult read = BoneLengthFile::read("mine.mcc");
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const QMap<int, float> loaded = BoneLengthFile::read("male180.mcc").entries;
    EXPECT_EQ(read.entries.keys(), loaded.keys());
    for (int key : loaded.keys())
        EXPECT_NEAR(read.entries.value(key), loaded.value(key), 0.01) << key;
}

// The load and save dialogs' buttons are grey only where what is typed cannot be loaded or
// saved to, and hovered grey they say why in each state typed into them.
TEST(setBoneWidgetDialogs, GreyLoadAndSaveButtonsSayWhyInEachTypedState) {
    const QString preset = qEnvironmentVariable("BW_SOURCE_DIR") +
                           QStringLiteral("/Resources/Templates/BonesLength/male180.mcc");
    setBoneWidget editor;
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The load's dialog then takes a preset, typed, so that the table holds lengths to save.
    for (QPushButton* button : {editor.loadSchemeBtn, editor.saveBtn}) {
        SCOPED_TRACE(button->text().toStdString());
        QStringList faults{QStringLiteral("the file dialog did not open")};
        whenFileDialog([&faults, preset](QFileDialog* dialog) {
            faults = falseAcceptReasons(dialog, QDir::current().absoluteFilePath("typed-states"));
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (edit && dialog->acceptMode() == QFileDialog::AcceptOpen) {
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, preset);
                QTest::keyClick(edit, Qt::Key_Return);
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join('\n'));
    }
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's own dialogs speak the program's Chinese, as at the program's start-up.
    speakAsTheProgram(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
