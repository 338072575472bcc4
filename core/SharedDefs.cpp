/*
 * Defines the shared tables, resource paths and file names that the header declares, and the two
 * conversions between QString and the GBK and GB18030 narrow encodings.
 */
#include "SharedDefs.h"

#include <QByteArray>
#include <QTextCodec>

// The position in this list is the bone id, so entries must not be reordered without renumbering
// every sensor type that refers to them.
const std::array<std::string, 18> BoneNames = {
    "Hips",          "Spine",        "Spine3",   "Head",      "LeftShoulder", "LeftArm",
    "LeftForeArm",   "LeftHand",     "RightShoulder", "RightArm", "RightForeArm", "RightHand",
    "LeftUpLeg",     "LeftLeg",      "LeftFoot", "RightUpLeg", "RightLeg",     "RightFoot"};

// Eighteen bones plus five end sites (head, both hands, both feet) make the twenty-three joints.
const std::array<std::string, 23> BvhJointNames = {
    "Hips",         "Spine",        "Spine3",          "Head",        "HeadEndSite",
    "LeftShoulder", "LeftArm",      "LeftForeArm",     "LeftHand",    "LeftHandEndSite",
    "RightShoulder", "RightArm",    "RightForeArm",    "RightHand",   "RightHandEndSite",
    "LeftUpLeg",    "LeftLeg",      "LeftFoot",        "LeftFootEndSite",
    "RightUpLeg",   "RightLeg",     "RightFoot",       "RightFootEndSite"};

const std::array<std::string, 4> ViewNames = {"LEFTUP_VIEW", "RIGHTUP_VIEW", "LEFTDOWN_VIEW",
                                              "RIGHTDOWN_VIEW"};

const std::string StandardModelFile = "Resources/Models/standRob_IZ.fbx";
const std::string TakeFolder = "./ExportAnimation/";
const std::string TakeSuffix = ".RAW";
// The templates folder is built from the prefix, so the prefix must be defined first in this file.
const QString ResourcesPrefix = QStringLiteral("/Resources/");
const QString TemplatesFolder = ResourcesPrefix + QStringLiteral("Templates/");
const std::string ThemeFolder = "./Resources/QSS/Theme/";
const std::string ThemeName = "dark";
const QString ConfigFileName = QStringLiteral("config.ini");
const QString ConnectionFileSuffix = QStringLiteral(".mcc");

QString fromGbk(const char* text)
{
    // Looked up once, on the first call, and reused by every later call.
    static QTextCodec* codec = QTextCodec::codecForName("GBK");
    if (!text)
        return QString();
    if (!codec) // Qt always ships GBK; without it, show the bytes rather than nothing.
        return QString::fromLatin1(text);
    return codec->toUnicode(text);
}

std::string toGb18030(const QString& text)
{
    std::string result;
    // Unlike fromGbk, the codec is looked up again on every call.
    QTextCodec* codec = QTextCodec::codecForName("gb18030");
    if (!codec)
        return result;
    const QByteArray bytes = codec->fromUnicode(text);
    // Cut at the first NUL byte: a QString holding 'a', a NUL character and 'b' yields the
    // one-byte string "a".
    const int nul = bytes.indexOf('\0');
    result.assign(bytes.constData(), nul < 0 ? bytes.size() : nul);
    return result;
}
