/*
 * Runs one child program at a time through fork and execve, optionally with a pipe from its
 * standard output. Start ends any earlier child and prepares arguments and environment before
 * forking; ReadLine then collects pipe data in a buffer and hands out whole lines, while Wait or
 * Kill collects the exit status. Once the child has been collected, reaped_ keeps Signal and Kill
 * from using its pid, which the system may have given to another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// A steady clock keeps changes of the system time from stretching or cutting the deadlines.
std::int64_t Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const Options& options) {
    Start(program, args, options);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const Options& options) {
    Kill();
    int pipeFds[2] = {-1, -1};
    // Close-on-exec shuts the child's copies of both pipe ends at execve; the copy dup2 makes on
    // standard output does not inherit the flag and stays open.
    if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the equals sign, so "LANG=C" in the options displaces an
        // inherited "LANG=de" and the child sees one entry.
        for (const auto& mine : options.env) replaced |= mine.substr(0, mine.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    // These pointers refer to the strings in args and env, which must stay unchanged until execve.
    // Building them before fork keeps allocation out of the child.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    reaped_ = false;
    buffered_.clear();
    pid_ = fork();
    if (pid_ == 0) {
        if (options.captureOutput) dup2(pipeFds[1], STDOUT_FILENO);
        if (options.runAs) {
            // Groups and gid change first, because after setuid the process no longer has the
            // right to change them.
            if (setgroups(0, nullptr) != 0 || setgid(*options.runAs) != 0 ||
                setuid(*options.runAs) != 0) {
                _exit(126);
            }
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. Start has still returned true in the parent, which
        // learns of it as exit code 127, or 126 for a failed user switch.
        _exit(127);
    }
    // While the parent held a write end, reading would never reach end of output.
    if (options.captureOutput) close(pipeFds[1]);
    if (pid_ < 0) {
        if (options.captureOutput) close(pipeFds[0]);
        return false;
    }
    out_ = pipeFds[0];
    return true;
}

ChildProcess::~ChildProcess() {
    Kill();
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    reaped_ = true;
    if (out_ >= 0) close(out_);
    out_ = -1;
}

// The deadline is fixed once, so output arriving in pieces does not extend the wait. If "ab\ncd"
// is read, "ab" is returned and "cd" stays buffered for the next call.
std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    const std::int64_t deadline = Now() + timeoutMs;
    for (;;) {
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const std::int64_t left = deadline - Now();
        if (out_ < 0 || left <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

void ChildProcess::Signal(int sig) {
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// Checks every 10 ms without blocking, and at least once even with a timeout of 0.
std::optional<int> ChildProcess::Wait(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    const std::int64_t deadline = Now() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return status;
        }
        if (r < 0 || Now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
