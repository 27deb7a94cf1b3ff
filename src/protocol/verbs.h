// The requests of the playback service's socket: one table, read by the clients to write
// requests and by the service to parse them and to find the handler of each.
//
// A request is one line, "VERB arg...", each argument an unsigned decimal. It is answered by one
// line: "OK" and the words its reply shape says, or "FAIL" and the reason in plain words ("FAIL
// no disc", "FAIL /x.cue: missing"). The reason belongs to that answer alone.
//
// Adding a verb: a value in Verb, its row in Verbs() (service_protocol.cpp), in the same order,
// and on the service's side its handler in the binding table (cd_service.cpp); a verb the service
// answers with no handler is a fault the protocol tests report. A verb that changes what
// subscribers are told is marked `changes`, so that the pushed state reaches every subscriber
// before the answer reaches the one that asked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cdservice {

enum class Verb {
    Open,         // OPEN drive            -> OK toc (FormatToc)   opens (or adopts) the disc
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
    SetVolume,    // SWVOL left right mute -> OK           0..65535 per channel
    GetVolume,    // GETVOL                -> OK left right mute
    WorkDrive,    // WORKDRIVE             -> OK drive
    Door,         // DOOR                  -> OK 0|1       1: the tray is open
    Eject,        // EJECT 0|1             -> OK           1 opens the tray
    Kind,         // KIND                  -> OK kind      the disc kind (DISC_*)
    Toc,          // TOC                   -> OK toc       the loaded disc's (FormatToc)
    Info,         // INFO                  -> OK image|device path
    Subscribe,    // SUBSCRIBE             -> OK, then pushed lines (service_protocol.h)
    Titles,       // TITLES                -> OK generation tracks   (titles_wire.h)
    Text,         // TEXT track            -> OK generation title performer songwriter
    Quit,         // QUIT                  -> OK           stops playing and ends the service
    HandOver,     // HANDOVER              -> OK           as QUIT, for a service started in its
                  //                                       place: the media-player name is kept
                  //                                       until that one has it
    // The panel's remote-control library and the service's media player, which answers them:
    MprisLink,  // MPRISLINK             -> OK, then "MPRIS call [value]" lines: the panel acts on
                //                                       the bus's calls from now on
    Modes,      // MODES repeat single   -> OK           0|1 each, kept past the panel
    Level,      // LEVEL level           -> OK           the panel's volume level, 0..8
    // Measuring only: answered when the service runs with SPINDLE_DEBUG_VERBS=1.
    FirstWrite,  // FIRSTWRITE            -> OK us        when the latest start was first written
    Frames,      // FRAMES                -> OK frames    the position in sample frames
};
constexpr std::size_t VERB_COUNT = std::size_t(Verb::Frames) + 1;

// What follows "OK".
enum class ReplyShape {
    Nothing,  // "OK"
    Number,   // one number (32 bits, as ParseNumber reads it)
    Clock,    // one number of microseconds of the steady clock (64 bits: past 32 after 72 min)
    Numbers,  // `replyWords` numbers
    Words,    // free words (INFO's path)
    Toc,      // FormatToc's words
    Titles,   // titles_wire.h's words
};

struct VerbSpec {
    Verb verb;
    const char* word;
    std::size_t args;  // number arguments the request takes
    ReplyShape reply;
    std::size_t replyWords;  // for Numbers
    bool changes;            // may change the pushed state
    bool debug;              // answered only with the debug verbs on
    bool connection;         // the connection's business (SUBSCRIBE), not the service's
};

// The whole table, in the order of Verb.
const std::vector<VerbSpec>& Verbs();
const VerbSpec& SpecOf(Verb verb);
const char* WordOf(Verb verb);
// The verb of a request line's first word; false for an unknown word.
bool VerbOf(const std::string& word, Verb* verb);
// "WORD a b c": the request line, without its newline.
std::string Request(Verb verb, std::initializer_list<std::uint32_t> args = {});

// A request checked against the table: its verb and its numbers.
struct ParsedRequest {
    Verb verb{};
    std::array<std::uint32_t, 3> args{};
};
// False with the reason in *why for an unknown verb or arguments the verb does not take.
bool ParseRequest(const std::string& line, ParsedRequest* request, std::string* why);

// An answer: "OK words" or "FAIL reason".
struct Reply {
    bool ok = true;
    std::string words;
};
inline Reply Ok(std::string words = {}) {
    return {true, std::move(words)};
}
inline Reply Ok(std::uint64_t value) {
    return {true, std::to_string(value)};
}
// Kept to one line of at most a few hundred printable bytes: a path's control characters cannot
// break the wire.
Reply Fail(const std::string& reason);
std::string FormatReply(const Reply& reply);
// The words of an answer line: true for "OK ...", with its words in *values; false for "FAIL",
// with its reason in *why (when given), and for anything else.
bool ParseReply(const std::string& line, std::vector<std::string>* values, std::string* why);

// The service's side of the table: a handler for every verb it answers.
template <class Target>
class VerbHandlers {
public:
    using Handler = Reply (Target::*)(const ParsedRequest&);
    struct Binding {
        Verb verb;
        Handler handler;
    };
    explicit VerbHandlers(std::initializer_list<Binding> bindings) {
        for (const Binding& b : bindings) handlers_[std::size_t(b.verb)] = b.handler;
    }
    // The verbs of the table that are neither bound here nor the connection's business.
    std::vector<Verb> Unbound() const {
        std::vector<Verb> missing;
        for (const VerbSpec& spec : Verbs()) {
            if (!spec.connection && !handlers_[std::size_t(spec.verb)])
                missing.push_back(spec.verb);
        }
        return missing;
    }
    std::string Handle(Target& target, const std::string& line, bool debugVerbs) const {
        ParsedRequest request;
        std::string why;
        if (!ParseRequest(line, &request, &why)) return FormatReply(Fail(why));
        const VerbSpec& spec = SpecOf(request.verb);
        const Handler handler = handlers_[std::size_t(request.verb)];
        if ((spec.debug && !debugVerbs) || !handler)
            return FormatReply(Fail(std::string("not answered here: ") + spec.word));
        return FormatReply((target.*handler)(request));
    }

private:
    std::array<Handler, VERB_COUNT> handlers_{};
};

}  // namespace cdservice
