// The panel's answer to an instance command from another process, and the About box.
#include "app/instance_command.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/about_box.h"
#include "app/version.h"
#include "core/message_ids.h"
#include "framework/qt/qt_about_box.h"
#include "support/headless_desktop.h"

namespace {

// Only the status matters to the instance command; every other call fails.
struct StatusOnlyCd final : CdAudio {
    // Handed back unchanged by GetCDAudioStatus, so a test sets the whole word, high bits
    // included, before it calls OnInstanceCommand.
    std::uint32_t status = CDAUDIO_STOPPED;
    int statusQueries = 0;
    int OpenCDAudio(std::uint16_t) override { return 0; }
    int CloseCDAudio() override { return 0; }
    int GetCDAudioTracks(std::uint16_t*) override { return 0; }
    int GetCDAudioCurrentTrack(std::uint16_t*) override { return 0; }
    int IsCDAudioTrack(std::uint16_t, int*) override { return 0; }
    int GetCDAudioTrackStartPosition(std::uint16_t, std::uint32_t*) override { return 0; }
    int GetCDAudioTrackLength(std::uint16_t, std::uint32_t*) override { return 0; }
    int GetCDAudioTotalLength(std::uint32_t*) override { return 0; }
    int GetCDAudioPosition(std::uint32_t*) override { return 0; }
    int GetCDAudioCurrentTrackPosition(std::uint32_t*) override { return 0; }
    int SeekCDAudio(std::uint32_t) override { return 0; }
    int SeekCDAudioCurrentTrack(std::uint32_t) override { return 0; }
    int PlayCDAudio() override { return 0; }
    int PauseCDAudio() override { return 0; }
    int StopCurrentCDAudio() override { return 0; }
    std::uint32_t GetCDAudioStatus() override {
        ++statusQueries;
        return status;
    }
    int EnableCDAudioVolumeControl(int) override { return 0; }
    int SetCDAudioPlayModes(int, int) override { return 0; }
};

// Table-driven: each row gives one command with a disc status and lists the return value and the
// effects expected on the panel and on PlayerState.
TEST(InstanceCommand, CloseAndPlayActOtherValuesDoNothing) {
    struct Case {
        const char* name;
        WPARAM w;
        LPARAM l;
        std::uint32_t status;
        LRESULT result;
        // True stands for exactly one activation counted by the window's backend, false for none.
        bool foreground;
        // Expected value after the call, starting from a default PlayerState; 1 asks for play, 0
        // means the field was left at its default.
        int playOnOpen;
        // Whether the window is gone once the pending messages have run, not right after the call.
        bool closed;
    };
    // Only the low 16 bits of the status decide. 0x00070000 | CDAUDIO_PLAYING must still count as
    // playing and leave playOnOpen at 0, while 0x00020000, whose low half is zero, must count as
    // stopped and set it to 1.
    const std::vector<Case> cases = {
        {"close", 0, INSTANCE_CLOSE, CDAUDIO_PLAYING, 1, false, 0, true},
        {"play while stopped", 0, INSTANCE_PLAY, CDAUDIO_STOPPED, 1, true, 1, false},
        {"play while paused", 0, INSTANCE_PLAY, CDAUDIO_PAUSED, 1, true, 1, false},
        {"play while not ready", 0, INSTANCE_PLAY, CDAUDIO_NOT_READY, 1, true, 1, false},
        {"play while playing", 0, INSTANCE_PLAY, CDAUDIO_PLAYING, 1, true, 0, false},
        {"play, playing with high bits set", 0, INSTANCE_PLAY, 0x00070000 | CDAUDIO_PLAYING, 1,
         true, 0, false},
        {"play, stopped with high bits set", 0, INSTANCE_PLAY, 0x00020000, 1, true, 1, false},
        {"wParam is not looked at", 99, INSTANCE_PLAY, CDAUDIO_STOPPED, 1, true, 1, false},
        {"unknown command", 0, 12, CDAUDIO_STOPPED, 0, false, 0, false},
        {"zero", 0, 0, CDAUDIO_STOPPED, 0, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop, panel and state for each row, so that activations count from zero and no
        // posted close reaches the next row.
        HeadlessDesktop desktop;
        FrameWindow panel(desktop);
        ASSERT_TRUE(panel.Create("", "Panel", WS_POPUP, {0, 0, 10, 10}));
        StatusOnlyCd cd;
        cd.status = c.status;
        PlayerState state;
        EXPECT_EQ(OnInstanceCommand(panel, cd, state, c.w, c.l), c.result);
        EXPECT_EQ(desktop.BackendOf(panel)->activations, c.foreground ? 1 : 0);
        EXPECT_EQ(state.playOnOpen, c.playOnOpen);
        EXPECT_TRUE(panel.IsCreated()) << "closing is posted, not done inside the handler";
        // Delivers the posted messages. The panel is checked on both sides of this call: in the
        // close row it must exist before and be gone after, in the other rows it must survive.
        desktop.RunPending();
        EXPECT_EQ(panel.IsCreated(), !c.closed);
    }
}

// With a playing disc and a fresh state the table above expects 0, which a handler that writes 0
// would also give. Starting from 1 tells the two apart: the field has to be left untouched.
TEST(InstanceCommand, PlayNeverClearsAPendingPlayOnOpen) {
    HeadlessDesktop desktop;
    FrameWindow panel(desktop);
    ASSERT_TRUE(panel.Create("", "Panel", WS_POPUP, {0, 0, 10, 10}));
    StatusOnlyCd cd;
    cd.status = CDAUDIO_PLAYING;
    PlayerState state;
    state.playOnOpen = 1;
    EXPECT_EQ(OnInstanceCommand(panel, cd, state, 0, INSTANCE_PLAY), 1);
    EXPECT_EQ(state.playOnOpen, 1);
}

// Stands in for the real dialog, so ShowAboutBox returns at once and its arguments can be checked.
// Both vectors grow together: the same index belongs to the same call.
struct RecordingAboutBox final : AboutBox {
    void Show(Desktop&, HWND owner, const AboutBoxContent& content) override {
        owners.push_back(owner);
        shown.push_back(content);
    }
    std::vector<HWND> owners;
    std::vector<AboutBoxContent> shown;
};

TEST(AboutBox, NamesTheProgramAndItsVersionUnderThePanelsTitle) {
    HeadlessDesktop desktop;
    RecordingAboutBox box;
    // No window stands behind this value; it only has to come back unchanged as the owner.
    const HWND owner = reinterpret_cast<HWND>(std::uintptr_t{7});
    ShowAboutBox(box, desktop, owner, "My Panel");
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.owners[0], owner);
    EXPECT_EQ(box.shown[0].caption, "About My Panel");
    EXPECT_EQ(box.shown[0].programName, "Quorva Spindle");
    // An empty version would be found in any string and make the next check pass for nothing.
    ASSERT_NE(std::string(SpindleVersion()), "");
    EXPECT_NE(box.shown[0].version.find(SpindleVersion()), std::string::npos);
}

TEST(AboutBox, QtDialogShowsTheContentAndClosesWithOk) {
    HeadlessDesktop desktop;
    const AboutBoxContent content{"About My Panel", "Quorva Spindle", "Version 9.8.7"};
    // Filled in while the dialog is open and compared after Show has returned. A label that is not
    // found leaves its string empty, and the comparison fails.
    QString title, name, version;
    bool clicked = false;
    int attempts = 0;
    // The dialog runs its own modal loop; look at it from inside that loop and press OK.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null until the dialog is up, and also when the active modal widget is not a QDialog;
        // such a tick only counts as an attempt.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // At 10 ms a tick this gives up after about 3 seconds. Rejecting the open dialogs lets
            // Show return, so the test fails on `clicked` instead of hanging.
            if (++attempts > 300) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                }
            }
            return;
        }
        title = dialog->windowTitle();
        if (auto* l = dialog->findChild<QLabel*>("programName")) name = l->text();
        if (auto* l = dialog->findChild<QLabel*>("version")) version = l->text();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (auto* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr) {
            clicked = true;
            ok->click();
        } else {
            // Without an OK button the dialog still has to end, or Show would never return;
            // `clicked` stays false and reports it.
            dialog->reject();
        }
    });
    // Has to run before Show, which blocks until the dialog closes; the ticks then arrive inside
    // the dialog's own loop.
    poll.start(10);
    QtAboutBox box;
    box.Show(desktop, nullptr, content);
    poll.stop();
    EXPECT_TRUE(clicked) << "the box has an OK button that closes it";
    EXPECT_EQ(title.toStdString(), content.caption);
    EXPECT_EQ(name.toStdString(), content.programName);
    EXPECT_EQ(version.toStdString(), content.version);
}

}  // namespace
