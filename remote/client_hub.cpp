/*
 * Keeps the list of client windows and posts key events, commands and requests to the one at its
 * back, provided that one has been activated. Keys and commands both end in PostLocked, which also
 * remembers which codes are down; requests are posted directly. One mutex guards the list, the
 * suspend count and the key records, and it stays held while the post function runs, so that
 * function must not call back into the hub.
 */
#include "client_hub.h"

#include <algorithm>

#include "key_data.h"
#include "platform/remote/remote_keys.h"

namespace kvx {

ClientHub::ClientHub(PostFn post, NowFn now) : post_(post), now_(std::move(now)) {}

int ClientHub::Register(HWND window, std::uint32_t message) {
    if (!window) return 0;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [window](const Client& c) { return c.window == window; });
    if (it != clients_.end()) {
        // Registering a window again changes only its message; its place in the list, its
        // activation and its request message stay as they were.
        it->message = message;
    } else {
        // Inserting at the front keeps a client that was never activated from displacing the
        // active one at the back.
        clients_.insert(clients_.begin(), {window, message, false, 0});
    }
    return 1;
}

int ClientHub::Activate(HWND window) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [window](const Client& c) { return c.window == window; });
    if (it == clients_.end()) return 0;
    // Most recent last, so that when the active client leaves the one active before takes over.
    Client client = *it;
    client.activated = true;
    clients_.erase(it);
    clients_.push_back(client);
    return 1;
}

int ClientHub::Unregister(HWND window) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [window](const Client& c) { return c.window == window; });
    if (it == clients_.end()) return 0;
    clients_.erase(it);
    return 1;
}

int ClientHub::SetRequestMessage(HWND window, std::uint32_t message) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [window](const Client& c) { return c.window == window; });
    if (it == clients_.end()) return 0;
    it->requestMessage = message;
    return 1;
}

std::size_t ClientHub::ClientCount() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

void ClientHub::BeginSuspend() {
    std::lock_guard lock(mutex_);
    ++suspendDepth_;
}

int ClientHub::EndSuspend() {
    std::lock_guard lock(mutex_);
    // An unmatched call is refused, so the depth cannot go negative and swallow a later
    // BeginSuspend.
    if (suspendDepth_ == 0) return 0;
    --suspendDepth_;
    return 1;
}

// The caller must hold mutex_; it is not recursive, so locking it again here would deadlock.
bool ClientHub::PostLocked(std::uint32_t code, std::uint16_t keyState, std::int32_t keyRepeat) {
    // The release of a key whose press went out is delivered even while suspended: a panel
    // left waiting for it would take a held NEXT or PREV for a fast scan.
    const bool releasingPressed = keyState == REMOTE_KEY_RELEASED && pressed_.count(code) != 0;
    if ((suspendDepth_ > 0 && !releasingPressed) || clients_.empty() ||
        !clients_.back().activated || !post_) {
        return false;
    }
    const Client& active = clients_.back();
    if (post_(active.window, active.message, code, EncodeKeyData(keyState, keyRepeat)) == 0) {
        return false;
    }
    // The record changes only after a successful post. A press that was held back by a suspension
    // is therefore not in pressed_, and its release is held back too.
    if (keyState == REMOTE_KEY_PRESSED) {
        pressed_.insert(code);
    } else if (keyState == REMOTE_KEY_RELEASED) {
        pressed_.erase(code);
    }
    return true;
}

bool ClientHub::DeliverKey(std::uint32_t code, std::uint16_t keyState, std::int32_t keyRepeat) {
    std::lock_guard lock(mutex_);
    // The time is noted before posting, so it counts even when nothing is delivered. Repeats do
    // not move it: the window runs from the first press.
    if (keyState == REMOTE_KEY_PRESSED && keyRepeat == 0) lastDevicePress_[code] = now_();
    return PostLocked(code, keyState, keyRepeat);
}

bool ClientHub::DeliverCommand(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    auto it = lastDevicePress_.find(code);
    if (it != lastDevicePress_.end()) {
        // With a device press at 10.0 s, a command at 10.3 s is dropped, while one at 11.0 s
        // passes because the difference is no longer below 1000 ms. The entry goes either way, so
        // one press cancels at most one command.
        const bool duplicate = now_() - it->second < DUPLICATE_COMMAND_WINDOW;
        lastDevicePress_.erase(it);
        if (duplicate) return false;
    }
    if (!PostLocked(code, REMOTE_KEY_PRESSED, 0)) return false;
    return PostLocked(code, REMOTE_KEY_RELEASED, 0);
}

bool ClientHub::DeliverRequest(std::uint32_t request, std::intptr_t value) {
    std::lock_guard lock(mutex_);
    if (suspendDepth_ > 0 || clients_.empty() || !clients_.back().activated || !post_) return false;
    const Client& active = clients_.back();
    // The request is not offered to another client when the active one takes none.
    if (active.requestMessage == 0) return false;
    return post_(active.window, active.requestMessage, request, value) != 0;
}

}  // namespace kvx
