// Loading the optional remote-control client library at run time and finding its exports.
#pragma once

#include <memory>
#include <string>

// One loaded shared library; unloaded when destroyed. Panel thread.
class DynamicLibrary {
public:
    virtual ~DynamicLibrary() = default;
    // The address of an exported symbol, or nullptr when the library has no such export.
    // Does not block.
    virtual void* GetProcAddress(const char* name) = 0;
};

class RemoteLibraryLoader {
public:
    virtual ~RemoteLibraryLoader() = default;
    // Loads the client library: from `programFolder` when the file is there, else by bare name
    // from the system's library path, never from the current directory. nullptr when it cannot
    // be found or loaded; shows nothing. Blocks while the library initialises (file access
    // only). Panel thread.
    virtual std::unique_ptr<DynamicLibrary> Load(const std::string& programFolder) = 0;
};
