// Starts and ends the test's own sound server.
#include "cdaudio/pulse_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cdaudio/disc_fixture.h"

// Forks a pulseaudio child confined to a fresh folder, then polls until its socket file appears
// and points PULSE_SERVER at it. If the fork fails or the child exits early, pid_ stays or returns
// to -1 and PULSE_SERVER is left unset. The destructor ends the child and clears the variable, so
// the object must outlive its clients.
PulseServer::PulseServer() {
    folder_ =
        FixtureFolder("pulse-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    ::chmod(folder_.c_str(), 0700);
    const std::string socket = folder_ + "/native";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
        ::setenv("PULSE_STATE_PATH", folder_.c_str(), 1);
        const std::string native =
            "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        std::freopen("/dev/null", "w", stdout);
        std::freopen((folder_ + "/log").c_str(), "w", stderr);
        ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                 "--use-pid-file=no", "--disable-shm=yes", "-L",
                 "module-null-sink sink_name=spindle_null", "-L", native.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) return;
    pid_ = pid;
    // The socket file marks readiness; 500 polls of 10 ms bound the wait to roughly five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
        int status = 0;
        // WNOHANG yields 0 while the child runs. A match means it has exited, for example with 127
        // when exec failed, and is now reaped, so the destructor must not signal that pid.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unsetenv("PULSE_SERVER");
}

std::string PulseServer::TeeDevice(const std::string& file) {
    return "tee:SLAVE=pulse,FILE=" + file + ",FORMAT=raw";
}
