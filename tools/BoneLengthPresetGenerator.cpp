// Writes the bone-length editor's 16 preset files (Resources/Templates/BonesLength/) from the
// editor's own proportions: a body height split as the editor splits it, an arm span split the
// same way, and a foot length and hip width from the height. Deterministic; run with the folder
// to write into.
//
//   bw_make_bone_presets Resources/Templates/BonesLength

#include "BoneLengthFile.h"
#include "BoneLengthRules.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstring>

namespace {

// The foot's forward over vertical extent that the ankle rule assumes for a preset; a skeleton
// with a steeper or flatter foot bone still accepts every preset (see the presets' test).
constexpr float PresetFootRatio = 2.0f;

struct Body {
    const char* file;
    double height;
    bool male;
};

const Body Bodies[] = {
    {"male195.mcc", 195, true},    {"male190.mcc", 190, true},    {"male185.mcc", 185, true},
    {"male180.mcc", 180, true},    {"male175.mcc", 175, true},    {"male170.mcc", 170, true},
    {"male165.mcc", 165, true},    {"male160.mcc", 160, true},    {"female185.mcc", 185, false},
    {"female180.mcc", 180, false}, {"female175.mcc", 175, false}, {"female170.mcc", 170, false},
    {"female165.mcc", 165, false}, {"female160.mcc", 160, false}, {"female155.mcc", 155, false},
    {"female150.mcc", 150, false}};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Body& body : Bodies) {
        BoneLengthRules::Measurements m;
        // Foot length first: the leg split keeps the ankle within the foot.
        m[7] = float(body.height * (body.male ? 0.152 : 0.148));
        const double hipWidth = body.height * (body.male ? 0.098 : 0.104);
        const double armSpan = body.height * (body.male ? 1.02 : 0.99);
        m[5] = float(hipWidth);
        m[6] = float(armSpan);
        if (!BoneLengthRules::calculate(0, body.height, m, PresetFootRatio) ||
            !BoneLengthRules::calculate(6, armSpan, m, PresetFootRatio) ||
            BoneLengthRules::firstInvalidRow(m, PresetFootRatio) >= 0) {
            std::fprintf(stderr, "%s: the proportions break the editor's rules\n", body.file);
            return 1;
        }
        int why = 0;
        if (!BoneLengthFile::write(folder.filePath(QString::fromLatin1(body.file)), m, &why)) {
            std::fprintf(stderr, "%s: %s\n", body.file, std::strerror(why));
            return 1;
        }
    }
    return 0;
}
