// The service's own media-player interface: a disc that plays on after the panel has closed
// stays on the user's session bus, under the same name the panel uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdd/service_loop.h"

struct sd_bus;
struct sd_bus_slot;

// Service thread only. Holds no bus connection until a disc plays; then asks for the name,
// allowing a panel to take it over and queueing behind it, so that the name passes between
// the panel and the service without a gap. Lets go of the name when playback stops.
class ServiceMpris final : public LoopSource {
public:
    // `request` answers one request line of the service ("OK ..." or "FAIL"); `raise` starts a
    // panel; `artUrl` gives the disc's cover as a URL (empty: none). All run on the service
    // thread, inside Process() and Update().
    ServiceMpris(std::function<std::string(const std::string&)> request,
                 std::function<void()> raise, std::function<std::string()> artUrl = {});
    ~ServiceMpris();
    ServiceMpris(const ServiceMpris&) = delete;
    ServiceMpris& operator=(const ServiceMpris&) = delete;

    // For the service's poll: the bus descriptor (-1 without a connection), the events to wait
    // for, and how long at most (ms, -1 for no limit; also while a release of the name waits).
    int Fd() const override;
    short Events() const override;
    int TimeoutMs() const override;
    // Answers what came in on the bus; never blocks.
    void Process() override;
    // Compares the playback state with what was announced: takes or leaves the name and
    // announces the differences. Call after every turn of the service's loop.
    void Update() override;

private:
    struct Shown {
        unsigned status = 0;  // CDAUDIO_*
        unsigned track = 0;
        unsigned lengthMs = 0;
        std::string art;
        bool operator==(const Shown&) const = default;
    };
    Shown Read();
    bool Connect();
    void Flush();

    friend struct MprisCallbacks;

    std::function<std::string(const std::string&)> request_;
    std::function<void()> raise_;
    std::function<std::string()> artUrl_;
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus_;
    std::unique_ptr<sd_bus_slot, sd_bus_slot*(*)(sd_bus_slot*)> rootSlot_, playerSlot_;
    bool named_ = false;             // the name asked for (owned, or queued behind a panel)
    bool watching_ = false;          // named and playing: the track changes on its own
    std::uint64_t releaseAtMs_ = 0;  // stopped: the name goes then, unless play resumes
    bool failed_ = false;            // no session bus: not tried again
    Shown shown_;
};

// Starts the panel of `programFolder` in a session of its own, not waiting for it.
void StartPanel(const std::string& programFolder);
