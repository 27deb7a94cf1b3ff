// The OSD codes of the combined commands' choices.
#include "input/transport_step.h"

#include "platform/remote/osd_codes.h"

std::uint32_t OsdCodeOf(TransportStep step) {
    switch (step) {
        case TransportStep::PLAY:
            return OSD_PLAY;
        case TransportStep::TOGGLE_PAUSE:
            return OSD_PAUSE;
        case TransportStep::STOP:
            return OSD_STOP;
        // Both leave the switch for the shared 0; without a default label, a compiler's switch
        // warning can point out a step added later.
        case TransportStep::NONE:
        case TransportStep::EJECT:
            break;
    }
    return 0;
}
