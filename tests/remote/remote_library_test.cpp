// Parts of the client library: its key data, the choice of the client that gets a key, and
// the input-device keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <tuple>

#include <QTemporaryDir>

#include "client_hub.h"
#include "evdev_keys.h"
#include "key_data.h"
#include "platform/remote/remote_keys.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The tests replace what the hub normally depends on: posting a window message only appends to a
// shared vector, and time is a variable the test moves. Each post is decoded before it is stored,
// so tests compare plain state and repeat values, in the order of delivery. The key reader is
// driven by kernel input events written into a pipe that stands in for a device, and its callback
// collects the results under a mutex.
struct Post {
    HWND window;
    std::uint32_t message;
    std::uint32_t code;
    std::uint16_t state;
    std::int32_t repeat;
    friend bool operator==(const Post&, const Post&) = default;
};
std::vector<Post> posts;

// Data that does not decode yields 0 and no entry, so a badly packed post shows up as a missing
// element in the expected list.
int RecordPost(HWND window, std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
    Post p{window, message, static_cast<std::uint32_t>(w), 0, 0};
    if (!kvx::DecodeKeyData(l, &p.state, &p.repeat)) return 0;
    posts.push_back(p);
    return 1;
}

// The handle is only a number to compare, never a real window; a nonzero number keeps it distinct
// from the null window that registration refuses.
HWND Window(std::uintptr_t n) {
    return reinterpret_cast<HWND>(n);
}

class ClientHubTest : public ::testing::Test {
protected:
    void SetUp() override { posts.clear(); }
    // The hub reads this through the lambda below, so a test crosses a time limit by adding to it
    // instead of sleeping.
    std::chrono::steady_clock::time_point now{};
    kvx::ClientHub hub{RecordPost, [this] { return now; }};
};

}  // namespace

TEST(KeyData, RoundTripsAndRefusesForeignData) {
    // The third value is what must come back: 41 survives unchanged, while 1 << 20 is cut to the
    // maximum instead of spilling into other bits.
    const std::tuple<std::uint16_t, std::int32_t, std::int32_t> cases[] = {
        {REMOTE_KEY_PRESSED, 0, 0},
        {REMOTE_KEY_PRESSED, 41, 41},
        {REMOTE_KEY_RELEASED, 0, 0},
        {REMOTE_KEY_PRESSED, 1 << 20, kvx::KEY_REPEAT_MAX}};
    for (const auto& [state, repeat, expected] : cases) {
        // Both start at values that differ from the expected ones, so a decoder that returns true
        // without writing them fails.
        std::uint16_t s = 99;
        std::int32_t r = -1;
        ASSERT_TRUE(kvx::DecodeKeyData(kvx::EncodeKeyData(state, repeat), &s, &r)) << repeat;
        EXPECT_EQ(s, state);
        EXPECT_EQ(r, expected);
    }
    std::uint16_t s = 0;
    std::int32_t r = 0;
    // A bare 0 or 2 equals a state value but lacks the packed form, so it must not pass as a key.
    // The last case sets bit 40 on otherwise valid data, which catches a decoder that looks at the
    // low 32 bits alone.
    for (std::intptr_t foreign :
         {std::intptr_t{0}, std::intptr_t{2}, std::intptr_t{-1}, std::intptr_t{0x10002},
          kvx::EncodeKeyData(2, 0) | (std::intptr_t{1} << 40)}) {
        EXPECT_FALSE(kvx::DecodeKeyData(foreign, &s, &r)) << foreign;
    }
}

TEST_F(ClientHubTest, KeysGoToTheMostRecentlyActiveClient) {
    EXPECT_EQ(hub.Register(nullptr, 1026), 0);
    EXPECT_EQ(hub.Activate(Window(9)), 0);
    hub.Register(Window(1), 1026);
    EXPECT_FALSE(hub.DeliverKey(1792, REMOTE_KEY_PRESSED, 0)) << "registered is not yet active";
    hub.Activate(Window(1));
    hub.Register(Window(3), 2000);
    hub.Activate(Window(3));
    hub.DeliverKey(1808, REMOTE_KEY_PRESSED, 0);
    // Activating a client again moves it back to the front, so the next key goes to window 1 with
    // its own message number, 1026 rather than 2000.
    hub.Activate(Window(1));
    hub.DeliverKey(1808, REMOTE_KEY_PRESSED, 4);
    // Removing the front client falls back to the one active before it: window 3 gets the release
    // although window 1 got the latest press.
    hub.Unregister(Window(1));
    hub.DeliverKey(1808, REMOTE_KEY_RELEASED, 0);
    hub.Unregister(Window(3));
    EXPECT_FALSE(hub.DeliverKey(1808, REMOTE_KEY_RELEASED, 0));
    EXPECT_THAT(posts,
                ElementsAre(Post{Window(3), 2000, 1808, 0, 0}, Post{Window(1), 1026, 1808, 0, 4},
                            Post{Window(3), 2000, 1808, 2, 0}));
}

TEST_F(ClientHubTest, NothingIsDeliveredWhileSuspended) {
    hub.Register(Window(1), 1026);
    hub.Activate(Window(1));
    hub.BeginSuspend();
    hub.BeginSuspend();
    // Suspends nest. The result tells whether a suspend was open to end, not how many remain: two
    // begins give 1, 1 and then 0, and after the first end the hub is still quiet.
    EXPECT_EQ(hub.EndSuspend(), 1);
    EXPECT_FALSE(hub.DeliverKey(1794, REMOTE_KEY_RELEASED, 0));
    EXPECT_FALSE(hub.DeliverCommand(1794));
    EXPECT_EQ(hub.EndSuspend(), 1);
    EXPECT_EQ(hub.EndSuspend(), 0);
    EXPECT_TRUE(hub.DeliverKey(1794, REMOTE_KEY_RELEASED, 0));
    EXPECT_EQ(posts.size(), 1u);
}

TEST_F(ClientHubTest, AKeyPressedBeforeASuspendIsStillReleased) {
    hub.Register(Window(1), 1026);
    hub.Activate(Window(1));
    EXPECT_TRUE(hub.DeliverKey(1808, REMOTE_KEY_PRESSED, 0));
    hub.BeginSuspend();
    EXPECT_FALSE(hub.DeliverKey(1808, REMOTE_KEY_PRESSED, 3)) << "held reports stay quiet";
    // The release passes because its press was delivered before the suspend; otherwise the client
    // would see the key as held. Delivering it uses up that exception, so a second release is
    // dropped.
    EXPECT_TRUE(hub.DeliverKey(1808, REMOTE_KEY_RELEASED, 0));
    EXPECT_FALSE(hub.DeliverKey(1808, REMOTE_KEY_RELEASED, 0)) << "only once";
    hub.EndSuspend();
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(ClientHubTest, MediaPlayerCommandIsAPressAndAReleaseUnlessTheDeviceJustSentIt) {
    hub.Register(Window(1), 1026);
    hub.Activate(Window(1));
    EXPECT_TRUE(hub.DeliverCommand(1808));
    hub.DeliverKey(1795, REMOTE_KEY_PRESSED, 0);
    hub.DeliverKey(1795, REMOTE_KEY_RELEASED, 0);
    now += std::chrono::milliseconds(300);
    // The command comes 300 ms after the device key, inside the duplicate window, and is
    // swallowed. That uses up the match, so the same command right after it is posted as a press
    // and a release.
    EXPECT_FALSE(hub.DeliverCommand(1795)) << "the desktop's echo of the device key";
    EXPECT_TRUE(hub.DeliverCommand(1795)) << "a second command is the user's";
    hub.DeliverKey(1794, REMOTE_KEY_PRESSED, 0);
    // Exactly at the window's length the command no longer counts as an echo. Key 1794 therefore
    // ends up with two presses, the device's and the command's, and one release.
    now += kvx::DUPLICATE_COMMAND_WINDOW;
    EXPECT_TRUE(hub.DeliverCommand(1794));
    EXPECT_THAT(posts,
                ElementsAre(Post{Window(1), 1026, 1808, 0, 0}, Post{Window(1), 1026, 1808, 2, 0},
                            Post{Window(1), 1026, 1795, 0, 0}, Post{Window(1), 1026, 1795, 2, 0},
                            Post{Window(1), 1026, 1795, 0, 0}, Post{Window(1), 1026, 1795, 2, 0},
                            Post{Window(1), 1026, 1794, 0, 0}, Post{Window(1), 1026, 1794, 0, 0},
                            Post{Window(1), 1026, 1794, 2, 0}));
}

TEST(EvdevKeys, MapsMediaAndRemoteKeys) {
    // Zero means the key is not handled. Numeric keys map to 512 plus the digit, so 9 gives 521,
    // while the ordinary keyboard's 5 stays unmapped.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {KEY_PLAYCD, 1792},
        {KEY_PLAY, 1792},
        {KEY_PAUSECD, 1793},
        {KEY_PLAYPAUSE, 1795},
        {KEY_STOPCD, 1794},
        {KEY_NEXTSONG, 1808},
        {KEY_PREVIOUSSONG, 1809},
        {KEY_FASTFORWARD, 1824},
        {KEY_REWIND, 1825},
        {KEY_VOLUMEUP, 1296},
        {KEY_VOLUMEDOWN, 1297},
        {KEY_MUTE, 1312},
        {KEY_EJECTCD, 3856},
        {KEY_POWER, 256},
        {KEY_NUMERIC_0, 512},
        {KEY_NUMERIC_9, 521},
        {KEY_5, 0},
        {KEY_A, 0},
        {KEY_ENTER, 0},
    };
    for (const auto& [kernel, remote] : cases) {
        EXPECT_EQ(kvx::RemoteKeyForKernelKey(kernel), remote) << "kernel key " << kernel;
    }
}

TEST(EvdevKeys, ReaderReportsPressRepeatAndRelease) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    // The mutex, the condition variable and the vector are declared outside the block so that they
    // outlive the reader whose callback uses them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::tuple<std::uint32_t, std::uint16_t, std::int32_t>> keys;
    {
        kvx::EvdevReader reader({fds[0]},
                                [&](std::uint32_t code, std::uint16_t state, std::int32_t repeat) {
                                    std::lock_guard lock(mutex);
                                    keys.emplace_back(code, state, repeat);
                                    changed.notify_all();
                                });
        auto send = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
            // The event is zeroed first and written whole; a pipe write this small is atomic, so
            // the reader cannot see half an event.
            input_event ev{};
            ev.type = type;
            ev.code = code;
            ev.value = value;
            ASSERT_EQ(write(fds[1], &ev, sizeof(ev)), static_cast<ssize_t>(sizeof(ev)));
        };
        send(EV_KEY, KEY_A, 1);  // not a media key
        send(EV_KEY, KEY_NEXTSONG, 1);
        send(EV_SYN, SYN_REPORT, 0);
        // The kernel sends 1 for a press, 2 for autorepeat and 0 for a release, without a count.
        // The reader does the counting, so two autorepeats arrive as repeats 1 and 2, and the
        // release carries 0 again.
        send(EV_KEY, KEY_NEXTSONG, 2);
        send(EV_KEY, KEY_NEXTSONG, 2);
        send(EV_REL, REL_X, 3);
        send(EV_KEY, KEY_NEXTSONG, 0);
        // This is the fifth and last reported key, 512 + 3 = 515, so its arrival shows that the
        // earlier events were handled too.
        send(EV_KEY, KEY_NUMERIC_3, 1);
        std::unique_lock lock(mutex);
        // A bound only so that a broken reader fails instead of hanging the run.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return keys.size() >= 5; });
        lock.unlock();
        close(fds[1]);  // the device goes away; the reader must still stop when destroyed
    }
    EXPECT_THAT(keys, ElementsAre(std::make_tuple(1808u, REMOTE_KEY_PRESSED, 0),
                                  std::make_tuple(1808u, REMOTE_KEY_PRESSED, 1),
                                  std::make_tuple(1808u, REMOTE_KEY_PRESSED, 2),
                                  std::make_tuple(1808u, REMOTE_KEY_RELEASED, 0),
                                  std::make_tuple(515u, REMOTE_KEY_PRESSED, 0)));
}

TEST(EvdevKeys, SkipsFilesThatAreNoMediaKeyDevice) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // This name fits an event device but the content is a plain file, while the next file has the
    // wrong name. Each temporary stream closes at the end of its statement, so both files are
    // complete before the scan.
    std::ofstream(folder.filePath("event0").toStdString()) << "not a device";
    std::ofstream(folder.filePath("mouse0").toStdString()) << "not an event device";
    EXPECT_THAT(kvx::OpenMediaKeyDevices(folder.path().toStdString()), IsEmpty());
    // A folder that does not exist gives an empty list, just like one without usable devices.
    EXPECT_THAT(kvx::OpenMediaKeyDevices(folder.filePath("missing").toStdString()), IsEmpty());
}
