// Requests of the CD-audio and drive clients, answered from the engine and the drive.
#include "cdd/cd_service.h"

#include "platform/cdaudio/cd_audio.h"
#include "platform/cdaudio/titles_wire.h"

using cdservice::Verb;

namespace {

// The OK word, a blank and the decimal number; GetVolume appends its further numbers to this.
std::string Ok(std::uint64_t value) {
    return std::string(cdservice::REPLY_OK) + " " + std::to_string(value);
}

// Gives no reason on failure and leaves lastFailure_ alone, so WHY still answers with the last one
// kept by Failed.
std::string OkIf(bool ok) {
    return ok ? cdservice::REPLY_OK : cdservice::REPLY_FAIL;
}

}  // namespace

CdService::CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
                     std::function<void(bool)> trayMoved, std::function<void()> engineChanged)
    : drive_(std::move(drive)), engine_(std::move(outputs)), trayMoved_(std::move(trayMoved)) {
    // One callback serves three sources, so it is copied twice and moved only into the last;
    // moving it earlier would leave the later ones empty. The engine runs it under its own lock,
    // so calling State from it would deadlock.
    if (engineChanged) {
        titles_.OnChange(engineChanged);
        drive_->OnChange(engineChanged);  // a tray or disc changed: its state is pushed at once
        engine_.OnChange(std::move(engineChanged));
    }
}

CdService::~CdService() {
    // The tray thread uses a bare pointer to the drive, so it must end before drive_ is destroyed.
    // Destroying a std::thread that is still joinable would also end the program.
    if (trayThread_.joinable()) trayThread_.join();
}

bool CdService::Playing() const {
    return engine_.Status() == CDAUDIO_PLAYING;
}

void CdService::Load(std::unique_ptr<DiscSource> disc) {
    // The table and the text are copied first, because disc is null once the engine has taken it.
    const DiscToc toc = disc->Toc();
    const DiscTitles text = TitlesOf(disc->Text());
    engine_.Load(std::move(disc));
    // Counts loads, not discs present: Unload leaves it alone, so a changed number in State means
    // another load.
    ++discs_;
    titles_.DiscLoaded(toc, text);
}

void CdService::Unload() {
    engine_.Unload();
    titles_.DiscGone();
}

std::string CdService::OpenDisc() {
    // Up to CDAUDIO_PLAYING means stopped, paused or playing. A second OPEN therefore neither
    // rewinds nor interrupts the disc, while one that has become not ready is opened afresh.
    if (engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING)
        return cdservice::REPLY_OK;  // adopt what plays
    std::string error;
    auto disc = drive_->OpenDisc(&error);
    if (!disc) return Failed(error);
    Load(std::move(disc));
    return cdservice::REPLY_OK;
}

// Kept for WHY as one line of plain words: a path's control characters cannot break the wire.
std::string CdService::Failed(const std::string& why) {
    lastFailure_ = why.substr(0, 1024);
    for (char& c : lastFailure_) {
        // Compared as unsigned, since bytes from 0x80 up (UTF-8 letters in a path) would be
        // negative in a signed char and be replaced too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return cdservice::REPLY_FAIL;
}

std::string CdService::Title() {
    // A usable disc is judged by the table already in the engine; the drive is asked only when
    // there is none.
    if (engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING)
        return Ok(DiscKindOf(*engine_.Toc()));
    std::string error;
    std::uint16_t kind = 0;
    if (!drive_->DiscKind(&kind, &error)) return Failed(error);
    return Ok(kind);
}

std::string CdService::Eject(bool open) {
    // Playback is halted and the disc given up before the tray opens. Closing loads nothing: that
    // takes a later OPEN.
    if (open) Unload();
    if (drive_->IsImage()) {
        bool was = false;
        drive_->TrayOpen(&was);
        drive_->MoveTray(open);
        // An image has no tray that reports its own moves here, so the change is told from this
        // call, and only if the state differs: a repeated EJECT 1 is told once.
        if (was != open && trayMoved_) trayMoved_(open);
        return cdservice::REPLY_OK;
    }
    // Waits for the previous move, so that two never overlap; assigning to a thread that is still
    // joinable would end the program. The new move runs in the background, and OK means it was
    // started, not that it succeeded.
    if (trayThread_.joinable()) trayThread_.join();
    DriveUnit* drive = drive_.get();
    trayThread_ = std::thread([drive, open] { drive->MoveTray(open); });
    return cdservice::REPLY_OK;
}

cdservice::ServiceState CdService::State() const {
    cdservice::ServiceState s;
    // Levels and counters are filled in before the status check, so a not-ready state carries them
    // as well.
    engine_.Volume(&s.left, &s.right, &s.mute);
    s.disc = discs_;
    s.titles = titles_.Current().generation;
    s.status = engine_.Status();
    std::uint16_t track = 0;
    const DiscToc* toc = engine_.Toc();
    // Each engine call locks separately, so the disc may be lost after the status was read; a
    // failing CurrentTrack then turns the whole state into not ready.
    if (s.status > CDAUDIO_PLAYING || !toc || !engine_.CurrentTrack(&track)) {
        s.status = CDAUDIO_NOT_READY;
        return s;
    }
    s.track = track;
    s.tracks = std::uint32_t(toc->tracks.size());
    engine_.TrackStartMs(track, &s.trackStartMs);
    engine_.TrackLengthMs(track, &s.trackLengthMs);
    engine_.PositionMs(&s.positionMs);
    return s;
}

bool CdService::MsUntilTrackEnds(std::uint32_t* ms) const {
    const cdservice::ServiceState s = State();
    // The last track has no track change ahead, so it gives false, as does a disc that is not
    // playing.
    if (s.status != CDAUDIO_PLAYING || s.track >= s.tracks) return false;
    // A track starting at 180000 and lasting 200000 ends at 380000; at position 250000 that leaves
    // 130000 ms. A position past the end gives 0, as the unsigned difference would wrap.
    const std::uint32_t end = s.trackStartMs + s.trackLengthMs;
    *ms = end > s.positionMs ? end - s.positionMs : 0;
    return true;
}

std::string CdService::Handle(const std::string& request) {
    const auto w = cdservice::SplitWords(request);
    Verb verb{};
    // The verb's value is also its index into Verbs(), so the table must keep the order of the
    // enum.
    if (w.empty() || !cdservice::VerbOf(w[0], &verb)) return cdservice::REPLY_FAIL;
    // Every verb takes exactly its arguments, each a number.
    const std::size_t count = cdservice::Verbs()[std::size_t(verb)].args;
    if (w.size() != count + 1) return cdservice::REPLY_FAIL;
    // Room for three arguments, the number SetVolume uses; a verb taking more needs a larger
    // array.
    std::uint32_t a[3] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (!cdservice::ParseNumber(w[i + 1], &a[i])) return cdservice::REPLY_FAIL;
    }
    std::uint32_t ms = 0;
    std::uint16_t track = 0;

    switch (verb) {
        case Verb::Open:
            return a[0] == WORK_DRIVE_INDEX ? OpenDisc() : cdservice::REPLY_FAIL;
        case Verb::Close:
            Unload();
            return cdservice::REPLY_OK;
        case Verb::Status:
            return Ok(engine_.Status());
        case Verb::Tracks: {
            const DiscToc* toc = engine_.Toc();
            return toc ? Ok(toc->tracks.size()) : cdservice::REPLY_FAIL;
        }
        case Verb::CurTrack:
            return engine_.CurrentTrack(&track) ? Ok(track) : cdservice::REPLY_FAIL;
        case Verb::IsAudio: {
            const DiscToc* toc = engine_.Toc();
            if (!toc || a[0] < 1 || a[0] > toc->tracks.size()) return cdservice::REPLY_FAIL;
            return Ok(toc->tracks[a[0] - 1].audio ? 1 : 0);
        }
        case Verb::TrackStart:
            // Checked before narrowing to 16 bits: 65537 would otherwise become 1 and answer for
            // the first track.
            return a[0] <= 0xFFFF && engine_.TrackStartMs(std::uint16_t(a[0]), &ms)
                       ? Ok(ms)
                       : cdservice::REPLY_FAIL;
        case Verb::TrackLength:
            return a[0] <= 0xFFFF && engine_.TrackLengthMs(std::uint16_t(a[0]), &ms)
                       ? Ok(ms)
                       : cdservice::REPLY_FAIL;
        case Verb::Total:
            return engine_.TotalMs(&ms) ? Ok(ms) : cdservice::REPLY_FAIL;
        case Verb::Position:
            return engine_.PositionMs(&ms) ? Ok(ms) : cdservice::REPLY_FAIL;
        case Verb::TrackPos: {
            std::uint32_t start = 0;
            if (!engine_.CurrentTrack(&track) || !engine_.PositionMs(&ms) ||
                !engine_.TrackStartMs(track, &start))
                return cdservice::REPLY_FAIL;
            // Start times are rounded to the nearest millisecond but positions down: at sector 2
            // (26.67 ms) the start reads 27 and the position 26. Such a difference gives 0 instead
            // of wrapping.
            return Ok(ms > start ? ms - start : 0);
        }
        case Verb::Seek:
            return OkIf(engine_.Seek(a[0]));
        case Verb::SeekTrack: {
            std::uint32_t start = 0;
            if (!engine_.CurrentTrack(&track) || !engine_.TrackStartMs(track, &start))
                return cdservice::REPLY_FAIL;
            // The offset counts from the start of the track being heard: 5000 in a track starting
            // at 180000 seeks to 185000. It is not held to the track's length.
            return OkIf(engine_.Seek(start + a[0]));
        }
        case Verb::Play: {
            std::string why;
            // Without a usable disc Play sets no reason, so Failed stores an empty one and WHY
            // then answers a bare OK.
            return engine_.Play(&why) ? std::string(cdservice::REPLY_OK) : Failed(why);
        }
        case Verb::Quit:
            Unload();
            // Only sets the flag; the reply is still returned to the caller.
            quit_ = true;
            return cdservice::REPLY_OK;
        case Verb::Why:
            // Reading the reason does not clear it, and neither does a later success.
            return lastFailure_.empty() ? std::string(cdservice::REPLY_OK)
                                        : std::string(cdservice::REPLY_OK) + " " + lastFailure_;
        case Verb::Pause:
            return OkIf(engine_.Pause());
        case Verb::Stop:
            return OkIf(engine_.Stop());
        case Verb::VolumeCtl:
            return cdservice::REPLY_OK;
        case Verb::SetVolume:
            engine_.SetVolume(a[0], a[1], a[2] != 0);
            return cdservice::REPLY_OK;
        case Verb::GetVolume: {
            std::uint32_t left = 0, right = 0;
            bool mute = false;
            engine_.Volume(&left, &right, &mute);
            // Muting keeps the levels: 40000 and 30000 while muted are sent as "40000 30000 1"
            // after the OK word.
            return Ok(left) + " " + std::to_string(right) + (mute ? " 1" : " 0");
        }
        case Verb::WorkDrive:
            return Ok(WORK_DRIVE_INDEX);
        case Verb::Door: {
            bool open = false;
            return drive_->TrayOpen(&open) ? Ok(open ? 1 : 0) : cdservice::REPLY_FAIL;
        }
        case Verb::Eject:
            return Eject(a[0] != 0);
        case Verb::Title:
            return Title();
        case Verb::Info:
            // The path comes last, so a reader can take the rest of the line as the path even if
            // it holds blanks.
            return std::string(cdservice::REPLY_OK) + (drive_->IsImage() ? " image " : " device ") +
                   drive_->Path();
        case Verb::FirstWrite:
            return Ok(engine_.FirstWriteUs());
        case Verb::Frames:
            return Ok(engine_.PositionFrames());
        case Verb::Titles:
            return titles_.AnswerTitles();
        case Verb::Text:
            return titles_.AnswerText(a[0]);
        case Verb::Subscribe:
            // Handle can only return a single reply, so SUBSCRIBE falls through to the failure
            // below.
            break;
    }
    return cdservice::REPLY_FAIL;
}
