// A simulated CD drive for tests: both the CD-audio and the drive library over one table of
// contents, with a position that runs on a (virtual) clock while playing.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/drive/drive.h"
#include "support/call_log.h"

struct SimTrack {
    std::uint32_t lengthMs = 0;
    bool audio = true;
};

// A disc: its tracks follow each other without gaps after a lead-in, as on a pressed CD.
struct SimDisc {
    std::vector<SimTrack> tracks;
    std::uint16_t kind = DISC_AUDIO;  // what BAYKIT_GetCDTitle reports
    std::uint32_t leadInMs = 2000;    // absolute start of track 1

    static SimDisc Audio(std::vector<std::uint32_t> lengthsMs);
};

// Every call is recorded in the CallLog, when one is given, by its operation name and its
// arguments ("SeekCDAudio(12000)", "BAYKIT_Eject(1, 0)", "PlayCDAudio()"). A failed call leaves
// its out-values untouched. The position is computed from the clock at every call, so letting
// virtual time pass moves it; the drive stops by itself at the end of the disc. A seek plays on
// from the new place when the drive was playing, and leaves it stopped otherwise (also when it
// was paused).
class SimDrive final : public CdAudio, public Drive {
public:
    explicit SimDrive(const Clock& clock, CallLog* log = nullptr);

    // Scenario controls (not recorded).
    void InsertDisc(SimDisc disc);  // into the tray, closing it
    void RemoveDisc();              // the drive is empty (tray closed)
    void SetDoorOpen(bool open);    // as if the user pushed the tray
    // The drive cannot read the disc: status above 2, every read fails, BAYKIT_GetCDTitle too.
    void SetNotReady(bool notReady) { notReady_ = notReady; }
    // The named operation fails (every call of it, until healed).
    void Fail(const std::string& operation) { failing_.insert(operation); }
    void Heal(const std::string& operation) { failing_.erase(operation); }
    // Where a seek lands relative to its target, as a drive that lands on a nearby frame.
    void SetSeekError(std::int32_t ms) { seekErrorMs_ = ms; }
    // A drive reaching the end of the disc keeps reporting "playing" at the end for this long.
    void SetEndGrace(std::uint32_t ms) { endGraceMs_ = ms; }
    // The drive plays (or pauses) at an absolute position before the audio device is opened,
    // as when an earlier run left it playing.
    void StartPlayingAt(std::uint32_t ms);
    void PlaceAt(std::uint32_t ms);
    void SetWorkDrive(std::uint16_t index) { workDrive_ = index; }

    // Scenario inspection (not recorded).
    std::uint32_t PositionMs() const;
    std::uint32_t Status() const;
    bool IsOpen() const { return open_; }
    bool IsDoorOpen() const { return doorOpen_; }
    std::uint32_t TrackStartMs(std::uint16_t track) const;
    std::uint32_t TotalLengthMs() const;

    // CdAudio.
    int OpenCDAudio(std::uint16_t drive) override;
    int CloseCDAudio() override;
    int GetCDAudioTracks(std::uint16_t* count) override;
    int GetCDAudioCurrentTrack(std::uint16_t* track) override;
    int IsCDAudioTrack(std::uint16_t track, int* isAudio) override;
    int GetCDAudioTrackStartPosition(std::uint16_t track, std::uint32_t* ms) override;
    int GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) override;
    int GetCDAudioTotalLength(std::uint32_t* ms) override;
    int GetCDAudioPosition(std::uint32_t* ms) override;
    int GetCDAudioCurrentTrackPosition(std::uint32_t* ms) override;
    int SeekCDAudio(std::uint32_t ms) override;
    int SeekCDAudioCurrentTrack(std::uint32_t ms) override;
    int PlayCDAudio() override;
    int PauseCDAudio() override;
    int StopCurrentCDAudio() override;
    std::uint32_t GetCDAudioStatus() override;
    int EnableCDAudioVolumeControl(int enable) override;
    int SetCDAudioPlayModes(int repeat, int single) override;

    // Drive.
    int BAYKIT_GetWorkDrive(std::uint16_t* drive) override;
    int BAYKIT_IsDoorOpened(int* open) override;
    int BAYKIT_Eject(int open, int reserved) override;
    int BAYKIT_GetCDTitle(std::uint16_t* discKind) override;

private:
    enum class Mode { Stopped, Paused, Playing };
    bool Call(const std::string& name, const std::string& args = "");
    bool Readable() const { return hasDisc_ && !doorOpen_ && !notReady_; }
    bool Usable() const { return open_ && Readable(); }
    bool ValidTrack(std::uint16_t track) const;
    std::uint16_t TrackAt(std::uint32_t ms) const;
    // Brings the play position up to the clock and ends play at the disc's end.
    void Settle() const;
    void MoveTo(std::uint32_t ms);

    const Clock& clock_;
    CallLog* log_;
    SimDisc disc_;
    bool hasDisc_ = false;
    bool doorOpen_ = false;
    bool notReady_ = false;
    bool open_ = false;
    std::uint16_t workDrive_ = 3;
    std::set<std::string> failing_;
    std::int32_t seekErrorMs_ = 0;
    std::uint32_t endGraceMs_ = 0;
    // While playing, the position is positionMs_ + (now - sinceMs_).
    mutable Mode mode_ = Mode::Stopped;
    mutable std::uint32_t positionMs_ = 0;
    mutable std::uint64_t sinceMs_ = 0;
};
