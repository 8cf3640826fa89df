#pragma once
// Settings of Albarra's HTTP client (of the implementation, not of the user:
// no file, command line or environment). Filled before the program starts;
// tests fill them in-process. Read-only while requests run.

#include <cstddef>
#include <string>

namespace albarra {

struct HttpSettings {
    // Extra trusted CA bundle (a PEM file, native UTF-8 path) beside the system
    // store; empty: the system store only. Certificate checks are always on.
    std::string ca_file;
    // A response body larger than this fails the request (neutral results).
    std::size_t max_body_bytes = std::size_t{256} << 20;
};

HttpSettings& http_settings();

}  // namespace albarra
