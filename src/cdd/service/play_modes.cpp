// The panel's rules for the end of a track, kept by the service once the panel has gone.
#include "cdd/service/play_modes.h"

TrackEnd AtTrackEnd(PlayModes modes, std::uint32_t track, std::uint32_t tracks) {
    if (modes.single) return modes.repeat ? TrackEnd::RestartTrack : TrackEnd::StopAtTrack;
    if (track < tracks) return TrackEnd::PlayOn;
    return modes.repeat ? TrackEnd::RestartDisc : TrackEnd::StopAtFirst;
}
