#include "mpris_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <atomic>

#include "platform/cdaudio/cd_audio.h"
#include "platform/remote/remote_keys.h"

namespace kvx {

namespace {

constexpr int REFRESH_MS = 1000;
constexpr int STOP_CHECK_MS = 50;

qlonglong Microseconds(std::uint32_t ms) {
    return static_cast<qlonglong>(ms) * 1000;
}

}  // namespace

PlaybackSnapshot ReadPlayback(CdAudio* source) {
    PlaybackSnapshot snapshot;
    if (!source) return snapshot;
    const std::uint32_t status = source->GetCDAudioStatus() & 0xFFFF;
    if (status == CDAUDIO_PLAYING) {
        snapshot.status = QStringLiteral("Playing");
    } else if (status == CDAUDIO_PAUSED) {
        snapshot.status = QStringLiteral("Paused");
    }
    if (status > CDAUDIO_PLAYING) return snapshot;  // not ready: no disc to describe
    std::uint16_t track = 0;
    if (!source->GetCDAudioCurrentTrack(&track) || track == 0) return snapshot;
    snapshot.track = track;
    std::uint32_t ms = 0;
    if (source->GetCDAudioTrackLength(track, &ms)) snapshot.trackLengthMs = ms;
    if (source->GetCDAudioCurrentTrackPosition(&ms)) snapshot.positionMs = ms;
    return snapshot;
}

MprisPlayer::MprisPlayer(QObject* parent, CommandSink sink, PlaybackSource& source)
    : QDBusAbstractAdaptor(parent), sink_(std::move(sink)), source_(source) {
    last_ = Snapshot();
}

QString MprisPlayer::PlaybackStatus() const {
    return Snapshot().status;
}

QVariantMap MprisPlayer::Metadata() const {
    const PlaybackSnapshot s = Snapshot();
    QVariantMap map;
    if (s.track == 0) {
        map.insert(
            QStringLiteral("mpris:trackid"),
            QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(
                   QStringLiteral("/org/mpris/MediaPlayer2/spindle/track/%1").arg(s.track))));
    map.insert(QStringLiteral("mpris:length"), Microseconds(s.trackLengthMs));
    map.insert(QStringLiteral("xesam:trackNumber"), static_cast<int>(s.track));
    map.insert(QStringLiteral("xesam:title"), QStringLiteral("Track %1").arg(s.track));
    return map;
}

qlonglong MprisPlayer::Position() const {
    return Microseconds(Snapshot().positionMs);
}

void MprisPlayer::SetVolume(double volume) {
    if (volume > Volume()) {
        sink_(REMOTE_KEY_VOLUME_UP);
    } else if (volume < Volume()) {
        sink_(REMOTE_KEY_VOLUME_DOWN);
    }
}

void MprisPlayer::Next() {
    sink_(REMOTE_KEY_NEXT);
}
void MprisPlayer::Previous() {
    sink_(REMOTE_KEY_PREV);
}
void MprisPlayer::PlayPause() {
    sink_(REMOTE_KEY_PLAY_PAUSE);
}
void MprisPlayer::Stop() {
    sink_(REMOTE_KEY_STOP);
}
void MprisPlayer::Play() {
    sink_(REMOTE_KEY_PLAY);
}

// The panel's pause key toggles, while Pause must leave a paused player paused.
void MprisPlayer::Pause() {
    if (Snapshot().status != QLatin1String("Paused")) sink_(REMOTE_KEY_PAUSE);
}

void MprisPlayer::Refresh() {
    const PlaybackSnapshot now = Snapshot();
    QVariantMap changed;
    if (now.status != last_.status) changed.insert(QStringLiteral("PlaybackStatus"), now.status);
    if (now.track != last_.track || now.trackLengthMs != last_.trackLengthMs) {
        changed.insert(QStringLiteral("Metadata"), Metadata());
    }
    last_ = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MPRIS_OBJECT_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection bus = QDBusConnection(parent()->objectName());
    bus.send(signal);
}

MprisService::MprisService(CommandSink sink, PlaybackSource& source)
    : sink_(std::move(sink)), source_(source) {}

MprisService::~MprisService() {
    // Interruption rather than quit() alone: a quit made before run() reaches exec() is lost.
    requestInterruption();
    quit();
    wait();
}

// Service thread.
void MprisService::run() {
    static std::atomic<int> serial{0};
    const QString connectionName = QStringLiteral("spindle-remote-%1").arg(++serial);
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(connectionName);
            return;
        }
        QObject owner;
        owner.setObjectName(connectionName);
        new MprisRoot(&owner);
        auto* player = new MprisPlayer(&owner, sink_, source_);
        bus.registerObject(QString::fromLatin1(MPRIS_OBJECT_PATH), &owner,
                           QDBusConnection::ExportAdaptors);
        // A second panel of the same user takes an instance name, as media players do.
        QString name = QString::fromLatin1(MPRIS_SERVICE_NAME);
        if (!bus.registerService(name)) {
            name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
            bus.registerService(name);
        }
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, player, &MprisPlayer::Refresh);
        refresh.start(REFRESH_MS);
        QTimer stopCheck;
        QObject::connect(&stopCheck, &QTimer::timeout, [this] {
            if (isInterruptionRequested()) quit();
        });
        stopCheck.start(STOP_CHECK_MS);
        if (!isInterruptionRequested()) exec();
        refresh.stop();
        bus.unregisterService(name);
        bus.unregisterObject(QString::fromLatin1(MPRIS_OBJECT_PATH));
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace kvx
