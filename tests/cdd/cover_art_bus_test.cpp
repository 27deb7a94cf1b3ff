// The cover as a desktop media widget reads it: the playback service's media player on a private
// session bus (run under dbus-run-session) shows the cached image as mpris:artUrl, found through
// a stand-in metadata service and cover archive, and shows it again after a restart with both
// gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "cdd/disc_fixture.h"
#include "cdd/discs/disc_id.h"
#include "cdd/discs/disc_source.h"
#include "cdd/lookup_server.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/drive/drive.h"

namespace {

using namespace std::chrono_literals;

// This id appears in the metadata answer and in the cover address the handler below matches, so
// both must come from this constant or the cover request ends in the 404 branch.
constexpr const char* RELEASE = "7d1e0c2b-5a4f-4e3d-9c8b-1a2b3c4d5e6f";
// The text is a separate literal because its leading "a" is a hex digit, which would be read as
// part of the \xE1 escape.
const std::string JPEG = std::string("\xFF\xD8\xFF\xE1", 4) + "a cover of some bytes";

// The environment variable wins over the folder compiled in, so the same test binary can be run
// against programs installed elsewhere.
std::string ProgramFolder() {
    const char* bin = std::getenv("SPINDLE_BIN_DIR");
    return bin ? bin : SPINDLE_TEST_BIN_DIR;
}

// Finds the service without a pid file: it connects to the socket and asks the kernel, through
// SO_PEERCRED, which process is at the other end. Gives -1 when nothing accepts the connection.
pid_t ServicePid(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated; a
    // longer one would be cut short.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
    }
    ::close(fd);
    return pid;
}

// The media player's mpris:artUrl, as a widget asks for it; empty when there is none (or no
// player on the bus).
std::string ArtUrlOnTheBus() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return {};
    // The bus and the reply are owned by smart pointers, so each early return below releases them
    // too.
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus(raw, sd_bus_flush_close_unref);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* m = nullptr;
    const int r =
        sd_bus_get_property(bus.get(), "org.mpris.MediaPlayer2.spindle", "/org/mpris/MediaPlayer2",
                            "org.mpris.MediaPlayer2.Player", "Metadata", &error, &m, "a{sv}");
    sd_bus_error_free(&error);
    if (r < 0) return {};
    std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)> reply(
        m, sd_bus_message_unref);
    std::string url;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return {};
    // Every entry is a string key and a variant. The variant has to be read or skipped, since a
    // container can only be left once its contents are used up.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) return {};
        const char* value = nullptr;
        if (std::strcmp(key, "mpris:artUrl") == 0) {
            if (sd_bus_message_read(m, "v", "s", &value) < 0) return {};
            // The text belongs to the message, which is released on return, so it is copied into
            // the string here.
            url = value;
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return {};
        }
        sd_bus_message_exit_container(m);
    }
    return url;
}

class CoverArtOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus of its own (run under dbus-run-session)";
        dir = FixtureFolder("artbus");
        const std::string xdg = dir + "/xdg";
        std::filesystem::create_directory(xdg);
        ::chmod(xdg.c_str(), 0700);
        socketPath = xdg + "/spindle/cdd.socket";
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        ::setenv("SPINDLE_AUDIO_DEVICE", "null", 1);
        ::setenv("SPINDLE_CDD_IDLE_MS", "3000", 1);
        ::setenv("SPINDLE_MUSICBRAINZ", "on", 1);
        // At 75 sectors a second each track lasts 100 s, so the disc is still playing when the 15
        // s waits in the test run out.
        const std::string cue = WriteCueImage(dir, "disc", {{true, 7500}, {true, 7500}});
        ::setenv("SPINDLE_DRIVE", cue.c_str(), 1);
        std::string error;
        auto source = OpenDiscImage(cue, &error);
        ASSERT_TRUE(source) << error;
        // Worked out from the image's own table of contents, so that it can be matched against the
        // id in the lookup request and in the cached file's name.
        id = DiscIdOf(source->Toc());
    }
    // Runs after a skipped or failed SetUp as well, so finding no service to stop has to be
    // harmless.
    void TearDown() override { StopService(); }
    void StopService() {
        const pid_t pid = ServicePid(socketPath);
        // This guard must stay: kill with -1 would signal every process the user may signal, and
        // with 0 the test's own process group.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Signal 0 delivers nothing and only tells whether the process still exists.
        Until([&] { return ::kill(pid, 0) != 0; });
    }
    // A panel opens the disc and plays it, and goes; the service plays on.
    void PlayWithoutAPanel() {
        // A failed ASSERT leaves only this function; the test itself carries on to its next wait.
        auto panel = ConnectCdService(ProgramFolder());
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->Audio().OpenCDAudio(WORK_DRIVE_INDEX));
        ASSERT_TRUE(panel->Audio().PlayCDAudio());
    }
    std::string dir, socketPath, id;
};

TEST_F(CoverArtOnTheBus, ThePlayerShowsTheCachedCoverAlsoAfterARestartWithTheServersDown) {
    // The path to the cover takes three requests: the disc id gives RELEASE, the release's
    // front-250 address redirects with 302, and /images/front.jpg gives the bytes.
    LookupServer server([&](const std::string& target) {
        if (target.rfind("/ws/2/discid/" + id + "?", 0) == 0)
            return LookupAnswer{
                200, "{\"releases\":[{\"id\":\"" + std::string(RELEASE) +
                         "\",\"title\":\"Album\",\"media\":[{\"discs\":[{\"id\":\"" + id +
                         "\"}],\"tracks\":[]}]}]}"};
        if (target == "/release/" + std::string(RELEASE) + "/front-250") {
            LookupAnswer moved{302, ""};
            moved.location = "/images/front.jpg";
            return moved;
        }
        if (target == "/images/front.jpg") return LookupAnswer{200, JPEG};
        return LookupAnswer{404, "{}"};
    });
    ::setenv("SPINDLE_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    ::setenv("SPINDLE_COVERART_URL", server.BaseUrl().c_str(), 1);
    // Put together without any percent-escaping, so it matches only while the fixture folder's
    // path has no characters that a file URL must escape.
    const std::string expected = "file://" + dir + "/cache/spindle/" + id + "-front.jpg";

    PlayWithoutAPanel();
    EXPECT_TRUE(Until([&] { return ArtUrlOnTheBus() == expected; }, 15s)) << ArtUrlOnTheBus();
    StopService();
    // The URLs in the environment still name this server, so from here on the same cover can only
    // come from the cache folder.
    server.Stop();
    // Without this wait the old player could still answer the last check, and the restart would
    // prove nothing.
    ASSERT_TRUE(Until([&] { return ArtUrlOnTheBus().empty(); }));  // the old player has gone

    PlayWithoutAPanel();
    EXPECT_TRUE(Until([&] { return ArtUrlOnTheBus() == expected; }, 15s)) << ArtUrlOnTheBus();
}

}  // namespace
