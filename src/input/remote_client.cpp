// Loading the remote-control client library, its suspension and registration, and what the
// panel tells it.
#include "input/remote_client.h"

#include <algorithm>

#include "config/settings.h"
#include "core/message_ids.h"
#include "core/player_state.h"
#include "platform/cdaudio/cd_audio.h"
#include "platform/remote/remote_exports.h"
#include "platform/remote/remote_keys.h"

RemoteClient::RemoteClient(const PlayerState& state, const PanelSettings& settings,
                           FrameWindow& window, RemoteLibraryLoader& loader,
                           std::string programFolder)
    : state_(state),
      settings_(settings),
      window_(window),
      loader_(loader),
      programFolder_(std::move(programFolder)) {}

RemoteClient::~RemoteClient() = default;

// 0 means the setting is off or the load gave nothing. Either way the calls below find no export
// and do nothing or return 0.
int RemoteClient::LoadRemoteLibrary() {
    if (!settings_.loadRemoteDll) return 0;
    remoteLibrary_ = loader_.Load(programFolder_);
    return remoteLibrary_ ? 1 : 0;
}

void RemoteClient::FreeRemoteLibrary() {
    remoteLibrary_.reset();
    // A library loaded later has received nothing yet, so the next PublishState must send the full
    // state.
    published_ = false;
}

// Looked up at every call rather than cached, so a missing export costs only that one call.
template <typename Fn>
Fn RemoteClient::Export(const char* name) const {
    if (!remoteLibrary_) return nullptr;
    // The cast checks nothing: Fn must match the export's real signature. Callers use the pointer
    // at once and do not keep it, so none outlives FreeRemoteLibrary.
    return reinterpret_cast<Fn>(remoteLibrary_->GetProcAddress(name));
}

void RemoteClient::KVX_RMT_BeginSuspend() {
    if (auto fn = Export<KVX_RMT_BeginSuspendFn>("KVX_RMT_BeginSuspend")) fn();
}

void RemoteClient::KVX_RMT_EndSuspend() {
    if (auto fn = Export<KVX_RMT_EndSuspendFn>("KVX_RMT_EndSuspend")) fn();
}

int RemoteClient::ClientRegister() {
    auto fn = Export<KVX_RMT_ClientRegisterFn>("KVX_RMT_ClientRegister");
    if (!fn || !fn(window_.GetSafeHwnd(), WM_REMOTE_KEY, REMOTE_REGISTER_VALUE)) return 0;
    // Optional: a library without this export still counts as registered.
    if (auto requests = Export<KVX_RMT_SetRequestMessageFn>("KVX_RMT_SetRequestMessage")) {
        requests(window_.GetSafeHwnd(), WM_REMOTE_REQUEST);
    }
    // Forces PublishState past its comparison, so a fresh registration gets the state even when
    // nothing has changed.
    published_ = false;
    PublishState();
    return 1;
}

int RemoteClient::ClientActive() {
    auto fn = Export<KVX_RMT_ClientActiveFn>("KVX_RMT_ClientActive");
    return fn ? fn(window_.GetSafeHwnd()) : 0;
}

int RemoteClient::ClientUnRegister() {
    auto fn = Export<KVX_RMT_ClientUnRegisterFn>("KVX_RMT_ClientUnRegister");
    return fn ? fn(window_.GetSafeHwnd()) : 0;
}

// Without the export the result is 0 and neither output is written, so check the result before
// reading them.
int RemoteClient::ParseKeyData(LPARAM data, std::uint16_t* keyState, std::int32_t* keyRepeat) {
    auto fn = Export<KVX_RMT_ParseKeyDataFn>("KVX_RMT_ParseKeyData");
    return fn ? fn(data, keyState, keyRepeat) : 0;
}

void RemoteClient::OnActivate(WPARAM w, LPARAM /*l*/) {
    if (static_cast<WORD>(w & 0xFFFF) != WA_INACTIVE) ClientActive();
}

// Builds the snapshot that PublishState compares and sends. Paused wins when both indicators are
// set.
RemoteClient::Published RemoteClient::Current() const {
    Published p{};
    if (state_.pausedIndicator) {
        p.status = CDAUDIO_PAUSED;
    } else if (state_.playingIndicator) {
        p.status = CDAUDIO_PLAYING;
    } else {
        p.status = CDAUDIO_STOPPED;
    }
    p.trackCount = state_.trackCount;
    // Without a disc the track becomes 0, and the length with it, so leftover values are not sent.
    p.track = state_.trackCount ? state_.currentTrack : 0;
    p.trackLengthMs = p.track ? state_.trackLengthMs : 0;
    p.volumeLevel = std::max(state_.volumeLeft, state_.volumeRight);
    // Single mode selects the loop kind only while repeat is on; by itself it shows up in p.single
    // alone.
    if (state_.repeatOn) {
        p.loop = state_.singleOn ? REMOTE_LOOP_TRACK : REMOTE_LOOP_PLAYLIST;
    } else {
        p.loop = REMOTE_LOOP_NONE;
    }
    p.single = state_.singleOn ? 1 : 0;
    // Adding both counters makes a finished scan look like a jump: 4 jumps and 1 scan give 5,
    // which differs from the last snapshot and gets published.
    p.positionJumps = state_.positionJumps + scansEnded_;
    return p;
}

void RemoteClient::PublishState() {
    if (!remoteLibrary_) return;
    // A scan moves the position by its own clock; where it ends is a jump.
    const bool scanning = state_.fastForwardActive || state_.fastBackwardActive;
    // Counts a scan once, on the first call after it ends. This needs a call during the scan too,
    // since only that sets scanning_.
    if (scanning_ && !scanning) ++scansEnded_;
    scanning_ = scanning;

    const Published now = Current();
    // A new track or disc asks the service at once; a lookup that completes later is pushed by
    // the service and arrives as WM_TITLES_CHANGED.
    const bool newTrack =
        !published_ || now.track != last_.track || now.trackCount != last_.trackCount;
    // Asked before the early return, because titles can change while the snapshot stays equal.
    const bool titlesChanged = titles_ && titles_->Refresh(newTrack);
    if (published_ && now == last_ && !titlesChanged) return;
    auto fn = Export<KVX_RMT_SetPlayerStateFn>("KVX_RMT_SetPlayerState");
    if (!fn) return;
    // Used when there is no title source or no entry for the track, so the strings below can be
    // read without null checks.
    static const TrackTitle NO_TITLE;
    const DiscTitles* titles = titles_ ? &titles_->Titles() : nullptr;
    const TrackTitle* track = titles ? titles->Track(now.track) : nullptr;
    if (!track) track = &NO_TITLE;
    const TrackTitle& album = titles ? titles->disc : NO_TITLE;
    const std::string& artist = track->performer.empty() ? album.performer : track->performer;
    // Filled by position, so the order must follow the fields of KvxPlayerState; swapped numbers
    // could still compile. The text pointers are borrowed from the title objects.
    const KvxPlayerState out{now.status,
                             now.track,
                             now.trackCount,
                             now.trackLengthMs,
                             now.volumeLevel,
                             now.loop,
                             now.positionJumps,
                             track->title.c_str(),
                             artist.c_str(),
                             album.title.c_str(),
                             album.performer.c_str(),
                             now.single};
    fn(window_.GetSafeHwnd(), &out);
    // Recorded only once the state has been sent: after the return for a missing export, the next
    // call tries again.
    last_ = now;
    published_ = true;
}
