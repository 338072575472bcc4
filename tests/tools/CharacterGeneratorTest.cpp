// The committed standard character is exactly what the generator writes, every time.
#include "StandardCharacter.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so the isEmpty checks also catch output
// that was never written.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString generator() {
    return qEnvironmentVariable("BW_BINARY_DIR") + "/tools/bw_make_character";
}

} // namespace

TEST(CharacterGeneratorTest, CommittedCharacterMatchesTheGenerator) {
    // The generator writes into the test's working directory, and its exit code must be 0 before
    // its output is read.
    ASSERT_EQ(QProcess::execute(generator(), {"standRob_IZ.fbx"}), 0);
    const QByteArray generated = readAll("standRob_IZ.fbx");
    ASSERT_FALSE(generated.isEmpty());
    const QByteArray committed =
        readAll(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Models/standRob_IZ.fbx");
    // The sizes are compared separately because the byte comparison below uses EXPECT_TRUE, which
    // prints only the regeneration hint and not the arrays.
    EXPECT_EQ(generated.size(), committed.size());
    EXPECT_TRUE(generated == committed)
        << "regenerate with: bw_make_character Resources/Models/standRob_IZ.fbx";
    // Small enough to keep in the repository.
    EXPECT_LT(generated.size(), 400 * 1024);
    // Building it again in memory gives the same bytes: nothing depends on the clock or chance.
    std::vector<char> again;
    fbx::Error err;
    // Building with a default-constructed argument and writing binary to memory must reproduce the
    // process's file byte for byte.
    ASSERT_TRUE(StandardCharacter::build({}).writeMemory(again, fbx::Format::Binary, err)) << err.message;
    EXPECT_TRUE(QByteArray(again.data(), int(again.size())) == generated);
}

TEST(CharacterGeneratorTest, VariantWritesItsTextureBesideItAndBadArgumentsFail) {
    // The variant run must leave standRob_IZ_test.png, starting with the eight-byte PNG signature,
    // in the working directory. It must also write an FBX larger than the committed one.
    ASSERT_EQ(QProcess::execute(generator(), {"--test-variant", "variant.fbx"}), 0);
    const QByteArray png = readAll("standRob_IZ_test.png");
    ASSERT_GT(png.size(), 8);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_GT(readAll("variant.fbx").size(),
              readAll(qEnvironmentVariable("BW_SOURCE_DIR") + "/Resources/Models/standRob_IZ.fbx").size());
    // Running with no argument, with an unknown flag, or with two output paths must each end with
    // a nonzero exit.
    EXPECT_NE(QProcess::execute(generator(), {}), 0);
    EXPECT_NE(QProcess::execute(generator(), {"--bogus", "x.fbx"}), 0);
    EXPECT_NE(QProcess::execute(generator(), {"a.fbx", "b.fbx"}), 0);
}
