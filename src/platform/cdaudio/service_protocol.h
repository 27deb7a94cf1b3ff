// What the playback service and its clients share: where the service lives, and its wire form.
// Requests are one line, "VERB arg...", answered by one line, "OK value..." or "FAIL". A client
// that sends "WATCH" gets "TRAY 1" / "TRAY 0" lines whenever an image drive's tray moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdservice {

// The user's runtime folder that the panel's windows also use (SpindleRuntimeFolder). Empty
// (with *error) when there is no private folder of this user to be had.
std::string RuntimeFolder(std::string* error);
std::string SocketPath(const std::string& folder);
std::string InstanceLockPath(const std::string& folder);  // held by the running service
std::string StartLockPath(const std::string& folder);     // held by a client while starting it

// True when the peer of a connected local socket runs as our own user.
bool PeerIsSameUser(int fd);

// Sends the whole line (a newline is added). Never raises SIGPIPE.
bool SendLine(int fd, const std::string& line);

// Reads one line into *line, waiting at most until `deadlineMs` of CLOCK_MONOTONIC; `buffer`
// keeps what arrived beyond it. False on timeout, end of stream or a line over 4 KiB.
bool ReadLine(int fd, std::string* buffer, std::string* line, std::uint64_t deadlineMs);

std::uint64_t MonotonicMs();

std::vector<std::string> SplitWords(const std::string& line);

}  // namespace cdservice
