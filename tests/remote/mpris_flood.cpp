// Sends media-player calls to the player on the session bus at a steady rate without waiting
// for their answers, then waits for all of them: how a runaway client or widget floods it.
// Usage: mpris_flood COUNT PER_SECOND; prints how many were answered with an error.
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* NAME = "org.mpris.MediaPlayer2.spindle";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";

int answered = 0, refused = 0;

int OnReply(sd_bus_message* m, void*, sd_bus_error*) {
    ++answered;
    if (sd_bus_message_is_method_error(m, nullptr)) ++refused;
    return 0;
}

// Seeks, positions and volumes, with now and then a track step.
int Send(sd_bus* bus, int i) {
    sd_bus_message* m = nullptr;
    int r = 0;
    if (i % 50 == 49) {
        r = sd_bus_message_new_method_call(bus, &m, NAME, PATH, PLAYER, "Next");
    } else if (i % 3 == 0) {
        r = sd_bus_message_new_method_call(bus, &m, NAME, PATH, PLAYER, "Seek");
        if (r >= 0) r = sd_bus_message_append(m, "x", std::int64_t(i % 2 ? 1000000 : -1000000));
    } else if (i % 3 == 1) {
        r = sd_bus_message_new_method_call(bus, &m, NAME, PATH, PLAYER, "SetPosition");
        if (r >= 0)
            r = sd_bus_message_append(m, "ox", "/org/quorva/spindle/track/1",
                                      std::int64_t(i % 20) * 1000000);
    } else {
        r = sd_bus_message_new_method_call(bus, &m, NAME, PATH, "org.freedesktop.DBus.Properties",
                                           "Set");
        if (r >= 0) r = sd_bus_message_append(m, "ssv", PLAYER, "Volume", "d", double(i % 9) / 8);
    }
    if (r >= 0) r = sd_bus_call_async(bus, nullptr, m, OnReply, nullptr, 30 * 1000000ull);
    sd_bus_message_unref(m);
    return r;
}

std::uint64_t NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000 + std::uint64_t(t.tv_nsec) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int count = std::atoi(argv[1]);
    const int rate = std::atoi(argv[2]);
    if (count <= 0 || rate <= 0) return 2;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return 1;
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus(raw, sd_bus_flush_close_unref);
    const std::uint64_t start = NowUs();
    for (int i = 0; i < count; ++i) {
        const std::uint64_t due = start + std::uint64_t(i) * 1000000 / std::uint64_t(rate);
        for (std::uint64_t now = NowUs(); now < due; now = NowUs()) {
            while (sd_bus_process(raw, nullptr) > 0) {
            }
            sd_bus_flush(raw);
            sd_bus_wait(raw, due - now);
        }
        if (Send(raw, i) < 0) return 1;
    }
    while (answered < count) {
        while (sd_bus_process(raw, nullptr) > 0) {
        }
        if (answered < count && sd_bus_wait(raw, 1000000) < 0) return 1;
    }
    std::printf("%d refused\n", refused);
    return 0;
}
