// The session bus the program's libraries connect to: the one the desktop names, else the
// user's bus in the runtime folder, and never one started on demand.
#pragma once

// Called before any library touches the bus (before the QApplication). With no
// DBUS_SESSION_BUS_ADDRESS, names the user's bus socket in the runtime folder, whether it exists
// or not: the bus library would otherwise launch a bus daemon of its own for an X display, and
// that daemon outlives the panel. A missing socket then simply means no bus.
void ChooseSessionBusAddress();
