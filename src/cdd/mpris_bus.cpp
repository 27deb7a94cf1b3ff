/*
 * Puts the service on the user's session bus as a media player and keeps what the bus shows in
 * step with playback. Incoming calls and property reads go through the two vtables to
 * MprisCallbacks, which turns them into request lines for request_ and converts the answers to bus
 * types. Update() compares a fresh Read() with shown_, connects on first use, announces
 * differences and asks for or releases the name. Fd(), Events() and TimeoutMs() tell the poll loop
 * when to call Process(), whose callbacks may call Update() in turn. StartPanel() stands apart and
 * launches a detached process.
 */
#include "cdd/mpris_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/cdaudio/cd_audio.h"

namespace {

constexpr const char* NAME = "org.mpris.MediaPlayer2.spindle";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* ROOT = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";

// The number after "OK", or `fallback` for a failed or malformed answer.
std::uint32_t Number(const std::string& answer, std::uint32_t fallback = 0) {
    if (answer.compare(0, 3, "OK ") != 0) return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(answer.c_str() + 3, &end, 10);
    // An unmoved end pointer means there were no digits. Text after the number is ignored, so "OK
    // 12 34" gives 12, while "OK x" and values beyond 32 bits give the fallback.
    return end && end != answer.c_str() + 3 && v <= 0xFFFFFFFFul ? std::uint32_t(v) : fallback;
}

// A panel that leaves a disc playing restarts it as it goes, and a track change stops for a
// moment: only a stop that lasts this long lets go of the name.
constexpr std::uint64_t RELEASE_AFTER_MS = 1500;

// Monotonic time, so setting the system clock neither shortens nor stretches the wait before the
// name is released.
std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000;
}

// The pointer is the `this` that Connect() registers with both vtables. The properties are
// declared with offset 0, so sd-bus hands it to the getters unshifted.
ServiceMpris& Self(void* userdata) {
    return *static_cast<ServiceMpris*>(userdata);
}

}  // namespace

// The bus's callbacks; they reach the service only through its request function.
struct MprisCallbacks {
    static std::string Ask(void* userdata, const std::string& line) {
        return Self(userdata).request_(line);
    }
    // Update() runs before the reply, so a change caused by the call is already announced when the
    // caller gets its answer.
    static int Done(sd_bus_message* m, void* userdata) {
        Self(userdata).Update();
        return sd_bus_reply_method_return(m, "");
    }
    static int Bool(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                    void*, sd_bus_error*) {
        const std::string p = property;
        // Properties not named here read as false: CanQuit, HasTrackList and CanSeek. The value is
        // an int because sd-bus takes "b" from the argument list as an int, not a bool.
        const int value = p == "CanRaise" || p == "CanGoNext" || p == "CanGoPrevious" ||
                          p == "CanPlay" || p == "CanPause" || p == "CanControl";
        return sd_bus_message_append(reply, "b", value);
    }
    static int Text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                    void*, sd_bus_error*) {
        const std::string p = property;
        return sd_bus_message_append(reply, "s", p == "Identity" ? "Quorva Spindle" : "spindle");
    }
    static int NoList(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
        // For "as" the first argument is the number of strings that follow, so 0 writes an empty
        // array.
        return sd_bus_message_append(reply, "as", 0);
    }
    // Serves Rate, MinimumRate and MaximumRate alike; equal limits tell clients that the speed
    // cannot be changed. The literal must stay a double, since "d" reads one from the argument
    // list.
    static int Rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
        return sd_bus_message_append(reply, "d", 1.0);
    }
    static int Status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* userdata, sd_bus_error*) {
        // The fallback makes a failed answer count as not ready, which clients see as "Stopped".
        const std::uint32_t status = Number(Ask(userdata, "STATUS"), CDAUDIO_NOT_READY);
        return sd_bus_message_append(reply, "s",
                                     status == CDAUDIO_PLAYING  ? "Playing"
                                     : status == CDAUDIO_PAUSED ? "Paused"
                                                                : "Stopped");
    }
    static int Metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        // Reads the state afresh instead of using shown_, because Update() emits the change signal
        // before it stores the new state there.
        const auto shown = Self(userdata).Read();
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r < 0) return r;
        if (shown.track == 0) {
            r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o",
                                      "/org/mpris/MediaPlayer2/TrackList/NoTrack");
        } else {
            // The panel's library names its tracks the same way, so a hand-over keeps the id.
            const std::string id = "/org/quorva/spindle/track/" + std::to_string(shown.track);
            const std::string title = "Track " + std::to_string(shown.track);
            // Each "{sv}" takes a key, the type of the value and the value. Lengths go out in
            // microseconds, so 200000 ms becomes 200000000; widening to 64 bits before multiplying
            // matters, as a 32-bit product would wrap for tracks longer than about 71 minutes.
            r = sd_bus_message_append(reply, "{sv}{sv}{sv}{sv}", "mpris:trackid", "o", id.c_str(),
                                      "mpris:length", "x", std::int64_t(shown.lengthMs) * 1000,
                                      "xesam:trackNumber", "i", int(shown.track), "xesam:title",
                                      "s", title.c_str());
            if (r >= 0 && !shown.art.empty())
                r = sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s", shown.art.c_str());
        }
        if (r < 0) return r;
        return sd_bus_message_close_container(reply);
    }
    static int Position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        // Milliseconds become microseconds here too, and a failed answer reads as position 0.
        return sd_bus_message_append(reply, "x",
                                     std::int64_t(Number(Ask(userdata, "TPOS"))) * 1000);
    }

    static int Raise(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // Calling an empty std::function would throw, here through sd-bus's C code, so a missing
        // raise_ is skipped and the caller still gets its reply.
        if (Self(userdata).raise_) Self(userdata).raise_();
        return sd_bus_reply_method_return(m, "");
    }
    static int Ignore(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }
    static int Play(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // The answer is dropped: the caller gets an empty reply even if PLAY failed, and learns
        // the outcome from PlaybackStatus.
        Ask(userdata, "PLAY");
        return Done(m, userdata);
    }
    static int Pause(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // Asks for the state first, so that a Pause while nothing plays sends no request.
        if (Number(Ask(userdata, "STATUS")) == CDAUDIO_PLAYING) Ask(userdata, "PAUSE");
        return Done(m, userdata);
    }
    static int PlayPause(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // Whatever is not playing, paused or stopped, leads to PLAY.
        const bool playing = Number(Ask(userdata, "STATUS")) == CDAUDIO_PLAYING;
        Ask(userdata, playing ? "PAUSE" : "PLAY");
        return Done(m, userdata);
    }
    static int Stop(sd_bus_message* m, void* userdata, sd_bus_error*) {
        Ask(userdata, "STOP");
        return Done(m, userdata);
    }
    // To the start of the next (or previous) audio track; playback goes on from there. Before
    // the first track is its own start.
    static int Step(sd_bus_message* m, void* userdata, bool next) {
        // A failed answer leaves count or track at 0, so the loop below is not entered and nothing
        // is sought.
        const std::uint32_t count = Number(Ask(userdata, "TRACKS"));
        std::uint32_t track = Number(Ask(userdata, "CURTRACK"));
        while (track >= 1 && track <= count) {
            // Data tracks are stepped over: with track 2 of 3 being data, Next from track 1 tries
            // 2, finds no audio, tries 3 and seeks to its start. When no audio track follows, the
            // loop ends without a seek.
            const std::uint32_t candidate = next ? track + 1 : track - 1;
            if (candidate < 1 || candidate > count) break;
            track = candidate;
            if (Number(Ask(userdata, "ISAUDIO " + std::to_string(track))) == 1) {
                const std::string start = Ask(userdata, "TSTART " + std::to_string(track));
                // The start goes on as text, so "OK 215000" becomes "SEEK 215000". After a failed
                // answer playback stays where it is.
                if (start.compare(0, 3, "OK ") == 0) Ask(userdata, "SEEK " + start.substr(3));
                break;
            }
        }
        return Done(m, userdata);
    }
    static int Next(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return Step(m, userdata, true);
    }
    static int Previous(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return Step(m, userdata, false);
    }
};

namespace {

using C = MprisCallbacks;
// CONST tells clients that they may cache the value. CHANGES marks the properties that Update()
// announces; sd-bus refuses to emit a change for a property declared without such a flag.
constexpr auto CONST = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr auto CHANGES = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

// sd-bus keeps a pointer to the table rather than a copy, so both tables must outlive the
// registration, hence their static storage.
const sd_bus_vtable ROOT_VTABLE[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Raise", "", "", C::Raise, SD_BUS_VTABLE_UNPRIVILEGED),
    // The service is no panel to close: it cannot quit, as CanQuit says.
    SD_BUS_METHOD("Quit", "", "", C::Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanRaise", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("Identity", "s", C::Text, 0, CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", C::Text, 0, CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", C::NoList, 0, CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", C::NoList, 0, CONST), SD_BUS_VTABLE_END};

// The type strings must match what each getter appends to the reply. Position has neither flag: it
// moves constantly while playing, so clients read it when they need it instead of being told.
const sd_bus_vtable PLAYER_VTABLE[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Next", "", "", C::Next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", C::Previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", C::Pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", C::PlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", C::Stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", C::Play, SD_BUS_VTABLE_UNPRIVILEGED),
    // Without a panel there is no seeking (CanSeek is false): these do nothing, as asked.
    SD_BUS_METHOD("Seek", "x", "", C::Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", C::Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", C::Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0), SD_BUS_PROPERTY("PlaybackStatus", "s", C::Status, 0, CHANGES),
    SD_BUS_PROPERTY("Rate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", C::Metadata, 0, CHANGES),
    SD_BUS_PROPERTY("Position", "x", C::Position, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", C::Rate, 0, CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanPlay", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanPause", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanSeek", "b", C::Bool, 0, CONST),
    SD_BUS_PROPERTY("CanControl", "b", C::Bool, 0, CONST), SD_BUS_VTABLE_END};

}  // namespace

// Touches no bus; the connection is made by Update() when there is something to play. `raise` and
// `artUrl` may be empty, but `request` is called without a check and must be set.
ServiceMpris::ServiceMpris(std::function<std::string(const std::string&)> request,
                           std::function<void()> raise, std::function<std::string()> artUrl)
    : request_(std::move(request)),
      raise_(std::move(raise)),
      artUrl_(std::move(artUrl)),
      bus_(nullptr, sd_bus_flush_close_unref),
      rootSlot_(nullptr, sd_bus_slot_unref),
      playerSlot_(nullptr, sd_bus_slot_unref) {}

ServiceMpris::~ServiceMpris() {
    // The slots hold the bus: they go first.
    rootSlot_.reset();
    playerSlot_.reset();
    // The deleter flushes before it closes, so queued signals still go out. Closing the connection
    // also gives up the name, which is why no release is sent here.
    bus_.reset();
}

// Succeeds completely or not at all: either both interfaces are registered, or slots and
// connection are dropped again. A failure sets failed_, after which Update() does not come back
// here.
bool ServiceMpris::Connect() {
    sd_bus* bus = nullptr;
    // Only a session bus that is already there; none is ever started for us.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || sd_bus_open_user(&bus) < 0) {
        failed_ = true;
        return false;
    }
    bus_.reset(bus);
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, PATH, ROOT, ROOT_VTABLE, this) >= 0)
        rootSlot_.reset(slot);
    slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, PATH, PLAYER, PLAYER_VTABLE, this) >= 0) {
        playerSlot_.reset(slot);
    }
    if (!rootSlot_ || !playerSlot_) {
        rootSlot_.reset();
        playerSlot_.reset();
        bus_.reset();
        failed_ = true;
        return false;
    }
    return true;
}

int ServiceMpris::Fd() const {
    return bus_ ? sd_bus_get_fd(bus_.get()) : -1;
}

short ServiceMpris::Events() const {
    // sd-bus reports an error as a negative number, which must not reach poll as a mask of event
    // bits.
    const int events = bus_ ? sd_bus_get_events(bus_.get()) : 0;
    return events > 0 ? short(events) : short(0);
}

int ServiceMpris::TimeoutMs() const {
    // Without a panel nobody else wakes the loop when a track ends; a look once a second will do.
    int result = watching_ ? 1000 : -1;
    // A waiting release needs its own wake-up, since after a stop nothing else may call Update()
    // in time.
    if (releaseAtMs_ != 0) {
        const std::uint64_t now = NowMs();
        const int left = releaseAtMs_ <= now ? 0 : int(releaseAtMs_ - now);
        // Here -1 means no limit, so it is tested before comparing; a plain minimum would keep -1
        // and lose the deadline.
        result = result < 0 || left < result ? left : result;
    }
    std::uint64_t until = UINT64_MAX;
    // sd-bus gives an absolute monotonic time in microseconds, with UINT64_MAX for none, unlike
    // poll's relative milliseconds.
    if (!bus_ || sd_bus_get_timeout(bus_.get(), &until) < 0 || until == UINT64_MAX) return result;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs =
        std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
    // Rounds up: with 1500 us left the wait is 2 ms. Rounding down would wake the loop before the
    // deadline and make it spin until then.
    const int bus = until <= nowUs ? 0 : int((until - nowUs + 999) / 1000);
    return result < 0 || bus < result ? bus : result;
}

void ServiceMpris::Process() {
    if (!bus_) return;
    int r = 0;
    // One call handles one step, and messages already read into sd-bus's queue no longer show on
    // the descriptor, so it is called until it reports nothing left.
    while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {
    }
    if (r < 0) {
        // The bus went away (a session ending): no name to keep, and none to look for again.
        rootSlot_.reset();
        playerSlot_.reset();
        bus_.reset();
        named_ = false;
        failed_ = true;
    }
}

ServiceMpris::Shown ServiceMpris::Read() {
    Shown s;
    s.status = Number(request_("STATUS"), CDAUDIO_NOT_READY);
    // Relies on the numeric order of the status codes: anything above CDAUDIO_PLAYING has no
    // usable track. Track 0 then makes Metadata() answer NoTrack.
    if (s.status > CDAUDIO_PLAYING) return s;
    s.track = Number(request_("CURTRACK"));
    if (s.track) s.lengthMs = Number(request_("TLEN " + std::to_string(s.track)));
    if (s.track && artUrl_) s.art = artUrl_();
    return s;
}

void ServiceMpris::Update() {
    const std::uint32_t status = Number(request_("STATUS"), CDAUDIO_NOT_READY);
    const bool wanted = status == CDAUDIO_PLAYING || status == CDAUDIO_PAUSED;
    // Without a connection, work goes on only when a disc plays or is paused and no earlier
    // attempt failed. With one, even a stop passes through, to be announced and to start the
    // release.
    if (!bus_ && (!wanted || failed_ || !Connect())) return;
    const Shown now = Read();
    // named_ stays set until the release, so further turns of the loop do not ask again.
    if (wanted && !named_) {
        // Queued behind a panel that has the name; a panel that comes later replaces us.
        named_ = sd_bus_request_name_async(bus_.get(), nullptr, NAME,
                                           SD_BUS_NAME_ALLOW_REPLACEMENT | SD_BUS_NAME_QUEUE,
                                           nullptr, nullptr) >= 0;
    }
    // Only names are passed: sd-bus calls Status() and Metadata() to fill in the values. The null
    // ends the list of names.
    if (now.status != shown_.status) {
        sd_bus_emit_properties_changed(bus_.get(), PATH, PLAYER, "PlaybackStatus", nullptr);
    }
    if (now.track != shown_.track || now.lengthMs != shown_.lengthMs || now.art != shown_.art) {
        sd_bus_emit_properties_changed(bus_.get(), PATH, PLAYER, "Metadata", nullptr);
    }
    shown_ = now;
    watching_ = named_ && now.status == CDAUDIO_PLAYING;
    if (wanted || !named_) {
        releaseAtMs_ = 0;
    } else if (releaseAtMs_ == 0) {
        // With a stop seen at 10000 the name goes at the first Update() from 11500 on; play seen
        // at 11000 sets the time back to 0 and the name stays.
        releaseAtMs_ = NowMs() + RELEASE_AFTER_MS;
    } else if (NowMs() >= releaseAtMs_) {
        // The connection stays open, so a later play only has to ask for the name again. The
        // release also leaves the queue if a panel holds the name.
        sd_bus_release_name_async(bus_.get(), nullptr, NAME, nullptr, nullptr);
        named_ = false;
        releaseAtMs_ = 0;
    }
}

void StartPanel(const std::string& programFolder) {
    // Built before the fork: in a process with several threads the child may make only
    // async-signal-safe calls until exec, which rules out allocating a string there.
    const std::string panel = programFolder + "/spindle";
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        // The grandchild belongs to no one here; the child ends at once and is reaped below.
        ::setsid();
        // Forking after setsid() leaves the new process without the lead of its session, so it
        // cannot pick up a controlling terminal. If exec fails it falls through to _exit(), which
        // runs none of the service's exit handlers.
        if (::fork() == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
            }
            ::execl(panel.c_str(), panel.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}
