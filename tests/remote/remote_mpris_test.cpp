// The real client library on a private session bus: media-player calls drive the panel, and the
// player's properties follow the playback state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <cstdlib>

#include "platform/cdaudio/cd_service_client.h"
#include "support/remote_doubles.h"

using ::testing::ElementsAre;

namespace {

constexpr const char* SERVICE = "org.mpris.MediaPlayer2.spindle";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";

// What the library reads the player's properties from; another thread reads it.
class SharedCdAudio final : public CdAudio {
public:
    explicit SharedCdAudio(SharedPlayback& playback) : playback_(playback) {}
    int OpenCDAudio(std::uint16_t) override { return 0; }
    int CloseCDAudio() override { return 0; }
    int GetCDAudioTracks(std::uint16_t* count) override {
        *count = 5;
        return 1;
    }
    int GetCDAudioCurrentTrack(std::uint16_t* track) override {
        *track = playback_.track;
        return 1;
    }
    int IsCDAudioTrack(std::uint16_t, int* isAudio) override {
        *isAudio = 1;
        return 1;
    }
    int GetCDAudioTrackStartPosition(std::uint16_t, std::uint32_t*) override { return 0; }
    int GetCDAudioTrackLength(std::uint16_t track, std::uint32_t* ms) override {
        *ms = 60000u + track * 1000u;
        return 1;
    }
    int GetCDAudioTotalLength(std::uint32_t*) override { return 0; }
    int GetCDAudioPosition(std::uint32_t*) override { return 0; }
    int GetCDAudioCurrentTrackPosition(std::uint32_t* ms) override {
        *ms = 12345;
        return 1;
    }
    int SeekCDAudio(std::uint32_t) override { return 0; }
    int SeekCDAudioCurrentTrack(std::uint32_t) override { return 0; }
    int PlayCDAudio() override { return 0; }
    int PauseCDAudio() override { return 0; }
    int StopCurrentCDAudio() override { return 0; }
    std::uint32_t GetCDAudioStatus() override { return playback_.status; }
    int EnableCDAudioVolumeControl(int) override { return 0; }

private:
    SharedPlayback& playback_;
};

// The playback-service client the loader hands to the library.
class FakeServiceClient final : public CdServiceClient, SoftwareVolume, Drive {
public:
    FakeServiceClient(SharedPlayback& playback, bool& alive) : audio_(playback), alive_(alive) {
        alive_ = true;
    }
    ~FakeServiceClient() override { alive_ = false; }
    CdAudio& Audio() override { return audio_; }
    SoftwareVolume& Volume() override { return *this; }
    Drive& Drives() override { return *this; }
    std::unique_ptr<MediaMonitor> CreateMediaMonitor() override { return nullptr; }
    int SetSoftwareVolume(std::uint32_t, std::uint32_t, bool) override { return 0; }
    int BAYKIT_GetWorkDrive(std::uint16_t*) override { return 0; }
    int BAYKIT_IsDoorOpened(int*) override { return 0; }
    int BAYKIT_Eject(int, int) override { return 0; }
    int BAYKIT_GetCDTitle(std::uint16_t*) override { return 0; }

private:
    SharedCdAudio audio_;
    bool& alive_;
};

// The library owns the name from its own thread; wait (bounded) for the bus to show it.
bool WaitForService(bool registered) {
    auto* bus = QDBusConnection::sessionBus().interface();
    for (int i = 0; i < 500; ++i) {
        if (bus->isServiceRegistered(QString::fromLatin1(SERVICE)).value() == registered)
            return true;
        QThread::msleep(10);
    }
    return false;
}

QVariant Property(const char* name) {
    QDBusInterface props(SERVICE, PATH, "org.freedesktop.DBus.Properties");
    QDBusReply<QDBusVariant> reply =
        props.call("Get", QString::fromLatin1(PLAYER), QString::fromLatin1(name));
    EXPECT_TRUE(reply.isValid()) << name << ": " << reply.error().message().toStdString();
    return reply.value().variant();
}

// Collects the player's announced property changes.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    QStringList statuses;
public slots:
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == PLAYER && changed.contains("PlaybackStatus")) {
            statuses << changed.value("PlaybackStatus").toString();
        }
    }
};

}  // namespace

TEST(RemoteMediaPlayer, DrivesThePanelAndFollowsPlayback) {
    const char* bin = std::getenv("SPINDLE_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";

    SharedPlayback* playback = nullptr;
    bool clientAlive = false;
    RemoteRig rig(bin, {}, [&](const std::string& folder) {
        EXPECT_EQ(folder, bin);
        return std::make_unique<FakeServiceClient>(*playback, clientAlive);
    });
    playback = &rig.playback;
    rig.state.trackCount = 5;
    ASSERT_EQ(rig.remote->LoadRemoteLibrary(), 1);
    ASSERT_TRUE(clientAlive);
    ASSERT_EQ(rig.remote->ClientRegister(), 1);
    ASSERT_EQ(rig.remote->ClientActive(), 1);
    ASSERT_TRUE(WaitForService(true));

    QDBusInterface player(SERVICE, PATH, PLAYER);
    auto call = [&](const char* method) {
        const QDBusMessage reply = player.call(QString::fromLatin1(method));
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << method;
        rig.desktop.RunPending();
    };

    ChangeListener listener;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(
        SERVICE, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
        SLOT(OnChanged(QString, QVariantMap, QStringList))));

    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    call("Next");
    EXPECT_THAT(rig.log.calls, ElementsAre("NotifyOsd(262)", "StepTrack(next)"));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(Property("Metadata"));
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 2);
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 62000LL * 1000);
    EXPECT_EQ(Property("Position").toLongLong(), 12345LL * 1000);

    rig.log.Clear();
    call("PlayPause");
    EXPECT_THAT(rig.log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"));
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    // Widgets that only listen learn of it too; the library checks about once a second.
    QElapsedTimer waited;
    waited.start();
    while (listener.statuses.isEmpty() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(listener.statuses, QStringList{"Playing"});

    rig.log.Clear();
    call("PlayPause");
    EXPECT_THAT(rig.log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(257)", "TogglePause"));
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Paused");

    rig.log.Clear();
    call("Pause");  // already paused: must not toggle back to play
    EXPECT_TRUE(rig.log.calls.empty());
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Paused");

    EXPECT_TRUE(player.setProperty("Volume", 0.9));
    rig.desktop.RunPending();
    EXPECT_THAT(rig.log.calls, ElementsAre("VolumeUp", "NotifyOsdVolume"));

    // While the panel has the library suspended, nothing reaches it.
    rig.log.Clear();
    rig.remote->KVX_RMT_BeginSuspend();
    call("Stop");
    rig.remote->KVX_RMT_EndSuspend();
    EXPECT_TRUE(rig.log.calls.empty());
    call("Stop");
    EXPECT_THAT(rig.log.calls, ElementsAre("NotifyOsd(258)", "StopDisc"));

    EXPECT_EQ(rig.remote->ClientUnRegister(), 1);
    EXPECT_TRUE(WaitForService(false)) << "the last client's leaving releases the name";
    rig.remote->FreeRemoteLibrary();
    EXPECT_FALSE(clientAlive);
}

#include "remote_mpris_test.moc"
