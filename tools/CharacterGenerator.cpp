// Writes our standard character as binary FBX 7.4, or its test variant (a take, a texture written
// beside it and a blend shape).
// usage: bw_make_character [--test-variant] <output .fbx>

#include "StandardCharacter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    StandardCharacter::Options options;
    std::string output;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--test-variant")
            options.testVariant = true;
        else if (output.empty() && !arg.empty() && arg[0] != '-')
            output = arg;
        else
            usable = false;
    }
    if (!usable || output.empty()) {
        std::fprintf(stderr, "usage: %s [--test-variant] <output .fbx>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!StandardCharacter::write(output, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
