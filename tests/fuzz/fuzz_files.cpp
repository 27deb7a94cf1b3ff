// The scratch folder and the invariant check that the fuzz bodies share.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_bodies.h"

namespace {

struct Folder {
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/spindle-fuzz-XXXXXX";
        // mkdtemp overwrites the six X characters in place, hence the writable string. If it
        // fails, path stays empty and the destructor removes nothing.
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

const std::string& FuzzFolder() {
    // Built at the first call and destroyed at a normal exit; abort runs no destructors, so a
    // broken invariant leaves the folder on disk.
    static Folder folder;
    return folder.path;
}

std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzFolder() + "/" + name;
    // The temporary stream closes with this statement, so the file is complete before its path is
    // returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

void FuzzCheck(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
