// ALSA playback: a non-blocking PCM waited on in short steps, so that a seek or a pause is never
// held up by a full buffer.
#include "platform/cdaudio/audio_output.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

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
    explicit AlsaOutput(std::string device) : device_(std::move(device)) {}
    ~AlsaOutput() override { Close(); }

    bool Open(std::string* error) override {
        if (pcm_) return true;
        snd_pcm_t* raw = nullptr;
        int rc = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc < 0) return Fail(error, "cannot open audio device " + device_ + ": " + snd_strerror(rc));
        std::unique_ptr<snd_pcm_t, PcmDeleter> pcm(raw);
        // A full second of buffer: sound servers' null and network sinks starve on much less,
        // and nothing waits on it (pause, seek and volume drop what is queued).
        rc = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 1000000);
        if (rc < 0) return Fail(error, "audio device " + device_ + " refuses CD audio: " + snd_strerror(rc));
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

    void Close() override { pcm_.reset(); }

    long Write(const std::uint8_t* samples, std::uint32_t frames) override {
        if (!pcm_) return -1;
        for (;;) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), samples, frames);
            if (n >= 0) return long(n);
            if (n == -EAGAIN) {
                if (!WaitForRoom()) return 0;
                continue;
            }
            if (snd_pcm_recover(pcm_.get(), int(n), 1) < 0) {
                if (Debug()) std::fprintf(stderr, "spindle: audio device lost: %s\n", snd_strerror(int(n)));
                return -1;
            }
        }
    }

    std::uint32_t Delay() override {
        snd_pcm_sframes_t d = 0;
        if (!pcm_ || snd_pcm_delay(pcm_.get(), &d) < 0 || d < 0) return 0;
        return std::uint32_t(d);
    }

    void Drop() override {
        if (!pcm_) return;
        snd_pcm_drop(pcm_.get());
        snd_pcm_prepare(pcm_.get());
    }

    void Interrupt() override { interrupted_ = true; }

private:
    bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        if (Debug()) std::fprintf(stderr, "spindle: %s\n", why.c_str());
        return false;
    }

    // False when interrupted. snd_pcm_wait lets every plugin (a sound server's included) do its
    // own polling; short waits keep a seek or pause from waiting on a full buffer for long.
    bool WaitForRoom() {
        for (;;) {
            if (interrupted_.exchange(false)) return false;
            int rc = snd_pcm_wait(pcm_.get(), 10);
            if (rc != 0) return true;  // room, or an error that the next write reports
        }
    }

    std::string device_;
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<snd_pcm_t, PcmDeleter> pcm_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAlsaOutput(const std::string& device) {
    return std::make_unique<AlsaOutput>(device);
}
