#include "framework/session_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

// Without an address the bus library would launch a bus daemon of its own for an X display;
// the address chosen instead must always name a socket, never leave the choice open.
TEST(SessionBus, AnAddressIsAlwaysNamedAndNeverLeftToAutolaunch) {
    struct Case {
        std::optional<std::string> address, runtime;
        std::string expected;
    };
    const std::string own = "unix:path=/run/user/" + std::to_string(::getuid()) + "/bus";
    const Case cases[] = {
        {"unix:path=/tmp/desktop-bus", "/run/user/7", "unix:path=/tmp/desktop-bus"},
        {std::nullopt, "/tmp/rt", "unix:path=/tmp/rt/bus"},
        {"", "/tmp/rt", "unix:path=/tmp/rt/bus"},
        {std::nullopt, std::nullopt, own},
        {std::nullopt, "relative", own},
    };
    for (const Case& c : cases) {
        Set("DBUS_SESSION_BUS_ADDRESS", c.address);
        Set("XDG_RUNTIME_DIR", c.runtime);
        ChooseSessionBusAddress();
        const char* chosen = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(chosen != nullptr ? chosen : "(unset)", c.expected)
            << c.address.value_or("(unset)") << " " << c.runtime.value_or("(unset)");
    }
}

}  // namespace
