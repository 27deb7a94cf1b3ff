// The verbs of the playback service's socket, its numbers and pushed states, the runtime folder
// checks, peer credentials and line framing.
#include "platform/cdaudio/service_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "framework/registry/runtime_folder.h"

namespace cdservice {

// Requests go from a Verb through its table row to one text line, and incoming text is cut back
// into lines, words and checked numbers. Lines end in a newline that SendLine adds and TakeLine
// strips, so the formatting and parsing functions never see it. ReadLine and SendLine share one
// scheme: non-blocking socket calls, with Await doing the waiting against an absolute MonotonicMs
// deadline. ReadLine's buffer must stay with its connection between calls, since it may already
// hold the next line.
const std::vector<VerbSpec>& Verbs() {
    static const std::vector<VerbSpec> verbs = {
        {Verb::Open, "OPEN", 1},
        {Verb::Close, "CLOSE", 0},
        {Verb::Status, "STATUS", 0},
        {Verb::Tracks, "TRACKS", 0},
        {Verb::CurTrack, "CURTRACK", 0},
        {Verb::IsAudio, "ISAUDIO", 1},
        {Verb::TrackStart, "TSTART", 1},
        {Verb::TrackLength, "TLEN", 1},
        {Verb::Total, "TOTAL", 0},
        {Verb::Position, "POS", 0},
        {Verb::TrackPos, "TPOS", 0},
        {Verb::Seek, "SEEK", 1},
        {Verb::SeekTrack, "SEEKT", 1},
        {Verb::Play, "PLAY", 0},
        {Verb::Pause, "PAUSE", 0},
        {Verb::Stop, "STOP", 0},
        {Verb::VolumeCtl, "VOLCTL", 1},
        {Verb::SetVolume, "SWVOL", 3},
        {Verb::GetVolume, "GETVOL", 0},
        {Verb::WorkDrive, "WORKDRIVE", 0},
        {Verb::Door, "DOOR", 0},
        {Verb::Eject, "EJECT", 1},
        {Verb::Title, "TITLE", 0},
        {Verb::Info, "INFO", 0},
        {Verb::FirstWrite, "FIRSTWRITE", 0},
        {Verb::Frames, "FRAMES", 0},
        {Verb::Subscribe, "SUBSCRIBE", 0},
        {Verb::Titles, "TITLES", 0},
        {Verb::Text, "TEXT", 1},
        {Verb::Quit, "QUIT", 0},
        {Verb::Why, "WHY", 0},
        {Verb::MprisLink, "MPRISLINK", 0},
        {Verb::Modes, "MODES", 2},
        {Verb::Level, "LEVEL", 1},
    };
    return verbs;
}

const char* WordOf(Verb verb) {
    // The enum value is the row index, so a new verb needs its row at the same place in the table;
    // otherwise the verbs from there on would send a neighbour's word.
    return Verbs()[std::size_t(verb)].word;
}

bool VerbOf(const std::string& word, Verb* verb) {
    for (const auto& spec : Verbs()) {
        if (word == spec.word) {
            *verb = spec.verb;
            return true;
        }
    }
    return false;
}

std::string Request(Verb verb, std::initializer_list<std::uint32_t> args) {
    std::string line = WordOf(verb);
    // SetVolume with 65535, 0 and 1 gives "SWVOL 65535 0 1". The number of arguments is not
    // compared with the table's.
    for (std::uint32_t a : args) line += ' ' + std::to_string(a);
    return line;
}

bool ParseNumber(const std::string& word, std::uint32_t* value, std::uint32_t max) {
    // The largest 32-bit value, 4294967295, has ten digits. Ten digits always fit the 64-bit sum,
    // so it cannot wrap before the comparison with `max`.
    if (word.empty() || word.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > max) return false;
    *value = std::uint32_t(v);
    return true;
}

std::string FormatState(const ServiceState& s) {
    std::string line = STATE_WORD;
    for (std::uint32_t v :
         {s.status, s.track, s.tracks, s.trackStartMs, s.trackLengthMs, s.positionMs, s.left,
          s.right, std::uint32_t(s.mute ? 1 : 0), s.disc, s.titles})
        line += ' ' + std::to_string(v);
    return line;
}

bool ParseState(const std::string& line, ServiceState* state) {
    const auto words = SplitWords(line);
    // The state word plus eleven numbers, in the order FormatState writes them; a field added
    // there must be added here and to this count.
    if (words.size() != 12 || words[0] != STATE_WORD) return false;
    std::uint32_t v[11] = {};
    for (std::size_t i = 0; i < 11; ++i) {
        if (!ParseNumber(words[i + 1], &v[i])) return false;
    }
    // Index 8 is the mute flag, the one field with a narrower range than 32 bits. *state is
    // written only after this check, so a refused line leaves it untouched.
    if (v[8] > 1) return false;
    *state = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8] != 0, v[9], v[10]};
    return true;
}

bool IsPushedLine(const std::string& line) {
    const auto space = line.find(' ');
    // Without a space, find gives npos and substr takes the whole line, so a bare word is compared
    // too.
    const std::string first = line.substr(0, space);
    return first == STATE_WORD || first == "TRAY" || first == MPRIS_WORD;
}

std::string RuntimeFolder(std::string* error) {
    std::string path = SpindleRuntimeFolder();
    if (path.empty() && error) *error = "no private runtime folder of this user";
    return path;
}

std::string SocketPath(const std::string& folder) {
    return folder + "/cdd.socket";
}
std::string InstanceLockPath(const std::string& folder) {
    return folder + "/cdd.lock";
}
std::string StartLockPath(const std::string& folder) {
    return folder + "/cdd.start.lock";
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // A failed lookup counts as a different user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

std::uint64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

namespace {

// Waits for `events` on fd until the deadline; false on timeout or error.
bool Await(int fd, short events, std::uint64_t deadlineMs) {
    for (;;) {
        const std::uint64_t now = MonotonicMs();
        // Checked before the subtraction below, which is unsigned and would wrap once the deadline
        // has passed. Taking the time anew each round keeps interrupting signals from extending
        // the wait.
        if (now >= deadlineMs) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(deadlineMs - now));
        if (rc < 0 && errno == EINTR) continue;
        // An error or hang-up also makes poll return above 0; the caller's next send or recv then
        // reports it.
        return rc > 0;
    }
}

}  // namespace

bool SendLine(int fd, const std::string& line, std::uint64_t deadlineMs) {
    const std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket is waited for, and sending resumes at `done`. On a false return, part of
        // the line may already have gone out.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Await(fd, POLLOUT, deadlineMs))
            continue;
        return false;
    }
    return true;
}

bool TakeLine(std::string* buffer, std::string* line) {
    const auto nl = buffer->find('\n');
    if (nl == std::string::npos) return false;
    *line = buffer->substr(0, nl);
    // From "OK 1\nSTATE 3" the line is "OK 1", and "STATE 3" stays until its newline arrives.
    buffer->erase(0, nl + 1);
    return true;
}

bool ReadLine(int fd, std::string* buffer, std::string* line, std::uint64_t deadlineMs) {
    for (;;) {
        // Comes before the deadline check, so a line already buffered is returned even when the
        // time is up.
        if (TakeLine(buffer, line)) return true;
        if (buffer->size() > MAX_LINE) return false;
        if (!Await(fd, POLLIN, deadlineMs)) return false;
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Readiness can turn out to be empty; the loop then waits again, still against the same
        // deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the peer closed the stream; an unfinished line stays in the buffer and is not
        // returned.
        if (n <= 0) return false;
        buffer->append(chunk, std::size_t(n));
    }
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Runs of whitespace separate like a single space, so no word is ever empty, and a blank line
    // gives an empty list.
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace cdservice
