// The sound card's mixer through ALSA's simple mixer: line 0 is the "Master" element.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/mixer.h"

struct _snd_mixer;
struct _snd_mixer_elem;
struct _snd_hctl_elem;

// Control 0 is Master's playback volume (range and channels as the card reports them, at most
// two channels shown), control 1 its playback switch read as mute (1 when the switch is off).
// The operations run on the panel's thread; the change messages come from a thread of this
// object that waits on the mixer's own event descriptors, from LvlKit_Init to LvlKit_DeInit.
class AlsaMixer final : public Mixer {
public:
    // Opens `device` and finds Master with a playback volume and switch; nullptr otherwise.
    static std::unique_ptr<AlsaMixer> Open(const std::string& device);
    ~AlsaMixer() override;

    int LvlKit_Init(HWND window, UINT message) override;
    int LvlKit_DeInit(HWND window) override;
    int LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                        std::uint32_t* channels) override;
    int LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                        std::uint32_t channels) override;
    int LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* max, std::uint32_t* min,
                            std::uint32_t* step) override;
    int LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) override;

private:
    struct MixerCloser {
        void operator()(_snd_mixer* mixer) const;
    };
    using MixerHandle = std::unique_ptr<_snd_mixer, MixerCloser>;

    // An eventfd that ends the event thread.
    class WakeFd {
    public:
        WakeFd();
        ~WakeFd();
        WakeFd(const WakeFd&) = delete;
        WakeFd& operator=(const WakeFd&) = delete;
        int Get() const { return fd_; }
        void Signal() const;

    private:
        int fd_;
    };

    AlsaMixer(MixerHandle mixer, _snd_mixer_elem* master, std::string device);
    void StopEvents();
    void EventLoop(HWND window, UINT message, int wakeFd);
    static int OnElementEvent(_snd_mixer_elem* elem, unsigned int mask);
    // The card's range and the offset that keeps the library's values at 0 or above. Lock held.
    bool Range(long* min, long* max, long* offset) const;
    // Master's volume as a control (the simple mixer's values come from it): the way to
    // values beyond the card's range, which the simple mixer cuts to the range. Lock held.
    _snd_hctl_elem* VolumeControl() const;
    bool RawVolumes(std::vector<long>* values) const;
    // The highest value of Master's channels now (0 when none reads). Lock held.
    long LoudestChannel() const;
    // Writes values beyond the card's range, which the simple mixer would drop, to the control
    // itself. Lock held.
    bool WriteAboveRange(long left, long right, std::uint32_t channels);

    // The handle is shared by the panel's calls and the event thread; alsa-lib wants one user
    // at a time.
    mutable std::mutex mutex_;
    MixerHandle mixer_;
    _snd_mixer_elem* master_;       // owned by mixer_
    std::string device_;            // the name the mixer was attached by
    std::unique_ptr<WakeFd> wake_;  // lives until events_ has been joined
    std::thread events_;
    HWND window_ = nullptr;
    bool changed_ = false;  // set by the element callback during event handling
};
