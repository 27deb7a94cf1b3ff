/*
 * Checks where the user's settings file lives and which file receives the panel position on exit.
 * The path tests swap environment variables for one scope at a time. The storing tests build a
 * program folder and a user folder under a temporary one, take away write access to the first
 * where needed, and compare both files byte for byte afterwards. Because permissions and the
 * effective user id are changed on the way, the fixture puts them back after each store and again
 * at teardown.
 */
#include "config/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/settings.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied before the change, since the pointer from getenv may not stay valid
    // once the environment is modified.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Empty means the variable was not set at all, which the destructor restores by unsetting it,
    // not by storing an empty string.
    std::optional<std::string> old_;
};

// An empty or relative XDG_CONFIG_HOME counts as unset and falls back to .config under the home
// folder. With neither variable the result is an empty path.
TEST(UserSettingsPath, ComesFromTheConfigurationFolderOrTheHomeFolder) {
    struct Case {
        std::optional<std::string> config, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/spindle/spindle.INI"},
        {std::nullopt, "/home/u", "/home/u/.config/spindle/spindle.INI"},
        {"", "/home/u", "/home/u/.config/spindle/spindle.INI"},
        {"relative/cfg", "/home/u", "/home/u/.config/spindle/spindle.INI"},
        {"/cfg", std::nullopt, "/cfg/spindle/spindle.INI"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserSettingsPath("spindle.INI"), c.expected)
            << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

class StorePosition : public ::testing::Test {
protected:
    void SetUp() override {
        // Open to the unprivileged user the read-only cases switch to.
        fs::permissions(folder.Path(), fs::perms::all);
        fs::create_directory(folder.File("program"));
    }
    // Gives the owner full access again so that the folder's contents can be removed.
    void TearDown() override { fs::permissions(folder.File("program"), fs::perms::owner_all); }

    // The program folder as an installed copy's: its owner alone may write it, and the test
    // runs as someone else (root ignores permission bits, so it takes another user's id).
    BOOL StoreAsAnotherUser(int x, int y) {
        ::chmod(program.c_str(), 0644);
        fs::permissions(folder.File("program"), fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
        // Root switches to another id, for which mode 0755 already forbids writing. An ordinary
        // user owns the folder and cannot switch, so its own write bit is removed instead.
        const bool root = ::geteuid() == 0;
        const bool switched = !root || ::seteuid(65534) == 0;
        if (!root) ::chmod(folder.File("program").c_str(), 0555);
        const BOOL written = switched ? StorePanelPosition(program, user, x, y) : 0;
        if (root) {
            // Root's id has to return before the chmod below and before the temporary folder is
            // cleaned up.
            EXPECT_EQ(::seteuid(0), 0);
        }
        ::chmod(folder.File("program").c_str(), 0755);
        EXPECT_TRUE(switched);
        return written;
    }

    // Must stay declared before the two paths, whose initializers call it.
    TempFolder folder;
    std::string program = folder.File("program/spindle.INI");
    std::string user = folder.File("config/spindle/spindle.INI");
};

// The section is appended because the file has none yet, and the user folder is not even created.
TEST_F(StorePosition, AWritableProgramFolderKeepsItsOwnFile) {
    folder.Write("program/spindle.INI", "[System]\r\nAP Name=Mine\r\n");
    EXPECT_EQ(StorePanelPosition(program, user, 12, -3), 1);
    EXPECT_EQ(TempFolder::Read(program),
              "[System]\r\nAP Name=Mine\r\n[Panel Position]\r\nX=12\r\nY=-3\r\n");
    EXPECT_FALSE(fs::exists(folder.File("config")));
    EXPECT_EQ(ChooseSettingsPath(program, user), program);
}

TEST_F(StorePosition, AnUnwritableProgramFolderMovesTheSettingsToTheUsersFile) {
    const std::string old = "[System]\r\nAP Name=Mine\r\n[Panel Position]\r\nX=1\r\nY=2\r\n";
    folder.Write("program/spindle.INI", old);
    fs::create_directory(folder.File("config"));
    // The store runs under another id when started as root, and that user must be able to create
    // the spindle folder in here.
    fs::permissions(folder.File("config"), fs::perms::all);

    EXPECT_EQ(StoreAsAnotherUser(40, 50), 1);
    EXPECT_EQ(TempFolder::Read(program), old) << "the program folder's file stays as it was";
    EXPECT_EQ(TempFolder::Read(user),
              "[System]\r\nAP Name=Mine\r\n[Panel Position]\r\nX=40\r\nY=50\r\n")
        << "every other setting is carried over";
    // Once the user's file exists it wins over the program folder's, which still holds the old 1,
    // 2.
    EXPECT_EQ(ChooseSettingsPath(program, user), user);
    EXPECT_EQ(ReadPanelPosition(ChooseSettingsPath(program, user)), (Point{40, 50}));

    // Later exits update the user's file and never copy the program folder's over it again.
    EXPECT_EQ(StoreAsAnotherUser(7, 8), 1);
    EXPECT_EQ(TempFolder::Read(user),
              "[System]\r\nAP Name=Mine\r\n[Panel Position]\r\nX=7\r\nY=8\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.File("config/spindle"))) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left beside the user's file";
}

// There is nothing to carry over, so the new file starts with the position section.
TEST_F(StorePosition, WithoutAProgramFolderFileTheUsersFileHoldsThePositionAlone) {
    fs::create_directory(folder.File("config"));
    fs::permissions(folder.File("config"), fs::perms::all);
    EXPECT_EQ(StoreAsAnotherUser(3, 4), 1);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_EQ(TempFolder::Read(user), "[Panel Position]\r\nX=3\r\nY=4\r\n");
}

TEST_F(StorePosition, FailingEverywhereIsSaidOnceOnStandardError) {
    folder.Write("program/spindle.INI", "[System]\r\n");
    // A plain file named config makes it impossible to create config/spindle, so the fallback
    // fails as well.
    folder.Write("config", "a file where the folder should be");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(StoreAsAnotherUser(1, 2), 0);
    EXPECT_EQ(StoreAsAnotherUser(1, 2), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The capture spans both failing calls, so a second message would break this comparison.
    EXPECT_EQ(said, "spindle: the panel position could not be saved in " + program + " or " + user +
                        "\n");
    EXPECT_EQ(TempFolder::Read(program), "[System]\r\n");
}

}  // namespace
