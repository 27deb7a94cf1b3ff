// The C exports of the remote-control client library, and the key sources it runs while at
// least one client is registered.
#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "client_hub.h"
#include "evdev_keys.h"
#include "key_data.h"
#include "platform/remote/remote_exports.h"
#include "protocol/service_protocol.h"
#include "service_link.h"

#define KVX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The host program exports the poster; a host without it gets no key events.
int PostToHost(HWND window, std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
    using Fn = int (*)(HWND, std::uint32_t, std::uintptr_t, std::intptr_t);
    static const Fn post = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "SpindlePostMessage"));
    return post ? post(window, message, w, l) : 0;
}

struct Library {
    kvx::ClientHub hub{PostToHost};
    std::mutex lifecycle;  // panel thread calls; guards the sources below
    std::unique_ptr<kvx::EvdevReader> devices;
    // The playback service owns the media-player name; it hands this panel the calls.
    std::unique_ptr<kvx::ServiceLink> service;

    void StartSources() {
        devices = std::make_unique<kvx::EvdevReader>(
            kvx::OpenMediaKeyDevices(),
            [this](std::uint32_t code, std::uint16_t state, std::int32_t repeat) {
                hub.DeliverKey(code, state, repeat);
            });
        std::string error;
        const std::string folder = cdservice::RuntimeFolder(&error);
        if (!folder.empty()) {
            service = std::make_unique<kvx::ServiceLink>(
                cdservice::SocketPath(folder),
                [this](const std::string& call) { kvx::DeliverForwarded(call, hub); });
        }
    }
    void StopSources() {
        service.reset();
        devices.reset();
    }
    ~Library() { StopSources(); }
};

Library& Lib() {
    static Library library;
    return library;
}

}  // namespace

KVX_EXPORT int KVX_RMT_ClientRegister(HWND window, uint32_t message, uint32_t /*value*/) {
    auto& lib = Lib();
    std::lock_guard lock(lib.lifecycle);
    const bool first = lib.hub.ClientCount() == 0;
    if (!lib.hub.Register(window, message)) return 0;
    if (first) lib.StartSources();
    return 1;
}

KVX_EXPORT int KVX_RMT_ClientActive(HWND window) {
    return Lib().hub.Activate(window);
}

KVX_EXPORT int KVX_RMT_ClientUnRegister(HWND window) {
    auto& lib = Lib();
    std::lock_guard lock(lib.lifecycle);
    if (!lib.hub.Unregister(window)) return 0;
    if (lib.hub.ClientCount() == 0) lib.StopSources();
    return 1;
}

KVX_EXPORT int KVX_RMT_BeginSuspend() {
    Lib().hub.BeginSuspend();
    return 1;
}

KVX_EXPORT int KVX_RMT_EndSuspend() {
    return Lib().hub.EndSuspend();
}

KVX_EXPORT int KVX_RMT_ParseKeyData(intptr_t keyData, uint16_t* keyState, int32_t* keyRepeat) {
    if (!keyState || !keyRepeat) return 0;
    return kvx::DecodeKeyData(keyData, keyState, keyRepeat) ? 1 : 0;
}

KVX_EXPORT int KVX_RMT_SetRequestMessage(HWND window, uint32_t message) {
    return Lib().hub.SetRequestMessage(window, message);
}

// What the bus reads from the panel alone goes to the service; the rest it knows itself.
KVX_EXPORT int KVX_RMT_SetPlayerState(HWND /*window*/, const KvxPlayerState* state) {
    if (!state) return 0;
    auto& lib = Lib();
    std::lock_guard lock(lib.lifecycle);
    if (lib.service) {
        lib.service->Tell(state->volumeLevel > 8 ? 8 : state->volumeLevel,
                          state->loop != REMOTE_LOOP_NONE, state->single != 0);
    }
    return 1;
}

// The signatures must stay those the panel calls through.
static_assert(std::is_same_v<decltype(&KVX_RMT_ClientRegister), KVX_RMT_ClientRegisterFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_ClientActive), KVX_RMT_ClientActiveFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_ClientUnRegister), KVX_RMT_ClientUnRegisterFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_BeginSuspend), KVX_RMT_BeginSuspendFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_EndSuspend), KVX_RMT_EndSuspendFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_ParseKeyData), KVX_RMT_ParseKeyDataFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_SetRequestMessage), KVX_RMT_SetRequestMessageFn>);
static_assert(std::is_same_v<decltype(&KVX_RMT_SetPlayerState), KVX_RMT_SetPlayerStateFn>);
