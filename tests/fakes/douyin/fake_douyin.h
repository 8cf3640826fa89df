#pragma once
// A stand-in for the short-video service on 127.0.0.1, over HTTPS with the
// test CA: a short-link host, the web share host (share pages, item info,
// user pages) and the API host (play addresses), each its own FakeServer.
//
// Answers come from what the test stores (works, play addresses, users,
// short links); the store may change at any time (guarded by a mutex).
// Every request to any of the three hosts is also kept in one log, in
// arrival order, tagged with its host.
//
// Thread: configure from any thread; handlers run on server threads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_server.h"
#include "tests/fakes/service_text.h"

namespace fakes::douyin {

// Query texts of the share-page link the service's short links lead to.
inline constexpr std::string_view kShareVideoQuery =
    "?region=CN&mid=1&u_code=1&titleType=title&utm_source=copy_link&utm_campaign=client_share"
    "&utm_medium=android&app=aweme";

enum class Host { short_link, share, play };

struct LoggedRequest {
    Host host;
    RecordedRequest request;
};

// The fields of one work's item-info answer. Counts are JSON literals so a
// test can give a number (250), a large number or a string ("\"250\"").
struct WorkFields {
    std::string description;  // UTF-8
    std::string cover;        // dynamic_cover url_list[0]
    std::string video_id;     // video.vid
    std::string digg_count = "0";
    std::string comment_count = "0";
    std::string share_count = "0";
};

// An item-info JSON body (UTF-8) with one item built from `fields`.
std::string item_info_json(const std::string& work_id, const WorkFields& fields);
// The item-info body of an id the service does not know.
std::string empty_item_list_json();

// A user page (UTF-8 HTML) with `<p class="nickname">` + nickname + `</p>`.
// With `badge_position`, the musician badge starts at that 1-based byte
// position of the page's GBK form (the page is padded with ASCII to get
// there; the nickname must come before it, so keep the position large).
// `total_gbk_bytes` pads the end of the page to at least that GBK length.
std::string user_page_html(std::string_view nickname_utf8,
                           std::optional<int> badge_position = std::nullopt,
                           int total_gbk_bytes = 0);
// The badge as it stands in the page (UTF-8).
std::string musician_badge_utf8();

class FakeDouyin {
  public:
    FakeDouyin();
    FakeDouyin(const FakeDouyin&) = delete;
    FakeDouyin& operator=(const FakeDouyin&) = delete;

    FakeServer& short_link_server() { return short_link_; }
    FakeServer& share_server() { return share_; }
    FakeServer& play_server() { return play_; }
    // "127.0.0.1:PORT" of each host, for the program's host settings.
    std::string share_host() const { return share_.authority(); }
    std::string play_host() const { return play_.authority(); }

    // Page addresses on the share host as the service's redirects name them.
    std::string video_page_url(std::string_view work_id) const;   // .../share/video/ID/?region=...
    std::string user_page_url(std::string_view uid) const;        // .../share/user/UID?sec_uid=...
    std::string music_page_url(std::string_view music_id) const;  // .../share/music/ID?...
    std::string challenge_page_url(std::string_view topic_id) const;

    // A short link "https://127.0.0.1:PORT/<code>/" whose HEAD (and GET)
    // answers 302 with these headers in order (e.g. {"Location", url});
    // without headers it answers 200. Returns the link.
    std::string add_short_link(std::string_view code, HeaderList headers, int status = 302);
    // Shorthand: 302 with one Location header.
    std::string add_redirect_link(std::string_view code, std::string location);

    // A work: its share page (with `dytk: "<token>"` when `dytk` is given)
    // and its item-info answer (built from `fields`).
    void add_work(const std::string& work_id, const WorkFields& fields,
                  std::optional<std::string> dytk = std::string("tk0123abc"));
    // Replaces the item-info body of a work (e.g. non-JSON).
    void set_item_info_body(const std::string& work_id, std::string body);
    // Replaces the share page of a work.
    void set_share_page(const std::string& work_id, std::string html);
    // The play API for `video_id` answers 302 with these headers (in order);
    // without headers 200 (no Location). Unknown ids answer 200 too.
    void set_play_headers(const std::string& video_id, HeaderList headers, int status = 302);
    // Shorthand: 302 with one Location header.
    void set_play_location(const std::string& video_id, std::string location);
    // The user page of `uid` (UTF-8 HTML). Unknown users get an empty page.
    void set_user_page(const std::string& uid, std::string html);

    // Every request to the three hosts, in arrival order.
    std::vector<LoggedRequest> log() const;
    void clear_log();

  private:
    Reply answer(Host host, const RecordedRequest& request);
    Reply answer_share(const RecordedRequest& request);
    Reply answer_play(const RecordedRequest& request);

    struct PlayAnswer {
        int status = 200;
        HeaderList headers;
    };
    struct ShortLink {
        int status = 302;
        HeaderList headers;
    };

    mutable std::mutex mutex_;
    std::map<std::string, ShortLink> short_links_;    // by path "/code/"
    std::map<std::string, std::string> share_pages_;  // by work ID
    std::map<std::string, std::string> item_infos_;   // by work ID
    std::map<std::string, PlayAnswer> play_answers_;  // by raw video_id value
    std::map<std::string, std::string> user_pages_;   // by raw UID path segment
    std::vector<LoggedRequest> log_;

    FakeServer short_link_;
    FakeServer share_;
    FakeServer play_;
};

// The value of `key` in a raw query text (no decoding); nullopt when absent.
inline std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    return raw_query_value(query, key);
}

}  // namespace fakes::douyin
