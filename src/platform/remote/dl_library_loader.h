// The remote library loader on the dynamic linker (dlopen/dlsym).
#pragma once

#include <functional>

#include "remote_library.h"

class CdServiceClient;

class DlRemoteLibraryLoader final : public RemoteLibraryLoader {
public:
    // Opens a playback-service client of the library's own, from which the library reads what
    // it reports about playback; nullptr: the library gets none.
    using PlaybackClientFactory =
        std::function<std::unique_ptr<CdServiceClient>(const std::string& programFolder)>;

    // The program's library, given a client of the playback service.
    DlRemoteLibraryLoader();
    // `fileName` is the library's file name without a folder (tests load doubles by others).
    DlRemoteLibraryLoader(std::string fileName, PlaybackClientFactory playbackClient);

    std::unique_ptr<DynamicLibrary> Load(const std::string& programFolder) override;

private:
    std::unique_ptr<DynamicLibrary> Open(const std::string& programFolder);

    std::string fileName_;
    PlaybackClientFactory playbackClient_;
};
