// The service's loop in this process, reached by the panel's own client: the client's mirror of
// the pushed state, and what keeps the service alive when its clients fall silent.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "cdd/disc_fixture.h"
#include "cdd/service/cd_service.h"
#include "cdd/service/service_loop.h"
#include "platform/cdaudio/cd_service_client.h"
#include "protocol/service_protocol.h"
#include "support/pulse_server.h"

namespace {

using namespace std::chrono_literals;

int Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectRaw(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// True once the service has closed the connection (what it sent before is read and dropped).
bool ClosedByService(int fd) {
    char buffer[4096];
    timeval timeout{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n < 0) return false;
    }
}

// One service in this process, on the socket of a private runtime folder, with a loop of the
// given limits; its panel-side client is ConnectCdService's.
class InProcessService : public ::testing::Test {
protected:
    void Start(ServiceLoop::Options options) {
        if (!pulse.Running()) GTEST_SKIP() << "the sound server could not be started";
        dir = FixtureFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string xdg = dir + "/xdg";
        std::filesystem::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        ::setenv("SPINDLE_MUSICBRAINZ", "off", 1);
        socket = cdservice::SocketPath(cdservice::RuntimeFolder(nullptr));
        const int listener = Listen(socket);
        ASSERT_GE(listener, 0);
        loop = std::make_unique<ServiceLoop>(listener, options);
        service = std::make_unique<CdService>(
            CreateDriveUnit(WriteCueImage(dir, "disc", {{true, 750}, {true, 750}, {false, 150}})),
            [] { return CreateAlsaOutput("pulse"); }, nullptr, [this] { loop->WakeUp(); });
        thread = std::thread([this] {
            loop->Run(*service, stop);
            ended = true;
        });
    }
    void TearDown() override {
        client.reset();
        stop = 1;
        if (loop) loop->WakeUp();
        if (thread.joinable()) thread.join();
    }
    // A panel's client; its program folder has no service to start, so it reaches this one only.
    CdAudio& Panel() {
        if (!client) client = ConnectCdService(dir + "/no-program");
        return client->Audio();
    }

    PulseServer pulse;
    std::string dir, socket;
    std::unique_ptr<ServiceLoop> loop;
    std::unique_ptr<CdService> service;
    std::unique_ptr<CdServiceClient> client;
    volatile std::sig_atomic_t stop = 0;
    std::atomic<bool> ended{false};
    std::thread thread;
};

TEST_F(InProcessService, MirrorFollowsPushesSeeksAndTrackChangesWithinOnePush) {
    Start({});
    CdAudio& cd = Panel();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    std::uint16_t tracks = 0, track = 0;
    std::uint32_t ms = 0;
    int audio = -1;
    ASSERT_TRUE(cd.GetCDAudioTracks(&tracks));
    EXPECT_EQ(tracks, 3);
    ASSERT_TRUE(cd.GetCDAudioTrackStartPosition(2, &ms));
    EXPECT_EQ(ms, 10000u);
    ASSERT_TRUE(cd.IsCDAudioTrack(3, &audio));
    EXPECT_EQ(audio, 0);
    ASSERT_TRUE(cd.GetCDAudioTotalLength(&ms));
    EXPECT_EQ(ms, 22000u);

    // A command's change is in the mirror when the command returns.
    ASSERT_TRUE(cd.SeekCDAudio(9400));
    ASSERT_TRUE(cd.GetCDAudioPosition(&ms));
    EXPECT_EQ(ms, 9400u);
    ASSERT_TRUE(cd.PlayCDAudio());
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PLAYING);

    // The track changes by itself: one push brings track, start, length and position together.
    ASSERT_TRUE(Until([&] { return cd.GetCDAudioCurrentTrack(&track) && track == 2; }));
    ASSERT_TRUE(cd.GetCDAudioCurrentTrackPosition(&ms));
    EXPECT_LT(ms, 1000u);
    ASSERT_TRUE(cd.GetCDAudioTrackLength(2, &ms));
    EXPECT_EQ(ms, 10000u);

    // Steady play: the panel asks on every tick of its clock and sends nothing.
    const std::uint64_t before = loop->RequestsAnswered();
    std::uint32_t first = 0, last = 0;
    ASSERT_TRUE(cd.GetCDAudioPosition(&first));
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PLAYING);
        ASSERT_TRUE(cd.GetCDAudioCurrentTrack(&track));
        ASSERT_TRUE(cd.GetCDAudioCurrentTrackPosition(&ms));
        ASSERT_TRUE(cd.GetCDAudioPosition(&last));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(loop->RequestsAnswered(), before);
    EXPECT_GT(last, first) << "the position is extrapolated while playing";

    // The extrapolated position is the service's own, give or take the time of a round trip.
    const int raw = ConnectRaw(socket);
    ASSERT_GE(raw, 0);
    std::string buffer, line;
    ASSERT_TRUE(cdservice::ReadLine(raw, &buffer, &line, cdservice::MonotonicMs() + 2000));
    ASSERT_TRUE(cdservice::SendLine(raw, "POS", cdservice::MonotonicMs() + 2000));
    ASSERT_TRUE(cdservice::ReadLine(raw, &buffer, &line, cdservice::MonotonicMs() + 2000));
    ASSERT_TRUE(cd.GetCDAudioPosition(&ms));
    std::vector<std::string> words;
    std::uint32_t served = 0;
    ASSERT_TRUE(cdservice::ParseReply(line, &words, nullptr) && words.size() == 1 &&
                cdservice::ParseNumber(words[0], &served))
        << line;
    EXPECT_LT(ms > served ? ms - served : served - ms, 300u);

    // Another client's seek reaches this mirror by its push, without a request from this one.
    ASSERT_TRUE(cdservice::SendLine(raw, "SEEK 1000", cdservice::MonotonicMs() + 2000));
    ASSERT_TRUE(Until([&] { return cd.GetCDAudioCurrentTrack(&track) && track == 1; }));
    ASSERT_TRUE(cd.GetCDAudioPosition(&ms));
    EXPECT_GE(ms, 1000u);
    EXPECT_LT(ms, 3000u);
    ::close(raw);

    // Paused, the position stands still.
    ASSERT_TRUE(cd.PauseCDAudio());
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PAUSED);
    ASSERT_TRUE(cd.GetCDAudioPosition(&first));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(cd.GetCDAudioPosition(&last));
    EXPECT_EQ(last, first);
}

TEST_F(InProcessService, DeadServiceIsSeenAtOnceAndReadsNotReady) {
    Start({});
    CdAudio& cd = Panel();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    ASSERT_EQ(cd.GetCDAudioStatus(), CDAUDIO_STOPPED);
    stop = 1;
    loop->WakeUp();
    thread.join();
    loop.reset();  // closes every connection
    EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_NOT_READY);
    std::uint32_t ms = 0;
    EXPECT_FALSE(cd.GetCDAudioPosition(&ms));
}

// Which connections the service keeps, and which keep it: a silent client and a subscriber
// that does not read are closed, and do not hold off the idle end.
TEST_F(InProcessService, OnlyLiveClientsAreKeptAndKeepTheServiceAlive) {
    ServiceLoop::Options options;
    options.idleMs = 200;
    options.clientIdleMs = 600;
    options.unreadLimitMs = 600;
    Start(options);
    struct Case {
        const char* what;
        bool subscribes, reads, asks;
        bool kept;
    } const cases[] = {
        {"a silent client", false, false, false, false},
        {"a subscriber that does not read", true, false, false, false},
        {"a subscriber that reads", true, true, false, true},
        {"a client that asks now and then", false, true, true, true},
    };
    // Keeps the disc busy with seeks so that subscribers get pushed lines to read.
    const int driver = ConnectRaw(socket);
    ASSERT_GE(driver, 0);
    ASSERT_TRUE(cdservice::SendLine(driver, "OPEN 3", cdservice::MonotonicMs() + 1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ConnectRaw(socket);
        ASSERT_GE(fd, 0);
        if (c.subscribes) {
            ASSERT_TRUE(cdservice::SendLine(fd, "SUBSCRIBE", cdservice::MonotonicMs() + 1000));
        }
        const auto end = std::chrono::steady_clock::now() + 1500ms;
        bool closed = false;
        for (int i = 0; std::chrono::steady_clock::now() < end && !closed; ++i) {
            // A push large enough to be felt: many seeks, each pushed to every subscriber.
            for (int k = 0; k < 20; ++k)
                cdservice::SendLine(driver, "SEEK " + std::to_string((i * 20 + k) % 20 * 1000),
                                    cdservice::MonotonicMs() + 100);
            if (c.asks && i % 10 == 0)
                cdservice::SendLine(fd, "STATUS", cdservice::MonotonicMs() + 100);
            if (c.reads) {
                char chunk[4096];
                closed = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) == 0;
            }
            char drain[4096];
            while (::recv(driver, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
            std::this_thread::sleep_for(50ms);
        }
        if (!c.reads && !closed) closed = ClosedByService(fd);
        EXPECT_EQ(!closed, c.kept);
        ::close(fd);
    }
    ::close(driver);
    // With nobody left, the idle end comes.
    EXPECT_TRUE(Until([&] { return ended.load(); }));
}

TEST_F(InProcessService, SilentConnectionsDoNotHoldOffTheIdleEnd) {
    ServiceLoop::Options options;
    options.idleMs = 200;
    options.clientIdleMs = 500;
    Start(options);
    const int silent = ConnectRaw(socket);
    const int subscriber = ConnectRaw(socket);
    ASSERT_TRUE(cdservice::SendLine(subscriber, "SUBSCRIBE", cdservice::MonotonicMs() + 1000));
    ::shutdown(subscriber, SHUT_WR);  // it hangs up its side: the service sees it gone
    EXPECT_TRUE(Until([&] { return ended.load(); }));
    EXPECT_TRUE(ClosedByService(silent));
    ::close(silent);
    ::close(subscriber);
}

// A paused disc with nobody connected is kept, its position with it, for the keep time; a
// stopped one only for the idle time.
TEST_F(InProcessService, PausedDiscIsKeptLongerThanAStoppedOne) {
    ServiceLoop::Options options;
    options.idleMs = 200;
    options.pausedKeepMs = 1500;
    Start(options);
    {
        CdAudio& cd = Panel();
        ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
        ASSERT_TRUE(cd.SeekCDAudio(4000));
        ASSERT_TRUE(cd.PlayCDAudio());
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(cd.PauseCDAudio());
        client.reset();
    }
    std::this_thread::sleep_for(700ms);  // well past the idle time
    ASSERT_FALSE(ended.load()) << "the paused disc was given up with the idle time";
    {
        CdAudio& cd = Panel();
        ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
        EXPECT_EQ(cd.GetCDAudioStatus(), CDAUDIO_PAUSED);
        std::uint32_t ms = 0;
        ASSERT_TRUE(cd.GetCDAudioPosition(&ms));
        EXPECT_GT(ms, 4000u);
        client.reset();
    }
    // Still paused with nobody: the keep time ends it.
    EXPECT_TRUE(Until([&] { return ended.load(); }));
}

// Once its socket's name is gone (a logout removing the runtime folder, a cleaner emptying /tmp)
// nobody can reach the service again, and the next panel would start another beside it: a paused
// disc is then not kept for the keep time. The clients still connected are served until they go.
TEST_F(InProcessService, AServiceWhoseSocketIsGoneEndsOnceNobodyIsLeft) {
    Start({});
    CdAudio& cd = Panel();
    ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
    ASSERT_TRUE(cd.PlayCDAudio());
    ASSERT_TRUE(cd.PauseCDAudio());
    ASSERT_EQ(::unlink(socket.c_str()), 0);
    EXPECT_TRUE(cd.SeekCDAudio(100)) << "a client still connected was not served";
    EXPECT_FALSE(ended.load());
    client.reset();
    EXPECT_TRUE(Until([&] { return ended.load(); }))
        << "the paused disc kept an unreachable service";
}

TEST_F(InProcessService, AServiceWhoseRuntimeFolderIsRemovedEndsWithAPausedDisc) {
    Start({});
    {
        CdAudio& cd = Panel();
        ASSERT_TRUE(cd.OpenCDAudio(WORK_DRIVE_INDEX));
        ASSERT_TRUE(cd.PlayCDAudio());
        ASSERT_TRUE(cd.PauseCDAudio());
        client.reset();
    }
    std::filesystem::remove_all(dir + "/xdg");
    EXPECT_TRUE(Until([&] { return ended.load(); }))
        << "the paused disc kept an unreachable service";
}

}  // namespace
