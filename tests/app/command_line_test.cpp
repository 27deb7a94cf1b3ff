// The programs' command line without a panel: the information options print and end at once,
// before any display, running panel or playback service is looked for, and a panel with no
// display to open says so in one line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

struct Outcome {
    int status = -1;
    std::vector<std::string> lines;  // standard output and standard error together
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("SPINDLE_BIN_DIR");
        bin = dir && *dir ? dir : SPINDLE_BUILD_BIN_DIR;
        for (const char* program : {"spindle", "spindle-cdd"}) {
            if (!std::filesystem::exists(bin + "/" + program)) {
                GTEST_SKIP() << program << " is not built yet";
            }
        }
        ASSERT_FALSE(runtime.Path().empty());
    }

    // Runs with no display (but `display`), no platform chosen for Qt and a runtime folder of
    // its own, so that anything that went looking for a panel, a display or the service would be
    // seen.
    Outcome Run(const std::string& program, const std::vector<std::string>& args,
                const std::string& display = {}) {
        std::string command =
            "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM SPINDLE_DEBUG; "
            "[ -n \"$TEST_DISPLAY\" ] && export DISPLAY=\"$TEST_DISPLAY\"; exec \"$0\"";
        for (std::size_t i = 0; i < args.size(); ++i) {
            command += " \"$" + std::to_string(i + 1) + "\"";
        }
        command += " 2>&1";
        std::vector<std::string> argv{"sh", "-c", command, bin + "/" + program};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> env{"TEST_DISPLAY=" + display,
                                           "XDG_RUNTIME_DIR=" + runtime.Path(),
                                           "SPINDLE_CDD_IDLE_MS=500"};
        ChildProcess child("/bin/sh", argv, ChildProcess::Options{env, std::nullopt, true});
        Outcome outcome;
        if (!child.Started()) return outcome;
        while (auto line = child.ReadLine(10000)) outcome.lines.push_back(*line);
        const auto status = child.Wait(10000);
        if (status && WIFEXITED(*status)) outcome.status = WEXITSTATUS(*status);
        return outcome;
    }

    std::string bin;
    TempFolder runtime;
};

TEST_F(CommandLineTest, InformationOptionsPrintAndEndWithoutLookingForAnything) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* firstLine;
    };
    const Case cases[] = {
        {"spindle", {"--help"}, "Usage: spindle [PLAY | CLOSE | DESTROY]"},
        {"spindle", {"-h"}, "Usage: spindle [PLAY | CLOSE | DESTROY]"},
        {"spindle", {"PLAY", "--help"}, "Usage: spindle [PLAY | CLOSE | DESTROY]"},
        {"spindle", {"--version"}, "spindle (Quorva Spindle) " SPINDLE_VERSION},
        {"spindle", {"-V"}, "spindle (Quorva Spindle) " SPINDLE_VERSION},
        {"spindle-cdd", {"--help"}, "Usage: spindle-cdd [--help | --version]"},
        {"spindle-cdd", {"-V"}, "spindle-cdd (Quorva Spindle) " SPINDLE_VERSION},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.program) + " " + c.args.front();
        const Outcome out = Run(c.program, c.args);
        EXPECT_EQ(out.status, 0) << name;
        ASSERT_FALSE(out.lines.empty()) << name;
        EXPECT_EQ(out.lines.front(), c.firstLine) << name;
    }
    // Neither a window registry, a start-up lock nor the service's socket was made.
    EXPECT_TRUE(std::filesystem::is_empty(runtime.Path()));
}

TEST_F(CommandLineTest, UsageNamesTheCommandWordsAndTheEnvironment) {
    std::string text;
    for (const auto& line : Run("spindle", {"--help"}).lines) text += line + "\n";
    for (const char* word : {"PLAY", "CLOSE", "DESTROY", "SPINDLE_DRIVE", "SPINDLE_AUDIO_DEVICE",
                             "SPINDLE_MIXER", "SPINDLE_DEBUG", "XDG_CONFIG_HOME"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

TEST_F(CommandLineTest, AnImageThatCannotBeOpenedIsOneLineAndNothingElse) {
    const std::string folder = runtime.Path() + "/disc.cue";
    std::filesystem::create_directory(folder);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"/nowhere/disc.cue"},
         "spindle: cannot open /nowhere/disc.cue: No such file or directory"},
        {{"PLAY", "/nowhere/Disc.NRG"},
         "spindle: cannot open /nowhere/Disc.NRG: No such file or directory"},
        {{"play", folder}, "spindle: cannot open " + folder + ": it is a folder"},
    };
    for (const Case& c : cases) {
        // No display either: the image is said first, and alone.
        const Outcome out = Run("spindle", c.args);
        EXPECT_EQ(out.status, 1) << c.expected;
        EXPECT_EQ(out.lines, std::vector<std::string>{c.expected});
    }
    // It ended before looking for a panel or the playback service.
    EXPECT_FALSE(std::filesystem::exists(runtime.Path() + "/spindle"));
}

TEST_F(CommandLineTest, NoDisplayIsOneLineAndStatusOne) {
    // A display that cannot be anyone's: a socket path in this test's own folder.
    const std::string nowhere = runtime.Path() + "/no-server:0";
    struct Case {
        std::string display;
        std::string expected;
    };
    const Case cases[] = {
        {"", "spindle: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {nowhere, "spindle: cannot open the display (DISPLAY=" + nowhere + ", WAYLAND_DISPLAY=)"},
    };
    for (const Case& c : cases) {
        const Outcome out = Run("spindle", {}, c.display);
        EXPECT_EQ(out.status, 1) << c.display;
        EXPECT_EQ(out.lines, std::vector<std::string>{c.expected}) << c.display;
    }
}

}  // namespace
