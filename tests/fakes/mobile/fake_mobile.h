#pragma once
// The short-video service's mobile web site on 127.0.0.1 (HTTPS, test CA), as the list
// capture meets it in a real browser: user pages whose own script asks for the works or
// likes list and for the next page when scrolled to the bottom, a musician page that opens
// on another tab, a music page whose first list request is answered before the page has
// loaded, a topic page that pages by scrolling, short links, and the play API the parse
// loop asks afterwards. One host serves everything (share host = play host = authority()).
//
// Lists are what the test stores: entries (raw JSON objects), a page size, and per page a
// whole body in place of the formed one (non-JSON, no "aweme_list", a huge body ...).
//
// Thread: configure before the browser loads a page (the store is guarded); handlers run on
// server threads.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_server.h"
#include "tests/fakes/service_text.h"

namespace fakes::mobile {

enum class ListKind { post, like, music, challenge };

// One work of a list answer; texts UTF-8. `desc_json` goes between the quotes as it is, so
// a test writes the escapes it wants (R"(C:\\new)" reads back as C:\new).
struct Work {
    std::string aweme_id;
    std::string uri;
    std::string desc_json;
    std::string cover;
    std::string digg_count = "0";
    std::string comment_count = "0";
    std::string share_count = "0";
};
std::string work_json(const Work& work);
// `count` plain works, ids base+0, base+1, ... (19 digits), uri "v0" + id.
std::vector<Work> plain_works(int count, long long base = 7000000000000000000LL);

struct ListPlan {
    std::vector<std::string> entries;  // JSON objects, in list order
    int page_size = 20;                // music lists page by 9 (the cursor step)
    // Answer of page p (0-based) in place of the formed one.
    std::map<int, std::string> raw_pages;
    std::chrono::milliseconds delay{0};  // before every answer of this list
    // Music: the cursor of the page's own first list request; page p answers the cursor
    // first_cursor + 9p.
    long long first_cursor = 0;
};
ListPlan list_of(const std::vector<Work>& works, int page_size = 20);

// The formed answer for page `page` of `plan` ("has_more" true/false, or 1/0 for topics).
std::string list_page_json(const ListPlan& plan, ListKind kind, int page);

struct UserPlan {
    std::string nickname = "Ming";  // UTF-8
    bool musician = false;          // badge after byte 9000; the page opens on its music tab
};

// What one list request looked like when it arrived.
struct ListRequest {
    ListKind kind;
    std::string id;
    long long cursor = 0;
    std::string target;  // as sent
    std::string cookie;  // Cookie header ("" when none)
    std::string referer;
    int in_flight =
        0;  // list requests of this kind being answered when it arrived (itself included)
};

class FakeMobileSite {
  public:
    FakeMobileSite();
    FakeMobileSite(const FakeMobileSite&) = delete;
    FakeMobileSite& operator=(const FakeMobileSite&) = delete;

    FakeServer& server() { return server_; }
    std::string authority() const { return server_.authority(); }

    void set_user(const std::string& uid, UserPlan user);
    void set_list(ListKind kind, const std::string& id, ListPlan plan);
    // How long the music page's load is held back after its first list request (default
    // 700 ms): longer than that list's delay, so its answer comes before the page has loaded.
    void set_music_page_hold(std::chrono::milliseconds hold);
    // The topic page's HTML waits for a script that never comes: the page never loads.
    void set_challenge_never_loads(const std::string& id);

    std::string user_page_url(std::string_view uid) const;
    std::string music_page_url(std::string_view id) const;
    std::string challenge_page_url(std::string_view id) const;
    // A short link ".../s/<code>/" answering 302 to `location`; returns the link.
    std::string add_short_link(std::string_view code, std::string location);

    std::vector<ListRequest> list_requests() const;
    std::vector<ListRequest> list_requests(ListKind kind) const;
    // Play API requests (the parse loop), by video_id.
    std::vector<std::string> play_requests() const;

  private:
    Reply answer(const RecordedRequest& request);
    Reply answer_list(ListKind kind, const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, UserPlan> users_;
    std::map<std::string, ListPlan> lists_;  // by kind + "/" + id
    std::map<std::string, bool> hanging_challenges_;
    std::chrono::milliseconds music_page_hold_{700};
    std::map<std::string, std::string> short_links_;
    std::vector<ListRequest> list_requests_;
    std::vector<std::string> play_requests_;
    std::map<ListKind, int> in_flight_;
    FakeServer server_;
};

// The value of `key` in a raw query text (no decoding); nullopt when absent.
inline std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    return raw_query_value(query, key);
}

}  // namespace fakes::mobile
