// The program's version, as the About box shows it.
#pragma once

const char* SpindleVersion();
