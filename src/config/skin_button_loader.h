// Creation of the skin's buttons from the [Objects] list of the skin resource file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/command_codes.h"
#include "framework/graphics.h"
#include "framework/win_types.h"
#include "platform/buttons/skin_buttons.h"

// A tooltip as the skin gave it to a button.
struct ButtonHint {
    CommandCode command = 0;
    ButtonWindow window{};
    std::string text;
};

class Desktop;
class Hints;
class SkinButtons;
struct PanelSettings;

constexpr int BUTTON_TEXT_CAPACITY = 128;
constexpr int BUTTON_FOLDER_CAPACITY = 256;
// One character of frameDigits per rectangle and the terminating zero.
constexpr int BUTTON_MAX_RECTS = BUTTON_TEXT_CAPACITY - 1;

// One button section as read from the skin file.
struct ButtonSpec {
    std::uint16_t command = 0;
    int style = 0;  // STYLE_PUSHED or STYLE_CHECKED
    int x = 0;      // skin pixels
    int y = 0;
};

// Panel thread, during window creation only. Message boxes are owned by the panel window and
// carry the program's title.
class SkinButtonLoader {
public:
    // settings.stretchOn, settings.hintsOn and buttonCursor are read when the buttons are
    // created, so they may be filled in after construction.
    SkinButtonLoader(std::string resourcePath, std::string bitmapFolder, std::string appTitle,
                     HWND panel, Desktop& desktop, SkinButtons& buttons, Hints& hints,
                     const PanelSettings& settings, const HCURSOR& buttonCursor);
    ~SkinButtonLoader();

    // 1 when every listed button exists (also for an empty list); 0 after a message box.
    int CreateSkinButtons();
    // Reads and checks one button section; fills bitmapName (BUTTON_TEXT_CAPACITY), spec and
    // statesText. False at the first missing or invalid value.
    bool ReadButtonSection(const char* section, char* bitmapName, ButtonSpec& spec);
    // Reads "Rect 1", "Rect 2", ... up to the first gap into buttonRects and frameDigits; true
    // with neither filled when the section has no "Rect 1".
    bool ReadButtonRects(const char* section);
    void ReleaseButtonScratch();
    // The tooltips given to the buttons, in the order they were added.
    const std::vector<ButtonHint>& AddedHints() const { return addedHints_; }

    // Scratch of the button being created; empty between buttons.
    char statesText[BUTTON_TEXT_CAPACITY] = {};
    char frameDigits[BUTTON_TEXT_CAPACITY] = {};
    std::unique_ptr<Rect[]> buttonRects;

private:
    void Report(const std::string& text);

    std::string resourcePath_;
    std::string bitmapFolder_;
    std::string appTitle_;
    HWND panel_;
    Desktop& desktop_;
    SkinButtons& buttons_;
    Hints& hints_;
    const PanelSettings& settings_;
    const HCURSOR& buttonCursor_;
    char folder_[BUTTON_FOLDER_CAPACITY] = {};
    std::vector<ButtonHint> addedHints_;
};
