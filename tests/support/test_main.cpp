// The main of every test executable: a Qt application on the offscreen platform, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    // A panel whose program folder cannot be written keeps its settings in the user's
    // configuration folder: a private one, so that no test reads or writes the real one.
    std::string config = std::filesystem::temp_directory_path().string() + "/spindle-config-XXXXXX";
    const bool ownConfig = ::mkdtemp(config.data()) != nullptr;
    if (ownConfig) setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Likewise a runtime folder of their own, and no session bus but one the test was given
    // (dbus-run-session): no program a test starts reaches the user's own playback service,
    // panel or media player, even while those run.
    const char* userRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && userRuntime &&
        std::string(bus).rfind("unix:path=" + std::string(userRuntime) + "/bus", 0) == 0) {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::string runtime =
        std::filesystem::temp_directory_path().string() + "/spindle-runtime-XXXXXX";
    const bool ownRuntime = ::mkdtemp(runtime.data()) != nullptr;  // made for this user only
    if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Without XDG_RUNTIME_DIR the runtime folder lies in the user's state folder: a private one.
    std::string state = std::filesystem::temp_directory_path().string() + "/spindle-state-XXXXXX";
    const bool ownState = ::mkdtemp(state.data()) != nullptr;
    if (ownState) setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Programs the tests start never look titles up on the public service; the lookup tests
    // point them at a server of their own.
    setenv("SPINDLE_MUSICBRAINZ", "off", 0);
    // Nor covers on the public archive, also in a test that turns the title lookups on.
    setenv("SPINDLE_COVERART_URL", "http://127.0.0.1:9", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (ownConfig) std::filesystem::remove_all(config, ignored);
    if (ownRuntime) std::filesystem::remove_all(runtime, ignored);
    if (ownState) std::filesystem::remove_all(state, ignored);
    return result;
}
