/*
 * Turns a command word's lParam into a posted close or a play request, answering 1 for a word it
 * takes.
 */
#include "app/instance_command.h"

#include "core/message_ids.h"

LRESULT OnInstanceCommand(FrameWindow& panel, CdAudio& cd, PlayerState& state, WPARAM /*w*/,
                          LPARAM l) {
    if (l == INSTANCE_CLOSE) {
        // Posted, so the sender has its answer before the closing starts.
        panel.PostMessage(WM_CLOSE, 0, 0);
        return 1;
    }
    if (l == INSTANCE_PLAY) {
        panel.SetForegroundWindow();
        if ((cd.GetCDAudioStatus() & 0xFFFF) != CDAUDIO_PLAYING) state.playOnOpen = 1;
        return 1;
    }
    return 0;
}
