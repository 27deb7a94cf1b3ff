/*
 * Offers the panel on the session bus as an MPRIS media player. The panel's state is read through
 * the shared PanelLink, with missing titles filled in from a title source, while calls from the
 * bus go back through the link as keys or requests and change nothing here directly. MprisService
 * runs the bus objects on its own thread with its own connection. Publish posts a Refresh to that
 * thread, which compares the current view with the last one and signals the differences. The
 * player pointer is shared between threads and guarded by playerMutex_.
 */
#include "mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cdaudio/cd_audio.h"
#include "platform/remote/remote_exports.h"
#include "platform/remote/remote_keys.h"

namespace kvx {

namespace {

constexpr std::uint32_t TOP_LEVEL = 8;

// Widened before the multiplication: in 32 bits the product would wrap above 4294967 ms, a little
// under 72 minutes.
qlonglong Microseconds(std::uint32_t ms) {
    return static_cast<qlonglong>(ms) * 1000;
}

QString Text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Zero also stands for no source, for a low status word above CDAUDIO_PLAYING and for a failed
// read, so callers cannot tell these from the start of a track.
std::uint32_t ReadTrackPosition(CdAudio* source) {
    std::uint32_t ms = 0;
    if (source && (source->GetCDAudioStatus() & 0xFFFF) <= CDAUDIO_PLAYING &&
        source->GetCDAudioCurrentTrackPosition(&ms)) {
        return ms;
    }
    return 0;
}

QString TrackIdOf(std::uint16_t track) {
    // Paths under /org/mpris are reserved; the tracks live under our own name.
    return track == 0 ? QString::fromLatin1(MPRIS_NO_TRACK)
                      : QStringLiteral("/org/quorva/spindle/track/%1").arg(track);
}

QVariantMap MetadataOf(const PanelView& view) {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(TrackIdOf(view.track))));
    // Without a track the map holds only the id, which is then the MPRIS_NO_TRACK path.
    if (view.track == 0) return map;
    map.insert(QStringLiteral("mpris:length"), Microseconds(view.trackLengthMs));
    map.insert(QStringLiteral("xesam:trackNumber"), static_cast<int>(view.track));
    map.insert(QStringLiteral("xesam:title"),
               view.title.empty() ? QStringLiteral("Track %1").arg(view.track) : Text(view.title));
    if (!view.artist.empty()) {
        // MPRIS defines the artist entries as lists of strings, so even a single name is wrapped
        // in one.
        map.insert(QStringLiteral("xesam:artist"), QStringList{Text(view.artist)});
    }
    if (!view.album.empty()) map.insert(QStringLiteral("xesam:album"), Text(view.album));
    if (!view.albumArtist.empty()) {
        map.insert(QStringLiteral("xesam:albumArtist"), QStringList{Text(view.albumArtist)});
    }
    return map;
}

// The mutex stays held during the title query because titles_ is reused between calls and the
// track pointer points into it. With no source or no track the view is left as it is.
void TitleSource::Fill(PanelView* view) {
    std::lock_guard lock(mutex_);
    if (!source_ || view->track == 0) return;
    source_->GetDiscTitles(&titles_);
    const TrackTitle* track = titles_.Track(view->track);
    // What the panel was told wins; the service's titles fill what it left unknown.
    auto fill = [](std::string& into, const std::string& from) {
        if (into.empty()) into = from;
    };
    if (track) fill(view->title, track->title);
    // The track's own performer comes first, then the disc's. A track missing from the titles
    // still gets the disc's performer and album, but no title.
    fill(view->artist,
         track && !track->performer.empty() ? track->performer : titles_.disc.performer);
    fill(view->album, titles_.disc.title);
    fill(view->albumArtist, titles_.disc.performer);
}

void MprisRoot::Raise() {
    link_.requests(REMOTE_REQUEST_RAISE, 0);
}

void MprisRoot::Quit() {
    link_.requests(REMOTE_REQUEST_QUIT, 0);
}

// last_ starts as the view at construction, so the first Refresh signals only what has changed
// since. View() reads link_, which therefore has to be initialised before last_.
MprisPlayer::MprisPlayer(QObject* parent, PanelLink& link)
    : QDBusAbstractAdaptor(parent), link_(link), last_(View()) {}

// Methods that need no titles read link_.view directly and so avoid the title query and its lock.
PanelView MprisPlayer::View() const {
    PanelView view = link_.view.Get();
    link_.titles.Fill(&view);
    return view;
}

QString MprisPlayer::PlaybackStatus() const {
    switch (link_.view.Get().status) {
        case CDAUDIO_PLAYING:
            return QStringLiteral("Playing");
        case CDAUDIO_PAUSED:
            return QStringLiteral("Paused");
        default:
            return QStringLiteral("Stopped");
    }
}

QString MprisPlayer::LoopStatus() const {
    switch (link_.view.Get().loop) {
        case REMOTE_LOOP_TRACK:
            return QStringLiteral("Track");
        case REMOTE_LOOP_PLAYLIST:
            return QStringLiteral("Playlist");
        default:
            return QStringLiteral("None");
    }
}

// Any other string is ignored. Nothing is stored here: LoopStatus keeps its old value until the
// view itself changes.
void MprisPlayer::SetLoopStatus(const QString& loop) {
    if (loop == QLatin1String("None")) {
        link_.requests(REMOTE_REQUEST_LOOP, REMOTE_LOOP_NONE);
    } else if (loop == QLatin1String("Track")) {
        link_.requests(REMOTE_REQUEST_LOOP, REMOTE_LOOP_TRACK);
    } else if (loop == QLatin1String("Playlist")) {
        link_.requests(REMOTE_REQUEST_LOOP, REMOTE_LOOP_PLAYLIST);
    }
}

QVariantMap MprisPlayer::Metadata() const {
    return MetadataOf(View());
}

double MprisPlayer::Volume() const {
    // The steps are eighths: level 6 reads as 0.75 and level 8 as 1.0.
    return static_cast<double>(link_.view.Get().volumeLevel) / TOP_LEVEL;
}

// The panel has eight steps: the nearest one is taken. 0.0 is the lowest step, not the mute.
void MprisPlayer::SetVolume(double volume) {
    // Without this test fmax would turn NaN into 0.0, and the volume would drop to the lowest
    // step.
    if (std::isnan(volume)) return;
    const double clamped = std::fmin(std::fmax(volume, 0.0), 1.0);
    // 0.55 gives 4.4 and so step 4, while 0.5625 gives 4.5, which lround takes up to 5. After the
    // clamp the result lies between 0 and 8.
    link_.requests(REMOTE_REQUEST_VOLUME, static_cast<std::intptr_t>(std::lround(clamped * 8)));
}

qlonglong MprisPlayer::Position() const {
    return Microseconds(link_.playback.PositionMs());
}

bool MprisPlayer::CanSeek() const {
    return link_.view.Get().track != 0;
}

void MprisPlayer::Next() {
    link_.keys(REMOTE_KEY_NEXT);
}
void MprisPlayer::Previous() {
    link_.keys(REMOTE_KEY_PREV);
}
void MprisPlayer::PlayPause() {
    link_.keys(REMOTE_KEY_PLAY_PAUSE);
}
void MprisPlayer::Stop() {
    link_.keys(REMOTE_KEY_STOP);
}
void MprisPlayer::Play() {
    link_.keys(REMOTE_KEY_PLAY);
}

// The panel's pause key toggles, while Pause must leave a paused player paused.
void MprisPlayer::Pause() {
    if (link_.view.Get().status != CDAUDIO_PAUSED) link_.keys(REMOTE_KEY_PAUSE);
}

// Before the start: the start; past the end: the next track, as the interface asks.
void MprisPlayer::Seek(qlonglong offsetUs) {
    const PanelView view = link_.view.Get();
    if (view.track == 0) return;
    // In a track of 200 s, +15 s from 190 s gives 205 s and sends NEXT; -15 s from 10 s gives -5 s
    // and seeks to 0. A target of exactly 200 s is still a seek. The request carries milliseconds,
    // hence the division by 1000.
    const qlonglong target = Position() + offsetUs;
    if (target > Microseconds(view.trackLengthMs)) {
        link_.keys(REMOTE_KEY_NEXT);
        return;
    }
    link_.requests(REMOTE_REQUEST_SEEK, static_cast<std::intptr_t>(target < 0 ? 0 : target / 1000));
}

// Only for the track the caller has in mind, and only within it; anything else is ignored.
void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    const PanelView view = link_.view.Get();
    // A caller may still hold the id of a track that has since ended; comparing the paths keeps
    // its position from being applied to the next one.
    if (view.track == 0 || trackId.path() != TrackIdOf(view.track)) return;
    if (positionUs < 0 || positionUs > Microseconds(view.trackLengthMs)) return;
    link_.requests(REMOTE_REQUEST_SEEK, static_cast<std::intptr_t>(positionUs / 1000));
}

// Runs on the service thread, called once by run() and afterwards through the events Publish
// posts. Several changes between two runs are merged into one signal.
void MprisPlayer::Refresh() {
    const PanelView now = View();
    QVariantMap changed;
    if (now.status != last_.status)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    // Metadata is a single property, so a change in any of these fields sends the whole map again.
    if (now.track != last_.track || now.trackLengthMs != last_.trackLengthMs ||
        now.title != last_.title || now.artist != last_.artist || now.album != last_.album ||
        now.albumArtist != last_.albumArtist) {
        changed.insert(QStringLiteral("Metadata"), MetadataOf(now));
    }
    // Only going from no track to a track or back counts; a change from track 3 to track 4 leaves
    // CanSeek alone.
    if ((now.track != 0) != (last_.track != 0))
        changed.insert(QStringLiteral("CanSeek"), now.track != 0);
    if (now.volumeLevel != last_.volumeLevel) changed.insert(QStringLiteral("Volume"), Volume());
    if (now.loop != last_.loop) changed.insert(QStringLiteral("LoopStatus"), LoopStatus());
    // Must be worked out before last_ is overwritten on the next line. The counter makes a jump
    // visible although the position itself is not compared; several jumps between two runs give
    // one Seeked.
    const bool jumped = now.positionJumps != last_.positionJumps;
    last_ = now;
    if (!changed.isEmpty()) {
        // Qt does not send PropertiesChanged for adaptors by itself, so the signal is built by
        // hand. Its arguments are the interface, the new values and the list of properties changed
        // without a value, which is empty here.
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(MPRIS_OBJECT_PATH),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
        // run() stores the connection's name as the owner's object name; this looks up that same
        // connection rather than opening another.
        QDBusConnection(parent()->objectName()).send(signal);
    }
    if (jumped) emit Seeked(Position());
}

MprisService::MprisService(PanelLink link) : link_(std::move(link)) {}

MprisService::~MprisService() {
    // Interruption as well as quit(): run() checks it once its loop runs.
    requestInterruption();
    quit();
    // The thread uses link_ and the player mutex, so the members must not be destroyed before
    // run() has returned.
    wait();
}

void MprisService::Publish() {
    // The lock keeps run() from clearing player_, and then destroying the player, between the test
    // and the post.
    std::lock_guard lock(playerMutex_);
    // Posted to the service thread; an event for an object already gone is dropped by Qt.
    if (player_) QMetaObject::invokeMethod(player_, &MprisPlayer::Refresh, Qt::QueuedConnection);
}

// Service thread.
void MprisService::run() {
    // Each run gets a connection name of its own, so closing one service's connection does not cut
    // off another in the same process.
    static std::atomic<int> serial{0};
    const QString connectionName = QStringLiteral("spindle-remote-%1").arg(++serial);
    {
        // The inner block makes the connection object and the owner go out of scope before the
        // named connection is closed after it.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            static std::atomic<bool> told{false};
            const char* debug = std::getenv("SPINDLE_DEBUG");
            // The exchange comes last, so the one message per process is used up only when
            // debugging is on.
            if (debug != nullptr && std::strcmp(debug, "1") == 0 && !told.exchange(true)) {
                std::fprintf(stderr, "spindle: remote: no session bus, so no MPRIS (%s)\n",
                             qPrintable(bus.lastError().message()));
            }
            QDBusConnection::disconnectFromBus(connectionName);
            return;
        }
        // Created on this thread so that queued calls to it and its children run here. It is the
        // parent of both adaptors and deletes them at the end of the block.
        QObject owner;
        owner.setObjectName(connectionName);
        new MprisRoot(&owner, link_);
        auto* player = new MprisPlayer(&owner, link_);
        // The object is registered before the name is requested, so a client that sees the name
        // appear finds the object there.
        bus.registerObject(QString::fromLatin1(MPRIS_OBJECT_PATH), &owner,
                           QDBusConnection::ExportAdaptors);
        // Taken over from the playback service, which holds the name while a disc plays on
        // without a panel and waits in line for it while a panel has it: no gap either way.
        // A second panel of the same user takes an instance name, as media players do.
        QString name = QString::fromLatin1(MPRIS_SERVICE_NAME);
        const auto reply =
            bus.interface()->registerService(name, QDBusConnectionInterface::ReplaceExistingService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            // For process 4321 the suffix is .instance4321.
            name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
            bus.registerService(name);
        }
        {
            // From here on Publish can reach the player. A call made earlier found a null pointer
            // and posted nothing, which is why a Refresh follows.
            std::lock_guard lock(playerMutex_);
            player_ = player;
        }
        // What the panel published before the object existed.
        player->Refresh();
        // A quit() that arrives before exec() starts the loop can be lost. This queued check runs
        // inside the loop and catches an interruption requested between the test below and the
        // start of exec().
        QMetaObject::invokeMethod(
            &owner,
            [this] {
                if (isInterruptionRequested()) quit();
            },
            Qt::QueuedConnection);
        if (!isInterruptionRequested()) exec();
        {
            // Cleared before the owner deletes the player at the end of the block, so Publish
            // cannot post to a dead object.
            std::lock_guard lock(playerMutex_);
            player_ = nullptr;
        }
        bus.unregisterService(name);
        bus.unregisterObject(QString::fromLatin1(MPRIS_OBJECT_PATH));
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace kvx
