// The media-player interface on the user's session bus, served by the playback service for as
// long as it runs: a panel that comes and goes never changes who has the name.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdd/service/play_modes.h"
#include "cdd/service/service_loop.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

// Service thread only. While a panel is linked (its remote-control library sent MPRISLINK), what
// the bus asks is pushed to the panel as "MPRIS ..." lines, so that it acts through the panel's
// own logic and display; without one the service acts on its own disc, with the repeat and
// single modes the panel last told it.
class ServiceMpris final : public LoopSource {
public:
    struct Hooks {
        // One request line of the service in, its answer out ("OK ..." or "FAIL").
        std::function<std::string(const std::string&)> request;
        // The same for a request that may wait for the drive: its answer in *answer and 0, or
        // a ticket whose answer comes to Finished.
        std::function<CdService::Ticket(const std::string&, std::string* answer)> begin;
        // Makes the image at `path` the disc; false with the reason.
        std::function<bool(const std::string& path, std::string* why)> openImage;
        // The disc's cover as a URL; empty: none.
        std::function<std::string()> artUrl;
    };
    // Connects to the session bus, if there is one, and asks for the name (queued behind a
    // service that is still ending, which hands it over).
    explicit ServiceMpris(Hooks hooks);
    ~ServiceMpris() override;
    ServiceMpris(const ServiceMpris&) = delete;
    ServiceMpris& operator=(const ServiceMpris&) = delete;

    int Fd() const override;
    short Events() const override;
    int TimeoutMs() const override;
    void Process() override;
    // Announces what changed, hands the panel its next queued call, and applies the modes at
    // the end of a track while no panel is linked.
    void Update() override;
    bool Take(int client, const std::vector<std::string>& words, std::string* answer) override;
    void Gone(int client) override;
    // A client's stop, pause, tray move or close means the disc is not to play: a bus play still
    // waiting for its open is dropped, as the bus's own Stop and Pause drop it.
    void Heard(cdservice::Verb verb) override;
    // The disc a play waits for has been opened (or could not be): it plays, unless a call
    // since has said otherwise (a Stop, a Pause, an image opened).
    void Finished(CdService::Ticket ticket, const std::string& answer) override;

    // For a service that has ended to make way for another: serves nothing more, but keeps the
    // name until the other has queued for it (the bus then moves it straight across at our
    // end), or `waitMs` have passed.
    void HandOver(int waitMs);

    // Calls waiting for the panel at most; further ones are refused on the bus.
    static constexpr std::size_t MAX_QUEUED = 32;
    // The panel is handed one call this often at most, so that a flood never buries it.
    static constexpr std::uint64_t FORWARD_SPACING_MS = 25;
    // A panel that does not close its disc this soon after OpenUri made an image the disc is
    // not following it, and is handed the play all the same.
    static constexpr std::uint64_t FOLLOW_WAIT_MS = 3000;

private:
    struct Shown {
        unsigned status = 3;  // CDAUDIO_*
        unsigned track = 0, tracks = 0;
        unsigned startMs = 0, lengthMs = 0, positionMs = 0;  // absolute start, position
        unsigned titles = 0;                                 // the titles' generation
        std::string title, artist, album, art;
        bool linked = false;
        unsigned level = 8;
        PlayModes modes;
    };
    // A call waiting for the panel: "PLAY", "SEEK 1234", ...; `kind` merges repeated ones.
    struct Pending {
        std::string kind;
        std::string line;
    };

    Shown Read();
    unsigned Number(const std::string& request, unsigned fallback = 0);
    void Announce(const Shown& now);
    void ApplyModes(const Shown& now);
    int MsToModeAction() const;
    // Hands the call to the panel (merging `kind` with one still queued); false when the
    // queue is full.
    bool Forward(const std::string& kind, const std::string& line);
    void Drain();
    // Starts the image OpenUri opened: at once without a panel, through a panel once it has
    // closed the disc it had.
    void PlayOpened();

    friend struct MprisCallbacks;

    Hooks hooks_;
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus_;
    std::unique_ptr<sd_bus_slot, sd_bus_slot*(*)(sd_bus_slot*)> rootSlot_, playerSlot_;
    // The panels' connections, the latest last: it gets the calls, and when it goes the one
    // before takes over.
    std::vector<int> links_;
    bool Linked() const { return !links_.empty(); }
    unsigned level_ = 8;
    PlayModes modes_;
    std::deque<Pending> queue_;
    std::uint64_t sentAtMs_ = 0;
    bool stepped_ = false;         // a track change of our own, not the end of a track
    bool actedOnBus_ = false;      // Process handled a call
    bool turnAgain_ = false;       // what was done here is still to be pushed
    std::uint64_t playDueMs_ = 0;  // an opened image waits for the panel to close; 0: none
    // The OPEN a play without a panel waits for; 0: none.
    CdService::Ticket playAfter_ = 0;
    Shown shown_;
    std::uint64_t shownAtMs_ = 0;
};

// "file:///a%20b.cue" as a local path; false for another scheme, a remote host or a bad escape.
bool LocalPathOfUri(const std::string& uri, std::string* path);
// The position `offsetUs` from `positionMs` within a track of `lengthMs`: false past its end
// (the caller goes to the next track), clamped to the start before it. Never overflows.
bool SeekTarget(std::uint32_t positionMs, std::uint32_t lengthMs, std::int64_t offsetUs,
                std::uint32_t* targetMs);
