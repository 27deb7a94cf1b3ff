// The operation that reads a disc's titles (protocol/titles.h) from the playback service.
#pragma once

#include "protocol/titles.h"

class DiscTitleSource {
public:
    virtual ~DiscTitleSource() = default;
    // Brings *titles up to date: left as it is when its generation is still the service's,
    // else read anew. Bounded (well under a second); the thread that owns the client. Non-zero
    // on success; 0 when the service cannot be reached (*titles unchanged).
    virtual int GetDiscTitles(DiscTitles* titles) = 0;
};
