/*
 * Settles the bus address through the process environment: a non-empty value stays as it is,
 * otherwise it becomes, for user 1000 without a runtime folder, unix:path=/run/user/1000/bus.
 */
#include "framework/session_bus.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

void ChooseSessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime == '/'
                                   ? std::string(runtime)
                                   : "/run/user/" + std::to_string(::getuid());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/bus").c_str(), 1);
}
