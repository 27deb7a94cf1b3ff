// The remote library loader on the dynamic linker (dlopen/dlsym).
#pragma once

#include "remote_library.h"

class DlRemoteLibraryLoader final : public RemoteLibraryLoader {
public:
    // `fileName` is the library's file name without a folder; tests load their doubles by other
    // names.
    explicit DlRemoteLibraryLoader(std::string fileName = "libKvxRmt32.so");
    std::unique_ptr<DynamicLibrary> Load(const std::string& programFolder) override;

private:
    std::string fileName_;
};
