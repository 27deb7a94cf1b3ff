// What a user reads on standard error when the drive cannot be used, with the real panel and
// its service on the test drive: a busy drive is in use by another program, a forbidden one
// names the device and the group to join, a drive unplugged while playing is said to be gone;
// each once, however often the panel's poll meets it.
#include <gtest/gtest.h>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_audio.h"

namespace {

using namespace std::chrono_literals;

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class DriveMessages : public DriveServiceTest {};

TEST_F(DriveMessages, ADriveThatCannotBeOpenedIsSaidWhyOnce) {
    struct Case {
        const char* fault;
        std::vector<std::string> words;  // all in the one line
    };
    const Case cases[] = {
        {"busy", {"/dev/sr7", "in use by another program"}},
        {"denied", {"/dev/sr7", "no permission", "join the group 'cdrom'"}},
    };
    const std::string cue = WriteDriveDisc(dir, "disc", {{{true, 300}}, false, "", "", {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        drive->Set({"disc " + cue, c.fault});
        StartPanel();
        // Without a disc the panel ends, after its one attempt to open one.
        ASSERT_TRUE(panel.Wait(20000)) << "the panel did not end";
        const std::string errors = PanelErrors();
        const std::string line = errors.substr(0, errors.find('\n'));
        for (const auto& w : c.words) EXPECT_NE(line.find(w), std::string::npos) << errors;
        EXPECT_EQ(Occurrences(errors, c.words.back()), 1u) << errors;
        EXPECT_EQ(errors.find("no readable disc"), std::string::npos) << errors;
    }
}

TEST_F(DriveMessages, ADriveGoneWhilePlayingIsNotReadyAndSaidOnce) {
    const std::string cue = WriteDriveDisc(dir, "disc", {{{true, 3000}}, false, "", "", {}});
    drive->Set({"disc " + cue});
    StartPanel();
    ASSERT_TRUE(AwaitService(20s));
    connection = std::make_unique<CdServiceConnection>(program->Path());
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == CDAUDIO_PLAYING; }, 20s));
    drive->Set({"disc " + cue, "gone"});
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == CDAUDIO_NOT_READY; }, 6s));
    // Several of the panel's polls meet the drive gone; one line says so.
    std::this_thread::sleep_for(5s);
    const std::string errors = PanelErrors();
    EXPECT_EQ(Occurrences(errors, "gone away"), 1u) << errors;
    EXPECT_NE(errors.find("/dev/sr7"), std::string::npos) << errors;
}

}  // namespace
