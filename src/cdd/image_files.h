// Finding the files an image's sheet names.
#pragma once

#include <string>

// The file `named` by the sheet at `sheet`, looked up in the sheet's own folder only (its last
// path component, so that a sheet cannot make the player read files elsewhere), forgiving case
// differences; with `onlyFile`, a missing name falls back to <sheet name>.bin. Empty if none.
std::string ResolveImageFile(const std::string& sheet, const std::string& named, bool onlyFile);
