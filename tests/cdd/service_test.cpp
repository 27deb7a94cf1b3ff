// The playback service as panels meet it: started on first use, shared, outliving a panel,
// restarted after a crash, closed to other users; the image drive's tray and its messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "cdd/disc_fixture.h"
#include "cdd/discs/drive_choice.h"
#include "cdd/discs/drive_unit.h"
#include "framework/messages.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/cdaudio/service_connection.h"
#include "platform/drive/udev_media_monitor.h"
#include "protocol/service_protocol.h"
#include "support/headless_desktop.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

std::string ProgramFolder() {
    const char* bin = std::getenv("SPINDLE_BIN_DIR");
    return bin ? bin : SPINDLE_TEST_BIN_DIR;
}

// A hostile client's connection never waits: a full queue is a failed connect.
int ConnectRaw(const std::string& path, bool wait = true) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How many playback services serve the runtime folder `xdg`.
int ServicesFor(const std::string& xdg) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (ec || exe.filename() != "spindle-cdd") continue;
        std::ifstream env(entry.path() / "environ", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (all.find("XDG_RUNTIME_DIR=" + xdg + '\0') != std::string::npos) ++count;
    }
    return count;
}

// Waits, at most `limit`, for a pushed state that `wanted` accepts.
bool AwaitState(CdServiceConnection& connection,
                const std::function<bool(const cdservice::ServiceState&)>& wanted,
                cdservice::ServiceState* got, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::string line;
        const int taken = connection.TakePushed(&line);
        if (taken < 0) return false;
        if (taken > 0) {
            if (cdservice::ParseState(line, got) && wanted(*got)) return true;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{connection.Fd(), POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 13) return -1;
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) /
           double(::sysconf(_SC_CLK_TCK));
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.Running()) GTEST_SKIP() << "the sound server could not be started";
        dir = FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        xdg = dir + "/xdg";
        std::filesystem::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        ::setenv("SPINDLE_AUDIO_DEVICE", "pulse", 1);
        ::setenv("SPINDLE_CDD_IDLE_MS", "3000", 1);
        UseImage(WriteCueImage(dir, "disc",
                               {{true, 750}, {true, 750}, {false, 150}}));  // 10 s, 10 s, data
    }
    void TearDown() override { StopService(); }
    void StopService() {
        pid_t pid = ServicePid();
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            Until([&] { return ::kill(pid, 0) != 0; });
        }
    }
    void UseImage(const std::string& image) { ::setenv("SPINDLE_DRIVE", image.c_str(), 1); }
    std::string SocketPath() const { return xdg + "/spindle/cdd.socket"; }
    pid_t ServicePid() const {
        int fd = ConnectRaw(SocketPath());
        if (fd < 0) return -1;
        ucred cred{};
        socklen_t len = sizeof cred;
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
        ::close(fd);
        return cred.pid;
    }

    PulseServer pulse;
    std::string dir, xdg;
};

TEST_F(ServiceTest, TwoPanelsStartingAtOnceShareOneService) {
    // A panel being created starts the service early and calls later; other clients start it
    // with their first call.
    for (const auto& [earlyA, earlyB] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string("early starts: ") + (earlyA ? "a " : "") + (earlyB ? "b" : ""));
        auto a = ConnectCdService(ProgramFolder());
        auto b = ConnectCdService(ProgramFolder());
        std::uint32_t statusA = 0, statusB = 0;
        std::thread ta([&, early = earlyA] {
            if (early) a->StartEarly();
            statusA = a->Audio().GetCDAudioStatus();
        });
        std::thread tb([&, early = earlyB] {
            if (early) b->StartEarly();
            statusB = b->Audio().GetCDAudioStatus();
        });
        ta.join();
        tb.join();
        ASSERT_GT(ServicePid(), 0);             // both calls were made to a running service
        EXPECT_EQ(statusA, CDAUDIO_NOT_READY);  // reached, but no disc opened yet
        EXPECT_EQ(statusB, CDAUDIO_NOT_READY);
        ASSERT_TRUE(a->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
        std::uint16_t tracks = 0;
        ASSERT_TRUE(b->Audio().GetCDAudioTracks(&tracks));  // the disc the other one opened
        EXPECT_EQ(tracks, 3);
        std::this_thread::sleep_for(1200ms);  // longer than a second starter waits for the lock
        EXPECT_EQ(ServicesFor(xdg), 1);
        StopService();
    }
}

TEST_F(ServiceTest, PanelClosedWhilePlayingLeavesItPlayingAndTheNextAdoptsIt) {
    {
        auto panel = ConnectCdService(ProgramFolder());
        CdAudio& cd = panel->Audio();
        ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
        ASSERT_TRUE(cd.SeekCDAudio(10000 + 1500));  // track 2
        ASSERT_TRUE(cd.PlayCDAudio());
        // What the panel does on closing with the default settings.
        ASSERT_TRUE(cd.StopCurrentCDAudio());
        ASSERT_TRUE(cd.PlayCDAudio());
    }
    std::this_thread::sleep_for(500ms);
    auto next = ConnectCdService(ProgramFolder());
    CdAudio& cd = next->Audio();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PLAYING);
    std::uint16_t track = 0;
    std::uint32_t start = 0, inTrack = 0, later = 0;
    ASSERT_TRUE(cd.GetCDAudioCurrentTrack(&track));
    EXPECT_EQ(track, 2);
    ASSERT_TRUE(cd.GetCDAudioTrackStartPosition(track, &start));
    EXPECT_EQ(start, 10000u);
    ASSERT_TRUE(cd.GetCDAudioCurrentTrackPosition(&inTrack));
    EXPECT_GE(inTrack, 1500u);
    // Still playing: the position moves on. A loaded machine may hold the sound server back for
    // a while, so this waits for the move rather than timing it.
    EXPECT_TRUE(Until([&] {
        std::this_thread::sleep_for(100ms);
        return cd.GetCDAudioCurrentTrackPosition(&later) && later > inTrack;
    })) << "the position stayed at "
        << inTrack << " ms";
}

// The panel's own client tells the service its REPEAT and SINGLE modes, so that a disc left
// playing when the panel closed follows them without the remote-control library as well: when
// they change, and on every new connection (a new panel's modes replace the last one's, and a
// service started again learns them).
TEST_F(ServiceTest, ThePanelsModesRuleTheEndOfATrackAfterItClosed) {
    const struct {
        const char* what;
        bool tell, restart;
        int repeat, single;
        std::uint32_t status, track;  // once track 1 ended
    } cases[] = {
        {"SINGLE alone stops at the track's start", true, false, 0, 1, CDAUDIO_STOPPED, 1},
        {"SINGLE with REPEAT plays it again", true, false, 1, 1, CDAUDIO_PLAYING, 1},
        {"a new panel's modes are off, whatever the last one left", false, false, 0, 0,
         CDAUDIO_PLAYING, 2},
        {"a service started again learns them", true, true, 0, 1, CDAUDIO_STOPPED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto panel = ConnectCdService(ProgramFolder());
            CdAudio& cd = panel->Audio();
            ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
            if (c.tell) {
                ASSERT_TRUE(cd.SetCDAudioPlayModes(c.repeat, c.single));
            }
            if (c.restart) {
                StopService();
                ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
            }
            ASSERT_TRUE(cd.SeekCDAudio(10000 - 1500));
            ASSERT_TRUE(cd.PlayCDAudio());
        }
        CdServiceConnection watcher(ProgramFolder());
        cdservice::ServiceState state;
        ASSERT_TRUE(watcher.Subscribe(&state, 2000));
        // Track 1 heard to its end, and then track 2, or track 1 again from its start. The
        // engine plays on into track 2 before the rule acts, so that can be on the way.
        EXPECT_TRUE(AwaitState(
            watcher,
            [&](const cdservice::ServiceState& s) {
                return s.status == c.status && s.track == c.track &&
                       (s.track != 1 || s.positionMs < 10000 - 2000);
            },
            &state, 10s))
            << "the last state: status " << state.status << " track " << state.track << " at "
            << state.positionMs << " ms";
        ASSERT_TRUE(watcher.Call(cdservice::Verb::Stop, {}, nullptr, 2000));
    }
}

// A PLAY start has its disc started before its panel is made: the client's next request comes
// back with the disc already playing at its first audio track, and opening it adopts it. Only a
// service the client has just started itself is played on; one that ran before is left as found.
TEST_F(ServiceTest, EarlyPlayOnlyPlaysAFreshServiceFromItsFirstAudioTrack) {
    struct Case {
        const char* name;
        std::vector<FixtureTrack> tracks;
        bool running;          // another client started the service and left track 2 stopped
        std::uint32_t status;  // what the client's mirror says after one request
        std::uint16_t track;   // 0: none
        std::uint32_t trackStartMs;
    };
    const Case cases[] = {
        {"audio disc", {{true, 750}, {true, 750}}, false, CDAUDIO_PLAYING, 1, 0},
        {"data track first",
         {{false, 150}, {true, 750}, {true, 750}},
         false,
         CDAUDIO_PLAYING,
         2,
         2000},
        {"data disc", {{false, 150}}, false, CDAUDIO_NOT_READY, 0, 0},
        {"service ran before", {{true, 750}, {true, 750}}, true, CDAUDIO_STOPPED, 2, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopService();
        UseImage(WriteCueImage(dir, "early", c.tracks));
        std::unique_ptr<CdServiceClient> other;
        if (c.running) {
            other = ConnectCdService(ProgramFolder());
            ASSERT_TRUE(other->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
            ASSERT_TRUE(other->Audio().SeekCDAudio(10000));
        }
        auto panel = ConnectCdService(ProgramFolder());
        panel->StartEarly();
        panel->PlayEarly();
        int door = 1;
        ASSERT_TRUE(panel->Drives().BAYKIT_IsDoorOpened(&door));  // one request and its answer
        CdAudio& cd = panel->Audio();
        EXPECT_EQ(cd.GetCDAudioStatus() & 0xFFFF, c.status);
        std::uint16_t track = 0;
        EXPECT_EQ(cd.GetCDAudioCurrentTrack(&track) != 0, c.track != 0);
        EXPECT_EQ(track, c.track);
        if (c.track == 0) continue;
        // The panel's own opening finds the disc as its PLAY would have left it.
        ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
        EXPECT_EQ(cd.GetCDAudioStatus() & 0xFFFF, c.status);
        std::uint32_t at = 0;
        ASSERT_TRUE(cd.GetCDAudioPosition(&at));
        EXPECT_GE(at, c.trackStartMs);
        EXPECT_LT(at, c.trackStartMs + 10000);
    }
}

// The work drive is the service's for its whole life: once a connection knows it, the panel's
// checks of it (each opening of a disc, each media change) are answered without the service,
// here one that cannot answer at all while it is stopped. A new connection asks again.
TEST_F(ServiceTest, WorkDriveIsAskedOncePerConnection) {
    auto panel = ConnectCdService(ProgramFolder());
    std::uint16_t drive = 0;
    ASSERT_TRUE(panel->Drives().BAYKIT_GetWorkDrive(&drive));
    EXPECT_EQ(drive, WORK_DRIVE_INDEX);
    const pid_t pid = ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    drive = 0;
    const bool known = panel->Drives().BAYKIT_GetWorkDrive(&drive) != 0;
    auto fresh = ConnectCdService(ProgramFolder());
    std::uint16_t unused = 0;
    const bool askedAnew = fresh->Drives().BAYKIT_GetWorkDrive(&unused) == 0;
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(known);
    EXPECT_EQ(drive, WORK_DRIVE_INDEX);
    EXPECT_TRUE(askedAnew) << "a new connection answered without the service";
}

TEST_F(ServiceTest, PanelAskingForAnotherImageGetsItAndWhatPlayedStops) {
    auto first = ConnectCdService(ProgramFolder());
    std::uint16_t drive = 0, tracks = 0;
    ASSERT_TRUE(first->Drives().BAYKIT_GetWorkDrive(&drive));
    ASSERT_TRUE(first->Audio().OpenCDAudio(drive));
    ASSERT_TRUE(first->Audio().PlayCDAudio());
    const pid_t old = ServicePid();
    struct Case {
        std::string image;
        std::uint16_t tracks;
        bool sameService;
    };
    const std::string other = WriteCueImage(dir, "other", {{true, 75}});
    const Case cases[] = {
        {dir + "/./disc.cue", 3, true},  // the same image by another name: kept, still playing
        {other, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        UseImage(c.image);
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel->Drives().BAYKIT_GetWorkDrive(&drive));
        ASSERT_TRUE(panel->Audio().OpenCDAudio(drive));
        ASSERT_TRUE(panel->Audio().GetCDAudioTracks(&tracks));
        EXPECT_EQ(tracks, c.tracks);
        EXPECT_EQ(ServicePid() == old, c.sameService);
        EXPECT_EQ(panel->Audio().GetCDAudioStatus(),
                  c.sameService ? CDAUDIO_PLAYING : CDAUDIO_STOPPED);
    }
}

TEST_F(ServiceTest, SoftwareVolumeOutlivesThePanelThatSetIt) {
    {
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel->Volume().SetSoftwareVolume(32768, 8192, true));
    }
    auto next = ConnectCdService(ProgramFolder());
    std::uint32_t left = 0, right = 0;
    bool mute = false;
    ASSERT_TRUE(next->Volume().GetSoftwareVolume(&left, &right, &mute));
    EXPECT_EQ(left, 32768u);
    EXPECT_EQ(right, 8192u);
    EXPECT_TRUE(mute);  // the levels stay known while muted
    ASSERT_TRUE(next->Volume().SetSoftwareVolume(65535, 65535, false));
    ASSERT_TRUE(next->Volume().GetSoftwareVolume(&left, &right, &mute));
    EXPECT_EQ(left, 65535u);
    EXPECT_FALSE(mute);
}

TEST_F(ServiceTest, KilledServiceIsRestartedByTheNextCallAndReadsNotReady) {
    auto panel = ConnectCdService(ProgramFolder());
    CdAudio& cd = panel->Audio();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    ASSERT_TRUE(cd.PlayCDAudio());
    const pid_t old = ServicePid();
    ASSERT_GT(old, 0);
    ::kill(old, SIGKILL);
    ASSERT_TRUE(Until([&] { return ::kill(old, 0) != 0; }));

    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_NOT_READY);
    const pid_t fresh = ServicePid();
    EXPECT_GT(fresh, 0);
    EXPECT_NE(fresh, old);
    std::uint32_t ms = 0;
    EXPECT_FALSE(cd.GetCDAudioPosition(&ms));
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_STOPPED);
}

TEST_F(ServiceTest, EndsOnceIdleWithoutPanelsButNotPlayingOrPaused) {
    ::setenv("SPINDLE_CDD_IDLE_MS", "300", 1);
    pid_t pid = -1;
    {
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
        ASSERT_TRUE(panel->Audio().PlayCDAudio());
        pid = ServicePid();
    }
    std::this_thread::sleep_for(1000ms);  // well past the idle time: playing keeps it
    EXPECT_EQ(::kill(pid, 0), 0);
    std::uint32_t pausedAt = 0;
    {
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel->Audio().PauseCDAudio());
        ASSERT_TRUE(panel->Audio().GetCDAudioPosition(&pausedAt));
        EXPECT_EQ(ServicePid(), pid);
    }
    std::this_thread::sleep_for(1000ms);  // a paused disc is kept, with its position
    EXPECT_EQ(::kill(pid, 0), 0);
    {
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
        EXPECT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_PAUSED);
        std::uint32_t at = 0;
        ASSERT_TRUE(panel->Audio().GetCDAudioPosition(&at));
        EXPECT_EQ(at, pausedAt);
        ASSERT_TRUE(panel->Audio().StopCurrentCDAudio());
    }
    EXPECT_TRUE(Until([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(ServiceTest, SubscriberIsToldOfEveryChangeWithoutAsking) {
    CdServiceConnection watcher(ProgramFolder());
    cdservice::ServiceState s;
    ASSERT_TRUE(watcher.Subscribe(&s, 3000));
    EXPECT_EQ(s.status, CDAUDIO_NOT_READY);
    EXPECT_EQ(s.track, 0u);

    auto panel = ConnectCdService(ProgramFolder());
    CdAudio& cd = panel->Audio();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.status == CDAUDIO_STOPPED && st.tracks == 3; }, &s));
    EXPECT_EQ(s.track, 1u);
    EXPECT_EQ(s.trackLengthMs, 10000u);
    const std::uint32_t disc = s.disc;

    ASSERT_TRUE(cd.SeekCDAudio(9300));
    ASSERT_TRUE(cd.PlayCDAudio());
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.status == CDAUDIO_PLAYING && st.track == 1; }, &s));
    // The track changes while nobody asks anything.
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.track == 2; }, &s));
    EXPECT_EQ(s.status, CDAUDIO_PLAYING);
    EXPECT_EQ(s.trackStartMs, 10000u);
    EXPECT_GE(s.positionMs, 10000u);

    ASSERT_TRUE(panel->Volume().SetSoftwareVolume(1000, 2000, false));
    // Requests on the subscribed connection itself get their answers among the pushed lines.
    std::uint32_t status = 0;
    ASSERT_TRUE(watcher.CallNumber(cdservice::Verb::Status, {}, &status, 2000));
    EXPECT_EQ(status, CDAUDIO_PLAYING);
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.left == 1000 && st.right == 2000 && !st.mute; }, &s));

    ASSERT_TRUE(cd.SeekCDAudio(18500));  // a jump within the same track
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.positionMs >= 18500; }, &s));
    EXPECT_LT(s.positionMs, 19500u);
    EXPECT_EQ(s.track, 2u);
    // The last audio track plays out and the disc stops by itself.
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.status == CDAUDIO_STOPPED; }, &s));
    EXPECT_EQ(s.disc, disc);

    ASSERT_TRUE(cd.CloseCDAudio());
    ASSERT_TRUE(AwaitState(
        watcher, [](auto& st) { return st.status == CDAUDIO_NOT_READY && st.track == 0; }, &s));
}

// Clients that flood requests without reading the answers, and more idle connections than the
// service has descriptors: playback and a panel's client keep their pace, and nothing spins.
TEST_F(ServiceTest, HostileClientsCostThePanelAndPlaybackNothing) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 160;  // the service started now inherits it
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    auto panel = ConnectCdService(ProgramFolder());
    CdAudio& cd = panel->Audio();
    const bool opened = cd.OpenCDAudio(WORK_DRIVE_INDEX);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(cd.PlayCDAudio());
    const pid_t service = ServicePid();

    std::vector<int> idle;
    for (int i = 0; i < 220; ++i) {
        const int fd = ConnectRaw(SocketPath(), false);
        if (fd >= 0) idle.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 50; ++i) {
        flooders.emplace_back([&] {
            std::string burst;
            for (int k = 0; k < 200; ++k) burst += "STATUS\n";
            int fd = -1;
            while (!stop) {
                if (fd < 0) fd = ConnectRaw(SocketPath(), false);
                if (fd < 0) continue;
                if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN) {
                    ::close(fd);  // dropped: a fresh connection, as a hostile client would
                    fd = -1;
                }
                std::this_thread::sleep_for(5ms);  // enough to fill any buffer, even on 2 cores
            }
            if (fd >= 0) ::close(fd);
        });
    }

    // The panel answers its queries from the pushed state; a request of its own goes through
    // the flood as its commands do, with a query's time to answer.
    CdServiceConnection requests(ProgramFolder());
    auto position = [&](std::uint32_t* ms) {
        return requests.CallNumber(cdservice::Verb::Position, {}, ms, 500);
    };
    std::uint32_t first = 0, last = 0;
    EXPECT_TRUE(position(&first));  // no ASSERT: the flooders must be stopped
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds slowest{0};
    int failed = 0;
    while (std::chrono::steady_clock::now() - start < 3s) {
        const auto before = std::chrono::steady_clock::now();
        std::uint32_t ms = 0;
        if (position(&ms) && cd.GetCDAudioStatus() == CDAUDIO_PLAYING) {
            last = ms;
        } else {
            ++failed;
        }
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - before));
        std::this_thread::sleep_for(100ms);
    }
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    stop = true;
    for (auto& t : flooders) t.join();

    EXPECT_EQ(failed, 0);
    EXPECT_LT(slowest, 1000ms) << "the panel's client was held up";
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PLAYING);
    // The position is what is heard: it keeps up with the clock, give or take the sound server.
    EXPECT_GT(last - first, std::uint32_t(played.count()) / 2) << "playback stalled";

    // Still held over its limit, paused: the service sleeps.
    ASSERT_TRUE(cd.PauseCDAudio());
    for (int i = 0; i < 50; ++i) {
        const int fd = ConnectRaw(SocketPath(), false);
        if (fd >= 0) idle.push_back(fd);
    }
    const double cpu0 = CpuSecondsOf(service);
    std::this_thread::sleep_for(1s);
    const double cpu = CpuSecondsOf(service) - cpu0;
    EXPECT_LT(cpu, 0.3) << "the service spins with its connections over the limit";
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PAUSED);
    for (int fd : idle) ::close(fd);
}

// A closing panel stops and closes its disc; with no service running (one that another panel
// has just ended, to replace it) that starts none.
TEST_F(ServiceTest, AStopOrCloseWithNoServiceRunningStartsNone) {
    auto panel = ConnectCdService(ProgramFolder());
    CdAudio& cd = panel->Audio();
    EXPECT_EQ(cd.StopCurrentCDAudio(), 0);
    EXPECT_EQ(cd.CloseCDAudio(), 0);
    EXPECT_EQ(ServicePid(), -1) << "a service was started to be stopped";
    // With one running, both reach it.
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    ASSERT_TRUE(cd.PlayCDAudio());
    EXPECT_EQ(cd.StopCurrentCDAudio(), 1);
    EXPECT_EQ(cd.GetCDAudioStatus() & 0xFFFF, CDAUDIO_STOPPED);
    EXPECT_EQ(cd.CloseCDAudio(), 1);
}

TEST_F(ServiceTest, PeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto panel = ConnectCdService(ProgramFolder());
    ASSERT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_NOT_READY);  // running
    // Let the other user reach the socket at all, so that the service's own check is what refuses.
    const std::string folder = xdg + "/spindle";
    ::chmod(std::filesystem::path(dir).parent_path().c_str(), 0755);
    ::chmod(dir.c_str(), 0755);
    ::chmod(xdg.c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(SocketPath().c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ConnectRaw(SocketPath());
        if (fd < 0) ::_exit(3);
        const char request[] = "STATUS\n";
        ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char reply[64];
        timeval timeout{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        if (n > 0) ::_exit(1);                           // answered
        ::_exit(n == 0 || errno == ECONNRESET ? 0 : 4);  // 0: hung up on without an answer
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_NOT_READY);  // still serving us
}

TEST_F(ServiceTest, RuntimeFolderOthersCouldEnterIsMadePrivateBeforeUse) {
    const std::string folder = xdg + "/spindle";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(cdservice::RuntimeFolder(nullptr), folder);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ServiceTest, RuntimeFolderOfAnotherUserOrALinkIsNotUsed) {
    // A planted link in place of the folder is not followed: the service moves to the fallback
    // folder under /tmp rather than into the link's target.
    const std::string folder = xdg + "/spindle";
    std::filesystem::create_directory_symlink(xdg, folder);
    EXPECT_NE(cdservice::RuntimeFolder(nullptr), folder);
    std::filesystem::remove(folder);
}

TEST_F(ServiceTest, LinksAtLockFilesAreReplaced) {
    const std::string folder = xdg + "/spindle";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    const std::string target = dir + "/not-a-lock";
    for (const auto& name : {cdservice::InstanceLockPath(folder), cdservice::StartLockPath(folder)})
        std::filesystem::create_symlink(target, name);
    auto panel = ConnectCdService(ProgramFolder());
    EXPECT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX)) << "the service must answer";
    EXPECT_GT(ServicePid(), 0);
    EXPECT_FALSE(std::filesystem::exists(target)) << "a link is replaced, not followed";
}

TEST_F(ServiceTest, ServiceThatDoesNotAnswerFailsTheCallsWithoutHanging) {
    const std::string folder = cdservice::RuntimeFolder(nullptr);
    ASSERT_FALSE(folder.empty());
    // A listener that never answers, holding the lock so that no real service takes over.
    int lock = ::open(cdservice::InstanceLockPath(folder).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
    int mute = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    auto panel = ConnectCdService(ProgramFolder());
    EXPECT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_NOT_READY);
    EXPECT_FALSE(panel->Audio().PlayCDAudio());
    int open = 0;
    EXPECT_FALSE(panel->Drives().BAYKIT_IsDoorOpened(&open));
    ::close(mute);
    ::unlink(SocketPath().c_str());
    ::close(lock);
}

// A window that keeps the device-change messages it gets.
class DeviceChangeWindow : public FrameWindow {
public:
    using FrameWindow::FrameWindow;
    struct Seen {
        WPARAM event;
        DEV_BROADCAST_VOLUME volume;
    };
    std::vector<Seen> seen;

protected:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_DEVICECHANGE)
            seen.push_back({w, *reinterpret_cast<const DEV_BROADCAST_VOLUME*>(l)});
        return FrameWindow::WindowProc(msg, w, l);
    }
};

TEST_F(ServiceTest, ImageTrayOpensAndClosesInSoftwareWithRemovalAndArrival) {
    HeadlessDesktop desktop;
    DeviceChangeWindow window(desktop);
    ASSERT_TRUE(window.Create("", "Panel", 0, {0, 0, 10, 10}));
    auto panel = ConnectCdService(ProgramFolder());
    Drive& drive = panel->Drives();
    auto monitor = panel->CreateMediaMonitor(0);
    ASSERT_TRUE(monitor);
    monitor->Start(window.GetSafeHwnd());
    std::this_thread::sleep_for(200ms);  // the monitor's own connection is watching

    std::uint16_t index = 0, kind = 0;
    int open = -1;
    ASSERT_TRUE(drive.BAYKIT_GetWorkDrive(&index));
    EXPECT_EQ(index, WORK_DRIVE_INDEX);
    ASSERT_TRUE(drive.BAYKIT_IsDoorOpened(&open));
    EXPECT_EQ(open, 0);
    ASSERT_TRUE(drive.BAYKIT_GetCDTitle(&kind));
    EXPECT_EQ(kind, DISC_MIXED);
    ASSERT_TRUE(panel->Audio().OpenCDAudio(index));
    ASSERT_TRUE(panel->Audio().PlayCDAudio());

    auto awaitMessage = [&](std::size_t count) {
        return Until([&] {
            desktop.RunPending();
            return window.seen.size() >= count;
        });
    };
    ASSERT_TRUE(drive.BAYKIT_Eject(1, 0));
    ASSERT_TRUE(awaitMessage(1));
    EXPECT_EQ(window.seen[0].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(window.seen[0].volume.dbcv_devicetype, DBT_DEVTYP_VOLUME);
    EXPECT_EQ(window.seen[0].volume.dbcv_unitmask, 1u << WORK_DRIVE_INDEX);
    EXPECT_TRUE(window.seen[0].volume.dbcv_flags & DBTF_MEDIA);
    ASSERT_TRUE(drive.BAYKIT_IsDoorOpened(&open));
    EXPECT_EQ(open, 1);
    EXPECT_FALSE(drive.BAYKIT_GetCDTitle(&kind));  // nothing to read with the tray out
    EXPECT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_NOT_READY);
    EXPECT_FALSE(panel->Audio().OpenCDAudio(index));

    ASSERT_TRUE(drive.BAYKIT_Eject(0, 0));
    ASSERT_TRUE(awaitMessage(2));
    EXPECT_EQ(window.seen[1].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(window.seen[1].volume.dbcv_unitmask, 1u << WORK_DRIVE_INDEX);
    ASSERT_TRUE(drive.BAYKIT_GetCDTitle(&kind));
    EXPECT_EQ(kind, DISC_MIXED);
    EXPECT_TRUE(panel->Audio().OpenCDAudio(index));
    EXPECT_EQ(panel->Audio().GetCDAudioStatus(), CDAUDIO_STOPPED);

    ASSERT_TRUE(drive.BAYKIT_Eject(0, 0));  // closing a closed tray announces nothing
    std::this_thread::sleep_for(200ms);
    desktop.RunPending();
    EXPECT_EQ(window.seen.size(), 2u);
    monitor->Stop();
}

TEST(DriveUnits, DiscKindsOfAudioMixedAndDataImages) {
    const std::string dir = FixtureFolder("kinds");
    struct Case {
        std::string image;
        std::uint16_t kind;
    };
    const Case cases[] = {
        {WriteCueImage(dir, "audio", {{true, 10}, {true, 10}}), DISC_AUDIO},
        {WriteCueImage(dir, "mixed", {{false, 10}, {true, 10}}), DISC_MIXED},
        {WriteCueImage(dir, "data", {{false, 10}}), 0},
    };
    for (const auto& c : cases) {
        auto unit = CreateDriveUnit(c.image);
        ASSERT_TRUE(unit->IsImage());
        std::string error;
        auto disc = unit->OpenDisc(&error);
        ASSERT_TRUE(disc) << c.image << ": " << error;
        EXPECT_EQ(DiscKindOf(disc->Toc()), c.kind) << c.image;
    }
    std::string error;
    EXPECT_FALSE(CreateDriveUnit(dir + "/absent.cue")->OpenDisc(&error));
}

TEST(DriveUnits, UdevMonitorOfADriveThatIsNotThereStartsAndStopsQuietly) {
    HeadlessDesktop desktop;
    DeviceChangeWindow window(desktop);
    ASSERT_TRUE(window.Create("", "Panel", 0, {0, 0, 10, 10}));
    auto monitor = CreateUdevMediaMonitor("/dev/no-such-drive");
    monitor->Start(window.GetSafeHwnd());
    std::this_thread::sleep_for(100ms);
    monitor->Stop();
    monitor->Stop();  // twice is harmless
    desktop.RunPending();
    EXPECT_TRUE(window.seen.empty());
}

TEST(DriveUnits, DriveChoiceAndMissingDevicesFailCleanly) {
    EXPECT_EQ(CreateChosenDrive("/some/where.cue", "/prog")->Path(), "/some/where.cue");
    if (CdDriveNodes().empty()) {
        const auto chosen = CreateChosenDrive(nullptr, "/prog");
        EXPECT_TRUE(chosen->IsImage());
        EXPECT_EQ(chosen->Path(), "/prog/demo/demo.cue");
    }
    std::string error;
    EXPECT_FALSE(OpenDriveDisc("/dev/no-such-drive", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(OpenDriveDisc("/dev/null", &error));
    // A device node that is not there is not taken for a drive, and reads no disc.
    auto unit = CreateDriveUnit("/dev/no-such-drive");
    EXPECT_FALSE(unit->OpenDisc(&error));
    // A block device that is no CD drive goes the real-drive way and finds no disc.
    if (std::filesystem::exists("/dev/loop7")) {
        auto loop = CreateDriveUnit("/dev/loop7");
        EXPECT_FALSE(loop->IsImage());
        EXPECT_FALSE(loop->OpenDisc(&error));
    }
}

}  // namespace
