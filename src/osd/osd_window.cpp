/*
 * Turns incoming state messages into a picture shown for a moment. WindowProc splits a message
 * into code and value, TextOf words them, and Show draws the text into face_, places the window
 * and sets the hide timer; painting then only copies face_. For play and track messages a second
 * timer fetches the title and shows the kept text again with a line below it.
 */
#include "osd_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "platform/remote/osd_codes.h"

std::string OsdWindow::TextOf(std::uint32_t code, std::uint32_t value) {
    switch (code) {
        case OSD_MUTE_ON:
            return "Mute";
        case OSD_MUTE_OFF:
            return "Mute off";
        case OSD_VOLUME:
            return "Volume";
        case OSD_VOLUME_LEVEL: {
            // The cap also keeps the unsigned 8 - level from wrapping. A value of 3 gives three
            // bars and five dots.
            const std::uint32_t level = std::min(value, 8u);  // the panel's levels are 0..8
            return "Volume " + std::string(level, '|') + std::string(8 - level, '.');
        }
        case OSD_PLAY:
            return "Play";
        case OSD_PAUSE:
            return "Pause";
        case OSD_STOP:
            return "Stop";
        case OSD_SEEK_FORWARD:
            return "Seek >>";
        case OSD_SEEK_BACKWARD:
            return "<< Seek";
        case OSD_PREV_TRACK:
            return "|<< Previous track";
        case OSD_NEXT_TRACK:
            return "Next track >>|";
        case OSD_DOOR_OPEN:
            return "Open tray";
        case OSD_DOOR_CLOSE:
            return "Close tray";
        default:
            return {};
    }
}

void OsdWindow::Show(const std::string& text, const std::string& title) {
    // The title timer passes shown_ itself as the text, so it must not be cleared before this
    // assignment.
    shown_ = text;
    const int height = title.empty() ? OSD_HEIGHT : TITLED_HEIGHT;
    face_ = Bitmap::Create(OSD_WIDTH, height);
    face_.Fill(0x101418);
    {
        // The inner scope ends the painter before anything copies from face_.
        QPainter painter(&face_.MutableImage());
        painter.setPen(QColor(0x7C, 0xFC, 0x9A));
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, OSD_WIDTH, OSD_HEIGHT), Qt::AlignCenter,
                         QString::fromStdString(text));
        if (!title.empty()) {
            font.setPixelSize(15);
            font.setBold(false);
            painter.setFont(font);
            const QString line = QFontMetrics(font).elidedText(QString::fromStdString(title),
                                                               Qt::ElideRight, OSD_WIDTH - 12);
            // With a title the box runs from y 40 to 68 of 76, overlapping the message's box by 8
            // pixels to sit close under it.
            painter.drawText(QRect(6, OSD_HEIGHT - 8, OSD_WIDTH - 12, height - OSD_HEIGHT),
                             Qt::AlignCenter, line);
        }
    }
    const int screenWidth = GetDesktop().GetSystemMetrics(SM_CXSCREEN);
    SetWindowPos((screenWidth - OSD_WIDTH) / 2, 40, OSD_WIDTH, height);
    InvalidateRect(nullptr, false);
    ShowWindow(SW_SHOW);
    // A title arriving 300 ms later sets this again, so a titled message stays up for about 1800
    // ms.
    SetTimer(HIDE_TIMER, SHOW_MS);
}

LRESULT OsdWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_OSD_ANNOUNCE:
        case WM_OSD_STATE: {
            const auto wide = static_cast<std::uint32_t>(w);
            const auto value = static_cast<std::uint32_t>(l);
            if (record_) {
                // Flushed per message, so a reader sees each line at once and none is lost in the
                // buffer if the process is killed.
                std::fprintf(record_, "%u %u %u\n", msg, wide, value);
                std::fflush(record_);
            }
            // The state message carries the code in its low half and the value in lParam's high
            // half; the announcement only says that a state follows.
            if (msg == WM_OSD_STATE) {
                const std::uint32_t code = wide & 0xFFFF;
                const std::string text = TextOf(code, value >> 16);
                // A code without a text leaves the current message and its timer alone.
                if (!text.empty()) Show(text);
                const bool aboutTracks =
                    code == OSD_PLAY || code == OSD_PREV_TRACK || code == OSD_NEXT_TRACK;
                if (aboutTracks && titleLine_) SetTimer(TITLE_TIMER, TITLE_DELAY_MS);
            }
            return 1;
        }
        case WM_TIMER:
            if (w == HIDE_TIMER) {
                KillTimer(HIDE_TIMER);
                ShowWindow(SW_HIDE);
            } else if (w == TITLE_TIMER) {
                KillTimer(TITLE_TIMER);
                // Called unchecked because TITLE_TIMER is set only when titleLine_ holds a
                // function.
                const std::string title = titleLine_();
                if (!title.empty()) Show(shown_, title);
            }
            return 0;
        case WM_PAINT:
            // Before the first Show there is no picture to copy.
            if (!face_.IsNull())
                PaintDC()->BitBlt(0, 0, face_.Width(), face_.Height(), face_, 0, 0);
            return 0;
        default:
            return FrameWindow::WindowProc(msg, w, l);
    }
}
