#pragma once
// Settings of this implementation (not of the user: no file, command line or environment).
// Filled before program start (tests fill them in-process); read-only while the program runs.

#include <string>

namespace quivero {

struct QuiveroSettings {
    std::string share_host = "www.iesdouyin.com";  // share pages, user pages, item info
    std::string play_host = "aweme.snssdk.com";    // the play API
    std::string ca_file;       // extra CA bundle (native UTF-8 path); empty = system store only
    std::string browser_path;  // the browser executable; empty = search PATH
};

QuiveroSettings& quivero_settings();

}  // namespace quivero
