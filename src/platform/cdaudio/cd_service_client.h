// The panel's CD-audio and drive libraries: thin clients of the playback service, sharing one
// connection. Every call is bounded in time (2 s at most, status queries 0.5 s), but for the
// panel's first disc: its kind and its opening wait for a drive that spins it up
// (FIRST_DISC_MS), since a panel cannot start without one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/disc_titles.h"
#include "platform/cdaudio/software_volume.h"
#include "platform/drive/drive.h"
#include "platform/drive/media_monitor.h"

class CdServiceClient {
public:
    virtual ~CdServiceClient() = default;
    virtual CdAudio& Audio() = 0;
    virtual SoftwareVolume& Volume() = 0;
    // The titles of the service's disc, over the same connection as Audio().
    virtual DiscTitleSource& Titles() = 0;
    virtual Drive& Drives() = 0;
    // Watches the work drive's media: udev for a real drive, the service's tray for an image;
    // and, when `titlesMessage` is non-zero, posts it whenever the service's titles change.
    // Asks the service which drive it is; nullptr when the service cannot be reached.
    virtual std::unique_ptr<MediaMonitor> CreateMediaMonitor(std::uint32_t titlesMessage) = 0;
    // Starts the service now when it is not running, without waiting for it, so that it comes
    // up while the panel loads its skin rather than after.
    virtual void StartEarly() = 0;
    // What a panel's PLAY leads to once its disc is open, done at once by a panel that is still
    // loading: opens the work drive's audio disc, puts it at its first playable track and starts
    // it, without waiting for the sound to begin. Only on a service this client has just started
    // (StartEarly), on which nothing can be open or playing yet; anything
    // else, and any step that fails, leaves it all to the panel, which then adopts the playing
    // disc when it opens it (or plays it as it always did).
    virtual void PlayEarly() = 0;
    // Waits at most `timeoutMs` for the answers to what was sent without waiting (PlayEarly's
    // PLAY): once they have come, a client connecting after finds the disc as they left it.
    // False when they did not all come.
    virtual bool AwaitPosted(int timeoutMs) = 0;
};

// `programFolder` holds spindle-cdd, started on the first call when it is not running. Never
// fails: an unreachable service makes the calls fail (and the status read not ready).
std::unique_ptr<CdServiceClient> ConnectCdService(const std::string& programFolder);
