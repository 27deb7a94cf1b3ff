/* Exports of the client library beyond those the panel calls. */
#pragma once

#ifdef __cplusplus
class CdAudio;
class DiscTitleSource;
extern "C" {
#else
typedef struct CdAudio CdAudio;
typedef struct DiscTitleSource DiscTitleSource;
#endif

/* The CD-audio client the media-player properties are read from, on the library's own
   thread; it must not be one that the panel's thread uses. nullptr detaches it: the
   properties then read as stopped with no track. Waits for a read in progress (bounded by the
   client's own timeouts), so the client may be destroyed as soon as this returns. */
__attribute__((visibility("default"))) void KVX_RMT_SetPlaybackSource(CdAudio* source);

/* Where the titles of the disc come from, on the library's own thread, under the same rules as
   the CD-audio client above (the same client's titles, as a rule). nullptr: "Track N" only. */
__attribute__((visibility("default"))) void KVX_RMT_SetTitleSource(DiscTitleSource* source);

#ifdef __cplusplus
}
#endif
