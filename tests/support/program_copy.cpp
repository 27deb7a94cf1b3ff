// Making a private program folder for a test.
#include "support/program_copy.h"

#include <filesystem>

namespace fs = std::filesystem;

// path_ is set as the very last step, so an early return at any failure leaves it empty.
ProgramCopy::ProgramCopy(const std::string& binDir) {
    std::error_code error;
    const fs::path to = folder_ / "bin";
    fs::create_directory(to, error);
    if (error) return;
    for (const auto& entry : fs::directory_iterator(binDir, error)) {
        const fs::path name = entry.path().filename();
        if (name.extension() == ".INI") continue;
        if (name == "spindle") {
            fs::copy_file(entry.path(), to / name, error);
        } else {
            // The target must be absolute, because a relative one would be resolved from the new
            // folder instead of the working directory.
            fs::create_symlink(fs::absolute(entry.path()), to / name, error);
        }
        if (error) return;
    }
    if (!error) path_ = to.string();
}
