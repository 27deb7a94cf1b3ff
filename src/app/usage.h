// What `spindle --help` and `spindle --version` print.
#pragma once

#include <string>

std::string PanelUsageText();
std::string PanelVersionText();
