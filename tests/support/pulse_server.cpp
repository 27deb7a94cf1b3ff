/*
 * Runs a private PulseAudio daemon in a fresh temporary folder and points this process's
 * environment at it. The constructor writes the server script and the ALSA configuration, sets the
 * variables, spawns the daemon and then polls it through Pactl until it answers. An empty failure_
 * after construction means that it did. pid_ is positive only while there is a child to end and
 * reap, which Kill and the destructor rely on. The environment changes are not undone when the
 * object goes away.
 */
#include "support/pulse_server.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

bool Write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

PulseServer::PulseServer() {
    // mkdtemp overwrites the X characters with the name it chose, so this has to be a writable
    // array.
    char tmpl[] = "/tmp/spindle-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        failure_ = "no temporary folder";
        return;
    }
    folder_ = tmpl;
    const std::string home = folder_ + "/home";
    const std::string runtime = folder_ + "/run";
    const std::string socket = folder_ + "/native";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    // The XDG base directory rules require the runtime folder to be accessible to its owner only.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string script = folder_ + "/server.pa";
    // The daemon is started with -n, which skips the default script, so these lines are all that
    // it loads. Anonymous access spares the clients a shared cookie.
    Write(script, std::string("load-module module-null-sink sink_name=") + SINK +
                      "\nload-module module-null-sink sink_name=" + MONO_SINK +
                      " channels=1 channel_map=mono"
                      "\nload-module module-null-sink sink_name=" +
                      SURROUND_SINK +
                      " channels=6 channel_map=front-left,front-right,rear-left,rear-right,"
                      "front-center,lfe"
                      "\nload-module module-native-protocol-unix auth-anonymous=1 socket=" +
                      socket + "\nset-default-sink " + SINK + "\n");
    // alsa-lib reads the user's configuration from $HOME; the pulse plugin finds the server
    // through PULSE_SERVER.
    Write(home + "/.asoundrc", std::string("ctl.") + ALSA_NAME + " { type pulse }\n");
    // The last argument 1 replaces values that are already set. This must come before the spawn,
    // which hands environ to the daemon; pactl inherits the same variables.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    // The configuration read so far came from the old $HOME; the next open reads it afresh.
    snd_config_update_free_global();

    const std::string log = folder_ + "/server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: output is opened on the log first, and only
    // then can errors be sent to the same place.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Running as root needs --system=false spelled out; the server then only warns.
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "--disallow-exit",
                          "--system=false",
                          "--use-pid-file=false",
                          "--disable-shm=yes",
                          "-F",
                          script.c_str(),
                          nullptr};
    const int err = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr,
                                 const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        // posix_spawnp leaves pid_ unspecified on failure, so it is reset to keep the destructor
        // from signalling some other process.
        pid_ = -1;
        failure_ = "pulseaudio cannot be run";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call returns 0 while the daemon runs and its pid once it has ended. The
        // child is then reaped and its number may be reused, hence the reset of pid_. The server's
        // log becomes the reason for the failure.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            failure_ = "pulseaudio ended at start-up: " + text;
            return;
        }
        bool ok = false;
        // A daemon that has been spawned may not be listening yet; a successful pactl call proves
        // that the socket answers.
        Pactl("info", &ok);
        if (ok) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // pid_ stays set here, so the destructor still ends the silent daemon.
    failure_ = "pulseaudio did not answer within 15 s";
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        // Asks politely first and allows 5 seconds. After SIGKILL the wait can block, because the
        // process cannot ignore that signal.
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!folder_.empty()) {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// Waits for the process, so the server is gone on return. Resetting pid_ turns a second Kill and
// the destructor's shutdown into no-ops. failure_ is untouched, so Running() keeps telling how
// start-up went.
void PulseServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// The arguments pass through the shell, so quoting is up to the caller. Error output is discarded,
// and ok may be null.
std::string PulseServer::Pactl(const std::string& args, bool* ok) const {
    std::string output;
    FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // Zero means that pactl itself exited with 0; output is returned even when it did not.
    const int status = pclose(pipe);
    if (ok) *ok = status == 0;
    return output;
}
