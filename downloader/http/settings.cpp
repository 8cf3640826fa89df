#include "downloader/http/settings.h"

namespace albarra {

HttpSettings& http_settings() {
    static HttpSettings settings;
    return settings;
}

}  // namespace albarra
