/*
 * Reads and sets the volume and mute of one ALSA "Master" element and posts a window message when
 * they change. The LvlKit calls run on the caller's thread and EventLoop on its own; both hold
 * mutex_ while they use the mixer. OnElementEvent runs inside the loop's event handling and leaves
 * its findings in changed_ and master_, which the loop reads before it posts. Once the element is
 * removed master_ is null and the level calls return 0. Levels beyond the element's range go round
 * the simple mixer, through the control beneath it.
 */
#include "platform/mixer/alsa_mixer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "framework/debug_log.h"

namespace {

// These channels take the right level when a stereo pair is spread over a surround card.
bool IsRightSide(snd_mixer_selem_channel_id_t ch) {
    return ch == SND_MIXER_SCHN_FRONT_RIGHT || ch == SND_MIXER_SCHN_REAR_RIGHT ||
           ch == SND_MIXER_SCHN_SIDE_RIGHT;
}

// These channels belong to neither side and take the louder of the two levels.
bool IsMiddle(snd_mixer_selem_channel_id_t ch) {
    return ch == SND_MIXER_SCHN_FRONT_CENTER || ch == SND_MIXER_SCHN_WOOFER ||
           ch == SND_MIXER_SCHN_REAR_CENTER;
}

// A joined volume moves all channels together, so the panel gets to see it as one.
bool ActsAsMono(snd_mixer_elem_t* elem) {
    return snd_mixer_selem_is_playback_mono(elem) ||
           snd_mixer_selem_has_playback_volume_joined(elem) ||
           !snd_mixer_selem_has_playback_channel(elem, SND_MIXER_SCHN_FRONT_RIGHT);
}

}  // namespace

void AlsaMixer::MixerCloser::operator()(snd_mixer_t* mixer) const {
    snd_mixer_close(mixer);
}

// The counter is not read back, so one Signal keeps the descriptor readable; each LvlKit_Init
// makes a fresh one, and no old wake-up reaches a new loop.
AlsaMixer::WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

AlsaMixer::WakeFd::~WakeFd() {
    if (fd_ >= 0) close(fd_);
}

void AlsaMixer::WakeFd::Signal() const {
    const std::uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
    }
}

std::unique_ptr<AlsaMixer> AlsaMixer::Open(const std::string& device) {
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) return nullptr;
    // From here on each return closes the mixer; raw is only borrowed.
    MixerHandle mixer(raw);
    // The order matters: the simple element class must be registered on an attached mixer, and the
    // load then creates the elements searched below. err keeps the first failure, and later steps
    // are skipped.
    int err = snd_mixer_attach(raw, device.c_str());
    if (err >= 0) err = snd_mixer_selem_register(raw, nullptr, nullptr);
    if (err >= 0) err = snd_mixer_load(raw);
    if (err < 0) {
        SpindleDebug("mixer: cannot open \"%s\": %s", device.c_str(), snd_strerror(err));
        return nullptr;
    }
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, "Master");
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_elem_t* master = snd_mixer_find_selem(raw, id);
    // Both are required here because the mute and volume calls count on them.
    if (!master || !snd_mixer_selem_has_playback_volume(master) ||
        !snd_mixer_selem_has_playback_switch(master)) {
        SpindleDebug("mixer: \"%s\" has no Master with playback volume and switch", device.c_str());
        return nullptr;
    }
    return std::unique_ptr<AlsaMixer>(new AlsaMixer(std::move(mixer), master, device));
}

AlsaMixer::AlsaMixer(MixerHandle mixer, snd_mixer_elem_t* master, std::string device)
    : mixer_(std::move(mixer)), master_(master), device_(std::move(device)) {
    // The callback gets back to this object through the private pointer, so the pointer is set
    // first.
    snd_mixer_elem_set_callback_private(master_, this);
    snd_mixer_elem_set_callback(master_, &AlsaMixer::OnElementEvent);
}

AlsaMixer::~AlsaMixer() {
    // The event thread uses mixer_ and mutex_, so it has to be joined before the members are
    // destroyed.
    StopEvents();
}

int AlsaMixer::OnElementEvent(snd_mixer_elem_t* elem, unsigned int mask) {
    // Event thread, inside snd_mixer_handle_events, with mutex_ held.
    auto* self = static_cast<AlsaMixer*>(snd_mixer_elem_get_callback_private(elem));
    // The remove mask has all bits set, so it is compared whole and tested first; a bit test would
    // take a plain value change for a removal.
    if (mask == SND_CTL_EVENT_MASK_REMOVE) {
        self->master_ = nullptr;  // alsa-lib frees the element after this call
        self->changed_ = true;
    } else if (mask & SND_CTL_EVENT_MASK_VALUE) {
        self->changed_ = true;
    }
    return 0;
}

int AlsaMixer::LvlKit_Init(HWND window, UINT message) {
    // Any earlier registration ends here, even when this call then fails.
    StopEvents();
    auto wake = std::make_unique<WakeFd>();
    if (wake->Get() < 0) return 0;
    {
        std::lock_guard lock(mutex_);
        if (!master_) return 0;
        window_ = window;
    }
    // The thread gets the descriptor's number and does not touch wake_, which is reset only after
    // the join.
    const int wakeFd = wake->Get();
    wake_ = std::move(wake);
    events_ = std::thread([this, window, message, wakeFd] { EventLoop(window, message, wakeFd); });
    return 1;
}

int AlsaMixer::LvlKit_DeInit(HWND window) {
    {
        // The lock ends with this block: StopEvents joins a thread that may be waiting for mutex_
        // and then takes mutex_ itself, so holding it there would deadlock.
        std::lock_guard lock(mutex_);
        if (!window_ || window != window_) return 0;
    }
    StopEvents();
    return 1;
}

void AlsaMixer::StopEvents() {
    // Panel's thread. The event thread takes mutex_ only briefly, so joining cannot hang.
    if (events_.joinable()) {
        wake_->Signal();
        events_.join();
    }
    // Closes the eventfd, which the loop was polling until the join.
    wake_.reset();
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

void AlsaMixer::EventLoop(HWND window, UINT message, int wakeFd) {
    pthread_setname_np(pthread_self(), "mixer-events");
    std::vector<pollfd> fds;
    {
        std::lock_guard lock(mutex_);
        const int count = snd_mixer_poll_descriptors_count(mixer_.get());
        if (count > 0) {
            fds.resize(static_cast<std::size_t>(count));
            const int got =
                snd_mixer_poll_descriptors(mixer_.get(), fds.data(), static_cast<unsigned>(count));
            // An error count becomes 0, and the loop then waits for the wake-up alone.
            fds.resize(static_cast<std::size_t>(std::max(got, 0)));
        }
    }
    // Counted before the wake descriptor is added at the end: with two mixer descriptors they are
    // 0 and 1, the wake-up is 2, and alsa-lib is handed only the first two.
    const auto mixerFds = static_cast<unsigned>(fds.size());
    fds.push_back({wakeFd, POLLIN, 0});
    for (;;) {
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds.back().revents != 0) break;
        bool post = false;
        bool gone = false;
        {
            std::lock_guard lock(mutex_);
            unsigned short revents = 0;
            // alsa-lib translates the poll results, as a plugin's descriptors may signal in their
            // own way.
            snd_mixer_poll_descriptors_revents(mixer_.get(), fds.data(), mixerFds, &revents);
            // Cleared just before the callbacks can run, so several changes handled in one pass
            // give one message.
            changed_ = false;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) ||
                snd_mixer_handle_events(mixer_.get()) < 0) {
                gone = true;
            }
            post = changed_;
            gone = gone || !master_;
        }
        // Posted without the lock, and before the check for the end, so a removal, which sets
        // changed_ too, is still announced.
        if (post) SpindlePostMessage(window, message, 0, 0);
        if (gone) {
            // The device went away (card unplugged, sound server ended): nothing more will come,
            // and waiting on its descriptors would only spin.
            SpindleDebug("mixer: event source ended");
            break;
        }
    }
}

// Gives the card's range and the offset that lifts a negative minimum to 0: a range of -50..10 has
// offset 50 and is seen by the panel as 0..60. A minimum of 0 or more is not shifted. The caller
// holds mutex_.
bool AlsaMixer::Range(long* min, long* max, long* offset) const {
    if (!master_ || snd_mixer_selem_get_playback_volume_range(master_, min, max) < 0) return false;
    *offset = *min < 0 ? -*min : 0;
    return *max >= *min;
}

int AlsaMixer::LvlKit_GetValue(UINT line, UINT controlType, std::uint32_t* values,
                               std::uint32_t* channels) {
    // For a volume, values needs room for two entries; *channels says how many were filled.
    if (line != 0 || !values || !channels) return 0;
    std::lock_guard lock(mutex_);
    if (!master_) return 0;
    if (controlType == MIXER_CONTROL_MUTE) {
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(master_, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) {
            return 0;
        }
        // ALSA's switch is on when sound passes, the reverse of mute; the front left channel
        // speaks for all.
        values[0] = on ? 0 : 1;
        *channels = 1;
        return 1;
    }
    if (controlType != MIXER_CONTROL_VOLUME) return 0;
    long min = 0, max = 0, offset = 0;
    if (!Range(&min, &max, &offset)) return 0;
    const std::uint32_t count = ActsAsMono(master_) ? 1 : 2;
    std::vector<long> raw;
    const snd_mixer_selem_channel_id_t order[] = {SND_MIXER_SCHN_FRONT_LEFT,
                                                  SND_MIXER_SCHN_FRONT_RIGHT};
    for (std::uint32_t i = 0; i < count; ++i) {
        long v = 0;
        if (snd_mixer_selem_get_playback_volume(master_, order[i], &v) < 0) return 0;
        // A sound server may hold more than its control's maximum (150%, say), which the
        // simple mixer reads as the maximum: that is shown as it is, above the top level.
        if (v >= max && raw.empty()) RawVolumes(&raw);
        // With a maximum of 100 and a raw value of 150, v becomes 150. When the raw read fails,
        // raw stays empty and the maximum stands.
        if (v >= max && i < raw.size()) v = std::max(v, raw[i]);
        values[i] = static_cast<std::uint32_t>(std::max(v, min) + offset);
    }
    *channels = count;
    return 1;
}

int AlsaMixer::LvlKit_SetValue(UINT line, UINT controlType, const std::uint32_t* values,
                               std::uint32_t channels) {
    if (line != 0 || !values || channels == 0) return 0;
    std::lock_guard lock(mutex_);
    if (!master_) return 0;
    if (controlType == MIXER_CONTROL_MUTE) {
        return snd_mixer_selem_set_playback_switch_all(master_, values[0] ? 0 : 1) < 0 ? 0 : 1;
    }
    if (controlType != MIXER_CONTROL_VOLUME) return 0;
    long min = 0, max = 0, offset = 0;
    if (!Range(&min, &max, &offset)) return 0;
    // alsa-lib ignores an out-of-range value yet reports success, so clamp here. Above the
    // maximum only a step down from a volume already there gets through, never a raise.
    const long ceiling = std::max(max, LoudestChannel());
    // Takes the offset off again, then clamps. With a range of 0..100 and the loudest channel at
    // 130, 150 becomes 130 and 120 stays; with the loudest at 80, both become 100.
    const auto toCard = [&](std::uint32_t v) {
        return std::clamp(static_cast<long>(v) - offset, min, ceiling);
    };
    const long left = toCard(values[0]);
    const long right = channels >= 2 ? toCard(values[1]) : left;
    // One level above the range sends both this way, because the raw control is written with all
    // its channels at once.
    if (left > max || right > max) return WriteAboveRange(left, right, channels) ? 1 : 0;
    if (channels < 2 || ActsAsMono(master_)) {
        return snd_mixer_selem_set_playback_volume_all(master_, left) < 0 ? 0 : 1;
    }
    // Every channel the card has is set: with left 30 and right 70, rear left gets 30, rear right
    // and centre 70.
    for (int c = SND_MIXER_SCHN_FRONT_LEFT; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (!snd_mixer_selem_has_playback_channel(master_, ch)) continue;
        const long v = IsRightSide(ch) ? right : IsMiddle(ch) ? std::max(left, right) : left;
        if (snd_mixer_selem_set_playback_volume(master_, ch, v) < 0) return 0;
    }
    return 1;
}

// Finds the integer control beneath the simple element, under the device name the mixer was
// attached with. Null when there is none, and the callers then do without it. The element belongs
// to the mixer's handle and is not freed here.
snd_hctl_elem_t* AlsaMixer::VolumeControl() const {
    snd_hctl_t* hctl = nullptr;
    if (snd_mixer_get_hctl(mixer_.get(), device_.c_str(), &hctl) < 0) return nullptr;
    snd_ctl_elem_id_t* id = nullptr;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, "Master Playback Volume");
    snd_hctl_elem_t* elem = snd_hctl_find_elem(hctl, id);
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    if (!elem || snd_hctl_elem_info(elem, info) < 0 ||
        snd_ctl_elem_info_get_type(info) != SND_CTL_ELEM_TYPE_INTEGER)
        return nullptr;
    return elem;
}

// Fills values with one entry per channel, in card units without the offset; on failure they are
// left as they were.
bool AlsaMixer::RawVolumes(std::vector<long>* values) const {
    snd_hctl_elem_t* elem = VolumeControl();
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    if (!elem || snd_hctl_elem_info(elem, info) < 0 || snd_hctl_elem_read(elem, value) < 0)
        return false;
    values->clear();
    for (unsigned i = 0; i < snd_ctl_elem_info_get_count(info); ++i)
        values->push_back(snd_ctl_elem_value_get_integer(value, i));
    return true;
}

// The simple mixer's reading stops at the maximum, so the raw values are consulted too; only they
// can lift the ceiling in LvlKit_SetValue above it.
long AlsaMixer::LoudestChannel() const {
    long loudest = 0;
    for (int c = SND_MIXER_SCHN_FRONT_LEFT; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
        long v = 0;
        if (snd_mixer_selem_has_playback_channel(master_, ch) &&
            snd_mixer_selem_get_playback_volume(master_, ch, &v) >= 0)
            loudest = std::max(loudest, v);
    }
    std::vector<long> raw;
    if (RawVolumes(&raw)) {
        for (const long v : raw) loudest = std::max(loudest, v);
    }
    return loudest;
}

bool AlsaMixer::WriteAboveRange(long left, long right, std::uint32_t channels) {
    // The simple mixer drops values beyond the range; the control under it takes them.
    snd_hctl_elem_t* elem = VolumeControl();
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    if (!elem || snd_hctl_elem_info(elem, info) < 0 || snd_hctl_elem_read(elem, value) < 0)
        return false;
    const bool mono = channels < 2 || ActsAsMono(master_);
    // The control's values come in the simple mixer's channel order.
    const unsigned count = snd_ctl_elem_info_get_count(info);
    for (unsigned i = 0; i < count; ++i) {
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(i);
        // The index serves as channel id: with left 120 and right 140, a six-channel control gets
        // 120, 140, 120, 140, 140, 140, the last two being centre and woofer.
        const long v = mono || !(IsRightSide(ch) || IsMiddle(ch)) ? left
                       : IsRightSide(ch)                          ? right
                                                                  : std::max(left, right);
        snd_ctl_elem_value_set_integer(value, i, v);
    }
    return snd_hctl_elem_write(elem, value) >= 0;
}

// Reports the range in the panel's scale, so -50..10 gives 0 and 60. LvlKit_GetValue may still
// return more than this maximum.
int AlsaMixer::LvlKit_GetValueInfo(UINT line, UINT controlType, std::uint32_t* max,
                                   std::uint32_t* min, std::uint32_t* step) {
    if (line != 0 || controlType != MIXER_CONTROL_VOLUME || !max || !min || !step) return 0;
    std::lock_guard lock(mutex_);
    long lo = 0, hi = 0, offset = 0;
    if (!Range(&lo, &hi, &offset)) return 0;
    *max = static_cast<std::uint32_t>(hi + offset);
    *min = static_cast<std::uint32_t>(lo + offset);
    *step = 1;
    return 1;
}

int AlsaMixer::LvlKit_IsControlTypeAvailable(UINT line, UINT controlType) {
    if (line != 0) return 0;
    std::lock_guard lock(mutex_);
    // After a removal no control type is available any more.
    if (!master_) return 0;
    if (controlType == MIXER_CONTROL_VOLUME) return snd_mixer_selem_has_playback_volume(master_);
    if (controlType == MIXER_CONTROL_MUTE) return snd_mixer_selem_has_playback_switch(master_);
    return 0;
}
