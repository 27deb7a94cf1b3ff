// What a CD drive does by itself, as the playback service sees it on the test drive: the tray
// opened with the drive's button, a disc taken out or swapped, stopped, paused or playing, is
// pushed to subscribers without any request; a swapped disc is a new disc, identified once; an
// idle drive is asked its status and nothing else.
#include <gtest/gtest.h>

#include <filesystem>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"
#include "protocol/titles_wire.h"

namespace {

using namespace std::chrono_literals;

const std::string OPEN = "OPEN " + std::to_string(WORK_DRIVE_INDEX);

class DriveChanges : public DriveServiceTest {
protected:
    // Waits for a pushed state that `wanted` accepts; the last one seen in *state.
    bool PushedUntil(CdServiceConnection& watcher, cdservice::ServiceState* state,
                     const std::function<bool(const cdservice::ServiceState&)>& wanted,
                     std::chrono::milliseconds limit) {
        return Until(
            [&] {
                std::string line;
                while (watcher.TakePushed(&line) == 1) {
                    if (cdservice::ParseState(line, state) && wanted(*state)) return true;
                }
                return false;
            },
            limit);
    }
    // Calls of the drive's log since `since` that read the disc, set its speed or reread it.
    std::vector<std::string> DiscWork(double since) const {
        std::vector<std::string> found;
        for (const char* what : {"READ_CD", "read offset", "SELECT_SPEED", "SET_CD_SPEED",
                                 "CDROMREADTOC", "READ_TOC", "INQUIRY"}) {
            for (const auto& l : drive->Calls(what, since)) found.push_back(l);
        }
        return found;
    }
};

TEST_F(DriveChanges, TheDrivesOwnChangesArePushedStoppedPausedOrPlaying) {
    struct Change {
        const char* name;
        std::vector<std::string> (*control)(const std::string& disc, const std::string& other);
    };
    const Change changes[] = {
        {"tray opened with the button",
         [](const std::string& a, const std::string&) {
             return std::vector<std::string>{"disc " + a, "tray open"};
         }},
        {"disc removed", [](const std::string&,
                            const std::string&) { return std::vector<std::string>{"disc none"}; }},
        {"disc swapped",
         [](const std::string&, const std::string& b) {
             return std::vector<std::string>{"disc " + b};
         }},
    };
    const char* states[] = {"stopped", "paused", "playing"};
    StartService();
    CdServiceConnection watcher(program->Path());
    cdservice::ServiceState state;
    ASSERT_TRUE(watcher.Subscribe(&state, 5000));
    int n = 0;
    for (const auto& change : changes) {
        for (const char* how : states) {
            SCOPED_TRACE(std::string(change.name) + ", " + how);
            // A disc of its own each time: putting it in is a change of medium.
            const std::string a =
                WriteDriveDisc(dir, "a" + std::to_string(++n), {{{true, 1500}}, false, "", "", {}});
            const std::string b =
                WriteDriveDisc(dir, "b" + std::to_string(n),
                               {{{true, 300}, {true, 300}}, false, "Swapped Album", "", {}});
            drive->Set({"disc " + a, "tray closed"});
            ASSERT_TRUE(Until([&] { return AskNumber("KIND") == 1; }, 5s));
            ASSERT_TRUE(Ask(OPEN));
            if (std::string(how) != "stopped") {
                ASSERT_TRUE(Ask("PLAY"));
            }
            if (std::string(how) == "paused") {
                ASSERT_TRUE(Ask("PAUSE"));
            }
            const std::uint32_t expected = std::string(how) == "stopped"  ? CDAUDIO_STOPPED
                                           : std::string(how) == "paused" ? CDAUDIO_PAUSED
                                                                          : CDAUDIO_PLAYING;
            ASSERT_TRUE(PushedUntil(
                watcher, &state, [&](const auto& s) { return s.status == expected; }, 5s));
            const std::uint32_t loaded = state.disc;
            drive->Set(change.control(a, b));
            // The disc poll looks every 2 s; the hang guard is well beyond it.
            ASSERT_TRUE(PushedUntil(
                watcher, &state, [](const auto& s) { return s.status == CDAUDIO_NOT_READY; }, 6s))
                << "the change was never pushed";
            if (std::string(change.name) == "disc swapped") {
                // The panel's poll: the new disc's kind, then the disc, identified once.
                const double since = TestDriveControl::NowMs();
                ASSERT_EQ(AskNumber("KIND"), 1u);
                ASSERT_TRUE(Ask(OPEN));
                EXPECT_EQ(AskNumber("TRACKS"), 2u);
                EXPECT_EQ(AskNumber("TLEN 1"), 4000u);
                EXPECT_EQ(drive->Calls("INQUIRY", since).size(), 1u) << "identified again";
                ASSERT_TRUE(PushedUntil(
                    watcher, &state, [&](const auto& s) { return s.disc != loaded; }, 5s))
                    << "the new disc kept the old one's number";
                EXPECT_EQ(state.tracks, 2u);
                const auto text = Ask("TEXT 0");  // the titles' generation, then the words
                ASSERT_TRUE(text && text->size() == 4);
                TrackTitle album;
                ASSERT_TRUE(
                    cdservice::ParseTitleWords({(*text)[1], (*text)[2], (*text)[3]}, &album));
                EXPECT_EQ(album.title, "Swapped Album") << "the new disc kept the old titles";
            }
            ASSERT_TRUE(Ask("CLOSE"));
        }
    }
}

TEST_F(DriveChanges, ATrayClosedWithTheButtonBringsTheDiscBack) {
    const std::string a = WriteDriveDisc(dir, "a", {{{true, 300}}, false, "", "", {}});
    drive->Set({"disc " + a});
    StartService();
    ASSERT_TRUE(Ask(OPEN));
    drive->Set({"disc " + a, "tray open"});
    ASSERT_TRUE(Until([&] { return !Ask("KIND"); }, 6s));
    // The refusal says why in its own answer.
    EXPECT_NE(connection->Failure(), "no answer from the playback service");
    EXPECT_FALSE(connection->Failure().empty());
    drive->Set({"disc " + a, "tray closed"});
    ASSERT_TRUE(Until([&] { return AskNumber("KIND") == 1; }, 6s));
    ASSERT_TRUE(Ask(OPEN));
    EXPECT_EQ(AskNumber("STATUS"), CDAUDIO_STOPPED);
}

TEST_F(DriveChanges, ThePanelClosesTheDiscWhenTheTrayOpensAndOpensItWhenItCloses) {
    const std::string a = WriteDriveDisc(dir, "panel", {{{true, 3000}}, false, "", "", {}});
    drive->Set({"disc " + a});
    StartPanel();
    ASSERT_TRUE(AwaitService(20s));
    connection = std::make_unique<CdServiceConnection>(program->Path());
    ASSERT_TRUE(Until([&] { return AskNumber("STATUS") == CDAUDIO_PLAYING; }, 20s));
    drive->Set({"disc " + a, "tray open"});
    // The panel's poll closes the disc: the service holds none.
    ASSERT_TRUE(Until([&] { return !Ask("TRACKS"); }, 10s)) << "the panel kept the disc";
    drive->Set({"disc " + a, "tray closed"});
    // And opens it again by itself: loaded, stopped, where the panel's scan left it.
    ASSERT_TRUE(Until([&] { return AskNumber("TRACKS") == 1; }, 10s))
        << "the panel did not open the disc again";
    EXPECT_FALSE(panel.Wait(0)) << "the panel ended";
}

TEST_F(DriveChanges, TheServiceMovesTheTrayAndHearsWhereItIs) {
    drive->Set({"disc " + WriteDriveDisc(dir, "tray", {{{true, 300}}, false, "", "", {}})});
    StartService();
    ASSERT_TRUE(Ask(OPEN));
    EXPECT_EQ(AskNumber("DOOR"), 0u);
    ASSERT_TRUE(Ask("EJECT 1"));
    ASSERT_TRUE(Until([&] { return AskNumber("DOOR") == 1; }, 5s));
    EXPECT_FALSE(drive->Calls("CDROMEJECT -> 0").empty());
    EXPECT_FALSE(Ask("TRACKS")) << "the disc stayed open with the tray";
    ASSERT_TRUE(Ask("EJECT 0"));
    ASSERT_TRUE(Until([&] { return AskNumber("DOOR") == 0; }, 5s));
    EXPECT_FALSE(drive->Calls("CDROMCLOSETRAY -> 0").empty());
    ASSERT_TRUE(Until([&] { return AskNumber("KIND") == 1; }, 5s));
}

TEST_F(DriveChanges, ADiscNotYetReadyWhenPutInOpensAtALaterPoll) {
    StartService();
    drive->Set({"disc none"});
    ASSERT_TRUE(Until([&] { return !Ask("KIND"); }, 5s));
    const std::string a = WriteDriveDisc(dir, "settling", {{{true, 300}}, false, "", "", {}});
    drive->Set({"disc " + a, "settle 1500"});
    // The panel's poll, until the drive has settled and long after.
    ASSERT_TRUE(Until(
        [&] {
            std::this_thread::sleep_for(300ms);
            return AskNumber("KIND") == 1;
        },
        8s))
        << "the disc was given up while the drive became ready";
    ASSERT_TRUE(Ask(OPEN));
}

TEST_F(DriveChanges, AnIdleDriveIsAskedItsStatusAndNothingElse) {
    struct Idle {
        const char* name;
        std::vector<FixtureTrack> tracks;  // empty: no disc
        bool open;                         // the disc is opened and left stopped
    };
    const Idle cases[] = {
        {"an audio disc stopped", {{true, 300}}, true},
        {"a data disc, polled for its kind", {{false, 300}}, false},
        {"no disc, polled for one", {}, false},
    };
    StartService();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tracks.empty()) {
            drive->Set({"disc none"});
        } else {
            drive->Set({"disc " + WriteDriveDisc(dir, "idle" + std::to_string(++n),
                                                 {c.tracks, false, "", "", {}})});
        }
        // Once the drive has looked at the disc, what the panel does while nothing happens.
        ASSERT_TRUE(Until(
            [&] {
                const auto kind = Ask("KIND");
                return c.tracks.empty() ? !kind : kind && kind->front() == (c.open ? "1" : "0");
            },
            5s));
        if (c.open) {
            ASSERT_TRUE(Ask(OPEN));
        }
        const double since = TestDriveControl::NowMs();
        for (int poll = 0; poll < 3; ++poll) {
            std::this_thread::sleep_for(1s);
            if (!c.open) Ask("KIND");  // the panel's poll while no disc is open
        }
        const double seconds = (TestDriveControl::NowMs() - since) / 1000.0;
        const auto work = DiscWork(since);
        EXPECT_TRUE(work.empty()) << "an idle drive was asked: " << work.front();
        const auto asked = drive->Calls("ioctl", since);
        EXPECT_LE(double(asked.size()), seconds + 1) << "more than one status a second";
        EXPECT_FALSE(asked.empty()) << "the drive is not watched";
        if (c.open) {
            ASSERT_TRUE(Ask("CLOSE"));
        }
    }
}

}  // namespace
