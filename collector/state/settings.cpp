#include "collector/state/settings.h"

namespace quivero {

QuiveroSettings& quivero_settings() {
    static QuiveroSettings settings;
    return settings;
}

}  // namespace quivero
