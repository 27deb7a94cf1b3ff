// Initialization-format ("profile") files: [section] headers and key=value lines, read and
// written with the three calls the panel's settings and skin code are written against.
//
// A lookup parses a file once and reuses the parse while the file stays the same one (device,
// inode, size, modification and change times, checked by one stat per lookup), so a change made
// by another program is still seen at the next call. A file modified in the last two seconds is
// read afresh at every lookup: a same-size rewrite within one tick of the file system's clock
// would not show in its identity. All calls block on file I/O, may be called from any thread
// and never throw. Section and key names are compared without regard to ASCII letter case, after
// the blanks around them are removed.
#pragma once

#include <cstdint>
#include <string>

#include "win_types.h"

// Copies the value of section/key into buffer and returns the number of characters stored (the
// terminating NUL not counted). When the file (missing or unreadable), the section or the key is
// missing, or the key's line has no "=", defaultText is used instead (null counts as "", its
// trailing blanks are removed). A present key with an empty value stores "" and returns 0. One
// pair of matching quotes (' or ") around the text is removed; the result is cut to
// capacity - 1 characters. A null buffer or a capacity below 1 stores nothing and returns 0.
// Listing all section or key names (a null section or key) is not supported: a null section or
// key is treated as missing.
int GetPrivateProfileStringA(const char* section, const char* key, const char* defaultText,
                             char* buffer, int capacity, const std::string& path);

// The value of section/key as a signed 32-bit number: optional blanks, an optional + or -, then
// the decimal digits up to the first other character, kept modulo 2^32 ("-1" gives -1,
// "4294967297" gives 1, "42A" gives 42). A value that starts with no digit gives 0. A missing
// file, section or key, or an empty value, gives defaultValue.
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const std::string& path);

// Sets section/key to text, creating the file, the section (at the end of the file) or the key
// (after the last line of its section) as needed; new lines are "key=text" and "[section]" with
// CR LF endings. A null text deletes the key's line, a null key deletes the whole section; a
// delete of something that is not there succeeds. Every other line of the file keeps its bytes.
// The file is replaced atomically (a temporary file in the same folder, flushed to disk, then
// renamed over it), so a crash leaves either the old or the new file. A path that is a symbolic
// link is written through it: the file it points to is replaced and the link stays. Returns 0 and
// changes nothing when section is null, the path is empty, the file exists but cannot be read, or
// the file or its folder cannot be written.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                const std::string& path);

// How many times this process has opened a profile file to read it (lookups and writes).
std::uint64_t ProfileFileReads();
