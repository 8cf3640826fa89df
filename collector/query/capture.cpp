#include "collector/query/capture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "collector/net/encoding.h"
#include "collector/query/parse_loop.h"
#include "collector/script_json/script_json_document.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/list_columns.h"
#include "collector/state/log.h"
#include "collector/state/settings.h"
#include "collector/state/window.h"
#include "collector/text/markers.h"
#include "platform/browser/browser.h"
#include "platform/runtime/runtime.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace ui = platform::ui;
namespace br = platform::browser;
namespace pt = platform::text;
using Clock = std::chrono::steady_clock;

constexpr int kUserPagePollMs = 500;
constexpr int kListPagePollMs = 600;
constexpr int kDefaultPageLoadMs = 30000;
constexpr int kDefaultPagingAnswerMs = 10000;
// How often the music paging looks whether its answer has been read.
constexpr int kPagingPollMs = 5;
constexpr int kIdleTicksLimit = 10;
constexpr int kCursorStep = 9;

int g_page_load_ms = kDefaultPageLoadMs;
int g_paging_answer_ms = kDefaultPagingAnswerMs;

// GUI thread: answers of the watched path read so far (the music paging waits for the next).
std::uint64_t g_watched_answers = 0;
// GUI thread: a capture has loaded a page, so the timer has a page to scroll.
bool g_page_in_browser = false;
// GUI thread: the query whose page the browser holds (0 = none).
std::uint64_t g_browser_query = 0;

ui::ControlRef browser_control() { return main_control("Web浏览器1"); }

bool contains(std::string_view text, std::string_view sought) {
    return !sought.empty() && pt::find_text(text, sought) != -1;
}

// The query a capture routine belongs to. The routine's waits let other handlers run, 停止
// and a new 查询 among them; the capture's own steps end once it is no longer this query.
class CaptureRun {
  public:
    CaptureRun() : generation_(globals().query_generation) {}
    bool live() const {
        const QuiveroGlobals& g = globals();
        return g.running && g.query_generation == generation_ && ui::window_exists(main_window());
    }

  private:
    std::uint64_t generation_;
};

// Starts the browser when it is not running; when it cannot be started, the run log says why.
bool browser_ready() {
    if (br::browser_start(browser_control())) return true;
    log_line(gbk("浏览器启动失败：") + br::browser_start_error());
    return false;
}

bool navigate_to_current_url() {
    if (!br::browser_navigate(browser_control(), globals().current_url)) return false;
    g_page_in_browser = true;
    g_browser_query = globals().query_generation;
    return true;
}

// Polls until the page has loaded. False when the load failed, the query has ended, or the
// page did not load in time: the capture then ends by its idle rule or 停止.
bool wait_for_page(const CaptureRun& run, int poll_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(g_page_load_ms);
    const ui::ControlRef browser = browser_control();
    for (;;) {
        if (!run.live()) return false;
        if (br::browser_is_loaded(browser)) return true;
        if (br::browser_load_failed(browser)) return false;
        if (Clock::now() >= deadline) return false;
        delay_pumping(poll_ms);
    }
}

void click_tab(std::string_view selector) {
    br::ClickHelper helper = br::click_helper_create(br::browser_web_view(browser_control()));
    br::page_click_element(helper, 2, selector, 1);
    br::click_helper_destroy(helper);
}

std::string entry_path(const std::string& index, std::string_view tail) {
    return "['aweme_list'][" + index + "]" + std::string(tail);
}

// Line breaks of a description would break the list's one-line cells.
std::string without_line_breaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

// The cursor value read as the runtime reads a number (leading spaces, a sign, the digits up
// to another byte; none reads as 0), raised by one step. Nothing when the value or the raised
// one does not fit 64 bits: a wrapped or negative cursor would page from the wrong place.
std::optional<std::int64_t> raised_cursor(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::int64_t value = 0;
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // from_chars reads the minus sign itself and says when the digits do not fit.
        const char* first = text.data() + i - (negative ? 1 : 0);
        if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc())
            return std::nullopt;
    }
    if (value > std::numeric_limits<std::int64_t>::max() - kCursorStep) return std::nullopt;
    return value + kCursorStep;
}

// The listing is over: the parse loop fills the rows' addresses on its own thread.
void end_listing() {
    QuiveroGlobals& g = globals();
    g.listing_finished = true;
    log_line(gbk("ID获取完成，开始解析"));
    g.parsing = true;
    start_parse_thread();
}

// One hooked list answer waiting to be read.
struct PendingAnswer {
    std::string body;                // as received (UTF-8)
    std::uint64_t query_generation;  // the query it was hooked for
};
std::deque<PendingAnswer> g_pending_answers;
bool g_adding_rows = false;

// Reads one answer into rows and applies the end rules.
void add_answer_rows(const PendingAnswer& answer) {
    QuiveroGlobals& g = globals();
    // A new 查询 has emptied the list, or 停止 came: this answer belongs to no capture.
    const auto stale = [&] { return g.query_generation != answer.query_generation || !g.running; };
    if (stale()) return;
    std::string from_charset, to_charset;
    const std::string text = convert_charset(answer.body, from_charset, to_charset);
    ScriptJsonDocument doc;
    doc.construct();
    // The text is parsed as it came: an escaped backslash before an "n" stays what it is.
    doc.parse(text);
    const std::string has_more = doc.get_text("['has_more']");
    g.last_has_more = has_more;
    const int count = doc.member_count("['aweme_list']");

    const ui::ControlRef list = main_control("超级列表框1");
    for (int i = 0; i < count; ++i) {
        if (stale()) return;
        const std::string index = pt::to_text(i);
        const std::string work_id = doc.get_text(entry_path(index, "['aweme_id']"));
        if (!work_id.empty()) {
            const std::string uri = doc.get_text(entry_path(index, ".video['play_addr'].uri"));
            const std::string desc = without_line_breaks(doc.get_text(entry_path(index, ".desc")));
            const std::string cover =
                doc.get_text(entry_path(index, ".video['dynamic_cover']['url_list'][0]"));
            const std::string likes = doc.get_text(entry_path(index, ".statistics['digg_count']"));
            const std::string comments =
                doc.get_text(entry_path(index, ".statistics['comment_count']"));
            const std::string shares =
                doc.get_text(entry_path(index, ".statistics['share_count']"));
            const int row = ui::list_view_insert_row(list);
            if (row >= 0) {
                ui::list_view_set_cell(list, row, kColumnIndex, pt::to_text(row + 1));
                ui::list_view_set_cell(list, row, kColumnWorkId, work_id);
                ui::list_view_set_cell(list, row, kColumnUri, uri);
                ui::list_view_set_cell(list, row, kColumnDescription, desc);
                ui::list_view_set_cell(list, row, kColumnCover, cover);
                ui::list_view_set_cell(list, row, kColumnLikes, likes);
                ui::list_view_set_cell(list, row, kColumnComments, comments);
                ui::list_view_set_cell(list, row, kColumnShares, shares);
                ui::list_view_set_cell(list, row, kColumnStatus, gbk("待下载"));
                ui::list_view_ensure_visible(list, row);
            }
        }
        ui::process_pending_events();
    }
    if (stale()) return;
    // This answer's own value decides; the global may already hold a later one's.
    if (has_more != g.expected_has_more || count == 0) end_listing();
}

// Sends the next paging request whenever the previous answer has been read (or has not come
// within the answer wait), while the answers say that more pages follow.
void page_music_list(const CaptureRun& run) {
    QuiveroGlobals& g = globals();
    br::AjaxHelper ajax = br::ajax_helper_create(br::browser_web_view(browser_control()));
    while (run.live() && g.last_has_more == g.expected_has_more) {
        std::string next = next_paging_url(g.current_url);
        const std::uint64_t answers_before = g_watched_answers;
        if (next.empty() || !br::page_ajax_send(ajax, next, page_request_finished)) {
            // No next page can be asked for (no cursor, no room to raise it, a send the page
            // refused): the music timer is stopped, so let its idle rule end the capture with
            // the rows it has.
            ui::set_timer_interval(main_control("时钟1"), 600);
            break;
        }
        g.current_url = next;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(g_paging_answer_ms);
        while (run.live() && g_watched_answers == answers_before && Clock::now() < deadline)
            ui::wait_pumping(kPagingPollMs);
    }
    br::ajax_helper_destroy(ajax);
}

}  // namespace

void set_capture_waits_for_testing(int page_load_ms, int paging_answer_ms) {
    g_page_load_ms = page_load_ms > 0 ? page_load_ms : kDefaultPageLoadMs;
    g_paging_answer_ms = paging_answer_ms > 0 ? paging_answer_ms : kDefaultPagingAnswerMs;
}

bool is_https_address(std::string_view url) {
    return pt::to_lower(pt::text_left(url, 8)) == "https://";
}

bool is_service_page(std::string_view url) {
    if (!is_https_address(url)) return false;
    const std::string lower = pt::to_lower(url);
    std::string_view rest = lower;
    rest.remove_prefix(8);
    // The browser ends the authority at a backslash too.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (authority.empty()) return false;
    for (char c : authority) {
        const auto b = static_cast<unsigned char>(c);
        // No user part ("a.douyin.com@elsewhere"), no spaces, controls or non-ASCII bytes.
        if (b <= 0x20 || b >= 0x7F || c == '@') return false;
    }
    if (authority == pt::to_lower(quivero_settings().share_host)) return true;
    std::string_view host = authority;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        host = host.substr(0, colon);
    }
    for (std::string_view domain :
         {std::string_view("iesdouyin.com"), std::string_view("douyin.com")}) {
        if (host == domain) return true;
        if (host.size() > domain.size() + 1 && host.ends_with(domain) &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string next_paging_url(std::string_view url) {
    std::string next = replace_pairs(url, {}, {}, {}, "&screen_limit=3", "");
    constexpr std::string_view kCursorKey = "&cursor=";
    const int at = pt::find_text(next, kCursorKey);
    if (at == -1) return {};
    const std::size_t value_start = static_cast<std::size_t>(at - 1) + kCursorKey.size();
    const std::size_t value_end = std::min(next.find('&', value_start), next.size());
    const std::optional<std::int64_t> cursor =
        raised_cursor(std::string_view(next).substr(value_start, value_end - value_start));
    if (!cursor) return {};
    next.replace(value_start, value_end - value_start,
                 pt::to_text(static_cast<long long>(*cursor)));
    return next;
}

void query_user_list() {
    QuiveroGlobals& g = globals();
    const CaptureRun run;
    g.expected_has_more = "-1";
    const int item = ui::combo_box_current_index(main_control("组合框_类型"));
    if (item == 0) {
        log_line(gbk("获取方式：用户-->作品"));
        g.watched_api_path = "web/api/v2/aweme/post/?user_id=";
        // A musician's page opens on its music tab: the works tab has to be clicked.
        if (browser_ready() && navigate_to_current_url() && g.is_musician &&
            wait_for_page(run, kUserPagePollMs))
            click_tab("div>div>div[data-type=post]");
    } else if (item == 1) {
        log_line(gbk("获取方式：用户-->收藏"));
        g.watched_api_path = "web/api/v2/aweme/like/?user_id=";
        if (browser_ready() && navigate_to_current_url() && wait_for_page(run, kUserPagePollMs))
            click_tab("div>div>div[data-type=like]");
    }
    if (run.live()) log_line(gbk("开始查询"));
}

void query_music_list() {
    QuiveroGlobals& g = globals();
    const CaptureRun run;
    log_line(gbk("获取方式：音乐链接"));
    g.expected_has_more = "-1";
    g.watched_api_path = "web/api/v2/music/list/aweme/?music_id=";
    log_line(gbk("开始查询"));
    if (!browser_ready()) {
        // No page will ask for anything: let the timer's idle rule end the capture.
        ui::set_timer_interval(main_control("时钟1"), 600);
        return;
    }
    if (!navigate_to_current_url()) return;
    wait_for_page(run, kListPagePollMs);
    page_music_list(run);
}

void query_challenge_list() {
    QuiveroGlobals& g = globals();
    const CaptureRun run;
    log_line(gbk("获取方式：话题链接"));
    g.expected_has_more = "1";
    g.watched_api_path = "aweme/v1/challenge/aweme/?ch_id=";
    log_line(gbk("开始查询"));
    if (browser_ready() && navigate_to_current_url()) wait_for_page(run, kListPagePollMs);
}

void browser_request_began(const std::string& url, std::intptr_t job) {
    QuiveroGlobals& g = globals();
    if (pt::find_text(url, "&screen_limit=3") != -1) g.current_url = url;
    enter_lock(g.idle_lock);
    g.idle_ticks = 0;
    leave_lock(g.idle_lock);
    if (g.running && contains(url, g.watched_api_path)) br::browser_hook_request(job);
}

void browser_load_ended(const std::string& url, std::intptr_t, std::string_view data) {
    QuiveroGlobals& g = globals();
    log_line("<- " + text_between(url, "max_cursor=", "&") + "," +
             pt::to_text(static_cast<unsigned long long>(data.size())));
    if (!contains(url, g.watched_api_path)) return;
    // Hooked before 停止 (or the window's end), answered after it: the capture is over.
    if (!g.running) {
        ++g_watched_answers;
        return;
    }
    g_pending_answers.push_back({std::string(data), g.query_generation});
    // Rows are added with a pump after each, so the page's next answer can arrive while
    // this one is being added: it waits its turn, which keeps the list in page order and
    // lets the capture end only after the rows before the last page.
    if (g_adding_rows) return;
    g_adding_rows = true;
    while (!g_pending_answers.empty()) {
        PendingAnswer answer = std::move(g_pending_answers.front());
        g_pending_answers.pop_front();
        add_answer_rows(answer);
        ++g_watched_answers;
    }
    g_adding_rows = false;
}

void timer_ticked() {
    QuiveroGlobals& g = globals();
    // While an answer's rows are being added the capture is busy, not quiet: a long answer
    // would otherwise end it half-read.
    if (!g.listing_finished) {
        if (!g_adding_rows) {
            enter_lock(g.idle_lock);
            ++g.idle_ticks;
            leave_lock(g.idle_lock);
        }
        scroll_page_to_bottom();
    }
    if (g.idle_ticks > kIdleTicksLimit) {
        g.idle_ticks = 0;
        end_listing();
    }
}

void scroll_page_to_bottom() {
    // Before any capture there is no page to scroll, and no browser needs to start for it.
    if (!g_page_in_browser) return;
    const br::PageExec exec = br::page_global_exec(br::browser_web_view(browser_control()));
    br::page_run_script(exec, "window.scrollTo(0,document.body.scrollHeight)");
}

void page_request_finished(const std::string&) {}

void browser_exited(const std::string& reason) {
    QuiveroGlobals& g = globals();
    // Only a capture still listing from this browser's page has lost anything.
    if (!g.running || g.listing_finished || g_browser_query != g.query_generation) return;
    log_line(gbk("浏览器意外退出：") + reason);
    // The query is over (a routine still waiting in it leaves), its rows stay, and it ends
    // as a listing ends.
    g.running = false;
    end_listing();
}

}  // namespace quivero
