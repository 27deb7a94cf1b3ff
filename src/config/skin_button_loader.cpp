/*
 * Turns the skin file's [Objects] list into live buttons on the panel. For each entry the creation
 * loop reads the named section into a local spec and into the shared scratch members statesText,
 * frameDigits and buttonRects, hands both to the button layer, then empties the scratch so nothing
 * carries over into the next button. Whether buttonRects was filled decides which of two creation
 * calls is used. The first section that cannot be read or created ends the loop with a message
 * box. A tooltip is added only after its button exists, since it needs that button's window.
 */
#include "config/skin_button_loader.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "config/skin_file.h"
#include "core/command_strings.h"
#include "core/message_ids.h"
#include "framework/desktop.h"
#include "framework/profile.h"
#include "platform/buttons/skin_buttons.h"
#include "platform/hints/hints.h"

namespace {

// Splices text in place of the format's first %s, which must be present. Because nothing is
// formatted, a percent sign inside a section name stays plain text.
std::string WithText(const char* format, const char* text) {
    // The section name may be long; the whole of it is shown.
    const char* at = std::strstr(format, "%s");
    return std::string(format, at) + text + (at + 2);
}

std::string WithIndex(const char* format, int index) {
    char buffer[BUTTON_TEXT_CAPACITY];
    std::snprintf(buffer, sizeof buffer, format, index);
    return buffer;
}

}  // namespace

// The strings are owned, but desktop, buttons, hints, settings and buttonCursor are held by
// reference and must outlive the loader; a temporary cursor would leave buttonCursor_ dangling.
SkinButtonLoader::SkinButtonLoader(std::string resourcePath, std::string bitmapFolder,
                                   std::string appTitle, HWND panel, Desktop& desktop,
                                   SkinButtons& buttons, Hints& hints,
                                   const PanelSettings& settings, const HCURSOR& buttonCursor)
    : resourcePath_(std::move(resourcePath)),
      bitmapFolder_(std::move(bitmapFolder)),
      appTitle_(std::move(appTitle)),
      panel_(panel),
      desktop_(desktop),
      buttons_(buttons),
      hints_(hints),
      settings_(settings),
      buttonCursor_(buttonCursor) {}

SkinButtonLoader::~SkinButtonLoader() = default;

void SkinButtonLoader::Report(const std::string& text) {
    desktop_.MessageBoxA(panel_, text, appTitle_, MB_OK);
}

int SkinButtonLoader::CreateSkinButtons() {
    std::snprintf(folder_, sizeof folder_, "%s", bitmapFolder_.c_str());
    frameDigits[0] = '\0';
    statesText[0] = '\0';
    buttonRects.reset();
    const WORD stretch = settings_.stretchOn ? 1 : 0;

    for (int index = 0;; ++index) {
        char key[32];
        std::snprintf(key, sizeof key, SKIN_OBJECT_KEY_FORMAT, index);
        char section[BUTTON_TEXT_CAPACITY];
        GetPrivateProfileStringA(SKIN_SECTION_OBJECTS, key, "", section, sizeof section,
                                 resourcePath_);
        // The first index without a value ends the list, so Object0, Object1 and Object3 give two
        // buttons and Object3 is not reached.
        if (section[0] == '\0') return 1;

        char bitmapName[BUTTON_TEXT_CAPACITY];
        ButtonSpec spec;
        if (!ReadButtonSection(section, bitmapName, spec)) {
            Report(WithText("Resource Data ( or Command ) Missed or can't Reginized: %s", section));
            return 0;
        }
        if (!ReadButtonRects(section)) {
            // Rectangles may already be allocated when a later one fails to parse, so the scratch
            // is dropped here too.
            ReleaseButtonScratch();
            Report(WithText("Resource Data can't Reginized( RECT ): %s", section));
            return 0;
        }
        if (buttonRects) {
            if (!buttons_.BTN32_CreateButtonEx(panel_, WM_BUTTON_COMMAND, folder_, spec.command,
                                               bitmapName, spec.style, spec.x, spec.y, stretch,
                                               statesText, 0, 0, buttonRects.get(), frameDigits)) {
                ReleaseButtonScratch();
                Report(WithIndex("CreateEx the %dth button fail !", index));
                return 0;
            }
        } else if (!buttons_.BTN32_CreateButton(panel_, WM_BUTTON_COMMAND, folder_, spec.command,
                                                bitmapName, spec.style, spec.x, spec.y, stretch,
                                                statesText)) {
            ReleaseButtonScratch();
            Report(WithIndex("Create the %dth button fail !", index));
            return 0;
        }
        buttons_.BTN32_SetCursor(panel_, spec.command, buttonCursor_);
        ReleaseButtonScratch();

        if (settings_.hintsOn) {
            char hint[BUTTON_TEXT_CAPACITY];
            GetPrivateProfileStringA(section, SKIN_KEY_HINT, "", hint, sizeof hint, resourcePath_);
            if (hint[0] != '\0') {
                ButtonWindow window = buttons_.BTN32_GetWindowHandle(panel_, spec.command);
                hints_.TIPKIT32_Add(window, hint, 0);
                addedHints_.push_back({spec.command, window, hint});
            }
        }
    }
}

// The text buffer serves both the command and the style, which works because the command is
// reduced to its code before the second read. Command, bitmap, style and states are required,
// while a missing X or Y simply reads as 0.
bool SkinButtonLoader::ReadButtonSection(const char* section, char* bitmapName, ButtonSpec& spec) {
    if (!section || !*section) return false;
    char text[BUTTON_TEXT_CAPACITY];
    GetPrivateProfileStringA(section, SKIN_KEY_COMMAND, "", text, sizeof text, resourcePath_);
    if (!*text) return false;
    spec.command = LookupCommand(text);
    if (spec.command == 0) return false;

    GetPrivateProfileStringA(section, SKIN_KEY_BITMAP, "", bitmapName, BUTTON_TEXT_CAPACITY,
                             resourcePath_);
    if (!*bitmapName) return false;
    UseSlashSeparators(bitmapName);

    GetPrivateProfileStringA(section, SKIN_KEY_STYLE, "", text, sizeof text, resourcePath_);
    if (!*text) return false;
    if (strcasecmp(text, SKIN_STYLE_PUSHED) == 0)
        spec.style = STYLE_PUSHED;
    else if (strcasecmp(text, SKIN_STYLE_CHECKED) == 0)
        spec.style = STYLE_CHECKED;
    else
        return false;

    spec.x = GetPrivateProfileIntA(section, SKIN_KEY_X, 0, resourcePath_);
    spec.y = GetPrivateProfileIntA(section, SKIN_KEY_Y, 0, resourcePath_);

    GetPrivateProfileStringA(section, SKIN_KEY_STATES, "", statesText, sizeof statesText,
                             resourcePath_);
    if (!*statesText) return false;
    // A value of "4 up" leaves statesText as "4", the form later passed to the button calls; "4a"
    // is rejected.
    return ReadStatesValue(statesText);
}

bool SkinButtonLoader::ReadButtonRects(const char* section) {
    char key[32];
    char value[BUTTON_TEXT_CAPACITY];
    std::snprintf(key, sizeof key, SKIN_RECT_KEY_FORMAT, 1);
    GetPrivateProfileStringA(section, key, "", value, sizeof value, resourcePath_);
    // buttonRects stays null here, and that null steers CreateSkinButtons to the plain creation
    // call.
    if (!*value) return true;

    int count = 1;
    // Counts first, because the array size must be known before a rectangle is stored: with Rect 1
    // to Rect 3 present and Rect 4 absent, count stops at 3. A Rect 128 is refused, so count never
    // passes 127 and the closing zero lands at index 127 at the latest.
    for (;; ++count) {
        std::snprintf(key, sizeof key, SKIN_RECT_KEY_FORMAT, count + 1);
        GetPrivateProfileStringA(section, key, "", value, sizeof value, resourcePath_);
        if (!*value) break;
        // frameDigits holds one character per rectangle: more would run past its end.
        if (count >= BUTTON_MAX_RECTS) return false;
    }

    buttonRects.reset(new (std::nothrow) Rect[static_cast<std::size_t>(count)]);
    if (!buttonRects) return false;
    for (int n = 1; n <= count; ++n) {
        std::snprintf(key, sizeof key, SKIN_RECT_KEY_FORMAT, n);
        GetPrivateProfileStringA(section, key, "", value, sizeof value, resourcePath_);
        if (!ReadRectValue(value, &buttonRects[static_cast<std::size_t>(n - 1)])) return false;
        std::snprintf(key, sizeof key, SKIN_FRAME_KEY_FORMAT, n);
        const int frame = GetPrivateProfileIntA(section, key, 0, resourcePath_);
        // Rect 2 with Frame 2 set to 5 stores '5' at index 1; a missing Frame key reads as 0 and
        // stores '0'.
        frameDigits[n - 1] = static_cast<char>('0' + frame);
    }
    frameDigits[count] = '\0';
    return true;
}

void SkinButtonLoader::ReleaseButtonScratch() {
    buttonRects.reset();
    statesText[0] = '\0';
    frameDigits[0] = '\0';
}
