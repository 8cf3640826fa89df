#pragma once
// List capture through the off-screen browser: start-up routines and the event handlers of
// 时钟1 and Web浏览器1. GUI thread only.
//
// A capture loads the service's page in Web浏览器1, hooks the page's own requests of the
// watched list path and adds one row per work of each answer. It ends on an answer whose
// "has_more" says that no page follows, on an answer without entries, or after more than
// 10 timer ticks without a request of the page; the parse loop then runs on its own thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace quivero {

// Start a capture of the page in globals().current_url. Each returns once its start-up is
// done: the page loaded (or failed, or about 30 s passed, or the query was stopped), the tab
// clicked, and for music the paging over (one paging request in flight at a time; when no
// next request can be formed, 时钟1 is started so that the idle rule ends the capture).
void query_user_list();
void query_music_list();
void query_challenge_list();

// 时钟1 tick (every 600 ms while its interval is not 0).
void timer_ticked();
// Runs the page's scroll to its bottom, which makes a list page ask for its next page.
void scroll_page_to_bottom();
// Web浏览器1: a request of the page begins (url GBK, job = the kit's request handle).
void browser_request_began(const std::string& url, std::intptr_t job);
// Web浏览器1: a hooked request finished; `data` is the response body.
void browser_load_ended(const std::string& url, std::intptr_t job, std::string_view data);
// Web浏览器1: the browser (or its page) ended by itself; `reason` GBK. A capture listing from
// it logs why, keeps its rows and ends (the parse loop runs, the buttons come back).
void browser_exited(const std::string& reason);
// Completion of an in-page paging request: nothing to do, the answer arrives through
// browser_load_ended.
void page_request_finished(const std::string& response_text);

// True for an address whose scheme is https (letters in any case).
bool is_https_address(std::string_view url);
// True for an https address on one of the service's hosts: the share host setting (host and
// port as set), or a host of the service's own domains. Only such pages are loaded.
bool is_service_page(std::string_view url);

// The next music paging request after `url`: "&screen_limit=3" dropped and the value of the
// cursor parameter ("&cursor=N", case-sensitive) raised by 9 in place. Empty when the URL has
// no such parameter, or when the cursor or the raised one does not fit 64 bits.
std::string next_paging_url(std::string_view url);

// Tests: the longest waits for a page to load and for a paging answer (ms); 0 = defaults.
void set_capture_waits_for_testing(int page_load_ms, int paging_answer_ms);

}  // namespace quivero
