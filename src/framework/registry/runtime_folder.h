// The per-user folder where windows and the start-up lock of this user's processes meet.
#pragma once

#include <string>
#include <sys/types.h>

// $XDG_RUNTIME_DIR/spindle when that is usable, else /tmp/spindle-<uid>; created when missing.
// Empty when neither is a private folder of this user. Any thread; does a few file-system calls.
std::string SpindleRuntimeFolder();

// The same choice with its inputs made explicit: `xdgRuntimeDir` may be null, `tmpRoot` stands
// for /tmp. A folder is accepted only when it is a real directory (no symbolic link) owned by
// `uid`; group and other permissions are then taken away.
std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& tmpRoot, uid_t uid);
