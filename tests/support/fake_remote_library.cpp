// A stand-in for the remote-control client library, built as a shared object for the tests that
// load it by name: records what the panel calls and decodes key data as (repeat << 16 | state),
// with -1 undecodable.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/window_handle.h"
#include "platform/remote/remote_exports.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::vector<std::string> calls;
std::vector<std::string> states;  // "track|title|artist|album|albumArtist" per state told
int registerResult = 1;
}  // namespace

// For the tests, found by name like the real exports.
FAKE_EXPORT std::vector<std::string>* FakeRemoteCalls() {
    return &calls;
}
FAKE_EXPORT std::vector<std::string>* FakeRemoteStates() {
    return &states;
}
FAKE_EXPORT int KVX_RMT_SetPlayerState(HWND, const KvxPlayerState* s) {
    auto text = [](const char* t) { return t ? std::string(t) : std::string("(null)"); };
    states.push_back(std::to_string(s->track) + "|" + text(s->title) + "|" + text(s->artist) + "|" +
                     text(s->album) + "|" + text(s->albumArtist));
    return 1;
}
FAKE_EXPORT void FakeRemoteSetRegisterResult(int result) {
    registerResult = result;
}

FAKE_EXPORT int KVX_RMT_ClientRegister(HWND window, uint32_t message, uint32_t value) {
    calls.push_back("ClientRegister(" + std::to_string(reinterpret_cast<uintptr_t>(window)) + "," +
                    std::to_string(message) + "," + std::to_string(value) + ")");
    return registerResult;
}

FAKE_EXPORT int KVX_RMT_ClientUnRegister(HWND window) {
    calls.push_back("ClientUnRegister(" + std::to_string(reinterpret_cast<uintptr_t>(window)) +
                    ")");
    return 1;
}

FAKE_EXPORT int KVX_RMT_BeginSuspend() {
    calls.push_back("BeginSuspend");
    return 1;
}

FAKE_EXPORT int KVX_RMT_EndSuspend() {
    calls.push_back("EndSuspend");
    return 1;
}

#ifndef FAKE_WITHOUT_ACTIVE_AND_PARSE
FAKE_EXPORT int KVX_RMT_ClientActive(HWND window) {
    calls.push_back("ClientActive(" + std::to_string(reinterpret_cast<uintptr_t>(window)) + ")");
    return 1;
}

FAKE_EXPORT int KVX_RMT_ParseKeyData(intptr_t data, uint16_t* keyState, int32_t* keyRepeat) {
    if (data == -1) return 0;
    *keyState = static_cast<uint16_t>(data & 0xFFFF);
    *keyRepeat = static_cast<int32_t>(data >> 16);
    return 1;
}
#endif
