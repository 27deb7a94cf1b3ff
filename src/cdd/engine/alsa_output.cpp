// ALSA playback: a non-blocking PCM waited on with poll beside an eventfd, so that a seek or a
// pause is never held up by a full buffer.
#include "cdd/engine/audio_output.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct PcmDeleter {
    void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};

bool Debug() {
    const char* d = std::getenv("SPINDLE_DEBUG");
    return d && *d == '1';
}

class AlsaOutput final : public AudioOutput {
public:
    explicit AlsaOutput(std::string device)
        : device_(std::move(device)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~AlsaOutput() override {
        Close();
        if (wake_ >= 0) ::close(wake_);
    }

    bool Open(std::string* error) override {
        if (pcm_) return true;
        failure_.clear();
        snd_pcm_t* raw = nullptr;
        int rc = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0)
            return Fail(error, "cannot open audio device " + device_ + ": " + snd_strerror(rc));
        std::unique_ptr<snd_pcm_t, PcmDeleter> pcm(raw);
        // A full second of buffer: sound servers' null and network sinks starve on much less,
        // and nothing waits on it (pause, seek and volume drop what is queued).
        rc = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                44100, 1, 1000000);
        if (rc < 0)
            return Fail(error,
                        "audio device " + device_ + " refuses CD audio: " + snd_strerror(rc));
        // Start with the first period rather than a full buffer: the first frame is heard sooner
        // and the reported delay is true from the start.
        snd_pcm_uframes_t buffer = 0, period = 0;
        snd_pcm_get_params(pcm.get(), &buffer, &period);
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if (period > 0 && snd_pcm_sw_params_current(pcm.get(), sw) == 0) {
            snd_pcm_sw_params_set_start_threshold(pcm.get(), sw, period);
            snd_pcm_sw_params_set_avail_min(pcm.get(), sw, period);
            snd_pcm_sw_params(pcm.get(), sw);
        }
        pcm_ = std::move(pcm);
        return true;
    }

    void Preload() override {
        if (pcm_) return;
        // alsa-lib keeps its parsed configuration and the plugins it loaded after the close.
        snd_pcm_t* raw = nullptr;
        if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0)
            snd_pcm_close(raw);
    }

    void Close() override {
        pcm_.reset();
        dirty_ = false;
        unprepared_ = false;
    }

    long Write(const std::uint8_t* samples, std::uint32_t frames) override {
        if (!pcm_) return Lost("the device is not open");
        if (unprepared_) {
            const int rc = snd_pcm_prepare(pcm_.get());
            if (rc < 0) return Lost(snd_strerror(rc));
            unprepared_ = false;
        }
        for (;;) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), samples, frames);
            if (n >= 0) {
                dirty_ = dirty_ || n > 0;
                return long(n);
            }
            if (n == -EAGAIN) {
                switch (WaitForRoom()) {
                    case Wait::Interrupted:
                        return 0;
                    case Wait::Lost:
                        return -1;
                    case Wait::Room:
                        continue;
                }
            }
            if (snd_pcm_recover(pcm_.get(), int(n), 1) < 0) return Lost(snd_strerror(int(n)));
        }
    }

    std::uint32_t Delay() override {
        snd_pcm_sframes_t d = 0;
        if (!pcm_ || snd_pcm_delay(pcm_.get(), &d) < 0 || d < 0) return 0;
        return std::uint32_t(d);
    }

    // A sound server's plugin makes a new stream on every prepare: the prepare waits for the
    // next write, so a drop before a close, or a drop with nothing written, makes none.
    void Drop() override {
        if (!pcm_ || !dirty_) return;
        snd_pcm_drop(pcm_.get());
        dirty_ = false;
        unprepared_ = true;
    }

    std::string Failure() const override { return failure_; }

    void Interrupt() override {
        std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(wake_, &one, sizeof one);
    }

private:
    bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        if (Debug()) std::fprintf(stderr, "spindle: %s\n", why.c_str());
        return false;
    }

    enum class Wait { Room, Interrupted, Lost };

    long Lost(const std::string& why) {
        failure_ = why;
        if (Debug()) std::fprintf(stderr, "spindle: audio device lost: %s\n", why.c_str());
        return -1;
    }

    // Sleeps in poll on the device's descriptors and an eventfd, so a full buffer costs no
    // wake-ups and a seek or pause is not kept waiting. A device that fails while waited on (a
    // sound server gone keeps its descriptors readable) is lost, not polled again in a loop.
    Wait WaitForRoom() {
        const int count = snd_pcm_poll_descriptors_count(pcm_.get());
        if (count <= 0) {
            const int rc = snd_pcm_wait(pcm_.get(), 20);
            if (rc < 0 && snd_pcm_recover(pcm_.get(), rc, 1) < 0) {
                Lost(snd_strerror(rc));
                return Wait::Lost;
            }
            return Wait::Room;
        }
        std::vector<pollfd> fds(std::size_t(count) + 1);
        fds[0] = {wake_, POLLIN, 0};
        snd_pcm_poll_descriptors(pcm_.get(), fds.data() + 1, unsigned(count));
        for (;;) {
            const int rc = ::poll(fds.data(), nfds_t(fds.size()), 500);
            if (rc < 0 && errno != EINTR) {
                Lost(std::strerror(errno));
                return Wait::Lost;
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
                return Wait::Interrupted;
            }
            if (rc <= 0) {
                // Nothing for a while: a device that has failed says so here.
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
                if (avail < 0 && snd_pcm_recover(pcm_.get(), int(avail), 1) < 0) {
                    Lost(snd_strerror(int(avail)));
                    return Wait::Lost;
                }
                return Wait::Room;  // let the write look again
            }
            unsigned short revents = 0;
            const int err = snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data() + 1,
                                                             unsigned(count), &revents);
            if (err < 0) {
                Lost(snd_strerror(err));
                return Wait::Lost;
            }
            if (revents & POLLOUT) return Wait::Room;
            if (revents & (POLLERR | POLLHUP)) {
                // An underrun is mended by the next write; anything else does not go away.
                if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_XRUN) return Wait::Room;
                Lost("the device reports an error");
                return Wait::Lost;
            }
        }
    }

    std::string device_;
    int wake_;
    std::unique_ptr<snd_pcm_t, PcmDeleter> pcm_;
    bool dirty_ = false;       // frames written since the last prepare
    bool unprepared_ = false;  // dropped; prepared again by the next write
    std::string failure_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAlsaOutput(const std::string& device) {
    return std::make_unique<AlsaOutput>(device);
}
