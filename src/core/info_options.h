// The options that only print something (usage or version) and end the program at once, before
// it looks for a display, a running panel or the playback service.
#pragma once

#include <cstring>

enum class InfoOption { None, Help, Version };

// The first of --help, -h, --version or -V among the arguments; None when there is none, so
// that every other text stays a command word.
inline InfoOption FindInfoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return InfoOption::Help;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            return InfoOption::Version;
        }
    }
    return InfoOption::None;
}
