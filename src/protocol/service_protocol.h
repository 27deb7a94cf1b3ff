// What the playback service and its clients share: where the service lives, and its wire form.
//
// On connecting, a client is sent the greeting "HELLO version" (PROTOCOL_VERSION) before
// anything else; a client that finds another version talks no further on that connection.
// Requests and their answers are the verb table (verbs.h). Numbers are unsigned decimals
// (ParseNumber).
//
// Subscriptions. A client that sends "SUBSCRIBE" is answered "OK" and, right after it and again
// whenever it changes, gets the whole state pushed as one unsolicited line
//   "STATE status track tracks trackStartMs trackLengthMs positionMs left right mute disc titles
//    tray medium kind"
// (FormatState/ParseState; ServiceState says what each field means), and on an image drive
// "TRAY 1" / "TRAY 0" when its tray moves. A state is pushed when the status, the track, the
// track count, the volume, the disc or its titles change, when what the service sees of its
// drive's tray and disc changes, and when the position is not where a
// client extrapolating it from the last push would put it (a seek, a start of play, a stop, an
// output that fell behind): clients show the position as positionMs plus the time since the
// line came while the status is playing, and need not ask. A request that changes the state
// (`changes` in the table) has the new state pushed before its answer. Pushed lines never start
// with "OK" or "FAIL", so a subscribed connection may go on sending requests and tell the answers
// apart (IsPushedLine). A connection that sent "MPRISLINK" is pushed the media-player calls the
// panel is to act on, one line each: "MPRIS PLAY", "MPRIS PAUSE", "MPRIS PLAYPAUSE", "MPRIS STOP",
// "MPRIS NEXT", "MPRIS PREVIOUS", "MPRIS SEEK ms" (within the track), "MPRIS VOLUME level" (0..8),
// "MPRIS LOOP 0|1|2" (none, track, disc), "MPRIS RAISE", "MPRIS QUIT".
//
// Limits. The service never waits for a client, nor for a drive: a request that needs a real
// drive (OPEN, KIND, DOOR) is answered once the drive has done it, seconds later while it spins a
// disc up, the other connections served meanwhile; a connection's answers keep the order of its
// requests. It answers any one client only a few requests per turn of its loop, none while that
// client leaves its answers unread; the engine's wake-ups and the other clients come first. A
// client whose request line passes MAX_LINE is disconnected; so is one that lets more than
// OUTPUT_CAP bytes pile up unread, and a subscriber that leaves pushed lines unread for
// UNREAD_LIMIT_MS. A connection that is no subscriber and sends no request for CLIENT_IDLE_MS is
// closed. Only a subscriber that reads and a client that asked within that time keep the service
// from ending when it is idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/verbs.h"

namespace cdservice {

// An unsigned decimal of at most `max`, with nothing before or after it.
bool ParseNumber(const std::string& word, std::uint32_t* value, std::uint32_t max = 0xFFFFFFFFu);

constexpr std::size_t MAX_LINE = 4096;         // a longer request or answer is refused
constexpr std::size_t OUTPUT_CAP = 64 * 1024;  // unread bytes the service keeps for one client
constexpr std::uint64_t UNREAD_LIMIT_MS = 30000;
constexpr std::uint64_t CLIENT_IDLE_MS = 120000;

constexpr std::uint32_t PROTOCOL_VERSION = 3;
constexpr const char* GREETING_WORD = "HELLO";
std::string Greeting();
// The version a greeting line announces; false for any other line.
bool ParseGreeting(const std::string& line, std::uint32_t* version);

constexpr const char* REPLY_OK = "OK";
constexpr const char* REPLY_FAIL = "FAIL";
constexpr const char* STATE_WORD = "STATE";
constexpr const char* TRAY_OPEN = "TRAY 1";
constexpr const char* TRAY_CLOSED = "TRAY 0";
constexpr const char* MPRIS_WORD = "MPRIS";

// The drive's tray as the service last saw it, without asking the drive (ServiceState::tray).
// Not seen: the service has no look at the drive (a node it cannot open, a drive gone), and a
// client that needs to know asks (DOOR, KIND).
enum : std::uint32_t { TRAY_SEEN_CLOSED = 0, TRAY_SEEN_OPEN = 1, TRAY_NOT_SEEN = 2 };
// What the service knows of the disc in its drive (ServiceState::medium): none (no disc, the
// tray open, the drive gone), one not identified yet (identification under way or failing: it
// is tried again), or one whose kind is known.
enum : std::uint32_t { MEDIUM_NONE = 0, MEDIUM_PENDING = 1, MEDIUM_KNOWN = 2 };

// What a subscriber is told. The status is a CDAUDIO_* value; with no disc (status not ready)
// the disc fields are 0. `disc` counts the discs the service has loaded, so a client sees a new
// disc even when it has as many tracks as the last one.
struct ServiceState {
    std::uint32_t status = 3;  // CDAUDIO_NOT_READY
    std::uint32_t track = 0;   // 1-based; 0: no disc
    std::uint32_t tracks = 0;
    std::uint32_t trackStartMs = 0;  // absolute
    std::uint32_t trackLengthMs = 0;
    std::uint32_t positionMs = 0;  // absolute, when the line was sent
    std::uint32_t left = 65535, right = 65535;
    bool mute = false;
    std::uint32_t disc = 0;
    std::uint32_t titles = 0;  // the titles' generation (TITLES): read them again when it changes
    // The drive, as the service knows it without asking it: a client's disc poll needs no round
    // trip, which a drive spinning a disc up would keep waiting for seconds.
    std::uint32_t tray = TRAY_NOT_SEEN;
    std::uint32_t medium = MEDIUM_NONE;
    std::uint32_t kind = 0;  // DISC_* (0: no audio) while the medium is known, else 0

    bool operator==(const ServiceState&) const = default;
};
std::string FormatState(const ServiceState& state);

// The loaded disc's table of contents as OPEN and TOC answer it:
//   "disc kind totalMs count start1 length1 audio1 ... startN lengthN audioN"
// `disc` is the ServiceState's, so a client knows which disc the table belongs to.
struct TocTrack {
    std::uint32_t startMs = 0, lengthMs = 0;
    bool audio = true;
    bool operator==(const TocTrack&) const = default;
};
struct WireToc {
    std::uint32_t disc = 0;
    std::uint32_t kind = 0;  // DISC_*
    std::uint32_t totalMs = 0;
    std::vector<TocTrack> tracks;
    bool operator==(const WireToc&) const = default;
};
constexpr std::size_t MAX_TRACKS = 99;
std::string FormatToc(const WireToc& toc);
bool ParseToc(const std::vector<std::string>& words, WireToc* toc);
// False unless the line is a whole, well-formed "STATE ..." line.
bool ParseState(const std::string& line, ServiceState* state);
// True for the lines a subscriber is pushed, as opposed to the answers to its requests.
bool IsPushedLine(const std::string& line);

// The user's runtime folder that the panel's windows also use (SpindleRuntimeFolder). Empty
// (with *error) when there is no private folder of this user to be had.
std::string RuntimeFolder(std::string* error);
std::string SocketPath(const std::string& folder);
std::string InstanceLockPath(const std::string& folder);  // held by the running service
std::string StartLockPath(const std::string& folder);     // held by a client while starting it

// True when the peer of a connected local socket runs as our own user.
bool PeerIsSameUser(int fd);

// Sends the whole line (a newline is added), waiting at most until `deadlineMs` while the
// socket is full. Never raises SIGPIPE. Clients only: the service queues its output instead.
bool SendLine(int fd, const std::string& line, std::uint64_t deadlineMs);

// Reads one line into *line, waiting at most until `deadlineMs` of CLOCK_MONOTONIC; `buffer`
// keeps what arrived beyond it. False on timeout, end of stream or a line over MAX_LINE.
bool ReadLine(int fd, std::string* buffer, std::string* line, std::uint64_t deadlineMs);
// Takes one whole line out of `buffer` when there is one.
bool TakeLine(std::string* buffer, std::string* line);

std::uint64_t MonotonicMs();

std::vector<std::string> SplitWords(const std::string& line);

}  // namespace cdservice
