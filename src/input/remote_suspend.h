// Holding the remote-control client quiet while the panel is busy with the drive.
#pragma once

class RemoteSuspend {
public:
    virtual ~RemoteSuspend() = default;
    // Both do nothing when no remote-control library is loaded.
    virtual void KVX_RMT_BeginSuspend() = 0;
    virtual void KVX_RMT_EndSuspend() = 0;
};
