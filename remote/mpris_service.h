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
#include <string>

#include "platform/cdaudio/disc_titles.h"

class CdAudio;

namespace kvx {

// What the panel shows, as it last told the library (KVX_RMT_SetPlayerState).
struct PanelView {
    std::uint32_t status = 0;  // 0 stopped, 1 paused, 2 playing
    std::uint16_t track = 0;   // 0: no disc
    std::uint32_t trackLengthMs = 0;
    std::uint32_t volumeLevel = 0;  // 0..8
    std::uint32_t loop = 0;         // REMOTE_LOOP_*
    std::uint32_t positionJumps = 0;
    std::string title, artist, album, albumArtist;  // empty: unknown
};

// The panel's view, written on the panel's thread and read on the service thread.
class PanelViewBox {
public:
    void Set(PanelView view) {
        std::lock_guard lock(mutex_);
        view_ = std::move(view);
    }
    PanelView Get() const {
        std::lock_guard lock(mutex_);
        return view_;
    }

private:
    mutable std::mutex mutex_;
    PanelView view_;
};

// The position within the current track in ms, read from `source` (may be null: no playback
// service, 0). Service thread.
std::uint32_t ReadTrackPosition(CdAudio* source);

// The CD-audio client the position comes from, replaceable from another thread: Set waits for
// a read in progress, so a client may be destroyed once it has been replaced.
class PlaybackSource {
public:
    void Set(CdAudio* source) {
        std::lock_guard lock(mutex_);
        source_ = source;
    }
    std::uint32_t PositionMs() {
        std::lock_guard lock(mutex_);
        return ReadTrackPosition(source_);
    }

private:
    std::mutex mutex_;
    CdAudio* source_ = nullptr;
};

// The disc's titles, from a client replaceable from another thread like PlaybackSource.
class TitleSource {
public:
    void Set(DiscTitleSource* source) {
        std::lock_guard lock(mutex_);
        source_ = source;
        titles_ = {};
    }
    // Fills the view's texts from the titles of its track and disc, read anew when the
    // service's titles changed. Service thread.
    void Fill(PanelView* view);

private:
    std::mutex mutex_;
    DiscTitleSource* source_ = nullptr;
    DiscTitles titles_;
};

using CommandSink = std::function<void(std::uint32_t remoteKey)>;
using RequestSink = std::function<void(std::uint32_t request, std::intptr_t value)>;

// Where the service thread sends what the bus asks of the panel and reads what it shows.
struct PanelLink {
    CommandSink keys;
    RequestSink requests;
    PlaybackSource& playback;
    PanelViewBox& view;
    TitleSource& titles;
};

class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ Yes)
    Q_PROPERTY(bool CanRaise READ Yes)
    Q_PROPERTY(bool HasTrackList READ No)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ None)
    Q_PROPERTY(QStringList SupportedMimeTypes READ None)
public:
    MprisRoot(QObject* parent, PanelLink& link) : QDBusAbstractAdaptor(parent), link_(link) {}
    bool Yes() const { return true; }
    bool No() const { return false; }
    QString Identity() const { return QStringLiteral("Quorva Spindle"); }
    QString DesktopEntry() const { return QStringLiteral("spindle"); }
    QStringList None() const { return {}; }
public slots:
    void Raise();
    void Quit();

private:
    PanelLink& link_;
};

class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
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
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    MprisPlayer(QObject* parent, PanelLink& link);

    QString PlaybackStatus() const;
    QString LoopStatus() const;
    void SetLoopStatus(const QString& loop);
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    qlonglong Position() const;
    bool Yes() const { return true; }
    bool CanSeek() const;

    // Compares what the panel shows with what was announced and announces the difference.
    // Service thread.
    void Refresh();

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    PanelView View() const;  // the panel's view with the disc's titles

    PanelLink& link_;
    PanelView last_;
};

// The metadata of `view`'s track (shared with the tests, which check it field by field).
QVariantMap MetadataOf(const PanelView& view);
QString TrackIdOf(std::uint16_t track);

// Owns the bus name and the objects on a thread of its own, with its own bus connection, so it
// answers whatever the panel's thread is doing. The thread sleeps until the bus or the panel
// has something for it.
class MprisService : public QThread {
    Q_OBJECT
public:
    explicit MprisService(PanelLink link);
    ~MprisService() override;  // leaves the bus and joins the thread (bounded)

    // The panel's view changed; any thread.
    void Publish();

protected:
    void run() override;

private:
    PanelLink link_;
    std::mutex playerMutex_;
    MprisPlayer* player_ = nullptr;  // while run() has it on the bus
};

constexpr const char* MPRIS_SERVICE_NAME = "org.mpris.MediaPlayer2.spindle";
constexpr const char* MPRIS_OBJECT_PATH = "/org/mpris/MediaPlayer2";
constexpr const char* MPRIS_NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

}  // namespace kvx
