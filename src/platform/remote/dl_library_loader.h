// The remote library loader on the dynamic linker (dlopen/dlsym).
#pragma once

#include <string>

#include "platform/remote/remote_exports.h"
#include "remote_library.h"

class DlRemoteLibraryLoader final : public RemoteLibraryLoader {
public:
    // `fileName` is the library's file name without a folder (tests load doubles by others).
    explicit DlRemoteLibraryLoader(std::string fileName = REMOTE_LIBRARY_FILE);

    std::unique_ptr<DynamicLibrary> Load(const std::string& programFolder) override;

private:
    std::unique_ptr<DynamicLibrary> Open(const std::string& programFolder);

    std::string fileName_;
};
