// The disc's lifecycle: opening and closing it, the tray, media arrival and removal, and the
// disc poll.
#pragma once

#include <cstdint>

#include "framework/win_types.h"
#include "player/player_part.h"

class Drive;
class OsdNotifications;
class PanelActions;
class RemoteSuspend;

// Panel thread only; never blocks beyond the short calls into the CD-audio and drive libraries.
// Opening a disc hands it to the CD player through the timers it starts (the initial scan, or
// the play clock for a drive found playing).
class DiscLifecycle final : private PlayerPart {
public:
    DiscLifecycle(const PlayerParts& parts, Drive& drive, OsdNotifications& osd,
                  RemoteSuspend& remote, PanelActions& panel);

    // The panel routes timers 109 and 111 here; other ids are ignored.
    void OnTimer(UINT id);

    // 1: a disc is open (already, adopted while playing, or scanning); 0: none could be opened.
    int OpenDisc();
    // Opens the disc when none is open and an audio disc is in the drive; 1 when one is open.
    int EnsureDiscOpen();
    // Stops and closes the audio device and clears the disc from the LCD; always 1.
    int CloseDisc();
    // Opens the tray, or closes it when open; 0 only when the tray state cannot be read.
    int EjectDisc();
    // WM_DEVICECHANGE: `data` points to a DEV_BROADCAST_VOLUME (or is 0). Always 0.
    LRESULT OnDeviceChange(WPARAM event, LPARAM data);
    // Whether the work drive's bit is set in a volume unit mask (bit 0 is drive A:).
    bool IsWorkUnitInMask(std::uint32_t unitMask);

private:
    // Reads the disc kind; an audio disc is opened without play on open.
    void OpenAudioDiscInDrive();
    void OnDiscArrivedTimer();
    void OnDiscPollTimer();

    Drive& drive_;
    OsdNotifications& osd_;
    RemoteSuspend& remote_;
    PanelActions& panel_;
};
