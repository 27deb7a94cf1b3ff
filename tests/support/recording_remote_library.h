// A remote-control client library living in the test itself, handed out by a loader without
// opening any file; its load, exports and release all record into the test's CallLog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/remote/remote_exports.h"
#include "platform/remote/remote_library.h"
#include "support/call_log.h"

namespace recording_remote {
// The exports are plain functions, so the log they write to is one for the whole process: one
// loader at a time.
inline CallLog* activeLog = nullptr;
inline void Add(const char* call) {
    if (activeLog) activeLog->Add(call);
}
extern "C" inline int RecordingRegister(HWND, uint32_t, uint32_t) {
    return Add("KVX_RMT_ClientRegister"), 1;
}
extern "C" inline int RecordingActive(HWND) {
    return Add("KVX_RMT_ClientActive"), 1;
}
extern "C" inline int RecordingUnRegister(HWND) {
    return Add("KVX_RMT_ClientUnRegister"), 1;
}
extern "C" inline int RecordingBeginSuspend() {
    return Add("KVX_RMT_BeginSuspend"), 1;
}
extern "C" inline int RecordingEndSuspend() {
    return Add("KVX_RMT_EndSuspend"), 1;
}

class Library final : public DynamicLibrary {
public:
    ~Library() override { Add("FreeRemoteLibrary"); }
    void* GetProcAddress(const char* name) override {
        const std::string n = name;
        if (n == "KVX_RMT_ClientRegister") return reinterpret_cast<void*>(&RecordingRegister);
        if (n == "KVX_RMT_ClientActive") return reinterpret_cast<void*>(&RecordingActive);
        if (n == "KVX_RMT_ClientUnRegister") return reinterpret_cast<void*>(&RecordingUnRegister);
        if (n == "KVX_RMT_BeginSuspend") return reinterpret_cast<void*>(&RecordingBeginSuspend);
        if (n == "KVX_RMT_EndSuspend") return reinterpret_cast<void*>(&RecordingEndSuspend);
        return nullptr;
    }
};
}  // namespace recording_remote

class RecordingRemoteLoader final : public RemoteLibraryLoader {
public:
    explicit RecordingRemoteLoader(CallLog& log) { recording_remote::activeLog = &log; }
    ~RecordingRemoteLoader() override { recording_remote::activeLog = nullptr; }
    RecordingRemoteLoader(const RecordingRemoteLoader&) = delete;
    RecordingRemoteLoader& operator=(const RecordingRemoteLoader&) = delete;

    std::unique_ptr<DynamicLibrary> Load(const std::string&) override {
        recording_remote::Add("LoadRemoteLibrary");
        return std::make_unique<recording_remote::Library>();
    }
};
