/*
 * Returns SPINDLE_VERSION as the C string that PanelVersionText prints.
 */
#include "app/version.h"

const char* SpindleVersion() {
    return SPINDLE_VERSION;
}
