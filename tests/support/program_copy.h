// A private program folder for a test that runs the real program: the panel keeps its settings
// beside its own file, and the build's program folder must stay as a user would find it.
#pragma once

#include <string>

#include "support/temp_folder.h"

class ProgramCopy {
public:
    // The panel program is copied (it finds its folder through its own file, so a link would
    // lead it back); everything else is linked. A settings file left in `binDir` is not
    // taken over. Path() is empty when the copy could not be made.
    explicit ProgramCopy(const std::string& binDir);

    const std::string& Path() const { return path_; }

private:
    TempFolder folder_;
    std::string path_;
};
