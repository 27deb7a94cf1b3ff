// Profile files (read and write) and the skin file: its value parsers and the button loader.
#include <cstring>
#include <string>

#include "config/settings.h"
#include "config/skin_button_loader.h"
#include "config/skin_file.h"
#include "framework/profile.h"
#include "fuzz/fuzz_bodies.h"
#include "support/headless_desktop.h"
#include "support/recording_buttons.h"
#include "support/recording_hints.h"

namespace {

// The first line names what is looked up and written; the rest is the file.
struct Split {
    std::string section, key, file;
};

// "Main|X", a line break and "[Main]" give section "Main", key "X" and file "[Main]". Without a
// "|" the first line is all section and the key is "Key"; without a line break the file is empty.
Split SplitInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Split s;
    const auto nl = text.find('\n');
    const std::string first = text.substr(0, nl);
    s.file = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    const auto bar = first.find('|');
    s.section = first.substr(0, bar);
    s.key = bar == std::string::npos ? "Key" : first.substr(bar + 1);
    return s;
}

}  // namespace

int FuzzProfile(const std::uint8_t* data, std::size_t size) {
    const Split in = SplitInput(data, size);
    // The file is the tail of the input, so it is written straight from data at that offset; an
    // empty one gives data + size with 0 bytes.
    const std::string path =
        WriteFuzzFile("profile.ini", data + (size - in.file.size()), in.file.size());
    // As a C string each name ends at its first NUL, even if the input goes on behind it.
    const char* section = in.section.c_str();
    const char* key = in.key.c_str();
    char buffer[128];
    GetPrivateProfileStringA(section, key, "default", buffer, sizeof buffer, path);
    // Capacity 1 has room for the terminator and nothing else.
    GetPrivateProfileStringA(section, key, nullptr, buffer, 1, path);
    GetPrivateProfileIntA(section, key, 7, path);
    GetPrivateProfileIntA("Main", "X", 7, path);
    // A plain value written under plain names reads back as written, whatever else the file holds.
    if (WritePrivateProfileStringA("Fuzz Section", "Fuzz Key", "value 42", path)) {
        GetPrivateProfileStringA("fuzz section", "FUZZ KEY", "", buffer, sizeof buffer, path);
        FuzzCheck(std::strcmp(buffer, "value 42") == 0, "a written value reads back");
        // "value 42" does not begin with a digit, so it converts to 0; a result of 1 would mean
        // that the key was not found.
        FuzzCheck(GetPrivateProfileIntA("Fuzz Section", "Fuzz Key", 1, path) == 0,
                  "a written text value reads as 0");
    }
    // The write comes first so that the deletes have something to remove: the key, then its whole
    // section.
    WritePrivateProfileStringA(section, key, "x", path);
    WritePrivateProfileStringA(section, key, nullptr, path);
    WritePrivateProfileStringA(section, nullptr, nullptr, path);
    return 0;
}

int FuzzSkinValues(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* value = text.c_str();
    Rect rect{};
    ReadRectValue(value, &rect);
    std::uint32_t number = 0;
    ParseNumber(value, &number);
    IsAllDigits(value);
    char token[SKIN_TOKEN_CAPACITY];
    // At most 64 tokens are read, which bounds the work on long inputs.
    for (int position = 0, n = 0; n < 64; ++n) {
        const int before = position;
        if (!NextToken(value, &position, SKIN_RECT_SEPARATOR, token, sizeof token)) break;
        FuzzCheck(position > before, "each token moves on");
        FuzzCheck(std::strlen(token) < sizeof token, "a token fits its buffer");
    }
    // Each of the two calls gets its own copy through a writable pointer, so text stays whole
    // whatever they do to it.
    std::string states = text;
    ReadStatesValue(states.data());
    std::string word = text;
    FirstWord(word.data());
    return 0;
}

int FuzzButtonLoader(const std::uint8_t* data, std::size_t size) {
    static HeadlessDesktop desktop;
    const std::string path = WriteFuzzFile("Fuzz.BRC", data, size);
    // Declared before buttons and hints, which hold its address, and so destroyed after them.
    CallLog log;
    RecordingButtons buttons{&log};
    RecordingHints hints{&log};
    PanelSettings settings;
    settings.hintsOn = 1;
    HCURSOR cursor = std::make_shared<CursorImage>();
    SkinButtonLoader loader(path, FuzzFolder() + "/", "Fuzz", reinterpret_cast<HWND>(0x51), desktop,
                            buttons, hints, settings, cursor);
    loader.CreateSkinButtons();
    // The desktop is static and outlives the call; without this its messages would pile up from
    // input to input.
    desktop.messageBoxes.clear();
    return 0;
}
