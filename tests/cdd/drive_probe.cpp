// drive_probe: asks a CD drive through libcdio, one command per argument, and prints one line
// per answer, so that a test can run it on the test drive and read what libcdio got.
//   read:<lba>:<count>  audio sectors: "ok <ms> <first frame>" or "fail <sense> <ms>"
//   data:<lba>          one data sector's first byte: "ok <byte>" or "fail"
//   speed:<x>           sets the read speed
//   unit                TEST UNIT READY: "ready" or "sense <key>/<asc>/<ascq>"
//   sleep:<ms>
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CdioDeleter {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};

long long Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

std::string Sense(const CdIo_t* cdio) {
    cdio_mmc_request_sense_t* sense = nullptr;
    const int n = mmc_last_cmd_sense(cdio, &sense);
    char text[32] = "none";
    if (n >= 14 && sense) {
        const auto* b = reinterpret_cast<const unsigned char*>(sense);
        std::snprintf(text, sizeof text, "%x/%02x/%02x", b[2] & 0x0F, b[12], b[13]);
    }
    std::free(sense);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    cdio_loglevel_default = CDIO_LOG_ERROR;  // its warnings would mix with the answers
    std::unique_ptr<CdIo_t, CdioDeleter> cdio(cdio_open(argv[1], DRIVER_DEVICE));
    if (!cdio) {
        std::puts("no drive");
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned a = 0, b = 0;
        const auto start = std::chrono::steady_clock::now();
        if (std::sscanf(arg.c_str(), "read:%u:%u", &a, &b) == 2) {
            std::vector<unsigned char> buf(std::size_t(b) * CDIO_CD_FRAMESIZE_RAW);
            const auto rc = cdio_read_audio_sectors(cdio.get(), buf.data(), lsn_t(a), b);
            if (rc == DRIVER_OP_SUCCESS) {
                const unsigned frame = buf[0] | buf[1] << 8 | (buf[2] | buf[3] << 8) << 16;
                std::printf("ok %lld %u\n", Ms(start), frame);
            } else {
                std::printf("fail %s %lld\n", Sense(cdio.get()).c_str(), Ms(start));
            }
        } else if (std::sscanf(arg.c_str(), "data:%u", &a) == 1) {
            unsigned char buf[CDIO_CD_FRAMESIZE] = {};
            if (cdio_read_data_sectors(cdio.get(), buf, lsn_t(a), CDIO_CD_FRAMESIZE, 1) ==
                DRIVER_OP_SUCCESS)
                std::printf("ok %u\n", unsigned(buf[0]));
            else
                std::puts("fail");
        } else if (std::sscanf(arg.c_str(), "speed:%u", &a) == 1) {
            std::printf("%s\n",
                        cdio_set_speed(cdio.get(), int(a)) == DRIVER_OP_SUCCESS ? "ok" : "fail");
        } else if (arg == "unit") {
            if (mmc_test_unit_ready(cdio.get(), 0) == DRIVER_OP_SUCCESS)
                std::puts("ready");
            else
                std::printf("sense %s\n", Sense(cdio.get()).c_str());
        } else if (std::sscanf(arg.c_str(), "sleep:%u", &a) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(a));
            std::puts("slept");
        } else {
            std::printf("unknown %s\n", arg.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
