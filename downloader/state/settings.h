#pragma once
// Settings of this implementation (not of the user: no file, command line or environment).
// Filled before program_entry runs (tests fill them in-process); read-only while the
// program runs, from any thread.

#include <cstddef>
#include <string>

namespace albarra {

struct AlbarraSettings {
    // Host names, each optionally with ":port" (tests point them at "127.0.0.1:PORT").
    std::string sign_on_host = "login.sina.com.cn";  // QR sign-in and login
    std::string site_host = "weibo.com";             // home and profile pages; the site domain
    std::string photo_host = "photo.weibo.com";      // the photo API
    // Where the per-profile folders go (native UTF-8 path); empty = the run folder.
    std::string downloads_folder;
    // Opened by a press on the change log (http or https only).
    std::string contact_url = "https://albarra.example/contact";
    // Extra trusted CA bundle (PEM, native UTF-8 path); empty = the system store only.
    std::string ca_file;
    // A photo whose body is larger than this counts as failed (and leaves no file).
    std::size_t max_photo_bytes = std::size_t{64} << 20;
};

AlbarraSettings& albarra_settings();

}  // namespace albarra
