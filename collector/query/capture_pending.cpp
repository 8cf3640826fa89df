// Until the browser capture exists, a user, music or topic query starts nothing; the query
// then stays running until 停止.
#include <cstdint>
#include <string>
#include <string_view>

#include "collector/query/capture.h"

namespace quivero {

void query_user_list() {}
void query_music_list() {}
void query_challenge_list() {}
void timer_ticked() {}
void browser_request_began(const std::string&, std::intptr_t) {}
void browser_load_ended(const std::string&, std::intptr_t, std::string_view) {}

}  // namespace quivero
