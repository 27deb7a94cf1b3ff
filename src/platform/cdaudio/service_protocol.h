// What the playback service and its clients share: where the service lives, and its wire form.
//
// Requests are one line, "VERB arg...", answered by one line, "OK value..." or "FAIL"; the verbs,
// their arguments and answers are the table Verbs() (service_protocol.cpp), which both sides
// use. Numbers are unsigned decimals (ParseNumber).
//
// Subscriptions. A client that sends "SUBSCRIBE" is answered "OK" and, right after it and again
// whenever it changes, gets the whole state pushed as one unsolicited line
//   "STATE status track tracks trackStartMs trackLengthMs positionMs left right mute disc titles"
// (FormatState/ParseState; ServiceState says what each field means), and on an image drive
// "TRAY 1" / "TRAY 0" when its tray moves. A state is pushed when the status, the track, the
// track count, the volume, the disc or its titles change, and when the position jumps (a seek, a
// start of play, a stop); a position that merely advances while playing is not pushed: clients that
// show it extrapolate from positionMs, or ask "POS"/"TPOS". Pushed lines never start with "OK" or
// "FAIL", so a subscribed connection may go on sending requests and tell the answers apart
// (IsPushedLine). A connection that sent "MPRISLINK" is pushed the media-player calls the panel
// is to act on, one line each: "MPRIS PLAY", "MPRIS PAUSE", "MPRIS PLAYPAUSE", "MPRIS STOP",
// "MPRIS NEXT", "MPRIS PREVIOUS", "MPRIS SEEK ms" (within the track), "MPRIS VOLUME level" (0..8),
// "MPRIS LOOP 0|1|2" (none, track, disc), "MPRIS RAISE", "MPRIS QUIT". The service never waits for
// a client: one that lets more than OUTPUT_CAP bytes pile up unread is disconnected, and so is one
// whose request line passes MAX_LINE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cdservice {

enum class Verb {
    Open,         // OPEN drive            -> OK           opens (or adopts) the drive's disc
    Close,        // CLOSE                 -> OK
    Status,       // STATUS                -> OK status    a CDAUDIO_* value
    Tracks,       // TRACKS                -> OK count
    CurTrack,     // CURTRACK              -> OK track
    IsAudio,      // ISAUDIO track         -> OK 0|1
    TrackStart,   // TSTART track          -> OK ms
    TrackLength,  // TLEN track            -> OK ms
    Total,        // TOTAL                 -> OK ms
    Position,     // POS                   -> OK ms        absolute
    TrackPos,     // TPOS                  -> OK ms        within the current track
    Seek,         // SEEK ms               -> OK
    SeekTrack,    // SEEKT ms              -> OK           from the current track's start
    Play,         // PLAY                  -> OK
    Pause,        // PAUSE                 -> OK
    Stop,         // STOP                  -> OK
    VolumeCtl,    // VOLCTL 0|1            -> OK
    SetVolume,    // SWVOL left right mute -> OK           0..65535 per channel
    GetVolume,    // GETVOL                -> OK left right mute
    WorkDrive,    // WORKDRIVE             -> OK drive
    Door,         // DOOR                  -> OK 0|1       1: the tray is open
    Eject,        // EJECT 0|1             -> OK           1 opens the tray
    Title,        // TITLE                 -> OK kind      the disc kind (DISC_*)
    Info,         // INFO                  -> OK image|device path
    FirstWrite,   // FIRSTWRITE            -> OK us        when the latest start was first written
    Frames,       // FRAMES                -> OK frames    the position in sample frames
    Subscribe,    // SUBSCRIBE             -> OK, then pushed lines (above)
    Titles,       // TITLES                -> OK generation tracks   (titles_wire.h)
    Text,         // TEXT track            -> OK generation title performer songwriter
    Quit,         // QUIT                  -> OK           stops playing and ends the service
    Why,          // WHY                   -> OK words...  why the latest OPEN, TITLE or PLAY
                  //                                       failed ("path: reason"); none: OK
    // The panel's remote-control library and the service's media-player interface:
    MprisLink,  // MPRISLINK             -> OK, then "MPRIS call [value]" lines: the panel acts
                //                                       on the bus's calls from now on
    Modes,      // MODES repeat single   -> OK           0|1 each, kept past the panel
    Level,      // LEVEL level           -> OK           the panel's volume level, 0..8
};

struct VerbSpec {
    Verb verb;
    const char* word;
    std::size_t args;  // number arguments the request takes
};

// The whole table, in the order of Verb.
const std::vector<VerbSpec>& Verbs();
const char* WordOf(Verb verb);
// The verb of a request line's first word; false for an unknown word.
bool VerbOf(const std::string& word, Verb* verb);
// "WORD a b c": the request line, without its newline.
std::string Request(Verb verb, std::initializer_list<std::uint32_t> args = {});

// An unsigned decimal of at most `max`, with nothing before or after it.
bool ParseNumber(const std::string& word, std::uint32_t* value, std::uint32_t max = 0xFFFFFFFFu);

constexpr std::size_t MAX_LINE = 4096;         // a longer request or answer is refused
constexpr std::size_t OUTPUT_CAP = 64 * 1024;  // unread bytes the service keeps for one client

constexpr const char* REPLY_OK = "OK";
constexpr const char* REPLY_FAIL = "FAIL";
constexpr const char* STATE_WORD = "STATE";
constexpr const char* TRAY_OPEN = "TRAY 1";
constexpr const char* TRAY_CLOSED = "TRAY 0";
constexpr const char* MPRIS_WORD = "MPRIS";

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

    bool operator==(const ServiceState&) const = default;
};
std::string FormatState(const ServiceState& state);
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
