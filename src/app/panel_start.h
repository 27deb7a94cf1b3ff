// What the program hands the panel library it loads: what it has already made of its start.
#pragma once

struct PanelStart {
    const char* executable;  // the program's own file
    // The command-line text when the start made one of another shape; nullptr: the words the
    // toolkit leaves of argv once it has taken its own options.
    const char* commandText;
    const char* image;  // a disc of its own, as named on the command line; "": none
    int startupFlagFd;  // the start-up flag, taken and held for the panel; -1: not taken
};

// The library's one entry, by this name: argc and argv are the program's, for the toolkit.
using PanelMain = int (*)(const PanelStart* start, int* argc, char** argv);
inline constexpr char PANEL_LIBRARY_FILE[] = "libspindle-panel.so";
inline constexpr char PANEL_MAIN_NAME[] = "SpindlePanelMain";
