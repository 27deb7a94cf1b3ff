// The window registry and the start-up flag between real processes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "framework/clock.h"
#include "framework/frame_window.h"
#include "framework/message_loop.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/registry/lock_file_startup_flag.h"
#include "framework/registry/registry_wire.h"
#include "framework/registry/runtime_folder.h"
#include "support/child_process.h"
#include "support/headless_desktop.h"
#include "support/temp_folder.h"

namespace {

// Tests the window registry, the start-up flag and the choice of their folder against real
// processes, sockets and files. The fixture starts the registry_peer program in a temporary folder
// that both sides use, waits for its first line, and then talks to it through a registry or a raw
// socket. What the peer prints shows which messages really arrived. The flag tests use the same
// program as a rival holder, or several flag objects in one process. The folder tests plant links,
// files and foreign folders where ResolveRuntimeFolder looks; cases that need a second user run
// only as root.
constexpr uid_t NOBODY = 65534;

// Uses the steady clock, so a change of the system time during a test cannot distort the result.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// Repeats the naming rule of the registry, one socket per process id, such as "win-4711.sock". The
// tests need it to look at an entry on disk or to connect to it directly.
std::string PeerSocket(const std::string& folder, pid_t pid) {
    return folder + "/win-" + std::to_string(pid) + ".sock";
}

// The registry is declared after the folder, the clock and the loop it depends on, and so it is
// destroyed before them.
struct RegistryFixture : ::testing::Test {
    TempFolder folder;
    SteadyClock clock;
    MessageLoop loop{clock};
    std::unique_ptr<LocalSocketRegistry> registry;
    // The test with another user replaces this by a copy of the program that the other user can
    // reach.
    std::string peerProgram = REGISTRY_PEER_PATH;

    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        registry = MakeRegistry(folder.Path());
    }
    // Each call gives an independent registry on the same folder. A second one plays another
    // process that looks at the same sockets.
    std::unique_ptr<LocalSocketRegistry> MakeRegistry(const std::string& path) {
        LocalSocketRegistry::Options options;
        options.folder = path;
        // Short limits keep the tests with a silent peer quick; the time allowed in the test of
        // the stopped peer counts on this 500.
        options.findTimeoutMs = 500;
        options.callTimeoutMs = 500;
        return std::make_unique<LocalSocketRegistry>(loop, options);
    }
    // A peer window; empty pointer (and a test failure) when it did not come up.
    std::unique_ptr<ChildProcess> StartPeer(const std::string& title, const std::string& mode = {},
                                            const std::string& where = {},
                                            ChildProcess::Options options = {}) {
        // The first entry is the program's own name, so the peer reads the folder as its argument
        // 2, the title as 3 and the mode as 4.
        std::vector<std::string> args{"registry_peer", "window",
                                      where.empty() ? folder.Path() : where, title};
        if (!mode.empty()) args.push_back(mode);
        auto peer = std::make_unique<ChildProcess>(peerProgram, args, options);
        // The peer prints "ready" only after its window is created and shown, so a search after
        // this line cannot come too early and a minimized peer is already minimized.
        const auto line = peer->ReadLine(5000);
        EXPECT_EQ(line.value_or("<nothing>"), "ready") << "peer " << title << " did not start";
        if (line != "ready") return nullptr;
        return peer;
    }
};

// Shows the way of a request to another process and back: the peer answers 1000 + lParam and
// prints what it received, so both the answer and the arrival are checked. 11 gives 1011, and
// -1020 gives -20.
TEST_F(RegistryFixture, FindsAPeerWindowByTitleAndSendsItMessages) {
    auto peer = StartPeer("Peer Panel");
    ASSERT_TRUE(peer);
    HWND found = registry->Find(nullptr, "Peer Panel");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(registry->IsRemote(found));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(found) % 2, 0u) << "remote handles are even";
    EXPECT_EQ(registry->Find(nullptr, "Peer Panel"), found) << "one window, one handle";
    // The peer passes an empty class name when it creates its window, and it is still found under
    // "SpindleFrame". A given class name must match as well as the title.
    EXPECT_EQ(registry->Find("SpindleFrame", "Peer Panel"), found);
    EXPECT_EQ(registry->Find("OtherClass", "Peer Panel"), nullptr);
    EXPECT_EQ(registry->Find(nullptr, "Peer"), nullptr) << "the whole title must match";

    EXPECT_EQ(registry->Send(found, 1030, 0, 11, 2000), std::optional<LRESULT>(1011));
    EXPECT_EQ(peer->ReadLine(2000), "1030 0 11");
    // Signed values travel as 32-bit two's complement both ways.
    EXPECT_EQ(registry->Send(found, 1030, 5, -1020, 2000), std::optional<LRESULT>(-20));
    EXPECT_EQ(peer->ReadLine(2000), "1030 5 -1020");

    EXPECT_TRUE(registry->Post(found, 1030, 3, 4));
    // Post brings no answer, so the peer's own output is the only proof of arrival; the read waits
    // up to two seconds for it.
    EXPECT_EQ(peer->ReadLine(2000), "1030 3 4");
}

TEST_F(RegistryFixture, ReadsAndRestoresAMinimizedPeer) {
    auto peer = StartPeer("Small Panel", "minimized");
    ASSERT_TRUE(peer);
    HWND found = registry->Find(nullptr, "Small Panel");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(registry->IsIconic(found));
    // Gives no result to check here. The effect shows in the next IsIconic, which asks the peer
    // again.
    registry->ShowWindow(found, SW_RESTORE);
    EXPECT_FALSE(registry->IsIconic(found));
}

// Closing runs through the whole peer: WM_CLOSE destroys the window, WM_DESTROY ends the message
// loop, and main returns, which destroys the registry and its socket.
TEST_F(RegistryFixture, ClosedPeerWindowNoLongerAnswers) {
    auto peer = StartPeer("Closing Panel");
    ASSERT_TRUE(peer);
    HWND found = registry->Find(nullptr, "Closing Panel");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(registry->Post(found, WM_CLOSE, 0, 0));
    // The test must wait for the process to end. Asking earlier could still reach the window while
    // it is closing.
    ASSERT_TRUE(peer->Wait(5000).has_value()) << "the peer ends when its window is destroyed";
    // The handle outlives its window. Using it must then give no answer, or false for Post, and
    // not a wrong result.
    EXPECT_EQ(registry->Send(found, 1030, 0, 11, 500), std::nullopt);
    EXPECT_FALSE(registry->Post(found, 1030, 0, 11));
    EXPECT_FALSE(std::filesystem::exists(PeerSocket(folder.Path(), peer->Pid())))
        << "a peer that ends normally removes its entry";
}

// SIGKILL leaves the peer no time to clean up, so its socket file stays. The next search must
// clear it away without losing the live peer beside it.
TEST_F(RegistryFixture, DeadPeerEntryIsIgnoredAndRemoved) {
    auto dead = StartPeer("Dead Panel");
    auto alive = StartPeer("Live Panel");
    ASSERT_TRUE(dead && alive);
    const std::string deadSocket = PeerSocket(folder.Path(), dead->Pid());
    dead->Signal(SIGKILL);
    ASSERT_TRUE(dead->Wait(5000).has_value());
    // Makes sure that the file is there before the search, so that its absence afterwards proves
    // that Find removed it.
    ASSERT_TRUE(std::filesystem::exists(deadSocket)) << "a killed peer leaves its entry behind";

    EXPECT_EQ(registry->Find(nullptr, "Dead Panel"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(deadSocket));
    EXPECT_NE(registry->Find(nullptr, "Live Panel"), nullptr);
}

TEST_F(RegistryFixture, PeerThatNeverAnswersCostsAtMostTheTimeout) {
    auto peer = StartPeer("Hung Panel");
    ASSERT_TRUE(peer);
    HWND found = registry->Find(nullptr, "Hung Panel");
    ASSERT_NE(found, nullptr);

    // Its GUI thread hangs: the request is not answered, and the caller gets control back.
    std::optional<LRESULT> hungAnswer = 123;
    std::int64_t hungMs = 0;
    // Send blocks for up to 2000 ms, so it runs on its own thread while this one watches the peer.
    // The preset 123 shows that the empty result really comes from Send.
    std::thread caller([&] {
        const auto start = std::chrono::steady_clock::now();
        hungAnswer = registry->Send(found, 1099, 0, 0, 2000);
        hungMs = ElapsedMs(start);
    });
    // The peer prints this line just before it hangs, so from here on its GUI thread is known to
    // be stuck.
    EXPECT_EQ(peer->ReadLine(3000), "1099 0 0");
    // Meanwhile the hung panel can still be found by another process, so that a second start
    // does not take it for absent and open a second panel.
    auto other = MakeRegistry(folder.Path());
    // The search succeeds while the peer's GUI thread sleeps, so it must be answered without that
    // thread. Moving the answer into the message loop would break this.
    HWND seen = other->Find(nullptr, "Hung Panel");
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(other->IsIconic(seen)) << "a question for the hung GUI gets no answer";
    // Both results are written by the other thread without a lock and may be read only after the
    // join.
    caller.join();
    EXPECT_EQ(hungAnswer, std::nullopt);
    // The second number is slack for a busy machine, not part of the promise.
    EXPECT_LT(hungMs, 2000 + 1000);

    // The whole process stops: nothing is read from the socket at all.
    peer->Signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    // A stopped process keeps its socket, so the connection itself may succeed and only the
    // missing reply shows that nobody serves it. The time limit has to cover that as well.
    EXPECT_EQ(registry->Send(found, 1030, 0, 11, 600), std::nullopt);
    EXPECT_EQ(registry->Find(nullptr, "Hung Panel"), nullptr);
    // 600 for Send, 500 for Find and 1500 of slack: 2600 ms for both calls together.
    EXPECT_LT(ElapsedMs(start), 600 + 500 + 1500);
    EXPECT_TRUE(std::filesystem::exists(PeerSocket(folder.Path(), peer->Pid())))
        << "a stopped peer is alive: its entry stays";
    // Lets the peer run again before the test lets go of it.
    peer->Signal(SIGCONT);
}

TEST_F(RegistryFixture, WindowsOfThisProcessAreNotFoundAsRemote) {
    // The desktop gets the fixture's registry, so creating the window publishes it there.
    HeadlessDesktop desktop(registry.get());
    FrameWindow window(desktop);
    ASSERT_TRUE(window.Create("", "Own Panel", WS_POPUP, {0, 0, 10, 10}));
    // Shows that the window has been published, so the empty search that follows comes from
    // leaving out own windows and not from a missing socket.
    EXPECT_FALSE(registry->SocketPath().empty());
    EXPECT_EQ(registry->Find(nullptr, "Own Panel"), nullptr);
    // Another registry in the same folder sees it, through the socket.
    auto other = MakeRegistry(folder.Path());
    // This thread waits inside Find and runs no message loop, and the answer must come from the
    // same process. The first registry therefore has to serve its socket on another thread.
    HWND found = other->Find(nullptr, "Own Panel");
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, window.GetSafeHwnd());
    window.DestroyWindow();
    EXPECT_EQ(other->Find(nullptr, "Own Panel"), nullptr) << "an unregistered window is gone";
}

// Sends raw bytes to a socket and reads one reply; none when the peer closes without one.
std::optional<registry_wire::Reply> RawExchange(const std::string& socketPath,
                                                const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Cuts a path that is too long instead of writing past the fixed array, and always ends it
    // with a zero.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    std::optional<registry_wire::Reply> result;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test program. The result is not used, because the reply alone decides.
        [[maybe_unused]] const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Ends the sending side while replies can still be read. A peer waiting for the rest of a
        // short request sees the end of the data at once and need not run into its deadline.
        shutdown(fd, SHUT_WR);
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        registry_wire::Reply reply;
        // MSG_WAITALL collects a reply that arrives in pieces. Anything shorter than a full reply
        // counts as none.
        if (recv(fd, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply)) {
            result = reply;
        }
    }
    close(fd);
    return result;
}

// Copies the request as it lies in memory, so it works only for a plain structure that both sides
// lay out alike. The tail is the text that follows the fixed part.
std::string Bytes(const registry_wire::Request& request, const std::string& tail = {}) {
    return std::string(reinterpret_cast<const char*>(&request), sizeof request) + tail;
}

TEST_F(RegistryFixture, MalformedRequestsAreRefusedAndServingGoesOn) {
    auto peer = StartPeer("Sturdy Panel");
    ASSERT_TRUE(peer);
    const std::string socketPath = PeerSocket(folder.Path(), peer->Pid());
    using namespace registry_wire;
    // A fresh request already carries a valid magic and version, so each of the following ones
    // spoils just the field its case is about.
    Request badMagic;
    badMagic.magic = 0x12345678;
    badMagic.op = OP_FIND;
    Request badVersion;
    badVersion.version = 99;
    badVersion.op = OP_FIND;
    Request hugeText;
    hugeText.op = OP_FIND;
    hugeText.window = FIND_TITLE;
    // Announces a title of 2147483647 bytes and sends none. The peer must refuse it by the number
    // alone, before it reads or reserves memory for it.
    hugeText.wParam = 0x7FFFFFFF;
    // A copy with a length that is acceptable in itself: 100 bytes are promised, but only the six
    // of "Sturdy" follow before the end of the data.
    Request shortText = hugeText;
    shortText.wParam = 100;  // promises more title than it sends
    Request unknownOp;
    unknownOp.op = 77;
    unknownOp.window = 1;
    // The only request here that is well formed. It asks for a window the peer does not have, so
    // it must get its own status and not the one for a bad request.
    Request noSuchWindow;
    noSuchWindow.op = OP_SEND;
    noSuchWindow.window = 4242;
    noSuchWindow.msg = 1030;
    noSuchWindow.timeoutMs = 500;

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint32_t> status;  // none: closed without a reply
    };
    const std::vector<Case> cases = {
        {"wrong magic", Bytes(badMagic), STATUS_BAD_REQUEST},
        {"wrong version", Bytes(badVersion), STATUS_BAD_REQUEST},
        {"title longer than allowed", Bytes(hugeText), STATUS_BAD_REQUEST},
        {"title cut short", Bytes(shortText, "Sturdy"), STATUS_BAD_REQUEST},
        {"unknown operation", Bytes(unknownOp), STATUS_BAD_REQUEST},
        {"unknown window", Bytes(noSuchWindow), STATUS_NO_WINDOW},
        {"half a request", Bytes(badMagic).substr(0, 10), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = RawExchange(socketPath, c.bytes);
        // Checked first and with ASSERT, since the status is read only when a reply is there. Ten
        // bytes are not even a full request, so that case must end without one.
        ASSERT_EQ(reply.has_value(), c.status.has_value());
        if (reply) {
            EXPECT_EQ(reply->status, *c.status);
        }
    }
    // After all the refusals the same peer must still be found and must still answer, here with
    // 1000 + 1.
    HWND found = registry->Find(nullptr, "Sturdy Panel");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(registry->Send(found, 1030, 0, 1, 2000), std::optional<LRESULT>(1001));
}

// Connections to a peer's socket that send nothing and hold on, as a hostile caller would.
struct SilentCallers {
    // The open connections. They belong to this object and stay open until it is destroyed.
    std::vector<int> fds;
    SilentCallers(const std::string& socketPath, int count) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        for (int i = 0; i < count; ++i) {
            // Non-blocking, so connect fails instead of waiting when the peer's queue is full. The
            // loop then stops and the list stays shorter than asked, which the test checks.
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(fd);
                break;
            }
            fds.push_back(fd);
        }
    }
    ~SilentCallers() {
        for (int fd : fds) close(fd);
    }
};

TEST_F(RegistryFixture, SilentCallersDoNotHideThePeer) {
    auto peer = StartPeer("Besieged Panel");
    ASSERT_TRUE(peer);
    const std::string socketPath = PeerSocket(folder.Path(), peer->Pid());
    // A few that would each hold a one-at-a-time server for its whole read deadline, and more
    // than the server keeps at once.
    for (int count : {10, 200}) {
        SCOPED_TRACE(std::to_string(count) + " silent connections held");
        // Lives to the end of the loop body, so the connections stay open during the search and
        // the message below and are closed before the next count.
        SilentCallers silent(socketPath, count);
        ASSERT_EQ(silent.fds.size(), static_cast<std::size_t>(count));
        HWND found = registry->Find(nullptr, "Besieged Panel");
        ASSERT_NE(found, nullptr) << "a second start would open a second panel";
        EXPECT_EQ(registry->Send(found, 1030, 0, 10, 500), std::optional<LRESULT>(1010))
            << "a close word would be lost";
        EXPECT_EQ(peer->ReadLine(3000), "1030 0 10");
    }
    // Slow callers that trickle a request in do not hold up the others either.
    std::vector<std::thread> trickles;
    // Each thread sends 20 bytes with 20 ms after each, so it keeps its connection half used for
    // about 400 ms.
    for (int i = 0; i < 4; ++i) {
        trickles.emplace_back([&socketPath] {
            registry_wire::Request request;
            request.op = registry_wire::OP_FIND;
            const std::string bytes(reinterpret_cast<const char*>(&request), sizeof request);
            SilentCallers one(socketPath, 1);
            for (char c : bytes.substr(0, 20)) {
                [[maybe_unused]] auto n = send(one.fds.at(0), &c, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    EXPECT_NE(registry->Find(nullptr, "Besieged Panel"), nullptr);
    // The threads use socketPath by reference, so they must end before it goes out of scope.
    for (auto& t : trickles) t.join();
}

// A folder that a process of another user may write into, for the tests across users.
struct SharedFolder {
    // Stays empty when the folder could not be made or opened to others; the test checks that
    // before using it.
    std::string path;
    SharedFolder() {
        char name[] = "/tmp/spindle-shared-XXXXXX";
        // mkdtemp fills in the X letters in place and makes the folder for its owner alone, so it
        // has to be opened to other users in a second step.
        if (mkdtemp(name) && chmod(name, 0777) == 0) path = name;
    }
    ~SharedFolder() {
        std::error_code ignored;
        // The form with an error code does not report failures as exceptions, which must not leave
        // a destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

TEST_F(RegistryFixture, PeersOfAnotherUserAreNotSpokenToAndRefuseUs) {
    // Only root may start a process under another user id.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user id";
    SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    // The build may sit in a folder other users cannot enter: the peer runs from a copy they
    // can reach.
    const std::string reachable = shared.path + "/bin";
    std::error_code copyError;
    std::filesystem::create_directory(reachable, copyError);
    // Overwrites the error of the line before. That loses nothing, since without the folder the
    // copy fails too.
    std::filesystem::copy_file(REGISTRY_PEER_PATH, reachable + "/registry_peer", copyError);
    // Sets the permissions directly, as those given at creation depend on the umask and might keep
    // the other user out.
    chmod(reachable.c_str(), 0755);
    struct statvfs fs {};
    // On a file system mounted with noexec the copy would be there but could not be started, so
    // the test is skipped, not failed.
    if (copyError || statvfs(reachable.c_str(), &fs) != 0 || (fs.f_flag & ST_NOEXEC) != 0) {
        GTEST_SKIP() << "no folder from which another user may run the peer: " << reachable;
    }
    peerProgram = reachable + "/registry_peer";
    ChildProcess::Options asNobody;
    asNobody.runAs = NOBODY;
    auto peer = StartPeer("Foreign Panel", {}, shared.path, asNobody);
    ASSERT_TRUE(peer);
    const std::string socketPath = PeerSocket(shared.path, peer->Pid());

    // Our side: a socket of another user is skipped, and not taken for a dead one.
    auto ours = MakeRegistry(shared.path);
    EXPECT_EQ(ours->Find(nullptr, "Foreign Panel"), nullptr);
    // Find removes the sockets of dead peers, so one that it merely leaves alone must still be
    // there.
    EXPECT_TRUE(std::filesystem::exists(socketPath));

    // Their side: a well-formed request from our user id gets no answer, only a closed socket.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    // Root may connect whatever the permissions of the socket file are. A refusal must therefore
    // come from the peer itself, which has to look at who is calling.
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    registry_wire::Request request;
    request.op = registry_wire::OP_FIND;
    request.timeoutMs = 1000;
    // The peer may already have hung up before the request is written.
    [[maybe_unused]] const ssize_t sent = send(fd, &request, sizeof request, MSG_NOSIGNAL);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    registry_wire::Reply reply;
    const ssize_t got = recv(fd, &reply, sizeof reply, 0);
    // Kept at once, because the calls made while the check and its message are built may change
    // errno.
    const int error = errno;
    // Both endings mean that no reply came: 0 is an orderly close, and ECONNRESET is what Linux
    // reports when the peer closes with our request still unread.
    EXPECT_TRUE(got == 0 || (got < 0 && error == ECONNRESET))
        << "the peer must close without a reply; recv gave " << got << ", " << strerror(error);
    close(fd);
}

// Two objects in one process must shut each other out just as two processes do. Classic fcntl
// record locks would not do that, because they belong to the process as a whole.
TEST(StartupFlag, OneHolderPerExecutableUntilClearedOrDead) {
    TempFolder folder;
    const std::string exe = folder / "spindle";
    folder.Write("spindle", "");
    LockFileStartupFlag first(exe, folder.Path());
    LockFileStartupFlag second(exe, folder.Path());
    LockFileStartupFlag otherProgram(folder / "other", folder.Path());
    ASSERT_TRUE(first.TestAndSet());
    EXPECT_FALSE(first.TestAndSet()) << "a holder asking again is refused too";
    EXPECT_FALSE(second.TestAndSet());
    EXPECT_TRUE(otherProgram.TestAndSet()) << "another executable has its own flag";
    first.Clear();
    EXPECT_TRUE(second.TestAndSet());
    second.Clear();

    // The same file reached through a link is the same executable.
    std::filesystem::create_symlink(exe, folder / "link");
    LockFileStartupFlag viaLink(folder / "link", folder.Path());
    // The link is resolved before the lock's name is formed. Otherwise a start through the link
    // would get a flag of its own and could run beside the other.
    EXPECT_EQ(viaLink.LockPath(), first.LockPath());
}

// The program takes the flag before it loads the panel, which takes it over: the lock is held
// all along, and the panel's own test-and-set succeeds once.
TEST(StartupFlag, AFlagHandedOverStaysHeldForItsNewOwner) {
    TempFolder folder;
    const std::string exe = folder / "spindle";
    folder.Write("spindle", "");
    LockFileStartupFlag other(exe, folder.Path());
    LockFileStartupFlag panel(exe, folder.Path());
    {
        // Lives only in this block. Its end would release the lock if HandOver had not taken it
        // away before.
        LockFileStartupFlag program(exe, folder.Path());
        ASSERT_TRUE(program.TestAndSet());
        panel.TakeOver(program.HandOver());
    }
    EXPECT_FALSE(other.TestAndSet()) << "the lock went with the program's object";
    // After the takeover, the first request reports the flag as won although the lock was held
    // already; the second is refused as usual. That lets the panel start in the same way whether
    // or not it inherited the flag.
    EXPECT_TRUE(panel.TestAndSet());
    EXPECT_FALSE(panel.TestAndSet());
    EXPECT_FALSE(other.TestAndSet());
    panel.Clear();
    EXPECT_TRUE(other.TestAndSet());
}

TEST(StartupFlag, SecondProcessRefusedUntilTheHolderIsKilled) {
    TempFolder folder;
    const std::string exe = folder / "spindle";
    folder.Write("spindle", "");
    // The peer takes the folder before the executable, the reverse of the flag's constructor.
    const std::vector<std::string> args{"registry_peer", "flag", folder.Path(), exe};

    ChildProcess holder(REGISTRY_PEER_PATH, args);
    ASSERT_EQ(holder.ReadLine(5000), "taken");
    {
        ChildProcess second(REGISTRY_PEER_PATH, args);
        EXPECT_EQ(second.ReadLine(5000), "refused");
    }
    LockFileStartupFlag here(exe, folder.Path());
    EXPECT_FALSE(here.TestAndSet());

    // A killed process runs no cleanup, so the lock must be one that the system drops with its
    // holder. A file whose mere existence meant "taken" would block later starts for good.
    holder.Signal(SIGKILL);
    // The lock goes with the process, so the next try has to wait until that process has really
    // ended.
    ASSERT_TRUE(holder.Wait(5000).has_value());
    ChildProcess next(REGISTRY_PEER_PATH, args);
    EXPECT_EQ(next.ReadLine(5000), "taken");
}

TEST(StartupFlag, WaitingTakesTheFlagOnceTheHolderLetsGo) {
    TempFolder folder;
    const std::string exe = folder / "spindle";
    folder.Write("spindle", "");
    ChildProcess holder(REGISTRY_PEER_PATH, {"registry_peer", "flag", folder.Path(), exe});
    ASSERT_EQ(holder.ReadLine(5000), "taken");
    LockFileStartupFlag waiter(exe, folder.Path());
    EXPECT_FALSE(waiter.WaitAndSet(100)) << "held all the time given";
    // Ends the holder 200 ms later, while this thread is already waiting. The 10000 ms given there
    // are only an upper limit; the wait should end soon after the kill.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.Signal(SIGKILL);
    });
    EXPECT_TRUE(waiter.WaitAndSet(10000));
    release.join();
    LockFileStartupFlag other(exe, folder.Path());
    EXPECT_FALSE(other.TestAndSet()) << "the waiter holds it now";
}

TEST(RuntimeFolder, ChoosesAPrivateFolderOfTheUser) {
    TempFolder xdg;
    TempFolder tmp;
    const uid_t me = geteuid();
    const std::string preferred = xdg / "spindle";
    const std::string fallback = tmp / ("spindle-" + std::to_string(me));
    // Uses lstat, so a link is reported as itself and not as its target. The mask includes the
    // special bits, so a result of 0700 means exactly that. A missing path gives 0.
    auto mode = [](const std::string& p) {
        struct stat st {};
        return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };

    EXPECT_EQ(ResolveRuntimeFolder(xdg.Path().c_str(), "", tmp.Path(), me), preferred);
    EXPECT_EQ(mode(preferred), 0700u);

    // A folder that others may read is still the user's own, so it is tightened and kept, not
    // passed over.
    chmod(preferred.c_str(), 0755);
    EXPECT_EQ(ResolveRuntimeFolder(xdg.Path().c_str(), "", tmp.Path(), me), preferred);
    EXPECT_EQ(mode(preferred), 0700u) << "others' permissions are taken away";

    EXPECT_EQ(ResolveRuntimeFolder(nullptr, "", tmp.Path(), me), fallback);
    // A relative value would mean a different folder for each working directory, so it counts as
    // not set.
    EXPECT_EQ(ResolveRuntimeFolder("relative/dir", "", tmp.Path(), me), fallback);

    // A planted link in place of the folder is not followed.
    std::filesystem::remove(preferred);
    std::filesystem::create_directory_symlink(tmp.Path(), preferred);
    EXPECT_EQ(ResolveRuntimeFolder(xdg.Path().c_str(), "", tmp.Path(), me), fallback);

    // Folders of another user are never used.
    EXPECT_EQ(ResolveRuntimeFolder(xdg.Path().c_str(), "", tmp.Path(), me + 1), "");
}

TEST(RuntimeFolder, FallbackTakenBySomeoneElseMovesToAFreshNameAndSaysSo) {
    TempFolder tmp;
    const uid_t me = geteuid();
    const std::string expected = tmp / ("spindle-" + std::to_string(me));
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    std::vector<Case> cases = {
        {"a file", [&] { tmp.Write("spindle-" + std::to_string(me), "x"); }},
        {"a link to a folder",
         [&] { std::filesystem::create_directory_symlink(tmp.Path(), expected); }},
    };
    if (me == 0) {  // only root can give a folder away
        cases.push_back({"a folder of another user", [&] {
                             std::filesystem::create_directory(expected);
                             // A failed ASSERT leaves only this lambda, not the test around it.
                             ASSERT_EQ(chown(expected.c_str(), NOBODY, NOBODY), 0);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared, or the folder chosen in the previous case would be reused in
        // this one.
        std::filesystem::remove_all(expected);
        std::filesystem::remove_all(expected + "-1");
        c.plant();
        std::string note;
        const std::string chosen = ResolveRuntimeFolder(nullptr, "", tmp.Path(), me, &note);
        // The occupied name is left alone, and the next one is formed by adding "-1".
        EXPECT_EQ(chosen, expected + "-1");
        EXPECT_NE(note.find(chosen), std::string::npos) << note;
        std::string again;
        // The second call finds its own folder under "-1" and keeps it. Moving on to "-2" would
        // split the user's processes over two folders, where they could not find each other.
        EXPECT_EQ(ResolveRuntimeFolder(nullptr, "", tmp.Path(), me, &again), chosen)
            << "every process of the user must meet in the same folder";
        struct stat st {};
        // lstat makes sure that the chosen path is a folder itself and not a link to one.
        ASSERT_EQ(lstat(chosen.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    std::string note;
    std::filesystem::remove_all(expected);
    EXPECT_EQ(ResolveRuntimeFolder(nullptr, "", tmp.Path(), me, &note), expected);
    EXPECT_NE(note.find(expected + ", which other users can block"), std::string::npos)
        << "a folder under /tmp is a last resort, and said to be: " << note;
}

TEST(RuntimeFolder, WithoutXdgRuntimeDirTheUsersStateFolderIsUsedWhateverLiesInTmp) {
    TempFolder tmp;
    TempFolder home;
    const uid_t me = geteuid();
    const std::string state = home / ".local/state";
    const std::string chosen = state + "/spindle/run";
    const std::string mine = tmp / ("spindle-" + std::to_string(me));
    // Another user takes the expected name under /tmp and all its alternatives first.
    auto plantAll = [&](const std::function<void(const std::string&)>& plant) {
        // Takes nine names: the plain one and those ending in -1 to -8.
        for (int i = 0; i <= 8; ++i) plant(i == 0 ? mine : mine + "-" + std::to_string(i));
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    std::vector<Case> cases = {
        {"files", [&](const std::string& p) { tmp.Write(p.substr(tmp.Path().size() + 1), "x"); }},
        {"links", [&](const std::string& p) { std::filesystem::create_directory_symlink("/", p); }},
    };
    if (me == 0) {  // only root can give a folder away
        cases.push_back({"folders of another user", [](const std::string& p) {
                             std::filesystem::create_directory(p);
                             ASSERT_EQ(chown(p.c_str(), NOBODY, NOBODY), 0);
                         }});
    } else {
        std::printf("not root: the case of folders of another user is left out\n");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(home / ".local");
        plantAll(c.plant);
        // With no state folder given and each name taken, the function gives up instead of using
        // what someone else has put there.
        EXPECT_EQ(ResolveRuntimeFolder(nullptr, "", tmp.Path(), me), "") << "locked out via /tmp";
        std::string note;
        EXPECT_EQ(ResolveRuntimeFolder(nullptr, state, tmp.Path(), me, &note), chosen);
        // The state folder is a normal choice and leaves no note; only the way into the temporary
        // folder is reported.
        EXPECT_EQ(note, "");
        struct stat st {};
        ASSERT_EQ(lstat(chosen.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(ResolveRuntimeFolder(nullptr, state, tmp.Path(), me), chosen)
            << "every process of the user must meet in the same folder";
    }

    // The state folder's own dangers: opened up, linked elsewhere, too long for a socket.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.Path()))
        std::filesystem::remove_all(entry.path());
    chmod(chosen.c_str(), 0755);
    EXPECT_EQ(ResolveRuntimeFolder(nullptr, state, tmp.Path(), me), chosen);
    struct stat st {};
    ASSERT_EQ(lstat(chosen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "others' permissions are taken away";

    std::filesystem::remove_all(state + "/spindle");
    // The link now sits one level above the final folder. Checking only the last part of the path
    // would miss it.
    std::filesystem::create_directory_symlink(tmp.Path(), state + "/spindle");
    std::string note;
    EXPECT_EQ(ResolveRuntimeFolder(nullptr, state, tmp.Path(), me, &note), mine);
    EXPECT_NE(note.find(chosen + " is not a private folder"), std::string::npos) << note;
    EXPECT_NE(note.find("other users can block"), std::string::npos) << note;

    // The name of 100 characters and "/spindle/run" make 112, more than the 108 bytes Linux has
    // for a socket path, even before the folder in front and the socket's own name.
    const std::string deep = home / std::string(100, 'd');
    EXPECT_EQ(ResolveRuntimeFolder(nullptr, deep, tmp.Path(), me, &note), mine);
    EXPECT_NE(note.find("too long"), std::string::npos) << note;
    EXPECT_FALSE(std::filesystem::exists(deep)) << "nothing is made that cannot be used";

    // The environment's choice, as the panel and the service make it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from getenv may no longer be valid once the environment changes.
    const std::string savedRuntime = runtime ? runtime : "";
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    const std::string savedState = stateHome ? stateHome : "";
    // XDG_RUNTIME_DIR would be preferred, so it must be away for the state folder to be chosen.
    unsetenv("XDG_RUNTIME_DIR");
    const std::string other = home / "state";
    setenv("XDG_STATE_HOME", other.c_str(), 1);
    EXPECT_EQ(UserStateRoot(), other);
    EXPECT_EQ(SpindleRuntimeFolder(), other + "/spindle/run");
    if (runtime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    // A variable that was not set before is removed again, as an empty value is not the same as
    // none.
    if (stateHome) {
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

TEST(StartupFlag, WhatIsPlantedAtALockFileIsReplacedNotFollowed) {
    TempFolder folder;
    const std::string exe = folder / "spindle";
    folder.Write("spindle", "");
    // The object is used only to learn the path of the lock file and is gone before anything is
    // planted there.
    const std::string lockPath = LockFileStartupFlag(exe, folder.Path()).LockPath();
    const std::string target = folder / "target";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        {"a link to a missing file", [&] { std::filesystem::create_symlink(target, lockPath); }},
        {"a link to a file",
         [&] {
             folder.Write("target", "keep");
             std::filesystem::create_symlink(target, lockPath);
         }},
        {"a folder", [&] { std::filesystem::create_directory(lockPath); }},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(lockPath.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lockPath);
        std::filesystem::remove_all(target);
        c.plant();
        // Read after planting, so it is true only for the link to an existing file. For the link
        // to a missing file it must stay false: opening the lock through that link would create
        // the target.
        const bool hadTarget = std::filesystem::exists(target);
        LockFileStartupFlag first(exe, folder.Path());
        LockFileStartupFlag second(exe, folder.Path());
        EXPECT_TRUE(first.TestAndSet());
        // A second object has to be refused, since a first success alone could also mean that
        // nothing was locked.
        EXPECT_FALSE(second.TestAndSet()) << "the flag must really be held";
        struct stat st {};
        ASSERT_EQ(lstat(lockPath.c_str(), &st), 0);
        // Whatever stood there has given way to a regular file; lstat would show a link that was
        // merely followed.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(std::filesystem::exists(target), hadTarget) << "a link's target is not touched";
        if (hadTarget) {
            std::ifstream in(target);
            // Comparing the content shows that the target was not emptied or written through the
            // link; its existence alone would not.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
        }
    }
}

}  // namespace
