// The CD player of the panel: transport, track navigation and seeking, on the disc that the disc
// lifecycle opened.
#pragma once

#include <cstdint>

#include "core/player_state.h"
#include "framework/win_types.h"
#include "input/player_controls.h"
#include "player/player_part.h"

class DiscLifecycle;

// Everything here runs on the panel's thread, from window messages and the panel's timers, and
// never blocks beyond the short calls into the CD-audio and drive libraries. Operations that
// return int answer non-zero when they acted; a failed library call ends the operation where it
// occurs. While no disc is open (trackCount 0) the transport, navigation and seeking operations
// return at once.
class CdPlayer final : public PlayerControls, private PlayerPart {
public:
    CdPlayer(const PlayerParts& parts, DiscLifecycle& disc);

    // The panel routes timers 102 to 108 and 112 here; other ids are ignored.
    void OnTimer(UINT id);

    // The disc lifecycle's, for the input paths.
    int EnsureDiscOpen() override;
    int EjectDisc() override;

    // Transport.
    // 1 when playing afterwards.
    int PlayDisc() override;
    // 1 when the pause state changed.
    int TogglePause() override;
    // 1 when the drive stopped at the start of the current track.
    int StopDisc() override;
    // 1 when the drive stands within a second of the track's start.
    int SeekToTrackStart(std::uint16_t track);
    // Low 16 bits of the CD-audio status.
    std::uint32_t GetCDAudioStatus() override;
    bool IsDiscOpen() const override { return state_.trackCount != 0; }

    // Track navigation and selection.
    int SelectTrack(std::uint16_t track);
    int StepTrack(Direction direction) override;
    // The play clock found the current track ended: next track, repeat or single rules.
    void OnTrackEnd();
    void ToggleRepeat() override;
    void ToggleSingle() override;
    // Digits 0 to 9; 1 while an entry is in progress.
    int EnterDigit(int digit) override;
    int CommitEnteredTrack() override;
    void CancelTrackEntry(std::uint16_t track);

    // Seeking and fast scan.
    int SeekStep(Direction direction) override;
    int ResumeAfterSeek() override;
    int SeekInTrack(std::uint32_t ms) override;
    int StartFastForward() override;
    int StartFastBackward() override;
    // Timers 105 and 106: a held remote NEXT or PREV key becomes a fast scan.
    void OnNextHoldTimer();
    void OnPrevHoldTimer();

    // Last values the play clock read; kept when a read fails.
    std::uint32_t NextTrackStartMs() const { return nextTrackStartMs_; }
    std::uint32_t DiscLengthMs() const { return discLengthMs_; }

private:
    // Starts the drive from where it stands, with the play clock; false when the drive refused.
    bool PlayFromHere();
    // Kills both scan ticks and forgets the scanned offset; the scan flags stay.
    void StopScanTicks();
    // Ends a fast scan where it is: ticks, offset and both flags, without moving the drive.
    void AbandonFastScan();
    // Ends a fast scan and moves the drive to the place the ticks showed, when there is one.
    void EndFastScan();
    // After a track change that interrupted a fast scan: clears its flags and resumes play when
    // the scan started from play. False only when that restart failed.
    bool ResumePlayAfterScan();
    // Puts both transport indicators out, each invalidated only when it was lit.
    void ClearTransportIndicators();
    // Searches upward from `first` with SelectTrack: the track chosen, or 0 when every track up
    // to the last failed.
    std::uint16_t SelectFirstPlayableFrom(std::uint16_t first);
    // The first track from `first` up that the drive says is audio, without seeking; 0 if none.
    std::uint16_t AudioTrackFrom(std::uint16_t first);
    // What a track change interrupted: a running fast scan (its ticks are now killed) and play
    // (now stopped, with the play clock).
    struct Halted {
        bool scan;
        bool playing;
    };
    Halted HaltForTrackChange();
    void OnPlayClockTick();
    void OnInitialScanTick();
    // Stops the initial scan, selects the first playable track and accepts skin buttons again.
    void EndInitialScan();
    void OnBlinkTick();
    void OnFastForwardTick();
    void OnFastBackwardTick();
    void OnSeekResumeTimer();
    int StartFastScan(Direction direction);

    DiscLifecycle& disc_;

    std::uint32_t nextTrackStartMs_ = 0;
    std::uint32_t discLengthMs_ = 0;
};
