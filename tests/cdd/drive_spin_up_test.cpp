// A drive that takes seconds to spin its disc up, as the playback service and the real panel
// meet it on the test drive: while one client's OPEN waits for the drive, every other client is
// answered and a subscriber is pushed what changes; a panel started on such a drive waits for
// its disc and plays it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "cdd/drive_fixture.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/drive/drive.h"

namespace {

using namespace std::chrono_literals;

const std::string SPIN_UP = "spinup 3500 60000";

// A connection of its own that sends one request and does not read: its answer, when it has
// come, is what Answer finds.
class SilentClient {
public:
    explicit SilentClient(const std::string& socketPath) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SilentClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Send(const std::string& request) {
        return fd_ >= 0 && cdservice::SendLine(fd_, request, cdservice::MonotonicMs() + 2000);
    }
    // The answer line (the greeting skipped) if it has come by now; never waits.
    std::optional<std::string> Answer() {
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
            buffer_.append(chunk, std::size_t(n));
        std::string line;
        while (cdservice::TakeLine(&buffer_, &line)) {
            if (!cdservice::IsPushedLine(line)) return line;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

class DriveSpinUp : public DriveServiceTest {
protected:
    // Whether the latest spin-up is over: the drive does nothing else meanwhile, so the call
    // that waited for it is logged after it only once it is done.
    bool SpunUp() const {
        const auto log = drive->Log();
        for (std::size_t i = log.size(); i-- > 0;) {
            if (log[i].find("spin-up") != std::string::npos) return i + 1 < log.size();
        }
        return false;
    }
};

// The panel's disc poll as its drive client makes it: the kind and the tray from what the
// service pushed, with no round trip that a drive spinning a new disc up would hold.
TEST_F(DriveSpinUp, ThePanelsDiscPollIsAnsweredFromThePushWhileADiscPutInSpinsUp) {
    // Audio and data, so that the kind the poll is told is this disc's own.
    const std::string cue =
        WriteDriveDisc(dir, "disc", {{{true, 750}, {false, 300}}, false, "", "", {}});
    drive->Set({"disc none", SPIN_UP});
    StartService();
    auto client = ConnectCdService(program->Path());
    Drive& poll = client->Drives();
    std::uint16_t kind = 0;
    EXPECT_EQ(poll.BAYKIT_GetCDTitle(&kind), 0) << "a kind with no disc";  // the first, at start
    ASSERT_TRUE(Until([&] { return client->Audio().GetCDAudioStatus() == CDAUDIO_NOT_READY; }));

    const double inserted = TestDriveControl::NowMs();
    drive->Set({"disc " + cue, SPIN_UP});
    // The service identifies the new disc by itself: nobody asked it the kind.
    ASSERT_TRUE(Until([&] { return !drive->Calls("spin-up", inserted).empty(); }, 20s))
        << "the new disc was not identified";
    int open = 1;
    EXPECT_EQ(poll.BAYKIT_IsDoorOpened(&open), 1);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(poll.BAYKIT_GetCDTitle(&kind), 0) << "a kind before the disc was read";
    EXPECT_FALSE(SpunUp()) << "the poll waited for the drive";

    // Once it is identified the push carries its kind; a stopped service answers no request,
    // so the poll is answered from the push alone.
    ASSERT_TRUE(Until([&] { return SpunUp(); }, 20s));
    ASSERT_TRUE(Until([&] { return poll.BAYKIT_GetCDTitle(&kind) == 1; }, 10s))
        << "the push never carried the kind";
    EXPECT_EQ(kind, DISC_MIXED);
    const double identified = TestDriveControl::NowMs();
    service.Signal(SIGSTOP);
    kind = 0;
    open = 1;
    EXPECT_EQ(poll.BAYKIT_GetCDTitle(&kind), 1);
    EXPECT_EQ(kind, DISC_MIXED);
    EXPECT_EQ(poll.BAYKIT_IsDoorOpened(&open), 1);
    EXPECT_EQ(open, 0);
    service.Signal(SIGCONT);
    // Identified once: the answers from the push read nothing more of the disc.
    for (const char* work : {"READ_TOC", "CDROMREADTOC", "read offset"})
        EXPECT_TRUE(drive->Calls(work, identified).empty()) << "the disc was read again: " << work;
}

TEST_F(DriveSpinUp, OthersAreAnsweredAndPushedToWhileOneClientsOpenSpinsTheDiscUp) {
    struct Case {
        const char* request;
        bool ok;
        // A state the subscriber is pushed after it; nullptr: none is looked for.
        bool (*pushed)(const cdservice::ServiceState&);
    };
    const Case cases[] = {
        {"STATUS", true, nullptr},
        {"POS", false, nullptr},  // no disc yet: a FAIL, but at once
        {"WORKDRIVE", true, nullptr},
        {"DOOR", true, nullptr},  // what the drive said last: it answers nothing else meanwhile
        {"SWVOL 1000 2000 0", true,
         [](const cdservice::ServiceState& s) { return s.left == 1000 && s.right == 2000; }},
    };
    const std::string cue = WriteDriveDisc(dir, "disc", {{{true, 750}}, false, "", "", {}});
    drive->Set({"disc " + cue, SPIN_UP});
    StartService();
    CdServiceConnection watcher(program->Path());
    cdservice::ServiceState state;
    ASSERT_TRUE(watcher.Subscribe(&state, 5000));

    SilentClient opener(dir + "/xdg/spindle/cdd.socket");
    ASSERT_TRUE(opener.Send("OPEN " + std::to_string(WORK_DRIVE_INDEX)));
    ASSERT_TRUE(Until([&] { return !drive->Calls("spin-up").empty(); }, 20s))
        << "the open never reached the disc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::vector<std::string> values;
        const bool ok = connection->Call(c.request, &values, 20000);
        EXPECT_EQ(ok, c.ok) << connection->Failure();
        if (c.pushed) {
            EXPECT_TRUE(Until(
                [&] {
                    std::string line;
                    while (watcher.TakePushed(&line) == 1) {
                        if (cdservice::ParseState(line, &state) && c.pushed(state)) return true;
                    }
                    return false;
                },
                20s))
                << "the subscriber was not pushed the change";
        }
        // All of it before the drive has spun up: the open is not answered yet.
        EXPECT_EQ(opener.Answer(), std::nullopt) << "answered only once the disc was open";
    }
    ASSERT_TRUE(Until([&] { return opener.Answer().has_value(); }, 20s));
    EXPECT_EQ(AskNumber("STATUS"), CDAUDIO_STOPPED);
    EXPECT_EQ(AskNumber("TRACKS"), 1u);
}

TEST_F(DriveSpinUp, APanelStartedWhileTheDiscSpinsUpWaitsForItAndPlaysIt) {
    const std::string cue = WriteDriveDisc(dir, "disc", {{{true, 3000}}, false, "", "", {}});
    drive->Set({"disc " + cue, SPIN_UP});
    StartPanel();
    ASSERT_TRUE(AwaitService(20s));
    connection = std::make_unique<CdServiceConnection>(program->Path());
    // The panel's PLAY plays the disc once the drive has it; a panel that gave up has ended.
    std::optional<int> ended;
    ASSERT_TRUE(Until(
        [&] {
            ended = panel.Wait(0);
            return ended.has_value() || AskNumber("STATUS") == CDAUDIO_PLAYING;
        },
        40s))
        << "neither playing nor ended";
    ASSERT_FALSE(ended.has_value()) << "the panel ended: " << PanelErrors();
    EXPECT_EQ(PanelErrors().find("spindle: "), std::string::npos) << PanelErrors();
}

}  // namespace
