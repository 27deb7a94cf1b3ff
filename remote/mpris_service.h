// The media-player interface on the user's session bus, so that desktop media keys, desktop
// widgets and phone remotes can drive the panel.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <mutex>

class CdAudio;

namespace kvx {

// What the player properties are read from, as last read.
struct PlaybackSnapshot {
    QString status = QStringLiteral("Stopped");  // "Playing", "Paused" or "Stopped"
    std::uint16_t track = 0;                     // 0: no disc
    std::uint32_t trackLengthMs = 0;
    std::uint32_t positionMs = 0;  // within the track
};

// Reads the properties from `source` (may be null: no playback service). Service thread.
PlaybackSnapshot ReadPlayback(CdAudio* source);

// The CD-audio client the properties come from, replaceable from another thread: Set waits for
// a read in progress, so a client may be destroyed once it has been replaced.
class PlaybackSource {
public:
    void Set(CdAudio* source) {
        std::lock_guard lock(mutex_);
        source_ = source;
    }
    PlaybackSnapshot Read() {
        std::lock_guard lock(mutex_);
        return ReadPlayback(source_);
    }

private:
    std::mutex mutex_;
    CdAudio* source_ = nullptr;
};

using CommandSink = std::function<void(std::uint32_t remoteKey)>;

class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRoot(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool CanQuit() const { return false; }
    bool CanRaise() const { return false; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Quorva Spindle"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }
public slots:
    void Raise() {}
    void Quit() {}
};

class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ Yes)
    Q_PROPERTY(bool CanGoPrevious READ Yes)
    Q_PROPERTY(bool CanPlay READ Yes)
    Q_PROPERTY(bool CanPause READ Yes)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    MprisPlayer(QObject* parent, CommandSink sink, PlaybackSource& source);

    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const;
    // The panel's level is not reported back to the library, so the property reads as a fixed
    // middle point and a write above or below it is one step up or down.
    double Volume() const { return 0.5; }
    void SetVolume(double volume);
    qlonglong Position() const;
    bool Yes() const { return true; }
    bool No() const { return false; }

    // Re-reads the playback state and announces what changed. Service thread.
    void Refresh();

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    PlaybackSnapshot Snapshot() const { return source_.Read(); }

    CommandSink sink_;
    PlaybackSource& source_;
    PlaybackSnapshot last_;
};

// Owns the bus name and the objects on a thread of its own, with its own bus connection, so it
// answers whatever the panel's thread is doing.
class MprisService : public QThread {
    Q_OBJECT
public:
    MprisService(CommandSink sink, PlaybackSource& source);
    ~MprisService() override;  // leaves the bus and joins the thread (bounded)

protected:
    void run() override;

private:
    CommandSink sink_;
    PlaybackSource& source_;
};

constexpr const char* MPRIS_SERVICE_NAME = "org.mpris.MediaPlayer2.spindle";
constexpr const char* MPRIS_OBJECT_PATH = "/org/mpris/MediaPlayer2";

}  // namespace kvx
