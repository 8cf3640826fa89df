#pragma once
// List capture through the off-screen browser: start-up routines and the event handlers of
// 时钟1 and Web浏览器1. GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace quivero {

// Start a capture of the page in globals().current_url.
void query_user_list();
void query_music_list();
void query_challenge_list();

// 时钟1 tick (every 600 ms while its interval is not 0).
void timer_ticked();
// Web浏览器1: a request of the page begins (url GBK, job = the kit's request handle).
void browser_request_began(const std::string& url, std::intptr_t job);
// Web浏览器1: a hooked request finished; `data` is the response body.
void browser_load_ended(const std::string& url, std::intptr_t job, std::string_view data);

}  // namespace quivero
