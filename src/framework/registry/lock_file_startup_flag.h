// The start-up flag as an advisory lock on a file of the runtime folder, one file per executable.
#pragma once

#include <string>

#include "framework/window_registry.h"

class LockFileStartupFlag final : public StartupFlag {
public:
    // The lock file is named after a hash of the executable's real path, so that every copy
    // started from the same file shares it. `folder` empty: SpindleRuntimeFolder().
    LockFileStartupFlag(const std::string& executablePath, std::string folder = {});
    ~LockFileStartupFlag() override;
    LockFileStartupFlag(const LockFileStartupFlag&) = delete;
    LockFileStartupFlag& operator=(const LockFileStartupFlag&) = delete;

    // Never blocks. True also when no runtime folder can be had: a missing folder must not
    // keep the program from ever starting. False while any process holds the lock, this one
    // included.
    bool TestAndSet() override;
    // Asks again every 20 ms until the time is up.
    bool WaitAndSet(int timeoutMs) override;
    // Releases the lock if this object holds it. The kernel also drops it when the process dies.
    void Clear() override;

    const std::string& LockPath() const { return path_; }

    // Hands the lock this object holds to another owner in the same process: the descriptor,
    // which this object no longer closes; -1 when it holds none.
    int HandOver();
    // Takes a lock handed over so: the next TestAndSet succeeds, holding it.
    void TakeOver(int fd) { handedFd_ = fd; }

private:
    std::string path_;
    int fd_ = -1;
    int handedFd_ = -1;
};
