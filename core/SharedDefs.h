#pragma once
// Tables and names shared by every subsystem, and the conversions between the Chinese
// narrow encodings and QString. Everything here is read-only after static initialisation.

#include <QString>
#include <array>
#include <string>

// The integer truth value that some signals and slots carry; connections written with string
// signatures must name it the same on both sides, and queued ones need it registered.
typedef int BOOL;

// A bone id is the index of its name; connection-file sensor types number bones the same way.
extern const std::array<std::string, 18> BoneNames;
// BoneNames in the same order with an end site after each chain end (BVH export).
extern const std::array<std::string, 23> BvhJointNames;
// View i of the multi-view manager and its widget are named ViewNames[i].
extern const std::array<std::string, 4> ViewNames;

extern const std::string StandardModelFile; // "Resources/Models/standRob_IZ.fbx"
extern const std::string TakeFolder;        // "./ExportAnimation/"
extern const std::string TakeSuffix;        // ".RAW"
extern const QString ResourcesPrefix;       // "/Resources/"
extern const QString TemplatesFolder;       // "/Resources/Templates/"
extern const std::string ThemeFolder;       // "./Resources/QSS/Theme/"
extern const std::string ThemeName;         // "dark"
extern const QString ConfigFileName;        // "config.ini"
extern const QString ConnectionFileSuffix;  // ".mcc"

// Decodes a NUL-terminated GBK (code page 936) text.
QString fromGbk(const char* text);
// Encodes as GB18030, up to the first NUL byte of the result; empty without the codec.
std::string toGb18030(const QString& text);
