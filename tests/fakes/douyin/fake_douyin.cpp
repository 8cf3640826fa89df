#include "tests/fakes/douyin/fake_douyin.h"

#include <utility>

#include "platform/text/encoding.h"
#include "tests/fakes/service_text.h"

namespace fakes::douyin {
namespace {

constexpr std::string_view kBadge = "<span class=\"info\">  抖音音乐人  </span>";

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::size_t gbk_length(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8).size(); }

}  // namespace

std::string item_info_json(const std::string& work_id, const WorkFields& f) {
    return "{\"status_code\":0,\"item_list\":[{\"aweme_id\":" + json_string(work_id) +
           ",\"desc\":" + json_string(f.description) +
           ",\"video\":{\"vid\":" + json_string(f.video_id) +
           ",\"cover\":{\"url_list\":[\"https://p3.example.invalid/static.jpeg\"]}"
           ",\"dynamic_cover\":{\"url_list\":[" +
           json_string(f.cover) +
           ",\"https://p9.example.invalid/second.webp\"]},\"duration\":15000}"
           ",\"statistics\":{\"aweme_id\":" +
           json_string(work_id) + ",\"comment_count\":" + f.comment_count +
           ",\"digg_count\":" + f.digg_count + ",\"share_count\":" + f.share_count +
           "}}],\"extra\":{\"now\":1590000000000}}";
}

std::string empty_item_list_json() {
    return "{\"status_code\":0,\"item_list\":[],\"extra\":{\"now\":1590000000000}}";
}

std::string musician_badge_utf8() { return std::string(kBadge); }

std::string user_page_html(std::string_view nickname_utf8, std::optional<int> badge_position,
                           int total_gbk_bytes) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>抖音</title></head><body>"
        "<div class=\"personal-card\"><p class=\"nickname\">";
    page += nickname_utf8;
    page += "</p><p class=\"shortid\">ID: 12345</p>";
    if (badge_position) {
        std::size_t at = gbk_length(page);  // GBK bytes before the badge
        std::size_t want = static_cast<std::size_t>(*badge_position - 1);
        if (want > at) page += std::string(want - at, ' ');
        page += kBadge;
    }
    page += "</div>";
    const std::string tail = "</body></html>";
    std::size_t now = gbk_length(page) + tail.size();
    if (total_gbk_bytes > 0 && now + 7 < static_cast<std::size_t>(total_gbk_bytes)) {
        page +=
            "<!--" + std::string(static_cast<std::size_t>(total_gbk_bytes) - now - 7, 'x') + "-->";
    }
    return page + tail;
}

FakeDouyin::FakeDouyin() {
    short_link_.set_fallback(
        [this](const RecordedRequest& r) { return answer(Host::short_link, r); });
    share_.set_fallback([this](const RecordedRequest& r) { return answer(Host::share, r); });
    play_.set_fallback([this](const RecordedRequest& r) { return answer(Host::play, r); });
}

std::string FakeDouyin::video_page_url(std::string_view work_id) const {
    return share_.url("/share/video/" + std::string(work_id) + "/" + std::string(kShareVideoQuery));
}

std::string FakeDouyin::user_page_url(std::string_view uid) const {
    return share_.url("/share/user/" + std::string(uid) +
                      "?sec_uid=MS4wLjABAAAAx&u_code=1&timestamp=1590000000&utm_source=copy");
}

std::string FakeDouyin::music_page_url(std::string_view music_id) const {
    return share_.url("/share/music/" + std::string(music_id) + "?u_code=1&utm_source=copy");
}

std::string FakeDouyin::challenge_page_url(std::string_view topic_id) const {
    return share_.url("/share/challenge/" + std::string(topic_id) + "/?u_code=1&utm_source=copy");
}

std::string FakeDouyin::add_short_link(std::string_view code, HeaderList headers, int status) {
    std::string path = "/" + std::string(code) + "/";
    std::lock_guard lock(mutex_);
    short_links_[path] = ShortLink{headers.empty() ? 200 : status, std::move(headers)};
    return short_link_.url(path);
}

std::string FakeDouyin::add_redirect_link(std::string_view code, std::string location) {
    return add_short_link(code, {{"Location", std::move(location)}});
}

void FakeDouyin::add_work(const std::string& work_id, const WorkFields& fields,
                          std::optional<std::string> dytk) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                       fields.description +
                       "</title></head><body><div id=\"pageletReflowVideo\"></div><script>"
                       "$(function(){ require('web:component/reflow_video/index').create({"
                       " hasData: 1, videoWidth: 720, videoHeight: 1280, itemId: \"" +
                       work_id + "\",";
    if (dytk) page += " dytk: \"" + *dytk + "\",";
    page += " authorName: \"x\" }); });</script></body></html>";
    std::lock_guard lock(mutex_);
    share_pages_[work_id] = std::move(page);
    item_infos_[work_id] = item_info_json(work_id, fields);
}

void FakeDouyin::set_item_info_body(const std::string& work_id, std::string body) {
    std::lock_guard lock(mutex_);
    item_infos_[work_id] = std::move(body);
}

void FakeDouyin::set_share_page(const std::string& work_id, std::string html) {
    std::lock_guard lock(mutex_);
    share_pages_[work_id] = std::move(html);
}

void FakeDouyin::set_play_headers(const std::string& video_id, HeaderList headers, int status) {
    std::lock_guard lock(mutex_);
    play_answers_[video_id] = PlayAnswer{headers.empty() ? 200 : status, std::move(headers)};
}

void FakeDouyin::set_play_location(const std::string& video_id, std::string location) {
    set_play_headers(video_id, {{"Location", std::move(location)}});
}

void FakeDouyin::set_user_page(const std::string& uid, std::string html) {
    std::lock_guard lock(mutex_);
    user_pages_[uid] = std::move(html);
}

std::vector<LoggedRequest> FakeDouyin::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FakeDouyin::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

Reply FakeDouyin::answer(Host host, const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    log_.push_back({host, request});
    switch (host) {
        case Host::short_link: {
            auto it = short_links_.find(request.path);
            if (it == short_links_.end()) return text_reply(404, "");
            Reply reply = text_reply(it->second.status, "<html>moved</html>", it->second.headers);
            return reply;
        }
        case Host::share:
            return answer_share(request);
        case Host::play:
            return answer_play(request);
    }
    return text_reply(404, "");
}

Reply FakeDouyin::answer_share(const RecordedRequest& request) {
    const std::string& path = request.path;
    if (path == "/web/api/v2/aweme/iteminfo/") {
        std::string id = query_value(request.query, "item_ids").value_or("");
        auto it = item_infos_.find(id);
        return text_reply(200, it == item_infos_.end() ? empty_item_list_json() : it->second,
                          {{"Content-Type", "application/json"}});
    }
    constexpr std::string_view video = "/share/video/";
    if (path.starts_with(video) && path.ends_with("/")) {
        std::string id = path.substr(video.size(), path.size() - video.size() - 1);
        auto it = share_pages_.find(id);
        return html_reply(it == share_pages_.end() ? "<html><body>not found</body></html>"
                                                   : it->second);
    }
    constexpr std::string_view user = "/share/user/";
    if (path.starts_with(user)) {
        auto it = user_pages_.find(path.substr(user.size()));
        return html_reply(it == user_pages_.end() ? std::string() : it->second);
    }
    return text_reply(404, "");
}

Reply FakeDouyin::answer_play(const RecordedRequest& request) {
    if (request.path != "/aweme/v1/play/") return text_reply(404, "");
    std::string id = query_value(request.query, "video_id").value_or("");
    auto it = play_answers_.find(id);
    if (it == play_answers_.end()) return text_reply(200, "{\"status_code\":2}");
    return text_reply(it->second.status, "<a>Found</a>", it->second.headers);
}

}  // namespace fakes::douyin
