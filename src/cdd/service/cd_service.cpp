// Requests of the CD-audio and drive clients, answered from the engine and the drive.
#include "cdd/service/cd_service.h"

#include "platform/cdaudio/cd_audio.h"
#include "protocol/titles_wire.h"

using cdservice::Verb;
using Reply = cdservice::Reply;

using cdservice::Fail;
using cdservice::Ok;

namespace {

constexpr const char* NO_DISC = "no disc";
constexpr const char* NO_TRACK = "no such track";

Reply OkIf(bool ok, const char* why) {
    return ok ? Ok() : Fail(why);
}

// The title board answers in wire lines already.
Reply FromLine(const std::string& line) {
    std::vector<std::string> values;
    std::string why;
    if (!cdservice::ParseReply(line, &values, &why)) return Fail("no titles for that track");
    return Ok(line.size() > 3 ? line.substr(3) : std::string());
}

}  // namespace

CdService::CdService(std::unique_ptr<DriveUnit> drive, AudioOutputFactory outputs,
                     std::function<void(bool)> trayMoved, std::function<void()> engineChanged)
    : drive_(std::move(drive)), engine_(std::move(outputs)), trayMoved_(std::move(trayMoved)) {
    if (engineChanged) {
        titles_.OnChange(engineChanged);
        drive_->OnChange(engineChanged);  // a tray or disc changed: its state is pushed at once
        engine_.OnChange(std::move(engineChanged));
    }
}

CdService::~CdService() {
    if (trayThread_.joinable()) trayThread_.join();
}

bool CdService::Playing() const {
    return engine_.Status() == CDAUDIO_PLAYING;
}

void CdService::Load(std::unique_ptr<DiscSource> disc) {
    const DiscToc toc = disc->Toc();
    const DiscTitles text = TitlesOf(disc->Text());
    engine_.Load(std::move(disc));
    ++discs_;
    titles_.DiscLoaded(toc, text);
}

void CdService::Unload() {
    engine_.Unload();
    titles_.DiscGone();
}

bool CdService::Adoptable() const {
    return engine_.Loaded() && engine_.Status() <= CDAUDIO_PLAYING;
}

bool CdService::Paused() const {
    return engine_.Status() == CDAUDIO_PAUSED;
}

Reply CdService::TocReply() const {
    const DiscToc* toc = Adoptable() ? engine_.Toc() : nullptr;
    if (!toc) return Fail(NO_DISC);
    cdservice::WireToc wire;
    wire.disc = discs_;
    wire.kind = DiscKindOf(*toc);
    engine_.TotalMs(&wire.totalMs);
    for (std::size_t i = 0; i < toc->tracks.size() && i < cdservice::MAX_TRACKS; ++i) {
        cdservice::TocTrack t;
        engine_.TrackStartMs(std::uint16_t(i + 1), &t.startMs);
        engine_.TrackLengthMs(std::uint16_t(i + 1), &t.lengthMs);
        t.audio = toc->tracks[i].audio;
        wire.tracks.push_back(t);
    }
    return Ok(cdservice::FormatToc(wire));
}

Reply CdService::OnOpen(const Request& r) {
    if (r.args[0] != WORK_DRIVE_INDEX)
        return Fail("only drive " + std::to_string(WORK_DRIVE_INDEX) + " plays here");
    if (Adoptable()) return TocReply();  // adopt what plays
    std::string error;
    auto disc = drive_->OpenDisc(&error);
    if (!disc) return Fail(error);
    Load(std::move(disc));
    return TocReply();
}

Reply CdService::OnKind(const Request&) {
    if (Adoptable()) return Ok(DiscKindOf(*engine_.Toc()));
    std::string error;
    std::uint16_t kind = 0;
    if (!drive_->DiscKind(&kind, &error)) return Fail(error);
    return Ok(kind);
}

Reply CdService::OnEject(const Request& r) {
    const bool open = r.args[0] != 0;
    if (open) Unload();
    if (drive_->IsImage()) {
        bool was = false;
        drive_->TrayOpen(&was);
        drive_->MoveTray(open);
        if (was != open && trayMoved_) trayMoved_(open);
        return Ok();
    }
    if (trayThread_.joinable()) trayThread_.join();
    DriveUnit* drive = drive_.get();
    trayThread_ = std::thread([drive, open] { drive->MoveTray(open); });
    return Ok();
}

bool CdService::OpenImage(const std::string& path, std::string* why) {
    auto drive = CreateDriveUnit(path);
    if (!drive->IsImage()) {
        *why = path + ": not a disc image";
        return false;
    }
    auto disc = drive->OpenDisc(why);
    if (!disc) return false;
    Unload();
    if (trayThread_.joinable()) trayThread_.join();
    drive_ = std::move(drive);
    Load(std::move(disc));
    // To a panel this is a disc taken out and another put in: it opens the new one.
    if (trayMoved_) {
        trayMoved_(true);
        trayMoved_(false);
    }
    return true;
}

cdservice::ServiceState CdService::State() const {
    cdservice::ServiceState s;
    engine_.Volume(&s.left, &s.right, &s.mute);
    s.disc = discs_;
    s.titles = titles_.Current().generation;
    s.status = engine_.Status();
    std::uint16_t track = 0;
    const DiscToc* toc = engine_.Toc();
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
    if (s.status != CDAUDIO_PLAYING || s.track >= s.tracks) return false;
    const std::uint32_t end = s.trackStartMs + s.trackLengthMs;
    *ms = end > s.positionMs ? end - s.positionMs : 0;
    return true;
}

const cdservice::VerbHandlers<CdService>& CdService::Handlers() {
    static const cdservice::VerbHandlers<CdService> handlers{
        {Verb::Open, &CdService::OnOpen},
        {Verb::Close, &CdService::OnClose},
        {Verb::Status, &CdService::OnStatus},
        {Verb::Tracks, &CdService::OnTracks},
        {Verb::CurTrack, &CdService::OnCurTrack},
        {Verb::IsAudio, &CdService::OnIsAudio},
        {Verb::TrackStart, &CdService::OnTrackStart},
        {Verb::TrackLength, &CdService::OnTrackLength},
        {Verb::Total, &CdService::OnTotal},
        {Verb::Position, &CdService::OnPosition},
        {Verb::TrackPos, &CdService::OnTrackPos},
        {Verb::Seek, &CdService::OnSeek},
        {Verb::SeekTrack, &CdService::OnSeekTrack},
        {Verb::Play, &CdService::OnPlay},
        {Verb::Pause, &CdService::OnPause},
        {Verb::Stop, &CdService::OnStop},
        {Verb::SetVolume, &CdService::OnSetVolume},
        {Verb::GetVolume, &CdService::OnGetVolume},
        {Verb::WorkDrive, &CdService::OnWorkDrive},
        {Verb::Door, &CdService::OnDoor},
        {Verb::Eject, &CdService::OnEject},
        {Verb::Kind, &CdService::OnKind},
        {Verb::Toc, &CdService::OnToc},
        {Verb::Info, &CdService::OnInfo},
        {Verb::Titles, &CdService::OnTitles},
        {Verb::Text, &CdService::OnText},
        {Verb::Quit, &CdService::OnQuit},
        {Verb::FirstWrite, &CdService::OnFirstWrite},
        {Verb::Frames, &CdService::OnFrames},
    };
    return handlers;
}

std::vector<Verb> CdService::UnboundVerbs() {
    return Handlers().Unbound();
}

std::string CdService::Handle(const std::string& request) {
    return Handlers().Handle(*this, request, debugVerbs_);
}

Reply CdService::OnClose(const Request&) {
    Unload();
    return Ok();
}

Reply CdService::OnStatus(const Request&) {
    return Ok(engine_.Status());
}

Reply CdService::OnTracks(const Request&) {
    const DiscToc* toc = engine_.Toc();
    return toc ? Ok(toc->tracks.size()) : Fail(NO_DISC);
}

Reply CdService::OnCurTrack(const Request&) {
    std::uint16_t track = 0;
    return engine_.CurrentTrack(&track) ? Ok(track) : Fail(NO_DISC);
}

Reply CdService::OnIsAudio(const Request& r) {
    const DiscToc* toc = engine_.Toc();
    if (!toc) return Fail(NO_DISC);
    if (r.args[0] < 1 || r.args[0] > toc->tracks.size()) return Fail(NO_TRACK);
    return Ok(toc->tracks[r.args[0] - 1].audio ? 1 : 0);
}

Reply CdService::OnTrackStart(const Request& r) {
    std::uint32_t ms = 0;
    return r.args[0] <= 0xFFFF && engine_.TrackStartMs(std::uint16_t(r.args[0]), &ms)
               ? Ok(ms)
               : Fail(NO_TRACK);
}

Reply CdService::OnTrackLength(const Request& r) {
    std::uint32_t ms = 0;
    return r.args[0] <= 0xFFFF && engine_.TrackLengthMs(std::uint16_t(r.args[0]), &ms)
               ? Ok(ms)
               : Fail(NO_TRACK);
}

Reply CdService::OnTotal(const Request&) {
    std::uint32_t ms = 0;
    return engine_.TotalMs(&ms) ? Ok(ms) : Fail(NO_DISC);
}

Reply CdService::OnPosition(const Request&) {
    std::uint32_t ms = 0;
    return engine_.PositionMs(&ms) ? Ok(ms) : Fail(NO_DISC);
}

Reply CdService::OnTrackPos(const Request&) {
    std::uint16_t track = 0;
    std::uint32_t ms = 0, start = 0;
    if (!engine_.CurrentTrack(&track) || !engine_.PositionMs(&ms) ||
        !engine_.TrackStartMs(track, &start))
        return Fail(NO_DISC);
    return Ok(ms > start ? ms - start : 0);
}

Reply CdService::OnSeek(const Request& r) {
    return OkIf(engine_.Seek(r.args[0]), "cannot seek there");
}

Reply CdService::OnSeekTrack(const Request& r) {
    std::uint16_t track = 0;
    std::uint32_t start = 0;
    if (!engine_.CurrentTrack(&track) || !engine_.TrackStartMs(track, &start)) return Fail(NO_DISC);
    return OkIf(engine_.Seek(start + r.args[0]), "cannot seek there");
}

Reply CdService::OnPlay(const Request&) {
    std::string why;
    return engine_.Play(&why) ? Ok() : Fail(why);
}

Reply CdService::OnPause(const Request&) {
    return OkIf(engine_.Pause(), "not playing");
}

Reply CdService::OnStop(const Request&) {
    return OkIf(engine_.Stop(), NO_DISC);
}

Reply CdService::OnSetVolume(const Request& r) {
    engine_.SetVolume(r.args[0], r.args[1], r.args[2] != 0);
    return Ok();
}

Reply CdService::OnGetVolume(const Request&) {
    std::uint32_t left = 0, right = 0;
    bool mute = false;
    engine_.Volume(&left, &right, &mute);
    return Ok(std::to_string(left) + " " + std::to_string(right) + (mute ? " 1" : " 0"));
}

Reply CdService::OnWorkDrive(const Request&) {
    return Ok(WORK_DRIVE_INDEX);
}

Reply CdService::OnDoor(const Request&) {
    bool open = false;
    return drive_->TrayOpen(&open) ? Ok(open ? 1 : 0) : Fail("the tray cannot be read");
}

Reply CdService::OnToc(const Request&) {
    return TocReply();
}

Reply CdService::OnInfo(const Request&) {
    return Ok(std::string(drive_->IsImage() ? "image " : "device ") + drive_->Path());
}

Reply CdService::OnTitles(const Request&) {
    return FromLine(titles_.AnswerTitles());
}

Reply CdService::OnText(const Request& r) {
    return FromLine(titles_.AnswerText(r.args[0]));
}

Reply CdService::OnQuit(const Request&) {
    Unload();
    quit_ = true;
    return Ok();
}

Reply CdService::OnFirstWrite(const Request&) {
    return Ok(engine_.FirstWriteUs());
}

Reply CdService::OnFrames(const Request&) {
    return Ok(engine_.PositionFrames());
}
