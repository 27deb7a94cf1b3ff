// The panel's LCD: its thirteen elements loaded from the skin, the digit-group rectangles, the
// drawing rules that paint it from the player's state, and the requests that invalidate it.
#pragma once

#include <cstdint>
#include <string>

#include "core/player_state.h"
#include "display/lcd_updates.h"
#include "framework/graphics.h"

class BitmapLoader;
class FrameWindow;
class Scaler;

class Lcd final : public LcdUpdates {
public:
    // Everything runs on the panel's thread. Paths are the skin resource file and the folder
    // that bitmap names are appended to.
    Lcd(PlayerState& state, const Scaler& scaler, FrameWindow& window, BitmapLoader& loader,
        std::string resourcePath, std::string bitmapFolder);

    // Loads every element named by the skin; a missing or unreadable one stays absent. Also reads
    // the digit gaps. Nothing is reported.
    void LoadLcdElements();
    // The four digit-group rectangles, in window coordinates, from the loaded elements.
    void ComputeDigitRects();
    void ReleaseLcdElements();

    // LcdUpdates. All invalidate without erasing; nothing is drawn before the next paint.
    void InvalidateElement(const Rect& skinRect) override;
    void ShowTrackNumber(int track, bool updateNow) override;
    void ShowTime(std::uint32_t ms, bool updateNow) override;

    // Copies a part of a strip (source x in strip pixels, width and height in skin pixels, from
    // the strip's top row) to skin position x, y of the target. 0 without target or strip.
    int DrawStripFrame(DC* target, const Bitmap& strip, int x, int y, int sourceX, int width,
                       int height) const;
    // The drawing rules; each returns 0 when its element is not loaded (nothing drawn), else 1.
    int DrawVolume(DC* target) const;
    int DrawTime(DC* target) const;
    int DrawTimeLabels(DC* target) const;
    int DrawMute(DC* target) const;
    int DrawRepeat(DC* target) const;
    int DrawPause(DC* target) const;
    int DrawPlay(DC* target) const;
    int DrawTrackNumber(DC* target) const;
    int DrawTrackLabel(DC* target) const;
    int DrawSingle(DC* target) const;
    // All ten rules in the order in which later ones may cover earlier ones.
    void DrawAll(DC* target) const;

    int offset1Width = 4;   // skin pixels between the two digits of a pair
    int offset2Width = 10;  // skin pixels between the groups of the time
    Rect trackDigitsRect;   // window coordinates
    Rect hoursRect;
    Rect minutesRect;
    Rect secondsRect;

private:
    const LcdElement& Element(LcdElementIndex index) const { return state_.lcdElements[index]; }
    int DrawIndicator(DC* target, LcdElementIndex index, int flag) const;
    void Invalidate(const Rect& windowRect);

    PlayerState& state_;
    const Scaler& scaler_;
    FrameWindow& window_;
    BitmapLoader& loader_;
    std::string resourcePath_;
    std::string bitmapFolder_;
};
