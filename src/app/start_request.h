// What a start's command line asks for: the command word handed to the panels, and a CD image to
// open as the disc in place of the drive (from a file manager, or typed).
#pragma once

#include <functional>
#include <string>

struct StartRequest {
    std::string commandText;  // the command-line text the instance rules read
    std::string image;        // empty: the drive that SPINDLE_DRIVE or the default names
};

// True when the name ends in .cue, .toc or .nrg, in any letter case.
bool IsImageName(const std::string& path);

// `spindle IMAGE` opens the image; `spindle PLAY IMAGE` (the word in any letter case) also plays
// it. `spindle PLAY FOLDER` is PLAY: that is how a desktop hands over an inserted audio disc,
// naming its mount. Any other command line is its words joined by blanks, as it always was.
// `isFolder` tells a folder from anything else.
StartRequest ParseStartRequest(int argc, char** argv,
                               const std::function<bool(const std::string&)>& isFolder);

// The image's absolute path when it is a regular file this user can read; else empty, and
// *error says why in a few words.
std::string ReadableImagePath(const std::string& path, std::string* error);
