// Files of the user's cache folder: made in one step, read only when they are what they claim.
// Any thread; each call blocks only on the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Makes `path` and its parents (mode 0700) as needed; true when it is a folder then.
bool EnsureFolder(const std::string& path);

// A regular file of at most `limit` bytes, or its first `prefix` bytes when that is not 0. A pipe
// planted under the name would block the open for good, and a link may point anywhere: neither
// is read.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string* bytes,
                     std::size_t prefix = 0);

// A temporary file of the user's only (mkstemp's mode), then a rename over `name`, which
// replaces a link planted there instead of writing through it.
bool WriteInOneStep(const std::string& folder, const std::string& name, std::string_view bytes);
