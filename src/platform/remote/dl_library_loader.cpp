#include "dl_library_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "framework/debug_log.h"
#include "platform/remote/remote_exports.h"

namespace {

struct DlCloser {
    void operator()(void* handle) const {
        if (handle) dlclose(handle);
    }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

class DlLibrary final : public DynamicLibrary {
public:
    explicit DlLibrary(DlHandle handle) : handle_(std::move(handle)) {}
    void* GetProcAddress(const char* name) override { return dlsym(handle_.get(), name); }

private:
    DlHandle handle_;
};

std::filesystem::path Canonical(const std::filesystem::path& p) {
    std::error_code ec;
    auto result = std::filesystem::canonical(p, ec);
    return ec ? std::filesystem::path() : result;
}

// The folder the dynamic linker actually took the library from.
std::filesystem::path LoadedFrom(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return Canonical(std::filesystem::path(map->l_name).parent_path());
}

}  // namespace

DlRemoteLibraryLoader::DlRemoteLibraryLoader(std::string fileName)
    : fileName_(std::move(fileName)) {}

std::unique_ptr<DynamicLibrary> DlRemoteLibraryLoader::Load(const std::string& programFolder) {
    return Open(programFolder);
}

std::unique_ptr<DynamicLibrary> DlRemoteLibraryLoader::Open(const std::string& programFolder) {
    const auto folder = Canonical(programFolder);
    // Only an absolute path makes the linker take exactly this file; a relative one would be
    // resolved against the current directory.
    if (!folder.empty()) {
        const auto fullPath = folder / fileName_;
        std::error_code ec;
        if (std::filesystem::is_regular_file(fullPath, ec)) {
            DlHandle handle(dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL));
            if (handle) return std::make_unique<DlLibrary>(std::move(handle));
            SpindleDebug("remote: %s", dlerror());
            return nullptr;
        }
    }
    DlHandle handle(dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        SpindleDebug("remote: %s", dlerror());
        return nullptr;
    }
    // A relative or empty entry in the library path would let the current directory supply
    // the library; refuse a copy found there.
    std::error_code ec;
    const auto cwd = Canonical(std::filesystem::current_path(ec));
    const auto from = LoadedFrom(handle.get());
    if (!cwd.empty() && from == cwd && from != folder) {
        SpindleDebug("remote: ignoring %s in the current directory", fileName_.c_str());
        return nullptr;
    }
    return std::make_unique<DlLibrary>(std::move(handle));
}
