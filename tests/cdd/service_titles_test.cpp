// Titles as a panel reads them from the playback service: the sheet's own text at once, the
// lookup's titles once it answers, the cache on the next start with the web service gone, and
// a lookup that never answers delaying neither the disc's opening nor its first sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cdd/disc_fixture.h"
#include "cdd/discs/disc_id.h"
#include "cdd/discs/disc_source.h"
#include "cdd/discs/drive_unit.h"
#include "cdd/lookup_server.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/service_connection.h"
#include "support/headless_desktop.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

// Raised in each SetUp that finds the sound server running, so every such test in this process
// gets a folder of its own: titles1, then titles2.
int serial = 0;

// The environment variable wins over the folder compiled in. A variable that is set but empty
// still counts, because only a null pointer falls through.
std::string ProgramFolder() {
    const char* bin = std::getenv("SPINDLE_BIN_DIR");
    return bin ? bin : SPINDLE_TEST_BIN_DIR;
}

// Opens a throwaway connection and asks the kernel which process listens at the other end, so no
// pid file is needed. Returns -1 when nothing accepts the connection.
pid_t ServicePid(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so the path stays terminated. A
    // longer path would be cut and name a different socket.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
    }
    ::close(fd);
    return pid;
}

// Gives each test its own runtime folder, cache and disc image, so nothing cached by one test can
// answer another. A process takes its environment when it starts, so the tests set the lookup
// address before they call ConnectCdService.
class ServiceTitles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.Running()) GTEST_SKIP() << "the sound server could not be started";
        // A short folder: the service's socket path has to fit a socket address.
        dir = FixtureFolder("titles" + std::to_string(++serial));
        const std::string xdg = dir + "/xdg";
        std::filesystem::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        // Has to match the place where the service listens. With a wrong path ServicePid returns
        // -1 and StopService returns without stopping anything.
        socketPath = xdg + "/spindle/cdd.socket";
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        ::setenv("SPINDLE_AUDIO_DEVICE", "pulse", 1);
        ::setenv("SPINDLE_CDD_IDLE_MS", "3000", 1);
        ::setenv("SPINDLE_MUSICBRAINZ", "on", 1);
        const std::string cue = WriteCueImage(dir, "disc", {{true, 750}, {true, 750}});
        std::ifstream in(cue, std::ios::binary);
        // The sheet is read whole before the same file is opened for writing, which truncates it.
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The performer line goes ahead of the first track, so it belongs to the whole disc. The
        // temporary stream closes at the end of the statement, so the text is on disk before
        // OpenDiscImage reads it.
        std::ofstream(cue, std::ios::binary) << "PERFORMER \"Sheet Artist\"\n" << sheet;
        ::setenv("SPINDLE_DRIVE", cue.c_str(), 1);
        std::string error;
        auto source = OpenDiscImage(cue, &error);
        ASSERT_TRUE(source) << error;
        // Worked out from the same image the service will open, so the server's answers and the
        // cache entry's name can be matched to this disc.
        id = DiscIdOf(source->Toc());
    }
    void TearDown() override {
        StopService();
        ::setenv("SPINDLE_MUSICBRAINZ", "off", 1);
        ::unsetenv("SPINDLE_MUSICBRAINZ_URL");
    }
    // The check on the pid matters: kill with -1 would signal every process the user may signal,
    // and with 0 the test's own process group.
    void StopService() {
        const pid_t pid = ServicePid(socketPath);
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Signal 0 delivers nothing and just tells whether the process still exists, so this waits
        // until the service has gone.
        Until([&] { return ::kill(pid, 0) != 0; });
    }
    // Builds the web service's answer around this disc's id, which appears both at the top and in
    // the medium's disc list. Its artist differs from the sheet's, so a test can tell which source
    // supplied the performer.
    std::string Release() const {
        return "{\"id\":\"" + id +
               "\",\"releases\":[{\"title\":\"Found Album\",\"status\":"
               "\"Official\",\"artist-credit\":[{\"name\":\"Web Artist\"}],\"media\":[{\"discs\":"
               "[{\"id\":\"" +
               id +
               "\"}],\"tracks\":[{\"position\":1,\"title\":\"First\"},"
               "{\"position\":2,\"title\":\"Second\"}]}]}]}";
    }
    static DiscTitles Read(CdServiceClient& client) {
        DiscTitles t;
        EXPECT_TRUE(client.Titles().GetDiscTitles(&t));
        return t;
    }

    // As a member it lives until after TearDown, so the service is stopped before its sound server
    // goes away.
    PulseServer pulse;
    std::string dir, socketPath, id;
};

TEST_F(ServiceTitles, SheetTextAtOnceLookupTitlesLaterAndTheCacheOnTheNextStart) {
    // Answers just the request whose path begins with this disc's id; the closing question mark
    // makes the whole id count. A service asking for another id gets 404 and the titles never
    // arrive.
    LookupServer server([&](const std::string& target) {
        return target.find("/ws/2/discid/" + id + "?") == 0 ? LookupAnswer{200, Release()}
                                                            : LookupAnswer{404, "{}"};
    });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    {
        auto panel = ConnectCdService(ProgramFolder());
        DiscTitles none;
        EXPECT_TRUE(panel->Titles().GetDiscTitles(&none));
        EXPECT_EQ(none.generation, 0u);  // no disc opened yet
        ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
        // The sheet's text at once. (Its generation may read 0, "read again", when the lookup
        // lands between the titles and their texts; that is not what this looks at.)
        DiscTitles t = Read(*panel);
        ASSERT_EQ(t.tracks.size(), 2u);
        EXPECT_EQ(t.disc.performer, "Sheet Artist");
        ASSERT_TRUE(Until([&] {
            panel->Titles().GetDiscTitles(&t);
            return t.tracks[1].title == "Second";
        }));
        EXPECT_EQ(t.disc.title, "Found Album");
        EXPECT_EQ(t.disc.performer, "Sheet Artist");  // the disc's own text comes first
    }
    // The service goes first, then the web server. The next service has the same cache folder but
    // nobody at the lookup address, so the title "First" can come from the cache alone.
    StopService();
    server.Stop();

    auto next = ConnectCdService(ProgramFolder());
    ASSERT_TRUE(next->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
    DiscTitles t;
    ASSERT_TRUE(Until([&] {
        next->Titles().GetDiscTitles(&t);
        return t.tracks.size() == 2 && t.tracks[0].title == "First";
    }));
}

TEST_F(ServiceTitles, SubscribersAreToldWhenALookupCompletes) {
    LookupServer server([&](const std::string&) {
        LookupAnswer answer{200, Release()};
        answer.delayMs = 1000;  // long after the subscriber has the first state
        return answer;
    });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    auto panel = ConnectCdService(ProgramFolder());
    ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
    CdServiceConnection watcher(ProgramFolder());
    cdservice::ServiceState state;
    ASSERT_TRUE(watcher.Subscribe(&state, 2000));
    const std::uint32_t first = state.titles;
    EXPECT_NE(first, 0u);
    // Drains every line pushed so far, passing over those that do not parse or still carry the
    // first titles number, then lets Until poll again.
    ASSERT_TRUE(Until([&] {
        std::string line;
        while (watcher.TakePushed(&line) == 1) {
            if (cdservice::ParseState(line, &state) && state.titles != first) return true;
        }
        return false;
    }));
    DiscTitles t = Read(*panel);
    // The number pushed to a subscriber and the one read with the titles are the same count, so a
    // client can tell whether its copy is current.
    EXPECT_EQ(t.generation, state.titles);
    EXPECT_EQ(t.tracks[0].title, "First");
}

// The panel's window as the media monitor sees it: counts the titles messages.
class TitlesWindow final : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    static constexpr UINT MESSAGE = WM_USER + 40;
    int told = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == MESSAGE) ++told;
        return FrameWindow::WindowProc(msg, w, l);
    }
};

TEST_F(ServiceTitles, ThePanelsMonitorPostsNewTitlesAndNothingWhileTheyStay) {
    LookupServer server([&](const std::string&) {
        LookupAnswer answer{200, Release()};
        answer.delayMs = 1000;  // long after the monitor has subscribed
        return answer;
    });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    HeadlessDesktop desktop;
    TitlesWindow window(desktop);
    ASSERT_TRUE(window.Create("", "Panel", 0, {0, 0, 10, 10}));
    auto panel = ConnectCdService(ProgramFolder());
    ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
    DiscTitles t = Read(*panel);
    auto monitor = panel->CreateMediaMonitor(TitlesWindow::MESSAGE);
    ASSERT_TRUE(monitor);
    monitor->Start(window.GetSafeHwnd());
    // Posted messages reach WindowProc when the queue is run, so each wait here has to call
    // RunPending before it looks at the count.
    ASSERT_TRUE(Until([&] {
        desktop.RunPending();
        return window.told >= 1;  // the generation it subscribed to
    }));
    ASSERT_TRUE(Until([&] {
        desktop.RunPending();
        // Tested for equality, so a surplus message fails the wait: a count that jumps from 1 to 3
        // never matches.
        return window.told == 2;  // the lookup completed
    }));
    t = Read(*panel);
    EXPECT_EQ(t.tracks[0].title, "First");

    // Playing, with a jump the service pushes: the titles stay, so nothing is posted.
    ASSERT_TRUE(panel->Audio().PlayCDAudio());
    ASSERT_TRUE(panel->Audio().SeekCDAudio(12000));
    // Here the wait is expected to run out. It gives an unwanted third message half a second to
    // show up, and the check after it decides, so the result of Until is ignored.
    Until(
        [&] {
            desktop.RunPending();
            return window.told > 2;
        },
        500ms);
    EXPECT_EQ(window.told, 2);
    monitor->Stop();
}

TEST_F(ServiceTitles, ALookupThatNeverAnswersDelaysNeitherOpeningNorSound) {
    LookupServer server([](const std::string&) { return LookupAnswer{200, "", true}; });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    auto panel = ConnectCdService(ProgramFolder());
    CdAudio& cd = panel->Audio();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    // Playing starts once the request has reached the server, so the lookup is already hanging
    // while the sound is tested.
    ASSERT_TRUE(Until([&] { return !server.Requests().empty(); }));
    // The request hangs; the disc plays on regardless and its position moves.
    ASSERT_TRUE(cd.PlayCDAudio());
    std::uint32_t first = 0, later = 0;
    ASSERT_TRUE(Until([&] { return cd.GetCDAudioPosition(&first) && first > 0; }, 2s));
    // A second reading well past the first shows that the position moves: if first is 40, later
    // must exceed 240.
    ASSERT_TRUE(Until([&] { return cd.GetCDAudioPosition(&later) && later > first + 200; }, 2s));
    EXPECT_EQ(Read(*panel).disc.performer, "Sheet Artist");
    EXPECT_TRUE(cd.StopCurrentCDAudio());
}

TEST_F(ServiceTitles, WhatIsPlantedInTheCacheIsNotReadAndQuitStillEndsTheService) {
    LookupServer server([](const std::string&) { return LookupAnswer{404, "{}"}; });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    const std::string cache = dir + "/cache/spindle";
    std::filesystem::create_directories(cache);
    const std::string entry = cache + "/" + id + ".titles";
    const std::string elsewhere = dir + "/elsewhere.titles";
    // Written in the form of a cache entry with a title of its own. If the service followed the
    // link, "Linked" could turn up where the test expects an empty title.
    std::ofstream(elsewhere) << "spindle-titles 1\nfound 1\n0 Linked - -\n";
    // Opening a pipe for reading blocks until a writer comes, so a careless read would hang the
    // lookup; a link would bring in text from outside the cache.
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a link to another file", [&] { std::filesystem::create_symlink(elsewhere, entry); }},
    };
    // One server serves both rounds and its request list keeps growing. If the first round ends
    // with 1 request, the second must see at least 2.
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous round left under this name. It removes a link itself and
        // not its target, and a missing entry is no error.
        std::filesystem::remove(entry);
        c.plant();
        {
            auto panel = ConnectCdService(ProgramFolder());
            ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
            // The lookup passes over the planted entry to the web service.
            EXPECT_TRUE(Until([&] { return server.Requests().size() > asked; }));
            asked = server.Requests().size();
            EXPECT_EQ(Read(*panel).disc.title, "");
            EXPECT_EQ(panel->Audio().GetCDAudioStatus() & 0xFFFF, CDAUDIO_STOPPED)
                << "the service answers";
        }
        // Taken while the service still listens, since the socket cannot lead to the process once
        // it has quit.
        const pid_t pid = ServicePid(socketPath);
        ASSERT_GT(pid, 0);
        CdServiceConnection quitter(ProgramFolder());
        std::vector<std::string> values;
        EXPECT_TRUE(quitter.Call(cdservice::Verb::Quit, {}, &values, 2000));
        const bool ended = Until([&] { return ::kill(pid, 0) != 0; }, 10s);
        EXPECT_TRUE(ended) << "QUIT must end the service";
        if (!ended) {
            // Lets a lookup blocked on the pipe go on, so that the service can end.
            const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            Until([&] { return ::kill(pid, 0) != 0; }, 10s);
        }
    }
}

}  // namespace
