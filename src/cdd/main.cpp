// spindle-cdd: the per-user playback service. One instance per user (a lock it holds for its
// life), reached over a local socket in the user's runtime folder by peers of the same user,
// ending by itself when nothing plays and no client has been connected for a while.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdd/discs/drive_choice.h"
#include "cdd/service/cd_service.h"
#include "cdd/service/mpris_bus.h"
#include "cdd/service/service_loop.h"
#include "core/info_options.h"
#include "framework/registry/runtime_folder.h"
#include "protocol/service_protocol.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
// How long an ending service waits for the one started in its place to take the media-player
// name; past it the name is let go all the same.
constexpr int HAND_OVER_MS = 5000;

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string exe = n > 0 ? std::string(path, std::size_t(n)) : std::string(".");
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

bool Debug() {
    const char* d = std::getenv("SPINDLE_DEBUG");
    return d && *d == '1';
}

int Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());  // safe: we hold the instance lock, so it is a dead service's
    mode_t old = ::umask(077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr char USAGE[] =
    "Usage: spindle-cdd [--help | --version]\n"
    "\n"
    "The per-user playback service of Quorva Spindle. The panel starts it from the program\n"
    "folder on first use; it ends by itself when nothing plays and no panel is connected.\n"
    "\n"
    "Environment:\n"
    "  SPINDLE_DRIVE         CD device node (/dev/sr0) or image (.cue, .toc, .nrg); unset:\n"
    "                        the first CD drive holding an audio disc\n"
    "  SPINDLE_AUDIO_DEVICE  ALSA device the disc plays through (default: default)\n"
    "  SPINDLE_READ_SPEED    speed a real drive reads at, in 1x units (default: 4)\n"
    "  SPINDLE_SPIN_DOWN_MS  how long a stopped or paused disc keeps spinning (default: 30000;\n"
    "                        0 leaves it to the drive)\n"
    "  SPINDLE_CDD_IDLE_MS   how long it waits stopped and idle before it ends (default: 60000;\n"
    "                        a paused disc is kept for 30 minutes)\n"
    "  SPINDLE_DEBUG         1 prints diagnostics to standard error\n"
    "  SPINDLE_DEBUG_VERBS   1 answers the measuring requests of the benchmarks\n";

}  // namespace

int main(int argc, char** argv) {
    if (const InfoOption info = FindInfoOption(argc, argv); info != InfoOption::None) {
        if (info == InfoOption::Help) {
            std::fputs(USAGE, stdout);
        } else {
            std::printf("spindle-cdd (Quorva Spindle) %s\n", SPINDLE_VERSION);
        }
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = [](int) { stopRequested = 1; };
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    std::string error;
    const std::string folder = cdservice::RuntimeFolder(&error);
    if (folder.empty()) {
        if (Debug()) std::fprintf(stderr, "spindle-cdd: %s\n", error.c_str());
        return 1;
    }
    int lock = OpenLockFile(cdservice::InstanceLockPath(folder));
    // A service that is just ending still holds the lock for a moment; wait for it briefly.
    bool locked = false;
    for (int i = 0; lock >= 0 && i < 20 && !(locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0); ++i)
        ::usleep(50000);
    if (!locked) return 0;  // another one serves this user
    const std::string socketPath = cdservice::SocketPath(folder);
    int listener = Listen(socketPath);
    if (listener < 0) {
        if (Debug()) std::fprintf(stderr, "spindle-cdd: cannot listen on %s\n", socketPath.c_str());
        return 1;
    }
    struct stat bound {};
    ::stat(socketPath.c_str(), &bound);

    // The client that started us waits on this pipe rather than trying the socket on a timer.
    if (const char* ready = std::getenv("SPINDLE_READY_FD"); ready && *ready) {
        const int fd = std::atoi(ready);
        if (fd > 2) {
            [[maybe_unused]] auto n = ::write(fd, "1", 1);
            ::close(fd);
        }
        ::unsetenv("SPINDLE_READY_FD");
    }
    const char* idleEnv = std::getenv("SPINDLE_CDD_IDLE_MS");
    const std::uint64_t idleMs = idleEnv && *idleEnv ? std::strtoull(idleEnv, nullptr, 10) : 60000;
    const char* device = std::getenv("SPINDLE_AUDIO_DEVICE");
    const std::string audioDevice = device && *device ? device : "default";

    ServiceLoop loop(listener, {idleMs, 0});
    CdService service(
        CreateChosenDrive(std::getenv("SPINDLE_DRIVE"), ProgramFolder()),
        [audioDevice] { return CreateAlsaOutput(audioDevice); },
        [&loop](bool open) {
            loop.Broadcast(open ? cdservice::TRAY_OPEN : cdservice::TRAY_CLOSED);
        },
        [&loop] { loop.WakeUp(); });
    const char* debugVerbs = std::getenv("SPINDLE_DEBUG_VERBS");
    service.AnswerDebugVerbs(debugVerbs && *debugVerbs == '1');
    ServiceMpris mpris({[&service](const std::string& line) { return service.Handle(line); },
                        [&service](const std::string& line, std::string* answer) {
                            return service.Begin(line, answer);
                        },
                        [&service](const std::string& path, std::string* why) {
                            return service.OpenImage(path, why);
                        },
                        [&service] { return service.ArtUrl(); }});
    loop.Attach(&mpris);
    loop.Run(service, stopRequested);
    // Only our own socket: once its name was removed, another service may have bound it since.
    struct stat now {};
    if (::stat(socketPath.c_str(), &now) == 0 && now.st_dev == bound.st_dev &&
        now.st_ino == bound.st_ino)
        ::unlink(socketPath.c_str());
    if (service.HandOverRequested()) {
        // The disc is unloaded: the service taking our place may start now, and is handed the
        // media-player name.
        loop.HangUp();
        ::close(lock);
        mpris.HandOver(HAND_OVER_MS);
    }
    return 0;
}
