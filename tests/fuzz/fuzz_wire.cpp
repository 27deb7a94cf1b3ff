// What arrives over sockets and from image files of skins: the service's request lines, the
// window registry's requests, BMP files and their protected form.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdd/discs/drive_unit.h"
#include "cdd/service/cd_service.h"
#include "framework/registry/registry_wire.h"
#include "framework/registry/request_collector.h"
#include "fuzz/fuzz_bodies.h"
#include "platform/bitmaps/bmp_codec.h"
#include "platform/bitmaps/protected_bitmap.h"

namespace {

// No sound device: Play fails at once, so requests never start the worker's output.
class NoOutput final : public AudioOutput {
public:
    bool Open(std::string* error) override {
        *error = "no device";
        return false;
    }
    void Close() override {}
    long Write(const std::uint8_t*, std::uint32_t) override { return -1; }
    std::uint32_t Delay() override { return 0; }
    void Drop() override {}
    void Interrupt() override {}
};

}  // namespace

int FuzzServiceRequest(const std::uint8_t* data, std::size_t size) {
    // The service is built on the first call and kept for every later input, so whatever state one
    // input leaves in it is still there for the next.
    static CdService* service = [] {
        // The disc it loads is never looked up on the web.
        ::setenv("SPINDLE_MUSICBRAINZ", "off", 1);
        ::setenv("SPINDLE_MUSICBRAINZ_URL", "http://127.0.0.1:9", 1);
        // Four raw CD sectors of 2352 bytes, 9408 bytes in all. The sheet's times are minutes,
        // seconds and frames, so track 1 covers sectors 0 and 1, and track 2, starting at
        // 00:00:02, covers sectors 2 and 3.
        std::vector<std::uint8_t> bin(4 * 2352, 0x22);
        WriteFuzzFile("disc.bin", bin.data(), bin.size());
        const std::string sheet =
            "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:00:02\n";
        const std::string path = WriteFuzzFile(
            "disc.cue", reinterpret_cast<const std::uint8_t*>(sheet.data()), sheet.size());
        return new CdService(
            CreateDriveUnit(path), [] { return std::make_unique<NoOutput>(); }, nullptr);
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    // The bound includes size() itself, so the empty rest after a final newline is a request too:
    // an "a" with a newline is handled as "a" and then as an empty line, and empty input gives one
    // empty request.
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size() + 1,
        // which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        const std::string answer = service->Handle(text.substr(at, nl - at));
        FuzzCheck(answer.rfind("OK", 0) == 0 || answer.rfind("FAIL ", 0) == 0,
                  "every answer is OK or FAIL with its reason");
        FuzzCheck(answer.find('\n') == std::string::npos, "every answer is one line");
        at = nl + 1;
    }
    return 0;
}

int FuzzRegistryWire(const std::uint8_t* data, std::size_t size) {
    using namespace registry_wire;
    int ends[2];
    // Both ends are non-blocking, so one thread can play the caller and the server in turn without
    // hanging on either.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    // The caller's bytes as they would arrive, then its end of the connection closed.
    if (size > 0) ::send(ends[0], data, size, MSG_NOSIGNAL);
    ::shutdown(ends[0], SHUT_WR);
    RequestCollector collector(4, 1000);
    collector.Add(ends[1], NowMs());
    // The bytes and the closing are already in the socket, so polling needs no wait. The round
    // limit ends the loop even if the collector goes on holding the connection.
    for (int round = 0; round < 8 && collector.Held() > 0; ++round) {
        std::vector<pollfd> fds;
        collector.AppendPollSet(fds);
        ::poll(fds.data(), fds.size(), 0);
        for (auto& arrival : collector.Collect(fds.data(), NowMs())) {
            const Request& r = arrival.request;
            // Requests of another version are refused by the server whatever they hold.
            if (arrival.whole && r.magic == MAGIC && r.version == VERSION && r.op == OP_FIND) {
                FuzzCheck(r.msg <= MAX_TEXT && r.wParam <= MAX_TEXT, "texts within their limit");
                // For OP_FIND, msg and wParam are the lengths of the announced texts: with 3 and
                // 5, arrival.text must hold 8 bytes.
                FuzzCheck(arrival.text.size() == std::size_t(r.msg) + r.wParam,
                          "a whole request holds exactly the texts it announced");
                FuzzCheck(
                    std::memcmp(arrival.text.data(), data + sizeof r, arrival.text.size()) == 0,
                    "the texts are the bytes that followed the header");
            }
            ::close(arrival.fd);
        }
    }
    ::close(ends[0]);
    return 0;
}

int FuzzBitmap(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    // Refusing the bytes is a valid outcome; only a bitmap that does decode has to meet the
    // limits.
    if (auto bmp = DecodeBmp(in)) {
        FuzzCheck(!bmp->image.isNull(), "a decoded bitmap has pixels");
        FuzzCheck(bmp->image.width() <= BMP_MAX_SIDE && bmp->image.height() <= BMP_MAX_SIDE,
                  "a decoded bitmap is within the size limit");
    }
    const UnprotectResult plain = UnprotectPayload(in);
    // Here the input is taken as already protected. The decoded result is dropped, since nothing
    // is promised about it.
    if (!plain.error) DecodeBmp(plain.payload);
    // The round trip has to hold for whatever bytes come in, an empty input included, not just for
    // real bitmaps.
    const UnprotectResult back = UnprotectPayload(ProtectPayload(in));
    FuzzCheck(!back.error && back.payload == std::vector<std::uint8_t>(data, data + size),
              "protecting and unprotecting gives the payload back");
    return 0;
}
