// The real client library on a private session bus: media-player calls drive the panel, and the
// player's properties follow what the panel shows.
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

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

constexpr const char* SERVICE = "org.mpris.MediaPlayer2.spindle";
constexpr const char* PATH = "/org/mpris/MediaPlayer2";
constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";
constexpr const char* ROOT = "org.mpris.MediaPlayer2";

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
class FakeServiceClient final : public CdServiceClient, SoftwareVolume, Drive, DiscTitleSource {
public:
    FakeServiceClient(SharedPlayback& playback, bool& alive) : audio_(playback), alive_(alive) {
        alive_ = true;
    }
    ~FakeServiceClient() override { alive_ = false; }
    CdAudio& Audio() override { return audio_; }
    SoftwareVolume& Volume() override { return *this; }
    Drive& Drives() override { return *this; }
    DiscTitleSource& Titles() override { return *this; }
    // A disc whose second track alone has a title of its own.
    int GetDiscTitles(DiscTitles* titles) override {
        titles->generation = 1;
        titles->disc = {"Album", "Band", ""};
        titles->tracks = {{}, {"Song Two", "", ""}, {}, {}, {}};
        return 1;
    }
    std::unique_ptr<MediaMonitor> CreateMediaMonitor(std::uint32_t) override { return nullptr; }
    void StartEarly() override {}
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

QVariant Property(const char* interface, const char* name) {
    QDBusInterface props(SERVICE, PATH, "org.freedesktop.DBus.Properties");
    QDBusReply<QDBusVariant> reply =
        props.call("Get", QString::fromLatin1(interface), QString::fromLatin1(name));
    EXPECT_TRUE(reply.isValid()) << name << ": " << reply.error().message().toStdString();
    return reply.value().variant();
}

QVariant Property(const char* name) {
    return Property(PLAYER, name);
}

bool SetProperty(const char* name, const QVariant& value) {
    QDBusInterface props(SERVICE, PATH, "org.freedesktop.DBus.Properties");
    const QDBusMessage reply =
        props.call("Set", QString::fromLatin1(PLAYER), QString::fromLatin1(name),
                   QVariant::fromValue(QDBusVariant(value)));
    return reply.type() != QDBusMessage::ErrorMessage;
}

// Collects the player's announcements.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;
    // Waits (bounded) until `name` was announced; its last announced value.
    QVariant WaitFor(const char* name) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
                if (it->contains(name)) return it->value(name);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return {};
    }
    // Waits (bounded) until `name` was announced as `value`.
    bool WaitFor(const char* name, const QVariant& value) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            for (const auto& change : changes) {
                if (change.contains(name) && change.value(name) == value) return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
    void Settle() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
public slots:
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == PLAYER) changes << changed;
    }
    void OnSeeked(qlonglong position) { seeks << position; }
};

class RemoteMediaPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        bin = std::getenv("SPINDLE_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        rig = std::make_unique<RemoteRig>(bin, PanelSettings{}, [this](const std::string& folder) {
            EXPECT_EQ(folder, bin);
            return std::make_unique<FakeServiceClient>(rig->playback, clientAlive);
        });
        ASSERT_EQ(rig->client->LoadRemoteLibrary(), 1);
        ASSERT_TRUE(clientAlive);
        ASSERT_EQ(rig->client->ClientRegister(), 1);
        ASSERT_EQ(rig->client->ClientActive(), 1);
        ASSERT_TRUE(WaitForService(true));
        auto bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.connect(SERVICE, PATH, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", &listener,
                                SLOT(OnChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(
            bus.connect(SERVICE, PATH, PLAYER, "Seeked", &listener, SLOT(OnSeeked(qlonglong))));
    }
    void TearDown() override {
        if (!rig) return;
        EXPECT_EQ(rig->client->ClientUnRegister(), 1);
        EXPECT_TRUE(WaitForService(false)) << "the last client's leaving releases the name";
        rig->client->FreeRemoteLibrary();
        EXPECT_FALSE(clientAlive);
    }
    // A disc of five tracks, stopped on `track`, as the panel would show it.
    void OpenDisc(std::uint16_t track) {
        rig->state.trackCount = 5;
        rig->state.currentTrack = track;
        rig->playback.track = track;
        rig->state.trackLengthMs = 60000u + track * 1000u;
        rig->client->PublishState();
    }
    void Call(const char* method, const QList<QVariant>& args = {}) {
        QDBusInterface player(SERVICE, PATH, PLAYER);
        const QDBusMessage reply = player.callWithArgumentList(QDBus::Block, method, args);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << method;
        rig->desktop.RunPending();
    }

    const char* bin = nullptr;
    bool clientAlive = false;
    std::unique_ptr<RemoteRig> rig;
    ChangeListener listener;
};

}  // namespace

TEST_F(RemoteMediaPlayer, DrivesThePanelAndFollowsPlayback) {
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(qdbus_cast<QVariantMap>(Property("Metadata"))
                  .value("mpris:trackid")
                  .value<QDBusObjectPath>()
                  .path(),
              "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_FALSE(Property("CanSeek").toBool());
    OpenDisc(1);
    listener.WaitFor("Metadata");
    listener.changes.clear();
    Call("Next");
    EXPECT_THAT(rig->log.calls, ElementsAre("NotifyOsd(262)", "StepTrack(next)"));
    const QVariantMap metadata = qdbus_cast<QVariantMap>(listener.WaitFor("Metadata"));
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 2);
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Song Two");
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 62000LL * 1000);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
              "/org/quorva/spindle/track/2");
    EXPECT_EQ(Property("Position").toLongLong(), 12345LL * 1000);
    EXPECT_TRUE(Property("CanSeek").toBool());

    rig->log.Clear();
    Call("PlayPause");
    EXPECT_THAT(rig->log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(256)", "PlayDisc"));
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(listener.WaitFor("PlaybackStatus").toString(), "Playing");

    rig->log.Clear();
    Call("PlayPause");
    EXPECT_THAT(rig->log.calls, ElementsAre("EnsureDiscOpen", "NotifyOsd(257)", "TogglePause"));
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Paused");

    rig->log.Clear();
    Call("Pause");  // already paused: must not toggle back to play
    EXPECT_TRUE(rig->log.calls.empty());

    // While the panel has the library suspended, nothing reaches it.
    rig->log.Clear();
    rig->client->KVX_RMT_BeginSuspend();
    Call("Stop");
    rig->client->KVX_RMT_EndSuspend();
    EXPECT_TRUE(rig->log.calls.empty());
    Call("Stop");
    EXPECT_THAT(rig->log.calls, ElementsAre("NotifyOsd(258)", "StopDisc"));
}

TEST_F(RemoteMediaPlayer, MetadataCarriesTheDiscsTitles) {
    OpenDisc(2);
    const QVariantMap titled = qdbus_cast<QVariantMap>(listener.WaitFor("Metadata"));
    EXPECT_EQ(titled.value("xesam:title").toString(), "Song Two");
    EXPECT_EQ(titled.value("xesam:artist").toStringList(), QStringList{"Band"});
    EXPECT_EQ(titled.value("xesam:album").toString(), "Album");
    EXPECT_EQ(titled.value("xesam:albumArtist").toStringList(), QStringList{"Band"});

    listener.changes.clear();
    Call("Previous");
    rig->log.Clear();
    const QVariantMap untitled = qdbus_cast<QVariantMap>(listener.WaitFor("Metadata"));
    EXPECT_EQ(untitled.value("xesam:trackNumber").toInt(), 1);
    EXPECT_EQ(untitled.value("xesam:title").toString(), "Track 1");
    EXPECT_EQ(untitled.value("xesam:album").toString(), "Album");
}

TEST_F(RemoteMediaPlayer, VolumeIsThePanelsLevelBothWays) {
    rig->state.volumeLeft = rig->state.volumeRight = 4;
    rig->client->PublishState();
    EXPECT_TRUE(listener.WaitFor("Volume", 0.5));
    EXPECT_DOUBLE_EQ(Property("Volume").toDouble(), 0.5);

    // The nearest of the eight steps; 0.0 is the lowest step, never the mute.
    const struct {
        double written;
        std::uint32_t level;
    } cases[] = {{0.25, 2}, {0.0, 0}, {0.06, 0}, {0.07, 1},
                 {0.94, 8}, {1.0, 8}, {1.5, 8},  {-0.5, 0}};
    for (const auto& c : cases) {
        rig->log.Clear();
        rig->state.volumeLeft = rig->state.volumeRight = 5;
        rig->client->PublishState();
        ASSERT_TRUE(SetProperty("Volume", c.written)) << c.written;
        rig->desktop.RunPending();
        EXPECT_THAT(rig->log.calls, ElementsAre("SetVolumeLevel(" + std::to_string(c.level) + ")",
                                                "NotifyOsdVolume"))
            << c.written;
    }
    EXPECT_TRUE(listener.WaitFor("Volume", 0.0));

    // A change on the panel's side (a key, the mixer) is announced too.
    listener.changes.clear();
    rig->state.volumeLeft = 6;
    rig->client->PublishState();
    EXPECT_TRUE(listener.WaitFor("Volume", 0.75));
}

TEST_F(RemoteMediaPlayer, SeeksWithinTheTrackAndAnnouncesEveryJump) {
    OpenDisc(3);
    const QString track3 = "/org/quorva/spindle/track/3";
    Call("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/quorva/spindle/track/2")),
                         qlonglong(10000000)});
    Call("SetPosition", {QVariant::fromValue(QDBusObjectPath(track3)), qlonglong(-1)});
    Call("SetPosition", {QVariant::fromValue(QDBusObjectPath(track3)), qlonglong(64000000)});
    EXPECT_TRUE(rig->log.calls.empty()) << "another track's id or a position outside the track";
    Call("SetPosition", {QVariant::fromValue(QDBusObjectPath(track3)), qlonglong(10000000)});
    EXPECT_THAT(rig->log.calls, ElementsAre("SeekInTrack(10000)"));
    listener.Settle();
    EXPECT_THAT(listener.seeks, ElementsAre(12345LL * 1000));

    // Relative: from where the player stands; before the start is the start, past the end the
    // next track.
    const struct {
        qlonglong offsetUs;
        const char* call;
    } cases[] = {{5000000, "SeekInTrack(17345)"},
                 {-20000000, "SeekInTrack(0)"},
                 {60000000, "StepTrack(next)"}};
    for (const auto& c : cases) {
        rig->log.Clear();
        Call("Seek", {c.offsetUs});
        EXPECT_THAT(rig->log.calls, Contains(c.call)) << c.offsetUs;
    }

    // A jump of the panel's own (a seek key, a restart) is announced the same way.
    listener.Settle();
    listener.seeks.clear();
    ++rig->state.positionJumps;
    rig->client->PublishState();
    listener.Settle();
    EXPECT_EQ(listener.seeks.size(), 1);

    // A fast scan moves the shown time on its own clock: only its end is a jump.
    listener.seeks.clear();
    rig->state.fastForwardActive = 1;
    rig->client->PublishState();
    listener.Settle();
    EXPECT_TRUE(listener.seeks.isEmpty());
    rig->state.fastForwardActive = 0;
    rig->client->PublishState();
    listener.Settle();
    EXPECT_EQ(listener.seeks.size(), 1);
}

TEST_F(RemoteMediaPlayer, LoopStatusIsRepeatAndSingle) {
    const struct {
        int repeat, single;
        const char* written;
        int repeatAfter, singleAfter;
        const char* read;
    } cases[] = {
        {0, 0, "Playlist", 1, 0, "Playlist"}, {0, 0, "Track", 1, 1, "Track"},
        {1, 1, "Playlist", 1, 0, "Playlist"}, {1, 0, "None", 0, 0, "None"},
        {1, 1, "None", 0, 1, "None"},         {0, 1, "Track", 1, 1, "Track"},
        {1, 0, "Bogus", 1, 0, "Playlist"},
    };
    for (const auto& c : cases) {
        rig->state.repeatOn = c.repeat;
        rig->state.singleOn = c.single;
        rig->client->PublishState();
        SetProperty("LoopStatus", QString::fromLatin1(c.written));
        rig->desktop.RunPending();
        EXPECT_EQ(rig->state.repeatOn, c.repeatAfter) << c.written;
        EXPECT_EQ(rig->state.singleOn, c.singleAfter) << c.written;
        EXPECT_EQ(Property("LoopStatus").toString(), c.read) << c.written;
    }
}

TEST_F(RemoteMediaPlayer, RaiseAndQuitAreThePanelsOwn) {
    EXPECT_TRUE(Property(ROOT, "CanRaise").toBool());
    EXPECT_TRUE(Property(ROOT, "CanQuit").toBool());
    EXPECT_EQ(Property(ROOT, "DesktopEntry").toString(), "spindle");
    QDBusInterface root(SERVICE, PATH, ROOT);
    root.call("Raise");
    rig->desktop.RunPending();
    EXPECT_THAT(rig->log.calls, ElementsAre("RestorePanel"));
    rig->log.Clear();
    root.call("Quit");
    rig->desktop.RunPending();
    EXPECT_THAT(rig->log.calls, ElementsAre("PostClose"));
}

#include "remote_mpris_test.moc"
