// What the real program says on standard error when a disc or the audio device fails it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "cdd/disc_fixture.h"
#include "support/child_process.h"
#include "support/program_copy.h"

namespace {

// Each case starts the program with PLAY, skips output until a line beginning "spindle: " and
// compares that line's start with the expected text. Where the program should end by itself, it
// must also exit with status 0 and print nothing more.
TEST(ProgramMessages, ADiscOrDeviceThatFailsIsSaidInOneLineWithItsPathAndReason) {
    ProgramCopy program(SPINDLE_TEST_BIN_DIR);
    ASSERT_FALSE(program.Path().empty());
    const std::string dir = FixtureFolder("messages");
    ::mkfifo((dir + "/pipe.cue").c_str(), 0600);
    // A readable disc of 750 sectors, 10 s at 75 a second, so that in the last case only the
    // device can fail.
    const std::string good = WriteCueImage(dir, "good", {{true, 750}});
    struct Case {
        const char* name;
        std::string drive;
        std::string device;
        std::string line;  // the start of the one line said
        bool panelStays;   // else the program ends by itself, as with no disc
    };
    const Case cases[] = {
        {"missing", dir + "/gone.cue", "null", "spindle: " + dir + "/gone.cue: missing", false},
        {"fifo", dir + "/pipe.cue", "null",
         "spindle: " + dir + "/pipe.cue: not a regular file (a FIFO)", false},
        {"no device", good, "nosuchdevice",
         "spindle: cannot open audio device nosuchdevice: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A runtime folder for each case keeps a service started in one from being reached by the
        // next.
        const std::string xdg = dir + "/xdg-" + c.name;
        std::filesystem::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        ChildProcess panel;
        // The redirection puts standard error into the output read below; exec replaces the shell,
        // so the exit status is the program's own.
        ASSERT_TRUE(panel.Start("/bin/sh",
                                {"sh", "-c", "exec '" + program.Path() + "/spindle' PLAY 2>&1"},
                                {{"XDG_RUNTIME_DIR=" + xdg, "SPINDLE_DRIVE=" + c.drive,
                                  "SPINDLE_AUDIO_DEVICE=" + c.device, "SPINDLE_CDD_IDLE_MS=500",
                                  "QT_QPA_PLATFORM=offscreen"},
                                 std::nullopt,
                                 true}));
        std::optional<std::string> line;
        // Qt's own remarks on the offscreen platform are not ours.
        while ((line = panel.ReadLine(10000)) && line->rfind("spindle: ", 0) != 0) {
        }
        // The loop also stops when no line comes, which fails here before the line is
        // dereferenced.
        ASSERT_TRUE(line);
        // Only the start is compared, which leaves the reason after "nosuchdevice: " open.
        EXPECT_EQ(line->substr(0, c.line.size()), c.line) << *line;
        if (!c.panelStays) {
            const auto status = panel.Wait(10000);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
            EXPECT_FALSE(panel.ReadLine(100)) << "a second line";
        }
        panel.Kill();
    }
}

}  // namespace
