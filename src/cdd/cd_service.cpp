// Requests of the CD-audio and drive clients, answered from the engine and the drive.
#include "cdd/cd_service.h"

#include <cstdlib>

#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/service_protocol.h"

namespace {

std::string Ok(std::uint64_t value) {
    return "OK " + std::to_string(value);
}

bool Number(const std::vector<std::string>& words, std::size_t i, std::uint32_t* value) {
    if (i >= words.size()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(words[i].c_str(), &end, 10);
    if (!end || *end || words[i].empty() || v > 0xFFFFFFFFul) return false;
    *value = std::uint32_t(v);
    return true;
}

}  // namespace

CdService::CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
                     std::function<void(bool)> trayMoved)
    : drive_(std::move(drive)), engine_(std::move(outputs)), trayMoved_(std::move(trayMoved)) {}

CdService::~CdService() {
    if (trayThread_.joinable()) trayThread_.join();
}

bool CdService::Playing() const {
    return engine_.Status() == CDAUDIO_PLAYING;
}

std::string CdService::OpenDisc() {
    if (engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING) return "OK";  // adopt what plays
    std::string error;
    auto disc = drive_->OpenDisc(&error);
    if (!disc) return "FAIL";
    engine_.Load(std::move(disc));
    return "OK";
}

std::string CdService::Title() {
    if (engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING)
        return Ok(DiscKindOf(*engine_.Toc()));
    std::string error;
    auto disc = drive_->OpenDisc(&error);
    if (!disc) return "FAIL";
    return Ok(DiscKindOf(disc->Toc()));
}

std::string CdService::Eject(bool open) {
    if (open) engine_.Unload();
    if (drive_->IsImage()) {
        bool was = false;
        drive_->TrayOpen(&was);
        drive_->MoveTray(open);
        if (was != open && trayMoved_) trayMoved_(open);
        return "OK";
    }
    if (trayThread_.joinable()) trayThread_.join();
    DriveUnit* drive = drive_.get();
    trayThread_ = std::thread([drive, open] { drive->MoveTray(open); });
    return "OK";
}

std::string CdService::Handle(const std::string& request) {
    auto w = cdservice::SplitWords(request);
    if (w.empty()) return "FAIL";
    const std::string& verb = w[0];
    std::uint32_t a = 0, b = 0, c = 0;
    std::uint32_t ms = 0;
    std::uint16_t track = 0;

    if (verb == "OPEN") return Number(w, 1, &a) && a == kWorkDriveIndex ? OpenDisc() : "FAIL";
    if (verb == "CLOSE") {
        engine_.Unload();
        return "OK";
    }
    if (verb == "STATUS") return Ok(engine_.Status());
    if (verb == "TRACKS") {
        const DiscToc* toc = engine_.Toc();
        return toc ? Ok(toc->tracks.size()) : "FAIL";
    }
    if (verb == "CURTRACK") return engine_.CurrentTrack(&track) ? Ok(track) : "FAIL";
    if (verb == "ISAUDIO") {
        const DiscToc* toc = engine_.Toc();
        if (!toc || !Number(w, 1, &a) || a < 1 || a > toc->tracks.size()) return "FAIL";
        return Ok(toc->tracks[a - 1].audio ? 1 : 0);
    }
    if (verb == "TSTART")
        return Number(w, 1, &a) && a <= 0xFFFF && engine_.TrackStartMs(std::uint16_t(a), &ms)
                   ? Ok(ms)
                   : "FAIL";
    if (verb == "TLEN")
        return Number(w, 1, &a) && a <= 0xFFFF && engine_.TrackLengthMs(std::uint16_t(a), &ms)
                   ? Ok(ms)
                   : "FAIL";
    if (verb == "TOTAL") return engine_.TotalMs(&ms) ? Ok(ms) : "FAIL";
    if (verb == "POS") return engine_.PositionMs(&ms) ? Ok(ms) : "FAIL";
    if (verb == "TPOS") {
        std::uint32_t start = 0;
        if (!engine_.CurrentTrack(&track) || !engine_.PositionMs(&ms) ||
            !engine_.TrackStartMs(track, &start))
            return "FAIL";
        return Ok(ms > start ? ms - start : 0);
    }
    if (verb == "SEEK") return Number(w, 1, &a) && engine_.Seek(a) ? "OK" : "FAIL";
    if (verb == "SEEKT") {
        std::uint32_t start = 0;
        if (!Number(w, 1, &a) || !engine_.CurrentTrack(&track) ||
            !engine_.TrackStartMs(track, &start))
            return "FAIL";
        return engine_.Seek(start + a) ? "OK" : "FAIL";
    }
    if (verb == "PLAY") return engine_.Play() ? "OK" : "FAIL";
    if (verb == "PAUSE") return engine_.Pause() ? "OK" : "FAIL";
    if (verb == "STOP") return engine_.Stop() ? "OK" : "FAIL";
    if (verb == "VOLCTL") return "OK";
    if (verb == "SWVOL") {
        if (!Number(w, 1, &a) || !Number(w, 2, &b) || !Number(w, 3, &c)) return "FAIL";
        engine_.SetVolume(a, b, c != 0);
        return "OK";
    }
    if (verb == "GETVOL") {
        std::uint32_t left = 0, right = 0;
        bool mute = false;
        engine_.Volume(&left, &right, &mute);
        return "OK " + std::to_string(left) + " " + std::to_string(right) + " " +
               (mute ? "1" : "0");
    }
    if (verb == "WORKDRIVE") return Ok(kWorkDriveIndex);
    if (verb == "DOOR") {
        bool open = false;
        return drive_->TrayOpen(&open) ? Ok(open ? 1 : 0) : "FAIL";
    }
    if (verb == "EJECT") return Number(w, 1, &a) ? Eject(a != 0) : "FAIL";
    if (verb == "TITLE") return Title();
    if (verb == "INFO")
        return std::string("OK ") + (drive_->IsImage() ? "image " : "device ") + drive_->Path();
    if (verb == "FIRSTWRITE") return Ok(engine_.FirstWriteUs());
    if (verb == "FRAMES") return Ok(engine_.PositionFrames());
    return "FAIL";
}
