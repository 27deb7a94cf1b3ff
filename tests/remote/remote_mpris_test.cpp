// The playback service's media player on a private session bus, alone and with the real
// remote-control library linked in for a panel: who acts on the calls, what the bus reads, the
// modes kept past the panel, a flood, and the images OpenUri takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "bus_client.h"
#include "cdd/service/mpris_bus.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/drive/drive.h"
#include "platform/remote/remote_keys.h"
#include "protocol/service_protocol.h"
#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/remote_doubles.h"
#include "support/temp_folder.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* ROOT = BusClient::ROOT;

// Waits (bounded, a hang guard) for `done`, letting `step` run in between.
bool Eventually(const std::function<bool()>& done, const std::function<void()>& step = {}) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The error's name alone: "org.freedesktop.DBus.Error.X: why" -> "org.freedesktop.DBus.Error.X".
std::string Name(const std::string& error) {
    return error.substr(0, error.find(':'));
}

std::int64_t Seconds(double s) {
    return std::int64_t(s * 1e6);
}

class RemoteMediaPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        bin = std::getenv("SPINDLE_BIN_DIR") ? std::getenv("SPINDLE_BIN_DIR") : "";
        if (bin.empty() || !fs::exists(bin + "/spindle-cdd")) GTEST_SKIP() << "not built yet";
        ASSERT_TRUE(bus.Connected()) << "run under dbus-run-session";
        if (!pulse.Running()) GTEST_SKIP() << pulse.Failure();
        xdg = folder / "xdg";
        fs::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        // The library finds the service's socket the way the panel does.
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        cue = TitledDisc("titled", "Demo Album", "First Light");
        ASSERT_TRUE(service.Start({bin + "/spindle-cdd"},
                                  {"SPINDLE_DRIVE=" + cue, "SPINDLE_AUDIO_DEVICE=pulse",
                                   "SPINDLE_MUSICBRAINZ=off", "XDG_RUNTIME_DIR=" + xdg}));
        ASSERT_TRUE(Eventually([&] { return bus.HasOwner(); }))
            << "the service did not take the name";
    }
    void TearDown() override {
        if (rig) {
            rig->client->ClientUnRegister();
            rig->client->FreeRemoteLibrary();
            rig.reset();
        }
        service.Signal(SIGTERM);
        service.Wait(5000);
    }

    // The demo disc, with a title of its own for the album and its first track.
    std::string TitledDisc(const std::string& name, const std::string& album,
                           const std::string& first) {
        std::ifstream in(bin + "/demo/demo.cue");
        std::string sheet = "TITLE \"" + album + "\"\nPERFORMER \"The Demo Band\"\n";
        for (std::string line; std::getline(in, line);) {
            sheet += line + "\n";
            if (line == "  TRACK 01 AUDIO") sheet += "    TITLE \"" + first + "\"\n";
        }
        if (!fs::exists(folder / "demo.bin"))
            fs::create_symlink(bin + "/demo/demo.bin", folder / "demo.bin");
        return folder.Write(name + ".cue", sheet);
    }

    // A connection to the service's socket; -1 when there is none.
    static int Connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string error;
        const std::string path = cdservice::SocketPath(cdservice::RuntimeFolder(&error));
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        return -1;
    }
    // The next forwarded call on `fd`, "" when none came (a hang guard of a few seconds).
    static std::string NextCall(int fd, std::string* buffer) {
        std::string line;
        const std::uint64_t deadline = cdservice::MonotonicMs() + 5000;
        while (cdservice::ReadLine(fd, buffer, &line, deadline)) {
            if (line.rfind("MPRIS ", 0) == 0) return line;
        }
        return "";
    }
    // One request to the service, as any client of it would send.
    std::string Ask(const std::string& line) {
        const int fd = Connect();
        std::string answer, buffer;
        if (fd >= 0 && cdservice::SendLine(fd, line, cdservice::MonotonicMs() + 2000)) {
            // A greeting, should the service send one, is no answer.
            while (cdservice::ReadLine(fd, &buffer, &answer, cdservice::MonotonicMs() + 2000) &&
                   answer.rfind("OK", 0) != 0 && answer.rfind("FAIL", 0) != 0) {
            }
        }
        ::close(fd);
        return answer;
    }
    std::string Status() { return bus.Text(BusClient::PLAYER, "PlaybackStatus"); }
    int TrackNumber() { return bus.Metadata().track; }
    double PositionS() { return double(bus.Int64("Position")) / 1e6; }
    bool CanRaise() { return bus.Flag(ROOT, "CanRaise"); }
    std::string Call(const char* method) { return bus.Call(BusClient::PLAYER, method); }

    // A panel, stood in for by the recording player, with the real library loaded and linked.
    void StartPanel() {
        rig = std::make_unique<RemoteRig>(bin);
        ASSERT_EQ(rig->client->LoadRemoteLibrary(), 1);
        ASSERT_EQ(rig->client->ClientRegister(), 1);
        ASSERT_EQ(rig->client->ClientActive(), 1);
        ASSERT_TRUE(Eventually([&] { return CanRaise(); }))
            << "the library did not link up with the service";
    }
    // Waits until the panel has been handed `count` calls (a hang guard, not a timing).
    bool PanelGot(std::size_t count) {
        return Eventually([&] { return rig->log.calls.size() >= count; },
                          [&] { rig->desktop.RunPending(); });
    }
    // Lets whatever is on its way arrive.
    void Settle() {
        for (int i = 0; i < 30; ++i) {
            rig->desktop.RunPending();
            std::this_thread::sleep_for(10ms);
        }
    }

    BusClient bus;
    PulseServer pulse;
    TempFolder folder;
    std::string bin, xdg, cue;
    ChildProcess service;
    std::unique_ptr<RemoteRig> rig;
};

}  // namespace

TEST(MediaPlayerRules, SeekTargetsSaturateAndUrisAreLocalFiles) {
    const struct {
        std::uint32_t positionMs, lengthMs;
        std::int64_t offsetUs;
        bool within;
        std::uint32_t targetMs;
    } seeks[] = {
        {10000, 60000, 5000000, true, 15000},          {10000, 60000, -20000000, true, 0},
        {10000, 60000, 50000000, true, 60000},         {10000, 60000, 50000001, false, 0},
        {10000, 60000, INT64_MAX, false, 0},           {10000, 60000, INT64_MIN, true, 0},
        {UINT32_MAX, UINT32_MAX, INT64_MAX, false, 0}, {UINT32_MAX, UINT32_MAX, INT64_MIN, true, 0},
    };
    for (const auto& s : seeks) {
        std::uint32_t target = 12345;
        EXPECT_EQ(SeekTarget(s.positionMs, s.lengthMs, s.offsetUs, &target), s.within)
            << s.offsetUs;
        if (s.within) {
            EXPECT_EQ(target, s.targetMs) << s.offsetUs;
        }
    }

    const struct {
        const char* uri;
        const char* path;  // nullptr: refused
    } uris[] = {
        {"file:///home/a/disc.cue", "/home/a/disc.cue"},
        {"file://localhost/a%20b/Disc%2Ecue", "/a b/Disc.cue"},
        {"FILE:///x.toc", "/x.toc"},
        {"file://otherhost/x.cue", nullptr},
        {"http://example/x.cue", nullptr},
        {"file:///bad%zz.cue", nullptr},
        {"file:///cut%2", nullptr},
        {"file:///nul%00.cue", nullptr},
        {"file://", nullptr},
    };
    for (const auto& u : uris) {
        std::string path;
        EXPECT_EQ(LocalPathOfUri(u.uri, &path), u.path != nullptr) << u.uri;
        if (u.path) {
            EXPECT_EQ(path, u.path) << u.uri;
        }
    }
}

TEST(MediaPlayerRules, TheEndOfATrackFollowsRepeatAndSingle) {
    const struct {
        bool repeat, single;
        std::uint32_t track, tracks;
        TrackEnd end;
    } cases[] = {
        {false, false, 2, 3, TrackEnd::PlayOn},     {false, false, 3, 3, TrackEnd::StopAtFirst},
        {true, false, 2, 3, TrackEnd::PlayOn},      {true, false, 3, 3, TrackEnd::RestartDisc},
        {false, true, 2, 3, TrackEnd::StopAtTrack}, {false, true, 3, 3, TrackEnd::StopAtTrack},
        {true, true, 2, 3, TrackEnd::RestartTrack}, {true, true, 3, 3, TrackEnd::RestartTrack},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AtTrackEnd({c.repeat, c.single}, c.track, c.tracks), c.end)
            << c.repeat << c.single << " track " << c.track;
    }
}

TEST_F(RemoteMediaPlayer, WithoutAPanelTheServicePlaysTheDiscItself) {
    EXPECT_EQ(bus.Text(ROOT, "Identity"), "Quorva Spindle");
    EXPECT_EQ(bus.Text(ROOT, "DesktopEntry"), "com.quorva.spindle");
    EXPECT_EQ(bus.Strings(ROOT, "SupportedUriSchemes"), std::vector<std::string>{"file"});
    EXPECT_THAT(bus.Strings(ROOT, "SupportedMimeTypes"), Contains("application/x-cue"));
    EXPECT_FALSE(CanRaise());
    EXPECT_FALSE(bus.Flag(ROOT, "CanQuit"));
    EXPECT_EQ(Name(bus.Set("Volume", 0.25)), "org.freedesktop.DBus.Error.PropertyReadOnly")
        << "the volume is the panel's mixer";

    EXPECT_EQ(Call("Play"), "");
    ASSERT_TRUE(Eventually([&] { return Status() == "Playing"; }));
    ASSERT_TRUE(Eventually([&] { return TrackNumber() == 1; }));
    const TrackMetadata first = bus.Metadata();
    EXPECT_EQ(first.title, "First Light");
    EXPECT_EQ(first.album, "Demo Album");
    EXPECT_EQ(first.artist, std::vector<std::string>{"The Demo Band"});
    EXPECT_EQ(first.trackId, BusClient::TrackPath(1));

    // Seeking: within the track, and saturated at both ends of the offset's range.
    EXPECT_EQ(bus.SetPosition(1, Seconds(20)), "");
    EXPECT_TRUE(Eventually([&] { return PositionS() >= 19.5 && PositionS() < 24; }));
    EXPECT_EQ(bus.Seek(INT64_MIN), "");
    EXPECT_TRUE(Eventually([&] { return PositionS() < 3; }));
    EXPECT_EQ(bus.Seek(INT64_MAX), "");
    EXPECT_TRUE(Eventually([&] { return TrackNumber() == 2; })) << "past the end: the next track";
    const TrackMetadata second = bus.Metadata();
    EXPECT_EQ(second.title, "Track 2") << "a track without a title";
    EXPECT_EQ(second.album, "Demo Album");

    // Loop status is the service's own while no panel is there.
    EXPECT_EQ(Name(bus.Set("LoopStatus", std::string("Track"))), "");
    EXPECT_EQ(bus.Text(BusClient::PLAYER, "LoopStatus"), "Track");
    EXPECT_EQ(Name(bus.Set("LoopStatus", std::string("Sideways"))),
              "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(Name(bus.Set("LoopStatus", std::string("None"))), "");

    // Stopped, the player stays on the bus.
    EXPECT_EQ(Call("Stop"), "");
    EXPECT_TRUE(Eventually([&] { return Status() == "Stopped"; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(bus.HasOwner());
    EXPECT_EQ(Call("Play"), "");
    EXPECT_TRUE(Eventually([&] { return Status() == "Playing"; }));

    // The name ends with the service.
    service.Signal(SIGTERM);
    EXPECT_TRUE(service.Wait(10000).has_value());
    EXPECT_TRUE(Eventually([&] { return !bus.HasOwner(); }));
}

TEST_F(RemoteMediaPlayer, OpenUriMakesAnImageTheDiscOrSaysWhyNot) {
    const std::string other = TitledDisc("other", "Second Album", "Other Light");
    const struct {
        std::string uri;
        const char* error;  // the start of the error, "" for success
    } cases[] = {
        {"https://example.org/disc.cue", "org.freedesktop.DBus.Error.InvalidArgs"},
        {"file://" + folder.Path() + "/notes.txt", "org.freedesktop.DBus.Error.InvalidArgs"},
        {"file://" + folder.Path() + "/missing.cue", "org.freedesktop.DBus.Error.Failed"},
        {"file://" + folder.Write("broken.cue", "FILE \"nothing.bin\" BINARY\n"),
         "org.freedesktop.DBus.Error.Failed"},
        {"file://" + other, ""},
    };
    for (const auto& c : cases) {
        const std::string error = bus.OpenUri(c.uri);
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.uri << " -> " << error;
        if (*c.error) {
            EXPECT_GT(error.size(), std::strlen(c.error) + 2) << "a reason";
            EXPECT_NE(Status(), "Playing") << "a refused address plays nothing: " << c.uri;
        } else {
            EXPECT_EQ(error, "") << c.uri;
        }
    }
    EXPECT_EQ(Ask("INFO"), "OK image " + other);
    // Opened, the image plays without being asked to.
    EXPECT_TRUE(Eventually([&] { return Status() == "Playing"; }));
    EXPECT_TRUE(Eventually([&] { return bus.Metadata().album == "Second Album"; }));
    EXPECT_EQ(bus.Metadata().title, "Other Light");
}

TEST_F(RemoteMediaPlayer, OpenUriPlaysThroughAPanelOnceItHasClosedItsDisc) {
    StartPanel();
    const std::string other = TitledDisc("other", "Second Album", "Other Light");
    // A panel on an image takes the new one as a disc changed in the tray: it closes the one it
    // had (here the test closes it for the recording panel), and only then is handed the play.
    EXPECT_EQ(bus.OpenUri("file://" + other), "");
    Settle();
    EXPECT_THAT(rig->log.calls, IsEmpty()) << "a play before the close would be undone by it";
    EXPECT_EQ(Ask("CLOSE"), "OK");
    ASSERT_TRUE(PanelGot(3));
    EXPECT_THAT(rig->log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"));

    // A panel that does not follow (on a real drive) is handed the play all the same.
    rig->log.Clear();
    EXPECT_EQ(bus.OpenUri("file://" + cue), "");
    ASSERT_TRUE(PanelGot(3));
    EXPECT_THAT(rig->log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"));
    EXPECT_EQ(Ask("INFO"), "OK image " + cue);

    // Gone before it closed its disc, the panel leaves the play to the service.
    EXPECT_EQ(bus.OpenUri("file://" + other), "");
    rig->client->ClientUnRegister();
    rig->client->FreeRemoteLibrary();
    rig.reset();
    EXPECT_TRUE(Eventually([&] { return Status() == "Playing"; }));
    EXPECT_EQ(bus.Metadata().album, "Second Album");
}

// Media-key daemons often send their calls asking for no answer: each is acted on just the
// same, by the panel while one is linked and by the service without one.
TEST_F(RemoteMediaPlayer, CallsThatAskForNoAnswerAreActedOnAllTheSame) {
    const struct {
        const char* method;
        const char* panelDoes;  // the recording panel's last call
        const char* status;     // without a panel
        int track;
    } cases[] = {
        {"Next", "StepTrack(next)", "Playing", 2},
        {"Pause", "TogglePause", "Paused", 1},
        {"Stop", "StopDisc", "Stopped", 1},
    };
    // The service's disc plays from its first track: a Pause is handed on only then.
    auto playFirstTrack = [&] {
        EXPECT_EQ(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)).substr(0, 2), "OK");
        const std::string start = Ask("TSTART 1");
        EXPECT_EQ(start.rfind("OK ", 0), 0u);
        EXPECT_EQ(Ask("SEEK " + start.substr(3)), "OK");
        EXPECT_EQ(Ask("PLAY"), "OK");
        return Eventually([&] { return Status() == "Playing" && TrackNumber() == 1; });
    };

    StartPanel();
    rig->state.trackCount = 4;
    rig->state.currentTrack = 1;
    rig->client->PublishState();
    for (const auto& c : cases) {
        ASSERT_TRUE(playFirstTrack()) << c.method;
        rig->log.Clear();
        EXPECT_EQ(bus.Send(BusClient::PLAYER, c.method), "") << c.method;
        EXPECT_TRUE(Eventually(
            [&] { return !rig->log.calls.empty() && rig->log.calls.back() == c.panelDoes; },
            [&] { rig->desktop.RunPending(); }))
            << c.method << " with a panel";
    }

    rig->client->ClientUnRegister();
    rig->client->FreeRemoteLibrary();
    rig.reset();
    ASSERT_TRUE(Eventually([&] { return !CanRaise(); }));
    for (const auto& c : cases) {
        ASSERT_TRUE(playFirstTrack()) << c.method;
        EXPECT_EQ(bus.Send(BusClient::PLAYER, c.method), "") << c.method;
        EXPECT_TRUE(Eventually([&] { return Status() == c.status && TrackNumber() == c.track; }))
            << c.method << " without a panel: " << Status() << " at track " << TrackNumber();
    }
}

TEST_F(RemoteMediaPlayer, WithoutAPanelRepeatAndSingleActAtTheEndOfATrack) {
    // Started a second before the end of a track, as the panel's modes left them.
    const struct {
        bool repeat, single;
        int track;
        const char* status;
        int trackAfter;
    } cases[] = {
        {true, true, 1, "Playing", 1},   // the same track again
        {false, true, 1, "Stopped", 1},  // stopped at its start
        {false, false, 1, "Playing", 2},
        {true, false, 3, "Playing", 1},   // the last audio track: the disc starts over
        {false, false, 3, "Stopped", 1},  // the disc ended
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(cdservice::Request(cdservice::Verb::Modes, {c.repeat, c.single})), "OK");
        EXPECT_EQ(Call("Play"), "");
        const std::string start = Ask("TSTART " + std::to_string(c.track));
        const std::string length = Ask("TLEN " + std::to_string(c.track));
        ASSERT_EQ(start.rfind("OK ", 0), 0u);
        const unsigned end = std::stoul(start.substr(3)) + std::stoul(length.substr(3));
        EXPECT_EQ(Ask("SEEK " + std::to_string(end - 1000)), "OK");
        const std::string what = std::to_string(c.repeat) + std::to_string(c.single) + " track " +
                                 std::to_string(c.track);
        EXPECT_TRUE(Eventually([&] { return Status() == "Playing" && TrackNumber() == c.track; }))
            << what;
        // Past the end, and long before the track after could itself end.
        EXPECT_TRUE(Eventually([&] {
            return Status() != "Playing" || TrackNumber() != c.track || PositionS() < 5;
        })) << what;
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(Status(), c.status) << what;
        EXPECT_EQ(TrackNumber(), c.trackAfter) << what;
        if (std::string(c.status) == "Stopped") {
            EXPECT_LT(PositionS(), 1.0) << what;
        }
        EXPECT_EQ(Call("Stop"), "");
    }
}

TEST_F(RemoteMediaPlayer, AServiceMakingWayForAnotherDiscHandsTheNameStraightToTheNext) {
    // The name's changes of owner, as a desktop's media widget sees them.
    struct Change {
        std::string from, to;
    };
    std::vector<Change> changes;
    const auto onChange = [](sd_bus_message* m, void* seen, sd_bus_error*) {
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &from, &to) >= 0 &&
            std::strcmp(name, BusClient::SERVICE) == 0)
            static_cast<std::vector<Change>*>(seen)->push_back({from, to});
        return 0;
    };
    sd_bus_slot* slot = nullptr;
    ASSERT_GE(sd_bus_match_signal(bus.Raw(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameOwnerChanged", onChange, &changes),
              0);
    const std::unique_ptr<sd_bus_slot, sd_bus_slot* (*)(sd_bus_slot*)> match(slot,
                                                                             sd_bus_slot_unref);
    const auto dispatch = [&] {
        while (sd_bus_process(bus.Raw(), nullptr) > 0) {
        }
    };

    // A panel started for another disc: the service it starts lives as one a panel starts.
    const std::string other = TitledDisc("other", "Second Album", "Other Light");
    struct Environment {
        Environment(const std::string& drive) {
            ::setenv("SPINDLE_DRIVE", drive.c_str(), 1);
            ::setenv("SPINDLE_AUDIO_DEVICE", "pulse", 1);
            ::setenv("SPINDLE_MUSICBRAINZ", "off", 1);
        }
        ~Environment() {
            for (const char* name :
                 {"SPINDLE_DRIVE", "SPINDLE_AUDIO_DEVICE", "SPINDLE_MUSICBRAINZ"})
                ::unsetenv(name);
        }
    } environment(other);
    {
        auto panel = ConnectCdService(bin);
        std::uint16_t drive = 0;
        ASSERT_TRUE(panel->Drives().BAYKIT_GetWorkDrive(&drive));
        ASSERT_TRUE(panel->Audio().OpenCDAudio(drive));
    }
    EXPECT_TRUE(service.Wait(10000).has_value()) << "the service of the first disc ends";
    ASSERT_TRUE(Eventually([&] { return bus.Metadata().album == "Second Album"; }, dispatch));
    dispatch();
    ASSERT_EQ(changes.size(), 1u) << "the name went from one service to the other at once";
    EXPECT_NE(changes[0].from, "");
    EXPECT_NE(changes[0].to, "");

    // A service asked to end with nobody to take its place lets the name go.
    EXPECT_EQ(Ask("QUIT"), "OK");
    EXPECT_TRUE(Eventually([&] { return !bus.HasOwner(); }));
}

TEST_F(RemoteMediaPlayer, WithAPanelEveryCallGoesThroughThePanel) {
    StartPanel();
    EXPECT_TRUE(bus.Flag(ROOT, "CanQuit"));
    rig->state.trackCount = 4;
    rig->state.currentTrack = 1;
    rig->client->PublishState();

    EXPECT_EQ(Call("Next"), "");
    ASSERT_TRUE(PanelGot(2));
    EXPECT_THAT(rig->log.calls, ElementsAre("NotifyOsd(262)", "StepTrack(next)"));

    rig->log.Clear();
    EXPECT_EQ(Call("PlayPause"), "");
    ASSERT_TRUE(PanelGot(3));
    EXPECT_THAT(rig->log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"));
    EXPECT_EQ(Status(), "Stopped") << "the service's disc is the panel's business now";

    // Pause toggles nothing unless the disc plays.
    rig->log.Clear();
    EXPECT_EQ(Call("Pause"), "");
    Settle();
    EXPECT_THAT(rig->log.calls, IsEmpty());
    EXPECT_EQ(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)).substr(0, 2), "OK");
    EXPECT_EQ(Ask("PLAY"), "OK");
    ASSERT_TRUE(Eventually([&] { return Status() == "Playing"; }));
    EXPECT_EQ(Call("Pause"), "");
    ASSERT_TRUE(PanelGot(2));
    EXPECT_THAT(rig->log.calls, ElementsAre("NotifyOsd(257)", "TogglePause"));

    rig->log.Clear();
    EXPECT_EQ(bus.SetPosition(1, Seconds(10)), "");
    EXPECT_EQ(bus.SetPosition(2, Seconds(10)), "") << "another track: ignored";
    ASSERT_TRUE(PanelGot(1));
    Settle();
    EXPECT_THAT(rig->log.calls, ElementsAre("SeekInTrack(10000)"));

    // Volume, loop status, raise and quit are the panel's, and read back what it shows.
    rig->log.Clear();
    EXPECT_EQ(Name(bus.Set("Volume", 0.25)), "");
    ASSERT_TRUE(PanelGot(2));
    EXPECT_THAT(rig->log.calls, ElementsAre("SetVolumeLevel(2)", "NotifyOsdVolume"));
    rig->state.volumeLeft = rig->state.volumeRight = 2;
    rig->client->PublishState();
    EXPECT_TRUE(Eventually([&] { return bus.Real("Volume") == 0.25; }));

    rig->log.Clear();
    EXPECT_EQ(Name(bus.Set("LoopStatus", std::string("Track"))), "");
    ASSERT_TRUE(PanelGot(2));
    EXPECT_THAT(rig->log.calls, ElementsAre("ToggleRepeat", "ToggleSingle"));
    EXPECT_TRUE(Eventually([&] { return bus.Text(BusClient::PLAYER, "LoopStatus") == "Track"; },
                           [&] { rig->client->PublishState(); }));

    rig->log.Clear();
    EXPECT_EQ(bus.Call(ROOT, "Raise"), "");
    EXPECT_EQ(bus.Call(ROOT, "Quit"), "");
    ASSERT_TRUE(PanelGot(2));
    EXPECT_THAT(rig->log.calls, ElementsAre("RestorePanel", "PostClose"));

    // While the panel holds the library quiet, nothing reaches it.
    rig->log.Clear();
    rig->client->KVX_RMT_BeginSuspend();
    EXPECT_EQ(Call("Stop"), "");
    Settle();
    rig->client->KVX_RMT_EndSuspend();
    EXPECT_THAT(rig->log.calls, IsEmpty());

    // The panel gone, the service acts again, with the modes the panel left.
    rig->client->ClientUnRegister();
    rig->client->FreeRemoteLibrary();
    rig.reset();
    EXPECT_TRUE(Eventually([&] { return !CanRaise(); }));
    EXPECT_EQ(bus.Text(BusClient::PLAYER, "LoopStatus"), "Track");
    EXPECT_EQ(Call("Stop"), "");
    EXPECT_TRUE(Eventually([&] { return Status() == "Stopped"; }));
}

TEST_F(RemoteMediaPlayer, TheLatestPanelGetsTheCallsAndTheOneBeforeTakesOver) {
    const int first = Connect(), second = Connect();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::string firstIn, secondIn;
    for (int fd : {first, second}) {
        ASSERT_TRUE(cdservice::SendLine(fd, "MPRISLINK", cdservice::MonotonicMs() + 2000));
        // In order, so that the second is the latest.
        std::string answer;
        ASSERT_TRUE(cdservice::ReadLine(fd, fd == first ? &firstIn : &secondIn, &answer,
                                        cdservice::MonotonicMs() + 5000));
    }
    ASSERT_TRUE(Eventually([&] { return CanRaise(); }));
    EXPECT_EQ(Call("Next"), "");
    EXPECT_EQ(NextCall(second, &secondIn), "MPRIS NEXT");
    EXPECT_EQ(bus.Call(ROOT, "Raise"), "");
    EXPECT_EQ(NextCall(second, &secondIn), "MPRIS RAISE");
    ::close(second);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(CanRaise()) << "the first panel still runs";
    EXPECT_EQ(Call("Stop"), "");
    EXPECT_EQ(NextCall(first, &firstIn), "MPRIS STOP");
    ::close(first);
    EXPECT_TRUE(Eventually([&] { return !CanRaise(); }));
}

TEST_F(RemoteMediaPlayer, AFloodIsMergedAndBoundedBeforeThePanel) {
    StartPanel();
    rig->state.trackCount = 4;
    rig->state.currentTrack = 1;
    rig->client->PublishState();
    EXPECT_EQ(Ask("OPEN " + std::to_string(WORK_DRIVE_INDEX)).substr(0, 2), "OK");

    // Sent without waiting, as fast as the bus takes them; the Nexts' answers are kept.
    struct Answers {
        int pending = 0, refused = 0;
        std::vector<std::string> errors;
    } answers;
    auto onReply = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& a = *static_cast<Answers*>(userdata);
        --a.pending;
        if (const sd_bus_error* e = sd_bus_message_get_error(m)) {
            ++a.refused;
            a.errors.push_back(e->name);
        }
        return 0;
    };
    Answers ignored;
    sd_bus* raw = bus.Raw();
    const std::string track1 = BusClient::TrackPath(1);
    int nexts = 0;
    for (int i = 1; i <= 3000; ++i) {
        ++ignored.pending;
        sd_bus_call_method_async(raw, nullptr, BusClient::SERVICE, BusClient::PATH,
                                 BusClient::PLAYER, "SetPosition", onReply, &ignored, "ox",
                                 track1.c_str(), Seconds(i % 20));
        ++ignored.pending;
        sd_bus_call_method_async(raw, nullptr, BusClient::SERVICE, BusClient::PATH,
                                 "org.freedesktop.DBus.Properties", "Set", onReply, &ignored, "ssv",
                                 BusClient::PLAYER, "Volume", "d", double(i % 9) / 8);
        if (i % 30 == 0) {
            ++answers.pending;
            ++nexts;
            sd_bus_call_method_async(raw, nullptr, BusClient::SERVICE, BusClient::PATH,
                                     BusClient::PLAYER, "Next", onReply, &answers, "");
        }
        if (i % 100 == 0) sd_bus_flush(raw);
    }
    ASSERT_TRUE(Eventually([&] { return answers.pending == 0 && ignored.pending == 0; },
                           [&] {
                               while (sd_bus_process(raw, nullptr) > 0) {
                               }
                               sd_bus_wait(raw, 10000);
                           }));
    // The last of each kind of call wins.
    EXPECT_EQ(bus.SetPosition(1, Seconds(7)), "");
    EXPECT_EQ(bus.Set("Volume", 0.5), "");
    for (const auto& e : answers.errors) EXPECT_EQ(e, "org.freedesktop.DBus.Error.LimitsExceeded");
    const int refused = answers.refused;
    // Everything the panel is handed arrives; what it is handed last is what was asked last.
    std::size_t before = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            const bool still = rig->log.calls.size() == before;
            before = rig->log.calls.size();
            return still && !rig->log.calls.empty();
        },
        [&] {
            rig->desktop.RunPending();
            std::this_thread::sleep_for(200ms);
        }));
    const auto& calls = rig->log.calls;
    auto last = [&](const std::string& prefix) {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0) return *it;
        }
        return std::string();
    };
    EXPECT_EQ(last("SeekInTrack("), "SeekInTrack(7000)");
    EXPECT_EQ(last("SetVolumeLevel("), "SetVolumeLevel(4)");
    const auto steps = std::count(calls.begin(), calls.end(), "StepTrack(next)");
    EXPECT_EQ(steps + refused, nexts) << "each Next is handed on or refused, never lost";
    const auto seeks = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("SeekInTrack(", 0) == 0;
    });
    EXPECT_LT(seeks, 1500) << "3000 positions asked in a burst reach the panel merged";
}
