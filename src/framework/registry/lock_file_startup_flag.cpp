/*
 * Represents the flag as an exclusive flock on a file, held for as long as fd_ is open. TestAndSet
 * tries the lock once, WaitAndSet repeats that, and Clear releases it. HandOver and another
 * object's TakeOver move the descriptor itself, so the lock is never free in between.
 */
#include "framework/registry/lock_file_startup_flag.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/registry/runtime_folder.h"

namespace {

std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

}  // namespace

LockFileStartupFlag::LockFileStartupFlag(const std::string& executablePath, std::string folder) {
    if (folder.empty()) folder = SpindleRuntimeFolder();
    if (folder.empty()) return;
    // The longest result is 8 + 16 + 5 = 29 characters plus the terminator, which fits in 40.
    char name[40];
    std::snprintf(name, sizeof name, "startup-%016llx.lock",
                  static_cast<unsigned long long>(Fnv1a64(RealPath(executablePath))));
    path_ = folder + "/" + name;
}

LockFileStartupFlag::~LockFileStartupFlag() {
    Clear();
    if (handedFd_ >= 0) close(handedFd_);
}

bool LockFileStartupFlag::TestAndSet() {
    if (fd_ >= 0) return false;
    // A descriptor handed over already carries the lock, so it is adopted without another flock.
    if (handedFd_ >= 0) {
        fd_ = handedFd_;
        handedFd_ = -1;
        return true;
    }
    if (path_.empty()) return true;
    // Close-on-exec: a helper started during creation must not inherit the lock and keep it.
    const int fd = OpenLockFile(path_);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno. Only EWOULDBLOCK means another holder; other
        // errors let the start go ahead with no lock held.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    fd_ = fd;
    return true;
}

bool LockFileStartupFlag::WaitAndSet(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (TestAndSet()) return true;
        // When this object holds the lock itself, waiting cannot free it.
        if (fd_ >= 0 || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int LockFileStartupFlag::HandOver() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void LockFileStartupFlag::Clear() {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}
