/*
 * Checks the shared name tables, the fixed resource paths and the two text helpers: fromGbk, which
 * decodes GBK bytes, and toGb18030, which encodes a QString to GB18030 bytes. The BVH test walks
 * the joint list alongside the bone list, so one loop checks both the order and where the end
 * sites fall. The codec tests first make sure Qt can find both codecs, then check empty input, a
 * NUL inside the text, known texts in both directions, and a character that GBK cannot encode.
 */
#include "SharedDefs.h"

#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

// Chinese texts the program shows, as their GBK bytes (the form the program stores them in).
struct GbkText {
    // Raw bytes as the program stores them; fromGbk must turn them into the same text as utf8.
    const char* gbk;
    // The same text as a UTF-8 literal, decoded with QString::fromUtf8 to serve as the expected
    // value.
    const char* utf8;
};
const GbkText ChineseTexts[] = {
    {"\xd2\xd1\xd0\xa3\xd7\xbc", "已校准"},
    {"\xbd\xda\xb5\xe3", "节点"},
    {"\xd2\xd1\xd0\xa3\xd7\xbc\xa3\xa8\xd0\xa3\xd7\xbc\xca\xb1\xb4\xe6\xd4\xda\xd2\xec\xb3\xa3\xbd\xda\xb5"
     "\xe3\xa3\xa9",
     "已校准（校准时存在异常节点）"},
    {"\xb8\xfc\xd0\xc2\xbd\xda\xb5\xe3\xb3\xcc\xd0\xf2\xc7\xeb\xc1\xac\xbd\xd3\xb3\xe4\xb5\xe7\xb0\xe5",
     "更新节点程序请连接充电板"},
};

TEST(SharedDefsTest, BoneTablesMatchTheBoneIds) {
    EXPECT_EQ(BoneNames[0], "Hips");
    EXPECT_EQ(BoneNames[3], "Head");
    EXPECT_EQ(BoneNames[14], "LeftFoot");
    EXPECT_EQ(BoneNames[17], "RightFoot");
    ASSERT_EQ(BvhJointNames.size(), 23u);
    EXPECT_EQ(BvhJointNames.back(), "RightFootEndSite");
    // The BVH joints are the bones in the same order with an end site after each chain end.
    size_t bone = 0;
    // `bone` counts the bones matched so far. An end site is compared with BoneNames[bone - 1],
    // the bone matched just before it, and does not advance the count. The size > 7 test keeps a
    // joint named just "EndSite" on the bone branch.
    for (const std::string& joint : BvhJointNames) {
        if (joint.size() > 7 && joint.compare(joint.size() - 7, 7, "EndSite") == 0)
            EXPECT_EQ(joint, BoneNames[bone - 1] + "EndSite");
        else
            EXPECT_EQ(joint, BoneNames[bone++]);
    }
    // Each bone must be matched exactly once, in order, so the joints that are not end sites are
    // exactly BoneNames.
    EXPECT_EQ(bone, BoneNames.size());
}

TEST(SharedDefsTest, ViewAndFileNames) {
    EXPECT_EQ(ViewNames[0], "LEFTUP_VIEW");
    EXPECT_EQ(ViewNames[3], "RIGHTDOWN_VIEW");
    EXPECT_EQ(TemplatesFolder, QStringLiteral("/Resources/Templates/"));
    EXPECT_EQ(StandardModelFile, "Resources/Models/standRob_IZ.fbx");
    EXPECT_EQ(ConfigFileName, QStringLiteral("config.ini"));
}

TEST(SharedDefsTest, EmptyTextsStayEmpty) {
    EXPECT_TRUE(fromGbk("").isEmpty());
    EXPECT_TRUE(toGb18030(QString()).empty());
    EXPECT_TRUE(toGb18030(QStringLiteral("")).empty());
}

// The encoded text ends at the first QChar(0): "ab\0cd" gives "ab", and a lone NUL gives an empty
// string.
TEST(SharedDefsTest, Gb18030StopsAtAnEmbeddedNul) {
    QString text = QStringLiteral("ab");
    text.append(QChar(0));
    text.append(QStringLiteral("cd"));
    EXPECT_EQ(toGb18030(text), "ab");
    EXPECT_EQ(toGb18030(QString(QChar(0))), "");
}

TEST(SharedDefsTest, GbkAndGb18030CodecsExist) {
    ASSERT_NE(QTextCodec::codecForName("GBK"), nullptr);
    ASSERT_NE(QTextCodec::codecForName("GB18030"), nullptr);
    // Looked up by both spellings, because the helpers' results depend on the codec being found.
    ASSERT_NE(QTextCodec::codecForName("gb18030"), nullptr);
}

TEST(SharedDefsTest, ChineseTextsRoundTrip) {
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    for (const GbkText& t : ChineseTexts) {
        const QString decoded = fromGbk(t.gbk);
        EXPECT_EQ(decoded, QString::fromUtf8(t.utf8)) << t.utf8;
        // These characters have the same bytes in GBK and GB18030.
        EXPECT_EQ(toGb18030(decoded), std::string(t.gbk)) << t.utf8;
        EXPECT_EQ(gbk->fromUnicode(decoded), QByteArray(t.gbk)) << t.utf8;
    }
}

TEST(SharedDefsTest, Gb18030EncodesBeyondGbk) {
    // U+20000 has no GBK form; GB18030 gives it four bytes.
    const QString rare = QString::fromUtf8("\xf0\xa0\x80\x80");
    // The expected bytes are four, where any GBK character takes one or two.
    EXPECT_EQ(toGb18030(rare), std::string("\x95\x32\x82\x36"));
    EXPECT_EQ(toGb18030(QStringLiteral("Hips")), "Hips");
}

} // namespace
