// Loading the client library and calling its exports: registration and activation, a library
// switched off, missing, or lacking an export, and the folders it may come from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>

#include "platform/remote/remote_keys.h"
#include "support/remote_doubles.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<std::string>& FakeCalls(DynamicLibrary& library) {
    using Fn = std::vector<std::string>* (*)();
    auto fn = reinterpret_cast<Fn>(library.GetProcAddress("FakeRemoteCalls"));
    EXPECT_NE(fn, nullptr);
    return *fn();
}

// Gives the window handle as a decimal number, the form in which the library's record spells it.
std::string Handle(const FrameWindow& window) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(window.GetSafeHwnd()));
}

}  // namespace

TEST(RemoteLibrary, RegistersActivatesAndUnregistersThePanel) {
    RemoteRig rig(FAKE_REMOTE_DIR);
    ASSERT_EQ(rig.client->LoadRemoteLibrary(), 1);
    // The calls the panel makes land in the library it loaded, which the test opens again.
    auto library = rig.loader.Load(FAKE_REMOTE_DIR);
    ASSERT_NE(library, nullptr);
    auto& calls = FakeCalls(*library);
    calls.clear();
    const std::string h = Handle(rig.panel);

    rig.client->KVX_RMT_BeginSuspend();
    EXPECT_EQ(rig.client->ClientRegister(), 1);
    EXPECT_EQ(rig.client->ClientActive(), 1);
    rig.client->KVX_RMT_EndSuspend();
    rig.client->OnActivate(WA_INACTIVE, 0);
    // Two messages, yet one more ClientActive is expected: losing activation tells the library
    // nothing. WM_ACTIVATE keeps the activation kind in the low word and the minimised flag in the
    // high word, so 65538 must still count as a click.
    rig.client->OnActivate(WA_CLICKACTIVE | (1u << 16), 0);
    EXPECT_EQ(rig.client->ClientUnRegister(), 1);
    EXPECT_THAT(calls, ElementsAre("BeginSuspend", "ClientRegister(" + h + ",1026,514)",
                                   "ClientActive(" + h + ")", "EndSuspend",
                                   "ClientActive(" + h + ")", "ClientUnRegister(" + h + ")"));

    rig.client->FreeRemoteLibrary();
    EXPECT_FALSE(rig.client->IsLibraryLoaded());
    EXPECT_EQ(rig.client->ClientRegister(), 0);
    EXPECT_EQ(rig.remote->OnRemoteCommand(REMOTE_KEY_POWER, REMOTE_KEY_RELEASED), 0);
    // The test's own handle keeps the list readable after the client freed the library; six
    // entries, as before, mean that nothing above reached it.
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_THAT(rig.log.calls, IsEmpty());
}

TEST(RemoteLibrary, SwitchedOffBySettingIsNeverLoaded) {
    PanelSettings settings;
    settings.loadRemoteDll = 0;
    // The folder does hold the library, so the 0 answers below come from the setting alone.
    RemoteRig rig(FAKE_REMOTE_DIR, settings);
    EXPECT_EQ(rig.client->LoadRemoteLibrary(), 0);
    EXPECT_FALSE(rig.client->IsLibraryLoaded());
    EXPECT_EQ(rig.client->ClientRegister(), 0);
    EXPECT_EQ(rig.remote->OnRemoteCommand(REMOTE_KEY_PLAY, REMOTE_KEY_RELEASED), 0);
    EXPECT_THAT(rig.log.calls, IsEmpty());
}

TEST(RemoteLibrary, MissingLibraryLeavesThePanelWithoutRemoteKeys) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    RemoteRig rig(empty.path().toStdString());
    EXPECT_EQ(rig.client->LoadRemoteLibrary(), 0);
    rig.client->KVX_RMT_BeginSuspend();
    EXPECT_EQ(rig.client->ClientRegister(), 0);
    EXPECT_EQ(rig.client->ClientActive(), 0);
    rig.client->KVX_RMT_EndSuspend();
    rig.client->OnActivate(WA_ACTIVE, 0);
    // A key that reached the panel anyway is taken, but cannot be decoded and does nothing.
    EXPECT_EQ(rig.Key(REMOTE_KEY_PLAY, REMOTE_KEY_RELEASED), 1);
    EXPECT_EQ(rig.client->ClientUnRegister(), 0);
    EXPECT_THAT(rig.log.calls, IsEmpty());
    EXPECT_THAT(rig.desktop.messageBoxes, IsEmpty());
}

TEST(RemoteLibrary, MissingExportsAnswerZeroAndTheOthersStillWork) {
    RemoteRig rig(PARTIAL_REMOTE_DIR);
    ASSERT_EQ(rig.client->LoadRemoteLibrary(), 1);
    // ClientRegister is exported and ClientActive is not, so one answers 1 and the other 0 from
    // the same loaded library.
    EXPECT_EQ(rig.client->ClientRegister(), 1);
    EXPECT_EQ(rig.client->ClientActive(), 0);
    EXPECT_EQ(rig.Key(REMOTE_KEY_POWER, REMOTE_KEY_RELEASED), 1);
    EXPECT_EQ(rig.panel.commands, 1);
    EXPECT_THAT(rig.log.calls, IsEmpty());
    EXPECT_EQ(rig.client->ClientUnRegister(), 1);
}

TEST(RemoteLibraryLoader, TakesTheProgramFolderAndNeverTheCurrentDirectory) {
    DlRemoteLibraryLoader loader("libKvxRmt32.so");
    // Both stand-ins have the same file name; the folder decides which one is loaded.
    auto partial = loader.Load(PARTIAL_REMOTE_DIR);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->GetProcAddress("KVX_RMT_ParseKeyData"), nullptr);
    auto complete = loader.Load(FAKE_REMOTE_DIR);
    ASSERT_NE(complete, nullptr);
    EXPECT_NE(complete->GetProcAddress("KVX_RMT_ParseKeyData"), nullptr);
    // Both handles go first, so that a copy still loaded under the same file name cannot answer
    // for the load below.
    complete.reset();
    partial.reset();

    QTemporaryDir empty;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(FAKE_REMOTE_DIR), 0);
    auto fromCwd = loader.Load(empty.path().toStdString());
    // The working directory belongs to the whole process, so it is put back before the result is
    // judged.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(fromCwd, nullptr);
}
