// The per-user folder where windows and the start-up lock of this user's processes meet.
#pragma once

#include <sys/types.h>
#include <string>

// $XDG_RUNTIME_DIR/spindle when that is usable, else spindle/run in the user's state folder,
// else, as a last resort, a folder under /tmp (see ResolveRuntimeFolder); created when
// missing. Empty when none can be had. When the folder is not under XDG_RUNTIME_DIR or the
// state folder, says so on standard error once per process. Any thread; does a few file-system
// calls.
std::string SpindleRuntimeFolder();

// $XDG_STATE_HOME, else ~/.local/state (from HOME, else the password database); empty when
// none is known.
std::string UserStateRoot();

// The same choice with its inputs made explicit: `xdgRuntimeDir` may be null, `stateRoot` is
// the user's state folder (empty: none), `tmpRoot` stands for /tmp. A folder is accepted only
// when it is a real directory (no symbolic link) owned by `uid`; group and other permissions
// are then taken away. Without a usable `xdgRuntimeDir`: <stateRoot>/spindle/run, which only
// the user can create, when a local socket's path in it fits a socket address. Without that
// either: <tmpRoot>/spindle-<uid>, or when that name is taken by something not ours, the first
// of <tmpRoot>/spindle-<uid>-1 ... -8 that is ours or can be made, so that every process of the
// user still meets in the same one. `note`, when given, receives why /tmp was chosen and that
// others can block it (empty otherwise).
std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& stateRoot,
                                 const std::string& tmpRoot, uid_t uid,
                                 std::string* note = nullptr);

// Opens, creating it when missing, the lock file at `path` (in a runtime folder) for flock.
// Whatever stands there that is not a regular file of this user, such as a symbolic link or a
// folder, is removed and replaced. -1 when no lock file can be had. Close-on-exec.
int OpenLockFile(const std::string& path);
