/*
 * Builds the one settings object on first use, then shares it.
 */
#include "downloader/state/settings.h"

namespace albarra {

AlbarraSettings& albarra_settings() {
    static AlbarraSettings settings;
    return settings;
}

}  // namespace albarra
