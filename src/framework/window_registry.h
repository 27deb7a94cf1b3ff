// Finding and messaging top-level windows of other processes of the same user.
#pragma once

#include <optional>
#include <string>

#include "win_types.h"

class WindowRegistry {
public:
    virtual ~WindowRegistry() = default;
    // Publishes a window of this process. GUI thread.
    virtual void Register(HWND window, const std::string& className, const std::string& title) = 0;
    virtual void Unregister(HWND window) = 0;
    // A window of another process whose class and title equal the given ones (a null one matches
    // any); nullptr when none answers.
    virtual HWND Find(const char* className, const char* title) = 0;
    virtual bool IsRemote(HWND window) const = 0;
    // Runs the message in the peer's window and returns its result; nothing when the peer has
    // gone or does not answer within timeoutMs. Blocks the caller for at most that long.
    virtual std::optional<LRESULT> Send(HWND window, UINT msg, WPARAM w, LPARAM l,
                                        int timeoutMs) = 0;
    virtual bool Post(HWND window, UINT msg, WPARAM w, LPARAM l) = 0;
    virtual bool IsIconic(HWND window) = 0;
    virtual bool ShowWindow(HWND window, int cmd) = 0;
};

// A flag shared by every process of one executable: test-and-set is atomic across processes, and
// the flag is released by itself when the process that holds it dies.
class StartupFlag {
public:
    virtual ~StartupFlag() = default;
    // True when this process took the flag; false when another process holds it.
    virtual bool TestAndSet() = 0;
    // Like TestAndSet, but while another process holds the flag waits up to timeoutMs for it to
    // be released. Blocks the caller.
    virtual bool WaitAndSet(int timeoutMs) = 0;
    virtual void Clear() = 0;
};
