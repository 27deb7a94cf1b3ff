/*
 * Builds both texts as finished strings, final newline included, so a caller can write them out
 * unchanged. The help text is fixed, while the version line takes its number from SpindleVersion.
 */
#include "app/usage.h"

#include "app/version.h"

// The adjacent literals join into one string, so a line ends only where a newline escape stands,
// and the blanks that align the columns are part of the output. Words and variable names are
// spelled out by hand here: renaming one in the program means changing it here too.
std::string PanelUsageText() {
    return "Usage: spindle [PLAY | CLOSE | DESTROY]\n"
           "       spindle [PLAY] IMAGE\n"
           "       spindle --help | --version\n"
           "\n"
           "Opens the Quorva Spindle panel when an audio disc is in the drive (the demo disc\n"
           "when the machine has no drive). A second start hands its word to the running panel.\n"
           "\n"
           "Command words (any letter case, alone on the command line):\n"
           "  PLAY             open the panel and start play; a running panel is only restored\n"
           "  CLOSE, DESTROY   close the running panel\n"
           "\n"
           "IMAGE, a .cue, .toc or .nrg file, is the disc to open in place of the drive;\n"
           "with PLAY before it, it also plays.\n"
           "\n"
           "Options:\n"
           "  -h, --help       print this text and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "Environment:\n"
           "  SPINDLE_DRIVE         CD device node (/dev/sr0) or image (.cue, .toc, .nrg)\n"
           "  SPINDLE_AUDIO_DEVICE  ALSA device the disc plays through (default: default)\n"
           "  SPINDLE_MIXER         ALSA mixer whose \"Master\" the volume keys set\n"
           "  SPINDLE_DEBUG         1 prints diagnostics to standard error\n"
           "  XDG_CONFIG_HOME       where spindle/spindle.INI is kept when the program folder\n"
           "                        cannot be written (default: ~/.config)\n";
}

// Starting from a std::string makes each + a string join; a literal plus the const char* of
// SpindleVersion would not compile.
std::string PanelVersionText() {
    return std::string("spindle (Quorva Spindle) ") + SpindleVersion() + "\n";
}
