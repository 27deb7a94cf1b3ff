// One ordered record of platform calls shared by several doubles, so a test can check the order
// of calls that cross libraries.
#pragma once

#include <string>
#include <vector>

struct CallLog {
    std::vector<std::string> calls;
    void Add(std::string call) { calls.push_back(std::move(call)); }
    void Clear() { calls.clear(); }
};
