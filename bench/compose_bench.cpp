// One composition of the whole panel (background, logo, LCD) with the default skin, at the
// base scale and at the scale of a 1920 x 1080 screen.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "core/player_state.h"
#include "display/lcd.h"
#include "display/panel_skin.h"
#include "display/scaler.h"
#include "framework/clock.h"
#include "framework/desktop.h"
#include "framework/frame_window.h"
#include "platform/bitmaps/file_bitmap_loader.h"

namespace {

// A screen of a given size and nothing else: no window system, no message boxes.
class BenchDesktop final : public Desktop {
public:
    BenchDesktop(MessageLoop& loop, int width, int height)
        : Desktop(loop, nullptr), width_(width), height_(height) {}
    std::unique_ptr<WindowBackend> CreateWindowBackend(FrameWindow&) override { return nullptr; }
    int MessageBoxA(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    // Every index other than SM_CXSCREEN is answered with the height: at 1920 x 1080, SM_CYSCREEN
    // gives 1080, and so does a metric that is no screen size at all.
    int GetSystemMetrics(int index) override { return index == SM_CXSCREEN ? width_ : height_; }
    Point GetCursorPos() override { return {}; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    short GetKeyState(int) override { return 0; }
    int Run() override { return 0; }

private:
    int width_;
    int height_;
};

void ComposeDefaultSkin(benchmark::State& state) {
    const std::string bin = SPINDLE_BIN_DIR;
    SteadyClock clock;
    MessageLoop loop(clock);
    BenchDesktop desktop(loop, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    FrameWindow window(desktop);
    window.Create("SpindleFrame", "Spindle", WS_POPUP, {0, 0, 1, 1});
    PlayerState player;
    Scaler scaler(desktop);
    scaler.ComputeScaleFactors(0);
    FileBitmapLoader loader;
    const std::string resource = bin + "/Spindle.BRC";
    const std::string bitmaps = bin + "/Spindle/";
    Lcd lcd(player, scaler, window, loader, resource, bitmaps);
    PanelSkin skin(scaler, lcd, window, loader,
                   SkinPaths{resource, bitmaps, bin + "/bench.INI", "Spindle"});
    // SkipWithError only marks the run as failed and does not leave the function, so the return is
    // needed to keep from composing with a skin that did not load.
    if (!skin.LoadMainSkin()) {
        state.SkipWithError("the default skin did not load; build the default_skin target first");
        return;
    }
    lcd.LoadLcdElements();
    lcd.ComputeDigitRects();
    // The player state is set once, outside the loop, so the timed passes do not include filling
    // it in.
    player.playingIndicator = player.repeatOn = 1;
    player.volumeLeft = 5;
    player.volumeRight = 6;
    player.shownTrack = 12;
    player.shownHours = 1;
    player.shownMinutes = 23;
    player.shownSeconds = 45;

    // The bitmap takes its size from the loaded skin, so this must come after LoadMainSkin.
    Bitmap screen = Bitmap::Create(skin.windowSize.cx, skin.windowSize.cy);
    DC paint(screen);
    // Only the loop is timed; loading the skin and creating the bitmap are not. Handing a pixel to
    // DoNotOptimize makes the drawing count as used.
    for (auto _ : state) {
        skin.ComposePanel(paint);
        benchmark::DoNotOptimize(screen.Pixel(0, 0));
    }
    state.SetLabel(std::to_string(skin.windowSize.cx) + " x " + std::to_string(skin.windowSize.cy) +
                   " window");
}

}  // namespace

// The pairs arrive in ComposeDefaultSkin as range(0), the width, and range(1), the height.
BENCHMARK(ComposeDefaultSkin)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The last argument, 0, keeps a platform already set in the environment. The call must come
    // before QGuiApplication, which picks its platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
