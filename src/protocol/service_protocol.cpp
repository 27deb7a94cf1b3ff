// The verb table of the playback service's socket, its answers, numbers and pushed states, the
// runtime folder checks, peer credentials and line framing.
#include "protocol/service_protocol.h"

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

namespace {

using R = ReplyShape;

}  // namespace

// Built on the first call and kept for the whole run, so references to its rows stay valid. SpecOf
// indexes it by the enum value: a row out of place would give one verb another's word, argument
// count and flags.
const std::vector<VerbSpec>& Verbs() {
    // verb, word, arguments, reply, reply numbers, changes the state, debug only, connection's
    static const std::vector<VerbSpec> verbs = {
        {Verb::Open, "OPEN", 1, R::Toc, 0, true, false, false},
        {Verb::Close, "CLOSE", 0, R::Nothing, 0, true, false, false},
        {Verb::Status, "STATUS", 0, R::Number, 1, false, false, false},
        {Verb::Tracks, "TRACKS", 0, R::Number, 1, false, false, false},
        {Verb::CurTrack, "CURTRACK", 0, R::Number, 1, false, false, false},
        {Verb::IsAudio, "ISAUDIO", 1, R::Number, 1, false, false, false},
        {Verb::TrackStart, "TSTART", 1, R::Number, 1, false, false, false},
        {Verb::TrackLength, "TLEN", 1, R::Number, 1, false, false, false},
        {Verb::Total, "TOTAL", 0, R::Number, 1, false, false, false},
        {Verb::Position, "POS", 0, R::Number, 1, false, false, false},
        {Verb::TrackPos, "TPOS", 0, R::Number, 1, false, false, false},
        {Verb::Seek, "SEEK", 1, R::Nothing, 0, true, false, false},
        {Verb::SeekTrack, "SEEKT", 1, R::Nothing, 0, true, false, false},
        {Verb::Play, "PLAY", 0, R::Nothing, 0, true, false, false},
        {Verb::Pause, "PAUSE", 0, R::Nothing, 0, true, false, false},
        {Verb::Stop, "STOP", 0, R::Nothing, 0, true, false, false},
        {Verb::SetVolume, "SWVOL", 3, R::Nothing, 0, true, false, false},
        {Verb::GetVolume, "GETVOL", 0, R::Numbers, 3, false, false, false},
        {Verb::WorkDrive, "WORKDRIVE", 0, R::Number, 1, false, false, false},
        {Verb::Door, "DOOR", 0, R::Number, 1, false, false, false},
        {Verb::Eject, "EJECT", 1, R::Nothing, 0, true, false, false},
        {Verb::Kind, "KIND", 0, R::Number, 1, false, false, false},
        {Verb::Toc, "TOC", 0, R::Toc, 0, false, false, false},
        {Verb::Info, "INFO", 0, R::Words, 0, false, false, false},
        {Verb::Subscribe, "SUBSCRIBE", 0, R::Nothing, 0, false, false, true},
        {Verb::Titles, "TITLES", 0, R::Numbers, 2, false, false, false},
        {Verb::Text, "TEXT", 1, R::Titles, 0, false, false, false},
        {Verb::Quit, "QUIT", 0, R::Nothing, 0, true, false, false},
        {Verb::HandOver, "HANDOVER", 0, R::Nothing, 0, true, false, false},
        {Verb::MprisLink, "MPRISLINK", 0, R::Nothing, 0, false, false, true},
        {Verb::Modes, "MODES", 2, R::Nothing, 0, false, false, true},
        {Verb::Level, "LEVEL", 1, R::Nothing, 0, false, false, true},
        {Verb::FirstWrite, "FIRSTWRITE", 0, R::Clock, 1, false, true, false},
        {Verb::Frames, "FRAMES", 0, R::Number, 1, false, true, false},
    };
    return verbs;
}

const VerbSpec& SpecOf(Verb verb) {
    return Verbs()[std::size_t(verb)];
}

const char* WordOf(Verb verb) {
    return SpecOf(verb).word;
}

// The match is exact and case-sensitive, so "play" is unknown. *verb is written only on a match.
bool VerbOf(const std::string& word, Verb* verb) {
    for (const auto& spec : Verbs()) {
        if (word == spec.word) {
            *verb = spec.verb;
            return true;
        }
    }
    return false;
}

// Does not check the number of arguments against the table; ParseRequest does that on the
// receiving side. Request(Verb::SetVolume, {100, 200, 0}) gives "SWVOL 100 200 0".
std::string Request(Verb verb, std::initializer_list<std::uint32_t> args) {
    std::string line = WordOf(verb);
    for (std::uint32_t a : args) line += ' ' + std::to_string(a);
    return line;
}

// Fills *request as it goes, so after false it may already hold a verb and some numbers; use it
// only after true.
bool ParseRequest(const std::string& line, ParsedRequest* request, std::string* why) {
    const auto words = SplitWords(line);
    if (words.empty() || !VerbOf(words[0], &request->verb)) {
        *why = "unknown request";
        return false;
    }
    const VerbSpec& spec = SpecOf(request->verb);
    // The verb counts as a word too: "SWVOL 100 200 0" has 4 words for 3 arguments.
    if (words.size() != spec.args + 1) {
        *why = std::string(spec.word) + " takes " + std::to_string(spec.args) + " numbers";
        return false;
    }
    // ParsedRequest::args has room for 3 numbers, the most a row asks for (SWVOL). A row with more
    // needs a larger array, or this loop writes past its end.
    for (std::size_t i = 0; i < spec.args; ++i) {
        if (!ParseNumber(words[i + 1], &request->args[i])) {
            *why = std::string(spec.word) + " takes unsigned decimal numbers";
            return false;
        }
    }
    return true;
}

Reply Fail(const std::string& reason) {
    std::string words = reason.empty() ? std::string("failed") : reason.substr(0, 1024);
    for (char& c : words) {
        // The cast matters where char is signed: bytes of 0x80 and up would be negative, compare
        // below 0x20 and turn every UTF-8 letter of a path into question marks. A newline does
        // become '?', which keeps the answer on one line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return {false, std::move(words)};
}

std::string FormatReply(const Reply& reply) {
    std::string line = reply.ok ? REPLY_OK : REPLY_FAIL;
    if (!reply.words.empty()) line += ' ' + reply.words;
    return line;
}

bool ParseReply(const std::string& line, std::vector<std::string>* values, std::string* why) {
    auto words = SplitWords(line);
    if (!words.empty() && words[0] == REPLY_OK) {
        if (values) values->assign(words.begin() + 1, words.end());
        return true;
    }
    // The reason is cut from the line itself, not joined from its words, so spacing inside it
    // survives: "FAIL no disc" gives "no disc". A bare "FAIL" gives "failed".
    if (why) {
        const std::string prefix = std::string(REPLY_FAIL) + ' ';
        *why = !words.empty() && words[0] == REPLY_FAIL
                   ? (line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size())
                                                                  : std::string("failed"))
                   : std::string("a malformed answer");
    }
    return false;
}

std::string Greeting() {
    return std::string(GREETING_WORD) + ' ' + std::to_string(PROTOCOL_VERSION);
}

// Accepts any version number; comparing it with PROTOCOL_VERSION is left to the caller.
bool ParseGreeting(const std::string& line, std::uint32_t* version) {
    const auto words = SplitWords(line);
    return words.size() == 2 && words[0] == GREETING_WORD && ParseNumber(words[1], version);
}

// At the 99 tracks ParseToc allows, the words take at most 35 + 99 * 24 = 2411 bytes, so an answer
// with the table stays under MAX_LINE.
std::string FormatToc(const WireToc& toc) {
    std::string words = std::to_string(toc.disc) + ' ' + std::to_string(toc.kind) + ' ' +
                        std::to_string(toc.totalMs) + ' ' + std::to_string(toc.tracks.size());
    for (const TocTrack& t : toc.tracks) {
        words += ' ' + std::to_string(t.startMs) + ' ' + std::to_string(t.lengthMs) +
                 (t.audio ? " 1" : " 0");
    }
    return words;
}

bool ParseToc(const std::vector<std::string>& words, WireToc* toc) {
    std::uint32_t head[4] = {};
    if (words.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!ParseNumber(words[i], &head[i])) return false;
    }
    // Two tracks need exactly 4 + 3 * 2 = 10 words. This check is what keeps the indexing in the
    // loop below inside the vector.
    if (head[3] > MAX_TRACKS || words.size() != 4 + 3 * std::size_t(head[3])) return false;
    // Collected in a local, so *toc stays as it was when a later track fails to parse.
    WireToc read{head[0], head[1], head[2], {}};
    for (std::size_t i = 0; i < head[3]; ++i) {
        TocTrack t;
        std::uint32_t audio = 0;
        if (!ParseNumber(words[4 + 3 * i], &t.startMs) ||
            !ParseNumber(words[5 + 3 * i], &t.lengthMs) ||
            !ParseNumber(words[6 + 3 * i], &audio, 1))
            return false;
        t.audio = audio != 0;
        read.tracks.push_back(t);
    }
    *toc = std::move(read);
    return true;
}

bool ParseNumber(const std::string& word, std::uint32_t* value, std::uint32_t max) {
    // The largest 32-bit value, 4294967295, has ten digits. Ten digits cannot overflow the 64-bit
    // sum, so one comparison with max after the loop is enough. Leading zeros count towards the
    // ten.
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

// The order here is the wire format and ParseState reads by position, so a field added or moved
// must be matched there, along with its FIELDS.
std::string FormatState(const ServiceState& s) {
    std::string line = STATE_WORD;
    for (std::uint32_t v :
         {s.status, s.track, s.tracks, s.trackStartMs, s.trackLengthMs, s.positionMs, s.left,
          s.right, std::uint32_t(s.mute ? 1 : 0), s.disc, s.titles, s.tray, s.medium, s.kind})
        line += ' ' + std::to_string(v);
    return line;
}

bool ParseState(const std::string& line, ServiceState* state) {
    const auto words = SplitWords(line);
    constexpr std::size_t FIELDS = 14;
    if (words.size() != FIELDS + 1 || words[0] != STATE_WORD) return false;
    std::uint32_t v[FIELDS] = {};
    for (std::size_t i = 0; i < FIELDS; ++i) {
        if (!ParseNumber(words[i + 1], &v[i])) return false;
    }
    const std::uint32_t tray = v[11], medium = v[12], kind = v[13];
    // A kind other than 0 is valid only with a known medium, so medium 1 with kind 1 is refused.
    // Medium 2 with kind 0 passes: a known disc without audio.
    if (v[8] > 1 || tray > TRAY_NOT_SEEN || medium > MEDIUM_KNOWN || kind > 2 /* DISC_MIXED */ ||
        (medium != MEDIUM_KNOWN && kind != 0))
        return false;
    *state = {v[0], v[1],      v[2], v[3],  v[4], v[5],   v[6],
              v[7], v[8] != 0, v[9], v[10], tray, medium, kind};
    return true;
}

bool IsPushedLine(const std::string& line) {
    const auto space = line.find(' ');
    // Without a space, find gives npos and substr takes the whole line. Only the first word
    // counts, so "TRAY 0" and "TRAY 1" both match.
    const std::string first = line.substr(0, space);
    return first == STATE_WORD || first == "TRAY" || first == GREETING_WORD || first == MPRIS_WORD;
}

std::string RuntimeFolder(std::string* error) {
    std::string path = SpindleRuntimeFolder();
    if (path.empty() && error) *error = "no private runtime folder of this user";
    return path;
}

// Plain joining: an empty folder would give a path in the root directory, so check RuntimeFolder's
// result before calling this or the two lock paths below.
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
    // The kernel supplies these credentials, not the peer's own messages. A failed query counts as
    // another user.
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
        // Must come before the subtraction below: the times are unsigned, so a deadline already
        // past would wrap to a huge wait. Reading the clock on each turn keeps interrupted polls
        // from extending the deadline.
        if (now >= deadlineMs) return false;
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(deadlineMs - now));
        if (rc < 0 && errno == EINTR) continue;
        // Also true when poll reports only a hang-up or an error; the caller's next send or recv
        // then finds out which.
        return rc > 0;
    }
}

}  // namespace

// Sends first and waits only when the socket is full, so the deadline is not looked at while there
// is room. After false, part of the line may already be out, and another line on this connection
// would run into it.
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
    // The newline goes too: "OK\nSTATE" yields "OK" and leaves "STATE" for the next bytes to
    // complete.
    buffer->erase(0, nl + 1);
    return true;
}

bool ReadLine(int fd, std::string* buffer, std::string* line, std::uint64_t deadlineMs) {
    for (;;) {
        // The buffer comes first because one recv may have brought several lines; polling before
        // looking could time out with a whole line at hand.
        if (TakeLine(buffer, line)) return true;
        if (buffer->size() > MAX_LINE) return false;
        if (!Await(fd, POLLIN, deadlineMs)) return false;
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Readiness can turn out to be empty, so go round and wait again under the same deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        buffer->append(chunk, std::size_t(n));
    }
}

// Splits at runs of whitespace and drops them at both ends, so an empty or blank line gives no
// words; callers must check the size before taking words[0].
std::vector<std::string> SplitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace cdservice
