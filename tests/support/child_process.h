// A program started by a test, with its standard output read line by line.
#pragma once

#include <sys/types.h>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> env;  // "NAME=value" added to (or replacing in) the environment
        std::optional<uid_t> runAs;    // switch to this uid (and gid) before exec; needs root
        bool captureOutput = true;     // false: the child writes to this process's own output
    };

    ChildProcess() = default;  // nothing started yet; see Start

    // Starts program with args (args[0] is the program's name). Check Started().
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const Options& options);
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args, Options{}) {}
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program (args[0] is its name); false when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const Options& options);
    // argv[0] is the program's path; env entries are added to this process's environment.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        return !argv.empty() && Start(argv[0], argv, Options{env, std::nullopt, false});
    }
    // Kills the child and waits for it; nothing when it has ended already.
    void Kill();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of output, without its newline; none at end of output or after timeoutMs.
    std::optional<std::string> ReadLine(int timeoutMs);
    void Signal(int sig);
    // The exit status as waitpid reports it; none when the child is still running after
    // timeoutMs (it is left running).
    std::optional<int> Wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};
