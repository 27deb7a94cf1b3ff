// The media-player objects on sd-bus, the calls queued for a linked panel, and the end-of-track
// rules applied without one.
#include "cdd/service/mpris_bus.h"

#include <strings.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/cdaudio/cd_audio.h"
#include "protocol/service_protocol.h"
#include "protocol/titles_wire.h"

#ifndef SPINDLE_APP_ID
#error "SPINDLE_APP_ID names the desktop file"
#endif

namespace {

constexpr const char* NAME = "org.mpris.MediaPlayer2.spindle";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* ROOT = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* TRACK_PATH = "/org/quorva/spindle/track/";
constexpr const char* ERROR_FAILED = "org.freedesktop.DBus.Error.Failed";
constexpr const char* ERROR_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* ERROR_LIMITS = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr const char* ERROR_READ_ONLY = "org.freedesktop.DBus.Error.PropertyReadOnly";
constexpr unsigned TOP_LEVEL = 8;
// A position this far beyond where play could have brought it has jumped; so has one this far
// behind the last one seen.
constexpr unsigned JUMP_MS = 1000;
constexpr unsigned BACK_MS = 100;
// The end of a track is looked for this soon after it is due.
constexpr int END_SLACK_MS = 10;

ServiceMpris& Self(void* userdata) {
    return *static_cast<ServiceMpris*>(userdata);
}

std::string TrackId(unsigned track) {
    return track == 0 ? NO_TRACK : TRACK_PATH + std::to_string(track);
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

bool LocalPathOfUri(const std::string& uri, std::string* path) {
    static const std::string SCHEME = "file://";
    if (uri.size() <= SCHEME.size() || strncasecmp(uri.c_str(), "file://", SCHEME.size()) != 0)
        return false;
    std::size_t at = SCHEME.size();
    // Only this machine: an empty host or "localhost".
    if (uri.compare(at, 9, "localhost") == 0) at += 9;
    if (at >= uri.size() || uri[at] != '/') return false;
    std::string out;
    for (; at < uri.size(); ++at) {
        if (uri[at] != '%') {
            out += uri[at];
            continue;
        }
        const int hi = at + 2 < uri.size() ? Hex(uri[at + 1]) : -1;
        const int lo = hi >= 0 ? Hex(uri[at + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0)) return false;
        out += char(hi * 16 + lo);
        at += 2;
    }
    *path = out;
    return true;
}

bool SeekTarget(std::uint32_t positionMs, std::uint32_t lengthMs, std::int64_t offsetUs,
                std::uint32_t* targetMs) {
    const std::int64_t position = std::int64_t(positionMs) * 1000;
    const std::int64_t length = std::int64_t(lengthMs) * 1000;
    // Compared against what is left, so an offset near either end of its range cannot overflow.
    if (offsetUs > length - position) return false;
    *targetMs = offsetUs < -position ? 0 : std::uint32_t((position + offsetUs) / 1000);
    return true;
}

// The bus's callbacks. They reach the service only through its request hook, and the panel only
// through the queue of forwarded calls.
struct MprisCallbacks {
    static std::string Ask(void* userdata, const std::string& line) {
        return Self(userdata).hooks_.request(line);
    }
    static unsigned Status(void* userdata) {
        return Self(userdata).Number("STATUS", CDAUDIO_NOT_READY);
    }
    static bool Linked(void* userdata) { return Self(userdata).Linked(); }
    static int Ok(sd_bus_message* m) { return sd_bus_reply_method_return(m, ""); }
    // Queued for the panel, or refused when a flood has filled the queue.
    static int Forward(sd_bus_message* m, void* userdata, sd_bus_error* error,
                       const std::string& kind, const std::string& line) {
        if (!Self(userdata).Forward(kind, line))
            return sd_bus_error_set(error, ERROR_LIMITS, "too many calls are waiting");
        return Ok(m);
    }

    static int Bool(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                    void* userdata, sd_bus_error*) {
        const std::string p = property;
        bool value = true;
        if (p == "CanQuit" || p == "CanRaise") value = Linked(userdata);
        if (p == "HasTrackList") value = false;
        if (p == "CanSeek") value = Self(userdata).shown_.track != 0;
        return sd_bus_message_append(reply, "b", int(value));
    }
    static int Text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                    void*, sd_bus_error*) {
        const bool identity = std::strcmp(property, "Identity") == 0;
        return sd_bus_message_append(reply, "s", identity ? "Quorva Spindle" : SPINDLE_APP_ID);
    }
    static int Schemes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
        return sd_bus_message_append(reply, "as", 1, "file");
    }
    // The names shared-mime-info gives the images OpenUri takes (it knows none for NRG).
    static int MimeTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "as", 2, "application/x-cue",
                                     "application/x-cdrdao-toc");
    }
    static int Rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
        return sd_bus_message_append(reply, "d", 1.0);
    }
    static int PlaybackStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                              void* userdata, sd_bus_error*) {
        const unsigned status = Status(userdata);
        return sd_bus_message_append(reply, "s",
                                     status == CDAUDIO_PLAYING  ? "Playing"
                                     : status == CDAUDIO_PAUSED ? "Paused"
                                                                : "Stopped");
    }
    static int Metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        const auto& s = Self(userdata).shown_;
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r < 0) return r;
        const std::string id = TrackId(s.track);
        r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", id.c_str());
        if (r >= 0 && s.track != 0) {
            const std::string title =
                s.title.empty() ? "Track " + std::to_string(s.track) : s.title;
            r = sd_bus_message_append(reply, "{sv}{sv}{sv}", "mpris:length", "x",
                                      std::int64_t(s.lengthMs) * 1000, "xesam:trackNumber", "i",
                                      int(s.track), "xesam:title", "s", title.c_str());
            if (r >= 0 && !s.artist.empty())
                r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, s.artist.c_str());
            if (r >= 0 && !s.album.empty())
                r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", s.album.c_str());
            if (r >= 0 && !s.art.empty())
                r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", s.art.c_str());
        }
        if (r < 0) return r;
        return sd_bus_message_close_container(reply);
    }
    static int Position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "x",
                                     std::int64_t(Self(userdata).Number("TPOS")) * 1000);
    }
    static const char* LoopWord(PlayModes modes) {
        if (!modes.repeat) return "None";
        return modes.single ? "Track" : "Playlist";
    }
    static int LoopStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", LoopWord(Self(userdata).modes_));
    }
    // SINGLE alone loops nothing, so "None" leaves it as it is, as the panel's own toggles do.
    static int SetLoopStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                             void* userdata, sd_bus_error* error) {
        const char* word = nullptr;
        const int r = sd_bus_message_read(value, "s", &word);
        if (r < 0) return r;
        const std::string w = word;
        PlayModes modes = Self(userdata).modes_;
        if (w == "None") {
            modes.repeat = false;
        } else if (w == "Track" || w == "Playlist") {
            modes = {true, w == "Track"};
        } else {
            return sd_bus_error_setf(error, ERROR_ARGS, "no loop status %s", word);
        }
        if (Linked(userdata)) {
            const int code = !modes.repeat ? 0 : modes.single ? 1 : 2;
            if (!Self(userdata).Forward("LOOP", "LOOP " + std::to_string(code)))
                return sd_bus_error_set(error, ERROR_LIMITS, "too many calls are waiting");
            return 0;
        }
        Self(userdata).modes_ = modes;
        return 0;
    }
    static int Volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "d", double(Self(userdata).level_) / TOP_LEVEL);
    }
    // The panel's mixer has eight steps: the nearest one is taken; 0.0 is the lowest, not mute.
    static int SetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                         void* userdata, sd_bus_error* error) {
        double volume = 0;
        const int r = sd_bus_message_read(value, "d", &volume);
        if (r < 0) return r;
        if (!Linked(userdata))
            return sd_bus_error_set(error, ERROR_READ_ONLY, "the volume is the panel's mixer");
        if (!(volume == volume)) return sd_bus_error_set(error, ERROR_ARGS, "not a number");
        const double clamped = volume < 0 ? 0 : volume > 1 ? 1 : volume;
        const long level = std::lround(clamped * TOP_LEVEL);
        if (!Self(userdata).Forward("VOLUME", "VOLUME " + std::to_string(level)))
            return sd_bus_error_set(error, ERROR_LIMITS, "too many calls are waiting");
        return 0;
    }

    static int Raise(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // Without a panel there is nothing to raise, as CanRaise says.
        if (!Linked(userdata)) return Ok(m);
        return Forward(m, userdata, error, "RAISE", "RAISE");
    }
    static int Quit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // The service is no window to close: without a panel it cannot quit, as CanQuit says.
        if (!Linked(userdata)) return Ok(m);
        return Forward(m, userdata, error, "QUIT", "QUIT");
    }
    // A real drive spins its disc up for seconds: the bus and every client are served
    // meanwhile, and the play follows the open's answer (Finished).
    static void PlayHere(void* userdata) {
        auto& self = Self(userdata);
        self.playAfter_ = 0;
        if (Status(userdata) == CDAUDIO_NOT_READY) {
            const std::string drive = Ask(userdata, "WORKDRIVE");
            std::string answer;
            if (drive.compare(0, 3, "OK ") == 0)
                self.playAfter_ = self.hooks_.begin("OPEN " + drive.substr(3), &answer);
            if (self.playAfter_ != 0) return;
        }
        Ask(userdata, "PLAY");
    }
    // A call that means the disc is not to play: a play still waiting for its open is dropped.
    static void DropWaitingPlay(void* userdata) { Self(userdata).playAfter_ = 0; }
    static int Play(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        if (Linked(userdata)) return Forward(m, userdata, error, "", "PLAY");
        PlayHere(userdata);
        return Ok(m);
    }
    // Pause must leave a paused player paused, while the panel's pause key toggles.
    static int Pause(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        DropWaitingPlay(userdata);
        if (Status(userdata) != CDAUDIO_PLAYING) return Ok(m);
        if (Linked(userdata)) return Forward(m, userdata, error, "", "PAUSE");
        Ask(userdata, "PAUSE");
        return Ok(m);
    }
    static int PlayPause(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        if (Linked(userdata)) return Forward(m, userdata, error, "", "PLAYPAUSE");
        if (Status(userdata) == CDAUDIO_PLAYING) {
            Ask(userdata, "PAUSE");
        } else {
            PlayHere(userdata);
        }
        return Ok(m);
    }
    static int Stop(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        DropWaitingPlay(userdata);
        if (Linked(userdata)) return Forward(m, userdata, error, "", "STOP");
        Ask(userdata, "STOP");
        return Ok(m);
    }
    // To the start of the next (or previous) audio track; playback goes on from there. Before
    // the first track is its own start.
    static void StepHere(void* userdata, bool next) {
        auto& self = Self(userdata);
        const unsigned count = self.Number("TRACKS");
        unsigned track = self.Number("CURTRACK");
        while (track >= 1 && track <= count) {
            const unsigned candidate = next ? track + 1 : track - 1;
            if (candidate < 1 || candidate > count) break;
            track = candidate;
            if (self.Number("ISAUDIO " + std::to_string(track)) == 1) {
                const std::string start = Ask(userdata, "TSTART " + std::to_string(track));
                if (start.compare(0, 3, "OK ") == 0) Ask(userdata, "SEEK " + start.substr(3));
                self.stepped_ = true;
                break;
            }
        }
    }
    static int Step(sd_bus_message* m, void* userdata, sd_bus_error* error, bool next) {
        if (Linked(userdata)) return Forward(m, userdata, error, "", next ? "NEXT" : "PREVIOUS");
        StepHere(userdata, next);
        return Ok(m);
    }
    static int Next(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return Step(m, userdata, error, true);
    }
    static int Previous(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return Step(m, userdata, error, false);
    }
    static int SeekTo(sd_bus_message* m, void* userdata, sd_bus_error* error, std::uint32_t ms) {
        if (Linked(userdata))
            return Forward(m, userdata, error, "SEEK", "SEEK " + std::to_string(ms));
        Ask(userdata, "SEEKT " + std::to_string(ms));
        return Ok(m);
    }
    // Relative to where the player stands, or to where a seek still waiting for the panel will
    // take it, so that repeated steps add up. Past the end: the next track, as the interface asks.
    static int Seek(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        std::int64_t offset = 0;
        const int r = sd_bus_message_read(m, "x", &offset);
        if (r < 0) return r;
        auto& self = Self(userdata);
        const unsigned length = self.shown_.lengthMs;
        if (self.shown_.track == 0) return Ok(m);
        std::uint32_t from = self.Number("TPOS");
        for (const auto& p : self.queue_) {
            if (p.kind == "SEEK")
                from = std::uint32_t(std::strtoul(p.line.c_str() + 5, nullptr, 10));
        }
        std::uint32_t target = 0;
        if (!SeekTarget(from, length, offset, &target)) return Step(m, userdata, error, true);
        return SeekTo(m, userdata, error, target);
    }
    // Only for the track the caller has in mind, and only within it; anything else is ignored.
    static int SetPosition(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const char* track = nullptr;
        std::int64_t position = 0;
        const int r = sd_bus_message_read(m, "ox", &track, &position);
        if (r < 0) return r;
        const auto& s = Self(userdata).shown_;
        if (s.track == 0 || TrackId(s.track) != track || position < 0 ||
            position > std::int64_t(s.lengthMs) * 1000)
            return Ok(m);
        return SeekTo(m, userdata, error, std::uint32_t(position / 1000));
    }
    static int OpenUri(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        const char* uri = nullptr;
        const int r = sd_bus_message_read(m, "s", &uri);
        if (r < 0) return r;
        std::string path;
        if (!LocalPathOfUri(uri, &path))
            return sd_bus_error_setf(error, ERROR_ARGS, "%s: only local file:// addresses", uri);
        if (!EndsWithNoCase(path, ".cue") && !EndsWithNoCase(path, ".toc") &&
            !EndsWithNoCase(path, ".nrg"))
            return sd_bus_error_setf(error, ERROR_ARGS, "%s: not a .cue, .toc or .nrg image",
                                     path.c_str());
        auto& self = Self(userdata);
        std::string why;
        if (!self.hooks_.openImage || !self.hooks_.openImage(path, &why))
            return sd_bus_error_set(error, ERROR_FAILED, why.empty() ? path.c_str() : why.c_str());
        DropWaitingPlay(userdata);  // the image plays instead of the drive's disc
        // Opened means playing. A panel takes the new disc as one taken out and another put
        // in: it closes the old one first, and a play handed to it before then would be
        // undone by that close. So it is handed the play once it has closed, or after a while
        // when it does not follow (one on a real drive).
        if (self.Linked()) {
            self.playDueMs_ = cdservice::MonotonicMs() + ServiceMpris::FOLLOW_WAIT_MS;
        } else {
            Ask(userdata, "PLAY");
        }
        return Ok(m);
    }
};

namespace {

using C = MprisCallbacks;
constexpr auto CONST = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr auto CHANGES = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr auto ANYONE = SD_BUS_VTABLE_UNPRIVILEGED;

const sd_bus_vtable ROOT_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", C::Raise, ANYONE),
    SD_BUS_METHOD("Quit", "", "", C::Quit, ANYONE),
    SD_BUS_PROPERTY("CanQuit", "b", C::Bool, 0, CHANGES),
    SD_BUS_PROPERTY("CanRaise", "b", C::Bool, 0, CHANGES),
    SD_BUS_PROPERTY("HasTrackList", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("Identity", "s", C::Text, 0, CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", C::Text, 0, CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", C::Schemes, 0, CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", C::MimeTypes, 0, CONST),
    SD_BUS_VTABLE_END};

const sd_bus_vtable PLAYER_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", C::Next, ANYONE),
    SD_BUS_METHOD("Previous", "", "", C::Previous, ANYONE),
    SD_BUS_METHOD("Pause", "", "", C::Pause, ANYONE),
    SD_BUS_METHOD("PlayPause", "", "", C::PlayPause, ANYONE),
    SD_BUS_METHOD("Stop", "", "", C::Stop, ANYONE),
    SD_BUS_METHOD("Play", "", "", C::Play, ANYONE),
    SD_BUS_METHOD("Seek", "x", "", C::Seek, ANYONE),
    SD_BUS_METHOD("SetPosition", "ox", "", C::SetPosition, ANYONE),
    SD_BUS_METHOD("OpenUri", "s", "", C::OpenUri, ANYONE),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", C::PlaybackStatus, 0, CHANGES),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", C::LoopStatus, C::SetLoopStatus, 0,
                             CHANGES | ANYONE),
    SD_BUS_PROPERTY("Rate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", C::Metadata, 0, CHANGES),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", C::Volume, C::SetVolume, 0, CHANGES | ANYONE),
    SD_BUS_PROPERTY("Position", "x", C::Position, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanPlay", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanPause", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanSeek", "b", C::Bool, 0, CHANGES),
    SD_BUS_PROPERTY("CanControl", "b", C::Bool, 0, CONST),
    SD_BUS_VTABLE_END};

// Whether a connection other than ours waits in the queue for `name`.
bool SomeoneQueues(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListQueuedOwners", nullptr, &reply, "s",
                           name) < 0)
        return false;
    const char* own = nullptr;
    sd_bus_get_unique_name(bus, &own);
    bool other = false;
    const char* queued = nullptr;
    if (sd_bus_message_enter_container(reply, 'a', "s") > 0) {
        while (sd_bus_message_read(reply, "s", &queued) > 0)
            other = other || !own || std::strcmp(queued, own) != 0;
    }
    sd_bus_message_unref(reply);
    return other;
}

}  // namespace

ServiceMpris::ServiceMpris(Hooks hooks)
    : hooks_(std::move(hooks)),
      bus_(nullptr, sd_bus_flush_close_unref),
      rootSlot_(nullptr, sd_bus_slot_unref),
      playerSlot_(nullptr, sd_bus_slot_unref) {
    shown_ = Read();
    shownAtMs_ = cdservice::MonotonicMs();
    sd_bus* bus = nullptr;
    // Only a session bus that is already there; none is ever started for us.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || sd_bus_open_user(&bus) < 0) return;
    bus_.reset(bus);
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, PATH, ROOT, ROOT_VTABLE, this) >= 0)
        rootSlot_.reset(slot);
    slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, PATH, PLAYER, PLAYER_VTABLE, this) >= 0)
        playerSlot_.reset(slot);
    // Queued: a service that is just ending still has the name for a moment, and hands it over.
    if (!rootSlot_ || !playerSlot_ ||
        sd_bus_request_name_async(bus, nullptr, NAME, SD_BUS_NAME_QUEUE, nullptr, nullptr) < 0) {
        rootSlot_.reset();
        playerSlot_.reset();
        bus_.reset();
    }
}

ServiceMpris::~ServiceMpris() {
    // The slots hold the bus: they go first.
    rootSlot_.reset();
    playerSlot_.reset();
    bus_.reset();
}

unsigned ServiceMpris::Number(const std::string& request, unsigned fallback) {
    const std::string answer = hooks_.request(request);
    if (answer.compare(0, 3, "OK ") != 0) return fallback;
    std::uint32_t value = 0;
    const auto words = cdservice::SplitWords(answer.substr(3));
    return !words.empty() && cdservice::ParseNumber(words[0], &value) ? value : fallback;
}

void ServiceMpris::HandOver(int waitMs) {
    if (!bus_) return;
    const char* own = nullptr;
    const char* owner = nullptr;
    sd_bus_creds* creds = nullptr;
    const bool ours =
        sd_bus_get_unique_name(bus_.get(), &own) >= 0 &&
        sd_bus_get_name_creds(bus_.get(), NAME, SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
        sd_bus_creds_get_unique_name(creds, &owner) >= 0 && std::strcmp(owner, own) == 0;
    sd_bus_creds_unref(creds);
    if (!ours) return;
    // Calls meanwhile find no player: this service has no disc any more.
    rootSlot_.reset();
    playerSlot_.reset();
    // Once the next service waits in the queue, our end moves the name straight to it. It is
    // looked for often: a call to the bus costs little, and this lasts only while it starts.
    constexpr std::uint64_t LOOK_MS = 10;
    const std::uint64_t deadline = cdservice::MonotonicMs() + std::uint64_t(waitMs);
    while (!SomeoneQueues(bus_.get(), NAME)) {
        const std::uint64_t now = cdservice::MonotonicMs();
        if (now >= deadline) return;
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        sd_bus_wait(bus_.get(), std::min<std::uint64_t>(deadline - now, LOOK_MS) * 1000);
    }
}

int ServiceMpris::Fd() const {
    return bus_ ? sd_bus_get_fd(bus_.get()) : -1;
}

short ServiceMpris::Events() const {
    const int events = bus_ ? sd_bus_get_events(bus_.get()) : 0;
    return events > 0 ? short(events) : short(0);
}

int ServiceMpris::MsToModeAction() const {
    if (Linked() || shown_.status != CDAUDIO_PLAYING || shown_.track == 0) return -1;
    const TrackEnd end = AtTrackEnd(modes_, shown_.track, shown_.tracks);
    if (end == TrackEnd::PlayOn) return -1;
    const std::uint64_t now = cdservice::MonotonicMs();
    const std::uint64_t position = shown_.positionMs + (now - shownAtMs_);
    const std::uint64_t endMs = std::uint64_t(shown_.startMs) + shown_.lengthMs;
    return position >= endMs ? END_SLACK_MS : int(endMs - position) + END_SLACK_MS;
}

int ServiceMpris::TimeoutMs() const {
    int result = MsToModeAction();
    auto sooner = [&result](int ms) { result = result < 0 || ms < result ? ms : result; };
    if (turnAgain_) sooner(0);
    if (!queue_.empty() && Linked()) {
        const std::uint64_t now = cdservice::MonotonicMs();
        const std::uint64_t due = sentAtMs_ + FORWARD_SPACING_MS;
        sooner(due <= now ? 0 : int(due - now));
    }
    if (playDueMs_ != 0) {
        const std::uint64_t now = cdservice::MonotonicMs();
        sooner(playDueMs_ <= now ? 0 : int(playDueMs_ - now));
    }
    std::uint64_t until = UINT64_MAX;
    if (!bus_ || sd_bus_get_timeout(bus_.get(), &until) < 0 || until == UINT64_MAX) return result;
    const std::uint64_t nowUs = cdservice::MonotonicMs() * 1000;
    sooner(until <= nowUs ? 0 : int((until - nowUs + 999) / 1000));
    return result;
}

void ServiceMpris::Process() {
    if (!bus_) return;
    int r = 0;
    while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) actedOnBus_ = true;
    if (r < 0) {
        // The bus went away (a session ending): no name to keep, and none to look for again.
        rootSlot_.reset();
        playerSlot_.reset();
        bus_.reset();
    }
}

bool ServiceMpris::Take(int client, const std::vector<std::string>& words, std::string* answer) {
    cdservice::Verb verb{};
    if (words.empty() || !cdservice::VerbOf(words[0], &verb)) return false;
    std::uint32_t a = 0, b = 0;
    switch (verb) {
        case cdservice::Verb::MprisLink:
            if (words.size() != 1) break;
            std::erase(links_, client);
            links_.push_back(client);
            *answer = cdservice::REPLY_OK;
            return true;
        case cdservice::Verb::Modes:
            if (words.size() != 3 || !cdservice::ParseNumber(words[1], &a, 1) ||
                !cdservice::ParseNumber(words[2], &b, 1))
                break;
            modes_ = {a != 0, b != 0};
            *answer = cdservice::REPLY_OK;
            return true;
        case cdservice::Verb::Level:
            if (words.size() != 2 || !cdservice::ParseNumber(words[1], &a, TOP_LEVEL)) break;
            level_ = a;
            *answer = cdservice::REPLY_OK;
            return true;
        default:
            return false;
    }
    *answer = cdservice::REPLY_FAIL;
    return true;
}

void ServiceMpris::Finished(CdService::Ticket ticket, const std::string& answer) {
    if (ticket == 0 || ticket != playAfter_) return;
    playAfter_ = 0;
    if (answer.compare(0, 2, cdservice::REPLY_OK) != 0) return;
    // A panel linked meanwhile plays it through its own logic, as it would any call.
    if (Linked()) {
        Forward("", "PLAY");
    } else {
        hooks_.request("PLAY");
    }
}

void ServiceMpris::Heard(cdservice::Verb verb) {
    using cdservice::Verb;
    if (verb == Verb::Stop || verb == Verb::Pause || verb == Verb::Eject || verb == Verb::Close ||
        verb == Verb::Quit || verb == Verb::HandOver)
        playAfter_ = 0;
}

void ServiceMpris::Gone(int client) {
    if (std::find(links_.begin(), links_.end(), client) == links_.end()) return;
    std::erase(links_, client);
    // What the last panel had not taken yet goes with it; the service acts from now on.
    if (links_.empty()) queue_.clear();
}

bool ServiceMpris::Forward(const std::string& kind, const std::string& line) {
    if (!kind.empty()) {
        for (auto& p : queue_) {
            if (p.kind == kind) {
                p.line = line;
                return true;
            }
        }
    }
    if (queue_.size() >= MAX_QUEUED) return false;
    queue_.push_back({kind, line});
    Drain();
    return true;
}

void ServiceMpris::Drain() {
    if (!Linked() || queue_.empty() || !push) return;
    const std::uint64_t now = cdservice::MonotonicMs();
    if (sentAtMs_ != 0 && now - sentAtMs_ < FORWARD_SPACING_MS) return;
    push(links_.back(), "MPRIS " + queue_.front().line);
    queue_.pop_front();
    sentAtMs_ = now;
}

ServiceMpris::Shown ServiceMpris::Read() {
    Shown s;
    s.linked = Linked();
    s.level = level_;
    s.modes = modes_;
    s.status = Number("STATUS", CDAUDIO_NOT_READY);
    if (s.status > CDAUDIO_PLAYING) return s;
    s.track = Number("CURTRACK");
    s.tracks = Number("TRACKS");
    if (s.track == 0) return s;
    const std::string n = std::to_string(s.track);
    s.startMs = Number("TSTART " + n);
    s.lengthMs = Number("TLEN " + n);
    s.positionMs = Number("POS");
    s.titles = Number("TITLES");
    if (hooks_.artUrl) s.art = hooks_.artUrl();
    if (s.track == shown_.track && s.titles == shown_.titles) {
        s.title = shown_.title;
        s.artist = shown_.artist;
        s.album = shown_.album;
        return s;
    }
    TrackTitle track, disc;
    auto text = [this](unsigned which, TrackTitle* title) {
        const auto words = cdservice::SplitWords(hooks_.request("TEXT " + std::to_string(which)));
        return words.size() == 5 && words[0] == cdservice::REPLY_OK &&
               cdservice::ParseTitleWords({words[2], words[3], words[4]}, title);
    };
    text(s.track, &track);
    text(0, &disc);
    s.title = track.title;
    s.artist = track.performer.empty() ? disc.performer : track.performer;
    s.album = disc.title;
    return s;
}

void ServiceMpris::Announce(const Shown& now) {
    if (!bus_) return;
    std::vector<const char*> player, root;
    if (now.status != shown_.status) player.push_back("PlaybackStatus");
    if (now.track != shown_.track || now.lengthMs != shown_.lengthMs || now.title != shown_.title ||
        now.artist != shown_.artist || now.album != shown_.album || now.art != shown_.art)
        player.push_back("Metadata");
    if ((now.track != 0) != (shown_.track != 0)) player.push_back("CanSeek");
    if (now.modes != shown_.modes) player.push_back("LoopStatus");
    if (now.level != shown_.level) player.push_back("Volume");
    if (now.linked != shown_.linked) {
        root.push_back("CanRaise");
        root.push_back("CanQuit");
    }
    if (!player.empty()) {
        player.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus_.get(), PATH, PLAYER,
                                            const_cast<char**>(player.data()));
    }
    if (!root.empty()) {
        root.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus_.get(), PATH, ROOT,
                                            const_cast<char**>(root.data()));
    }
    // A position that play alone cannot explain has jumped (a seek, a restart, a step): one
    // that went back, or on by more than the time since the last look. One that lags behind
    // (an output slow to start) has not.
    if (now.track != 0 && shown_.track != 0) {
        const std::uint64_t was = shown_.positionMs;
        std::uint64_t reach = was + JUMP_MS;
        if (shown_.status == CDAUDIO_PLAYING) reach += cdservice::MonotonicMs() - shownAtMs_;
        const std::uint64_t at = now.positionMs;
        const bool natural = now.track == shown_.track + 1 && !stepped_;
        if (!natural && (at + BACK_MS < was || at > reach)) {
            const std::int64_t inTrack =
                now.positionMs > now.startMs ? now.positionMs - now.startMs : 0;
            sd_bus_emit_signal(bus_.get(), PATH, PLAYER, "Seeked", "x", inTrack * 1000);
        }
    }
}

// The panel's end-of-track rules, for a disc that plays on without it. The engine plays on into
// the next track by itself, so only a rule that does something else acts, once the track it
// watched has been heard to its end.
void ServiceMpris::ApplyModes(const Shown& now) {
    const Shown& was = shown_;
    if (Linked() || was.status != CDAUDIO_PLAYING || was.track == 0 || stepped_) return;
    const unsigned endMs = was.startMs + was.lengthMs;
    const bool advanced = now.status == CDAUDIO_PLAYING && now.track == was.track + 1;
    // The engine stops by itself at the end of the disc, where it stands at the end.
    const bool ranOut = now.status == CDAUDIO_STOPPED && now.positionMs + JUMP_MS >= endMs;
    if (!advanced && !ranOut) return;
    auto seekToStart = [this](unsigned track) {
        const std::string start = hooks_.request("TSTART " + std::to_string(track));
        if (start.compare(0, 3, "OK ") == 0) hooks_.request("SEEK " + start.substr(3));
    };
    // Run out, the track was the last the engine plays (data tracks after it are skipped).
    switch (AtTrackEnd(modes_, was.track, ranOut ? was.track : was.tracks)) {
        case TrackEnd::PlayOn:
            return;
        case TrackEnd::RestartTrack:
            seekToStart(was.track);
            if (ranOut) hooks_.request("PLAY");
            break;
        case TrackEnd::StopAtTrack:
            hooks_.request("STOP");
            seekToStart(was.track);
            break;
        case TrackEnd::StopAtFirst:
            hooks_.request("STOP");
            seekToStart(1);
            break;
        case TrackEnd::RestartDisc:
            seekToStart(1);
            if (ranOut) hooks_.request("PLAY");
            break;
    }
    stepped_ = true;
}

void ServiceMpris::Update() {
    Shown now = Read();
    ApplyModes(now);
    if (stepped_) now = Read();
    Announce(now);
    shown_ = std::move(now);
    shownAtMs_ = cdservice::MonotonicMs();
    // The loop pushes the service's state before it hands us the bus: what a call or a rule
    // changed here goes to the subscribers on the turn after.
    turnAgain_ = actedOnBus_ || stepped_;
    actedOnBus_ = false;
    stepped_ = false;
    PlayOpened();
    Drain();
}

void ServiceMpris::PlayOpened() {
    if (playDueMs_ == 0) return;
    if (!Linked()) {
        // The panel went before it took the disc: the service plays it.
        playDueMs_ = 0;
        hooks_.request("PLAY");
        turnAgain_ = true;
        return;
    }
    if (shown_.status <= CDAUDIO_PLAYING && cdservice::MonotonicMs() < playDueMs_) return;
    playDueMs_ = 0;
    Forward("", "PLAY");
}
