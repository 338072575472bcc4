#pragma once
// Reading back what the export wrote, and the outside readers that must load it.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ExportFiles {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Bvh {
    std::string header;
    int declaredFrames = -1;
    std::string frameTime;
    std::vector<std::vector<std::string>> lines; // the values of each motion line
};

inline Bvh parseBvh(const std::string& text) {
    Bvh b;
    const size_t motion = text.find("MOTION\n");
    if (motion == std::string::npos)
        return b;
    b.header = text.substr(0, motion);
    std::istringstream in(text.substr(motion));
    std::string line;
    std::getline(in, line); // MOTION
    std::getline(in, line);
    if (line.rfind("Frames: ", 0) == 0)
        b.declaredFrames = std::stoi(line.substr(8));
    std::getline(in, line);
    if (line.rfind("Frame Time: ", 0) == 0)
        b.frameTime = line.substr(12);
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::vector<std::string> v;
        std::string value;
        while (values >> value)
            v.push_back(value);
        b.lines.push_back(v);
    }
    return b;
}

// "assimp info" of a file: its exit code and the "Key: value" lines of its report. Empty when
// Assimp's command-line tool is not installed.
struct AssimpInfo {
    bool ran = false;
    int exitCode = -1;
    std::map<std::string, std::string> values;
    std::string output;
};

inline AssimpInfo assimpInfo(const std::string& path) {
    AssimpInfo info;
    QProcess p;
    p.start(QStringLiteral("assimp"), {QStringLiteral("info"), QString::fromStdString(path)});
    if (!p.waitForStarted(10000))
        return info;
    p.waitForFinished(120000);
    info.ran = true;
    info.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    info.output = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    std::istringstream in(info.output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        if (!info.values.count(key))
            info.values[key] = value;
    }
    return info;
}

// The length in seconds of each animation that Assimp reads from a file ("assimp dump" to XML:
// duration over ticks per second). Empty when Assimp's tool is not installed or fails.
inline std::map<std::string, double> assimpAnimations(const std::string& path, const std::string& xml) {
    std::map<std::string, double> out;
    QProcess p;
    p.start(QStringLiteral("assimp"), {QStringLiteral("dump"), QString::fromStdString(path),
                                       QString::fromStdString(xml), QStringLiteral("-s")});
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitCode() != 0)
        return out;
    const std::string text = readAll(xml);
    for (size_t at = text.find("<Animation name=\""); at != std::string::npos;
         at = text.find("<Animation name=\"", at + 1)) {
        const size_t nameStart = at + 17;
        const std::string name = text.substr(nameStart, text.find('"', nameStart) - nameStart);
        auto attribute = [&](const std::string& key) {
            const size_t k = text.find(key + "=\"", at);
            return k == std::string::npos ? 0.0 : std::stod(text.substr(k + key.size() + 2));
        };
        const double ticks = attribute("tick_cnt");
        out[name] = ticks > 0 ? attribute("duration") / ticks : 0.0;
    }
    return out;
}

} // namespace ExportFiles
