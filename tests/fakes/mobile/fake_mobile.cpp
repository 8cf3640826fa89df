/*
 * Plays a short-video site to a real browser from one TLS server. Requests enter through the
 * fallback handler, where answer() picks a reply by path and hands the four list paths to
 * answer_list(). The pages carry scripts that call those same list paths, so the cursor and
 * has_more from list_page_json() decide what a paging script asks next. Tests store plans and read
 * recorded requests while handlers run on connection threads, so mutex_ guards the shared maps and
 * vectors.
 */
#include "tests/fakes/mobile/fake_mobile.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "tests/fakes/service_text.h"

namespace fakes::mobile {
namespace {

constexpr std::string_view kBadge = "<span class=\"info\">  抖音音乐人  </span>";
// The music cursor moves by 9 per page whatever page_size is. With first_cursor 0, page 0 answers
// cursor 9, and answer_list() turns a request for 9 into page 9 / 9 = 1.
constexpr long long kMusicCursorStep = 9;

// Keeps one user's post and like lists apart in lists_: like with id 7 gives "like/7". The enum
// value indexes the table, so the names must follow the order of ListKind.
std::string key_of(ListKind kind, std::string_view id) {
    static const char* names[] = {"post", "like", "music", "challenge"};
    return std::string(names[static_cast<int>(kind)]) + "/" + std::string(id);
}

// Escapes only quotes and backslashes; the text must hold no control characters.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// With no-store the browser asks the server again instead of using a cached copy. The call needs
// the fakes:: prefix, as the plain name would find this function again and recurse.
Reply html_reply(std::string body, HeaderList extra = {}) {
    extra.insert(extra.begin(), {"Cache-Control", "no-store"});
    return fakes::html_reply(std::move(body), std::move(extra));
}

Reply json_reply(std::string body) {
    return fakes::json_reply(std::move(body), {{"Cache-Control", "no-store"}});
}

// Stops at the first character that is not a digit: "27x" gives 27, an empty text or "-5" gives 0.
// The value must fit in long long.
long long to_number(std::string_view text) {
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The list script shared by the user and topic pages: one request at a time, the next one
// when the page is scrolled to its bottom, one tall block per work so the page grows.
std::string paging_script(std::string_view url_head, std::string_view cursor_key,
                          std::string_view more_test, std::string_view first_tab,
                          std::string_view before_first) {
    // url_head and more_test are JavaScript expressions: the first brings its own quotes and ends
    // where the cursor is appended, the second tests the parsed answer a. The page must place this
    // script after its list element and tabs, which are looked up at once.
    std::string s;
    s += "<script>(function () {\n";
    s += "var tab = null, cursor = 0, hasMore = false, loading = false;\n";
    s += "var list = document.getElementById('list');\n";
    s += "function load() {\n";
    s += "  if (loading || !hasMore || !tab) return;\n";
    s += "  loading = true;\n";
    s += "  var mine = tab, x = new XMLHttpRequest();\n";
    s += "  x.open('GET', " + std::string(url_head) +
         " + cursor + '&screen_limit=3&aid=1128&_signature=x');\n";
    s += "  x.onload = function () {\n";
    s += "    loading = false;\n";
    // An answer for a tab that was left meanwhile is dropped, or its works would land in the new
    // tab's list.
    s += "    if (mine !== tab) return;\n";
    s += "    var a = null;\n";
    s += "    try { a = JSON.parse(x.responseText); } catch (e) { hasMore = false; return; }\n";
    s += "    var l = (a && a.aweme_list) || [];\n";
    s += "    for (var i = 0; i < l.length; i++) {\n";
    s += "      var d = document.createElement('div');\n";
    s +=
        "      d.className = 'item'; d.textContent = String(l[i].aweme_id); list.appendChild(d);\n";
    s += "    }\n";
    s += "    cursor = a." + std::string(cursor_key) + ";\n";
    // An answer without works ends the paging even when it claims more, so scrolling does not ask
    // for empty pages over and over.
    s += "    hasMore = (" + std::string(more_test) + ") && l.length > 0;\n";
    s += "  };\n";
    s += "  x.onerror = function () { loading = false; hasMore = false; };\n";
    s += "  x.send();\n";
    s += "}\n";
    // Back to the top with the list emptied, so the next scroll to the bottom moves the page
    // (and raises a scroll event) even when no layout ran in between.
    s += "function open(t) {\n";
    s += "  tab = t; cursor = 0; hasMore = true; loading = false; list.innerHTML = '';\n";
    s += "  window.scrollTo(0, 0); load();\n";
    s += "}\n";
    s += "var tabs = document.querySelectorAll('div>div>div[data-type]');\n";
    s += "for (var i = 0; i < tabs.length; i++) tabs[i].addEventListener('click', function () {\n";
    s += "  open(this.getAttribute('data-type'));\n";
    s += "});\n";
    s += "window.addEventListener('scroll', function () {\n";
    s += "  if (window.innerHeight + window.scrollY >= document.body.scrollHeight - 50) load();\n";
    s += "});\n";
    s += std::string(before_first);
    // With an empty first_tab no list is requested until a tab is clicked, since load() returns
    // while tab is null.
    if (!first_tab.empty()) s += "open('" + std::string(first_tab) + "');\n";
    s += "})();</script>\n";
    return s;
}

// The 400px height gives the page a bottom to scroll to: nine works take about 3600 pixels, more
// than a usual window.
constexpr std::string_view kHead =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width\">"
    "<style>.item{height:400px;border-bottom:1px solid #ccc}</style></head><body>\n";

}  // namespace

// An empty aweme_id leaves the field out altogether. desc_json and the three counts go in raw, so
// they must already be valid JSON text; the id, uri and cover are escaped.
std::string work_json(const Work& w) {
    std::string out = "{";
    if (!w.aweme_id.empty()) out += "\"aweme_id\":" + json_string(w.aweme_id) + ",";
    out += "\"desc\":\"" + w.desc_json + "\",";
    out += "\"video\":{\"play_addr\":{\"uri\":" + json_string(w.uri) +
           ",\"url_list\":[\"https://v.example.invalid/x\"]},\"dynamic_cover\":{\"url_list\":[" +
           json_string(w.cover) + ",\"https://p9.example.invalid/second.webp\"]}},";
    out += "\"statistics\":{\"digg_count\":" + w.digg_count +
           ",\"comment_count\":" + w.comment_count + ",\"share_count\":" + w.share_count + "}}";
    return out;
}

// Fields vary with the index so works can be told apart: i = 8 gives "work 9", digg_count 108,
// comment_count 8 and share_count 8 % 7 = 1.
std::vector<Work> plain_works(int count, long long base) {
    std::vector<Work> works;
    for (int i = 0; i < count; ++i) {
        Work w;
        w.aweme_id = std::to_string(base + i);
        w.uri = "v0" + w.aweme_id;
        w.desc_json = "work " + std::to_string(i + 1);
        w.cover = "https://p3.example.invalid/" + w.aweme_id + ".webp";
        w.digg_count = std::to_string(100 + i);
        w.comment_count = std::to_string(i);
        w.share_count = std::to_string(i % 7);
        works.push_back(std::move(w));
    }
    return works;
}

ListPlan list_of(const std::vector<Work>& works, int page_size) {
    ListPlan plan;
    for (const Work& w : works) plan.entries.push_back(work_json(w));
    plan.page_size = page_size;
    return plan;
}

std::string list_page_json(const ListPlan& plan, ListKind kind, int page) {
    const auto found = plan.raw_pages.find(page);
    if (found != plan.raw_pages.end()) return found->second;
    // A page size below 1 counts as 1, or each page would be empty. Both bounds are cut to the
    // list's end: with 5 entries and size 2, page 2 holds only index 4 and page 3 is empty.
    const std::size_t size = static_cast<std::size_t>(std::max(plan.page_size, 1));
    const std::size_t from = std::min(plan.entries.size(), static_cast<std::size_t>(page) * size);
    const std::size_t to = std::min(plan.entries.size(), from + size);
    std::string out = "{\"status_code\":0,\"aweme_list\":[";
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ",";
        out += plan.entries[i];
    }
    out += "],";
    const bool more = to < plan.entries.size();
    switch (kind) {
        case ListKind::post:
        case ListKind::like:
            out += "\"max_cursor\":" + std::to_string(page + 1) +
                   ",\"has_more\":" + (more ? "true" : "false");
            break;
        case ListKind::music:
            out += "\"cursor\":" + std::to_string((page + 1) * kMusicCursorStep) +
                   ",\"has_more\":" + (more ? "true" : "false");
            break;
        case ListKind::challenge:
            // The topic page tests a.has_more === 1, a strict comparison, so writing true here
            // would stop its paging after one page.
            out += "\"cursor\":" + std::to_string(page + 1) + ",\"has_more\":" + (more ? "1" : "0");
            break;
    }
    return out + "}";
}

// The lambda keeps a pointer to this object, so it must stay at its address. server_ is the last
// member and is destroyed first, which joins its threads while the mutex and the maps still exist.
FakeMobileSite::FakeMobileSite() : server_(Security::tls) {
    server_.set_fallback([this](const RecordedRequest& r) { return answer(r); });
}

void FakeMobileSite::set_user(const std::string& uid, UserPlan user) {
    std::lock_guard guard(mutex_);
    users_[uid] = std::move(user);
}

void FakeMobileSite::set_list(ListKind kind, const std::string& id, ListPlan plan) {
    std::lock_guard guard(mutex_);
    lists_[key_of(kind, id)] = std::move(plan);
}

void FakeMobileSite::set_music_page_hold(std::chrono::milliseconds hold) {
    std::lock_guard guard(mutex_);
    music_page_hold_ = hold;
}

void FakeMobileSite::set_challenge_never_loads(const std::string& id) {
    std::lock_guard guard(mutex_);
    hanging_challenges_[id] = true;
}

std::string FakeMobileSite::user_page_url(std::string_view uid) const {
    return server_.url("/share/user/" + std::string(uid) + "?sec_uid=MS4wLj&u_code=x");
}
std::string FakeMobileSite::music_page_url(std::string_view id) const {
    return server_.url("/share/music/" + std::string(id) + "?region=CN&u_code=x");
}
std::string FakeMobileSite::challenge_page_url(std::string_view id) const {
    return server_.url("/share/challenge/" + std::string(id) + "/?region=CN&u_code=x");
}

// Stores the path with its closing slash, and answer() looks up exactly that text. Adding the same
// code again replaces its location.
std::string FakeMobileSite::add_short_link(std::string_view code, std::string location) {
    const std::string path = "/s/" + std::string(code) + "/";
    std::lock_guard guard(mutex_);
    short_links_[path] = std::move(location);
    return server_.url(path);
}

std::vector<ListRequest> FakeMobileSite::list_requests() const {
    std::lock_guard guard(mutex_);
    return list_requests_;
}

// Takes no lock itself: list_requests() locks and returns a copy, and holding the non-recursive
// mutex_ around that call would deadlock.
std::vector<ListRequest> FakeMobileSite::list_requests(ListKind kind) const {
    std::vector<ListRequest> out;
    for (ListRequest& r : list_requests())
        if (r.kind == kind) out.push_back(std::move(r));
    return out;
}

std::vector<std::string> FakeMobileSite::play_requests() const {
    std::lock_guard guard(mutex_);
    return play_requests_;
}

Reply FakeMobileSite::answer(const RecordedRequest& r) {
    const std::string& path = r.path;
    if (path == "/web/api/v2/aweme/post/") return answer_list(ListKind::post, r);
    if (path == "/web/api/v2/aweme/like/") return answer_list(ListKind::like, r);
    if (path == "/web/api/v2/music/list/aweme/") return answer_list(ListKind::music, r);
    if (path == "/aweme/v1/challenge/aweme/") return answer_list(ListKind::challenge, r);
    if (path == "/aweme/v1/play/") {
        const std::string id = query_value(r.query, "video_id").value_or("");
        {
            std::lock_guard guard(mutex_);
            play_requests_.push_back(id);
        }
        if (id.empty()) return text_reply(200, "{\"status_code\":2}");
        return redirect_reply(302, "https://cdn.example.invalid/" + id + ".mp4");
    }
    if (path.starts_with("/s/")) {
        std::lock_guard guard(mutex_);
        const auto it = short_links_.find(path);
        if (it == short_links_.end()) return text_reply(404, "");
        return redirect_reply(302, it->second);
    }
    if (path == "/static/slow.js") {
        // Holds the music page's load back until its first list answer has long arrived.
        Reply reply = text_reply(200, "/* slow */", {{"Content-Type", "application/javascript"}});
        // The lock covers only reading the hold; the server waits out reply.delay after this
        // handler has returned.
        std::lock_guard guard(mutex_);
        reply.delay = music_page_hold_;
        return reply;
    }
    if (path == "/static/never.js") {
        Reply reply = text_reply(200, "", {{"Content-Type", "application/javascript"}});
        // As a Reply delay the hour ends early at shutdown. Sleeping here instead would hold up
        // the server's destructor, which joins this thread.
        reply.delay = std::chrono::hours(1);
        return reply;
    }
    // Not recorded in list_requests_, so a musician page's opening request does not show up as a
    // list request.
    if (path == "/web/api/v2/aweme/music_tab/")
        return json_reply("{\"status_code\":0,\"tracks\":[]}");
    if (path == "/favicon.ico") return text_reply(404, "");

    constexpr std::string_view user = "/share/user/";
    if (path.starts_with(user)) {
        const std::string uid = path.substr(user.size());
        // An unknown uid is no error: it gets the default plan, a page for "Ming" without a music
        // tab.
        UserPlan plan;
        {
            std::lock_guard guard(mutex_);
            const auto it = users_.find(uid);
            if (it != users_.end()) plan = it->second;
        }
        std::string page(kHead);
        // A matching attribute outside the tab bar: the clicks must not land here.
        page += "<span data-type=\"like\">like</span><span data-type=\"post\">post</span>\n";
        page += "<p class=\"nickname\">" + plan.nickname + "</p>\n";
        page += "<div id=app><div class=tabs>";
        if (plan.musician) page += "<div data-type=\"music\">音乐</div>";
        page += "<div data-type=\"post\">作品</div><div data-type=\"like\">喜欢</div></div>";
        page += "<div id=list></div></div>\n";
        if (plan.musician) {
            // The filler pushes the badge past byte 9200, so a reader that looks only at the first
            // 9000 bytes does not find it.
            page += "<!-- " + std::string(9200, 'p') + " -->\n";
            page += std::string(kBadge) + "\n";
        }
        // The browser fills in tab and cursor: tab post and uid 5 ask /web/api/v2/aweme/post/ with
        // user_id=5 and max_cursor=0. The uid goes in unescaped, so it must hold no quote.
        const std::string url_head =
            "'/web/api/v2/aweme/' + tab + '/?user_id=" + uid + "&count=21&max_cursor='";
        // A musician's page opens on its music tab, whose request is not a works list.
        const std::string before_first = plan.musician
                                             ? "var m = new XMLHttpRequest(); m.open('GET', "
                                               "'/web/api/v2/aweme/music_tab/?user_id=" +
                                                   uid + "'); m.send();\n"
                                             : "";
        page += paging_script(url_head, "max_cursor", "a.has_more === true",
                              plan.musician ? "" : "post", before_first);
        page += "</body></html>";
        return html_reply(std::move(page));
    }
    constexpr std::string_view music = "/share/music/";
    if (path.starts_with(music)) {
        std::string id = path.substr(music.size());
        if (id.ends_with("/")) id.pop_back();
        long long first_cursor = 0;
        {
            std::lock_guard guard(mutex_);
            const auto it = lists_.find(key_of(ListKind::music, id));
            if (it != lists_.end()) first_cursor = it->second.first_cursor;
        }
        std::string page(kHead);
        page += "<div id=list></div>\n<script>\n";
        page += "var x = new XMLHttpRequest();\n";
        // This page sends one list request and has no scroll handler. Starting from the plan's
        // first_cursor makes answer_list() map it to page 0.
        page += "x.open('GET', '/web/api/v2/music/list/aweme/?music_id=" + id +
                "&count=9&cursor=" + std::to_string(first_cursor) +
                "&screen_limit=3&_signature=x');\n";
        page += "x.send();\n</script>\n";
        // Stands below the list request because a plain script tag holds back the load event, but
        // not the scripts before it.
        page += "<script src=\"/static/slow.js\"></script>\n</body></html>";
        // The cookie arrives before the page's script runs, so the list request can already carry
        // it and ListRequest.cookie can show it.
        return html_reply(std::move(page), {{"Set-Cookie", "ttwid=t; Path=/; Secure"}});
    }
    constexpr std::string_view challenge = "/share/challenge/";
    if (path.starts_with(challenge)) {
        std::string id = path.substr(challenge.size());
        if (id.ends_with("/")) id.pop_back();
        bool hanging = false;
        {
            std::lock_guard guard(mutex_);
            hanging = hanging_challenges_.count(id) > 0;
        }
        std::string page(kHead);
        page += "<div id=app><div class=tabs></div><div id=list></div></div>\n";
        // Stands before the paging script: the browser runs no later script until this one is
        // answered, so no list request goes out meanwhile.
        if (hanging) page += "<script src=\"/static/never.js\"></script>\n";
        const std::string url_head =
            "'/aweme/v1/challenge/aweme/?ch_id=" + id + "&count=9&cursor='";
        // No tab has the name topic; load() just needs a non-empty tab value to start.
        page += paging_script(url_head, "cursor", "a.has_more === 1", "topic", "");
        page += "</body></html>";
        return html_reply(std::move(page));
    }
    return text_reply(404, "");
}

Reply FakeMobileSite::answer_list(ListKind kind, const RecordedRequest& r) {
    std::string id;
    long long cursor = 0;
    switch (kind) {
        case ListKind::post:
        case ListKind::like:
            id = query_value(r.query, "user_id").value_or("");
            cursor = to_number(query_value(r.query, "max_cursor").value_or("0"));
            break;
        case ListKind::music:
            id = query_value(r.query, "music_id").value_or("");
            cursor = to_number(query_value(r.query, "cursor").value_or("0"));
            break;
        case ListKind::challenge:
            id = query_value(r.query, "ch_id").value_or("");
            cursor = to_number(query_value(r.query, "cursor").value_or("0"));
            break;
    }
    ListPlan plan;
    bool known = false;
    ListRequest seen;
    seen.kind = kind;
    seen.id = id;
    seen.cursor = cursor;
    seen.target = r.target;
    seen.cookie = r.header("Cookie").value_or("");
    seen.referer = r.header("Referer").value_or("");
    {
        std::lock_guard guard(mutex_);
        const auto it = lists_.find(key_of(kind, id));
        if (it != lists_.end()) {
            plan = it->second;
            known = true;
        }
        // Incremented before it is stored, so a request counts itself: a lone one records 1, and
        // one arriving during another's delay records 2.
        seen.in_flight = ++in_flight_[kind];
        list_requests_.push_back(seen);
    }
    // Only music cursors need converting: with first_cursor 18, cursor 27 gives (27 - 18) / 9 =
    // page 1. The other kinds send the page number itself.
    const int page = static_cast<int>(
        kind == ListKind::music ? (cursor - plan.first_cursor) / kMusicCursorStep : cursor);
    // A list that was not stored gets a normal empty answer, not an error.
    std::string body = known ? list_page_json(plan, kind, page)
                             : "{\"status_code\":0,\"aweme_list\":[],\"has_more\":false}";
    // Sleeps outside the lock, so requests arriving meanwhile are recorded and seen as
    // overlapping.
    if (plan.delay.count() > 0) std::this_thread::sleep_for(plan.delay);
    {
        // Counted down before the reply goes out, so a request sent after this answer does not
        // count it as overlapping.
        std::lock_guard guard(mutex_);
        --in_flight_[kind];
    }
    return json_reply(std::move(body));
}

}  // namespace fakes::mobile
