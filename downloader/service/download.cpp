#include "downloader/service/download.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "downloader/http/http_client.h"
#include "downloader/json/document.h"
#include "downloader/service/albums.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "downloader/threads/utilities.h"
#include "downloader/threads/worker_pool.h"
#include "platform/runtime/runtime.h"
#include "platform/system/sync.h"
#include "platform/system/system.h"
#include "platform/text/text.h"

namespace albarra {
namespace {

namespace pt = platform::text;
namespace sys = platform::sys;
namespace ui = platform::ui;

std::atomic<std::int32_t> failed_count{0};

// Set by every page that ends, so the master shows the final text as soon as the last one
// is done instead of at its next progress tick.
platform::sys::Event& page_ended() {
    static const std::shared_ptr<platform::sys::Event> event =
        platform::sys::Event::create(false, false);
    return *event;
}

constexpr std::chrono::milliseconds kProgressInterval{500};
constexpr int kRequestOption = 2;  // set_option on the open request
constexpr std::int32_t kDisableCookies = 1;

bool stopping() { return globals_exist() && globals().stop_requested.load(); }

std::string row_path(std::int32_t row, std::string_view member) {
    return "data.album_list.[" + pt::to_text(row) + "]." + std::string(member);
}

// A member the service writes as a text or as a number: the text, else the decimal text of
// the integer there.
std::string text_or_number(const JsonDocument& document, const std::string& path) {
    std::string text = document.string_at(path);
    if (text.empty()) text = pt::to_text(static_cast<long long>(document.integer_at(path)));
    return text;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && pt::to_lower(text.substr(0, prefix.size())) == prefix;
}

// Names written by the current download, so that two photos whose safe names agree
// ("a:b.jpg" and "a_b.jpg") both stay; cleared at the start of each download, so a second
// download of the album rewrites the same files.
class ClaimedNames {
  public:
    void clear() {
        std::lock_guard lock(mutex_);
        names_.clear();
    }
    // `file` if no photo of this download has it, else the first free "stem (k).ext".
    std::string claim(const std::string& file) {
        std::lock_guard lock(mutex_);
        if (names_.insert(file).second) return file;
        // The extension starts at the last '.' of the file name ('.' is never a trail byte).
        const std::size_t name_start = file.rfind('\\') + 1;
        std::size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot <= name_start) dot = file.size();
        for (unsigned long k = 2;; ++k) {
            std::string candidate =
                file.substr(0, dot) + " (" + pt::to_text(k) + ")" + file.substr(dot);
            if (names_.insert(candidate).second) return candidate;
        }
    }
    void release(const std::string& file) {
        std::lock_guard lock(mutex_);
        names_.erase(file);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

ClaimedNames& claimed_names() {
    static ClaimedNames names;
    return names;
}

// The photo count of the list a download of `kind` fetches (row: the album's row).
std::int32_t listed_photos(std::int32_t kind, std::int32_t row) {
    const AlbarraGlobals& g = globals();
    const std::int64_t photos = kind == kAlbumPage
                                    ? g.albums_document.integer_at(row_path(row, "count.photos"))
                                    : g.likes_document.integer_at("data.total");
    return static_cast<std::int32_t>(photos);
}

// The photos that page `page` (from 1) of that list holds by the count: a full page, or what
// remains for the last one.
std::int32_t page_share(std::int32_t kind, std::int32_t row, std::int32_t page) {
    const std::int64_t size = kind == kAlbumPage ? kAlbumPageSize : kLikedPageSize;
    const std::int64_t left = std::int64_t{listed_photos(kind, row)} - (page - 1) * size;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, size));
}

std::string progress_text(std::string_view head_utf8, std::int32_t photos) {
    return gbk(head_utf8) + pt::to_text(photos) + gbk("张");
}

}  // namespace

std::int32_t page_count(std::int32_t photos, int page_size) {
    if (photos <= 0 || page_size <= 0) return 0;
    const double t = photos;
    const double p = page_size;
    double pages;
    if (std::fabs(std::fmod(t, p)) < 1e-7)
        pages = t / p;
    else
        pages = std::floor(t / p) + 1;
    if (pages > kMaxPages) return kMaxPages;
    return static_cast<std::int32_t>(pages);
}

std::int32_t photos_failed() { return failed_count.load(); }

void reset_download_counters() {
    AlbarraGlobals& g = globals();
    interlocked_exchange(&g.pages_done, 0);
    interlocked_exchange(&g.photos_done, 0);
    failed_count.store(0);
    claimed_names().clear();
}

bool download_photo(std::string_view address, const PhotoItem& entry) {
    HttpClient client;
    return download_photo(client, address, entry);
}

bool download_photo(HttpClient& client, std::string_view address, const PhotoItem& entry) {
    if (!starts_with_ascii_nocase(address, "https://") &&
        !starts_with_ascii_nocase(address, "http://"))
        return false;
    const std::string folder = globals().album_folder.get();
    const std::string safe_file = path_inside_downloads(folder, entry.pic_name);
    if (safe_file.empty()) return false;
    if (!client.open("Get", address)) return false;
    client.set_option(kRequestOption, kOptionDisableFeature, kDisableCookies);
    client.set_cancel_hook(stopping);

    const std::string file = claimed_names().claim(safe_file);
    bool written = false;
    // The body goes to a hidden file beside the photo as it arrives and takes the photo's name
    // only whole: a final name never holds a partial file, and a photo never sits in memory.
    sys::PartialFile partial(sys::native_path(file));
    const std::size_t cap = albarra_settings().max_photo_bytes;
    std::size_t received = 0;
    client.set_body_sink([&](std::string_view piece) {
        received += piece.size();
        return received <= cap && partial.append(piece);
    });
    struct Cleanup {
        HttpClient& client;
        const std::string& file;
        const bool& written;
        ~Cleanup() {
            client.set_body_sink({});  // the sink refers to this call's locals
            if (!written) claimed_names().release(file);
        }
    } cleanup{client, file, written};

    if (!partial.ok() || !client.send()) return false;
    const int status = client.status_code();
    if (status < 200 || status > 299 || received == 0) return false;
    written = partial.commit();
    return written;
}

void download_page_task(std::int32_t kind, std::int32_t page) {
    AlbarraGlobals& g = globals();
    // The master waits for every posted page: this page counts, however it ends.
    struct PageDone {
        AlbarraGlobals& g;
        ~PageDone() {
            interlocked_increment(&g.pages_done);
            page_ended().set();
        }
    } page_done{g};
    try {
        if (g.stop_requested.load()) return;
        const std::int32_t row = g.selected_row.load();
        const std::string host = albarra_settings().photo_host;
        const std::string uid = g.owner_uid.get();
        std::string list, address;
        if (kind == kAlbumPage) {
            list = "data.photo_list";
            const std::string album_id =
                text_or_number(g.albums_document, row_path(row, "album_id"));
            const std::string type = text_or_number(g.albums_document, row_path(row, "type"));
            address = album_page_address(host, uid, album_id, page, type);
        } else {
            list = "data.photos_list";
            address = liked_list_address(host, uid, page);
        }
        JsonDocument document;
        bool listed = false;
        {
            HttpClient client;
            if (get_with_session(client, address) && client.status_code() >= 200 &&
                client.status_code() <= 299 && document.parse(client.response_text(), true))
                listed = document.type_at(list) == JsonNodeType::array;
        }
        if (!listed) {
            // A failed page (an expired session, say) is no empty page: its photos count as
            // failed, so the final text does not read as a whole download.
            if (!g.stop_requested.load()) failed_count.fetch_add(page_share(kind, row, page));
            return;
        }
        const std::int32_t m = document.count_at(list);
        HttpClient photo_client;
        for (std::int32_t j = 0; j < m; ++j) {
            if (g.stop_requested.load()) return;
            const std::string element = list + ".[" + pt::to_text(j) + "].";
            PhotoItem item;
            item.pic_name = document.string_at(element + "pic_name");
            item.pic_host = document.string_at(element + "pic_host");
            const std::string photo_address =
                item.pic_host + "/" + quality_segment() + "/" + item.pic_name;
            if (download_photo(photo_client, photo_address, item)) {
                interlocked_increment(&g.photos_done);
            } else if (!g.stop_requested.load()) {
                failed_count.fetch_add(1);
            }
        }
    } catch (...) {
        // A task never lets anything out into the worker; the page still counts as done.
    }
}

std::uint32_t download_album(std::intptr_t) {
    AlbarraGlobals& g = globals();
    reset_download_counters();
    const bool window = has_main_window();
    const ui::ControlRef list = window ? main_control("超级列表框1") : ui::ControlRef{};
    const std::int32_t row = window ? ui::list_view_current_row(list) : -1;
    g.selected_row.store(row);

    std::int32_t pages = 0;
    std::int32_t kind = kAlbumPage;
    g.album_folder.clear();
    if (row >= 0) {
        const std::string folder =
            path_inside_downloads(g.user_folder.get(), ui::list_view_cell(list, row, 1));
        if (folder.empty() || !sys::make_sure_directory_path_exists(folder + "\\")) {
            set_status_text(gbk("状态:无法建立相册文件夹,下载失败"));
            enable_busy_controls();
            return 0;
        }
        {
            g.album_folder.set(folder);
            const std::int32_t n = g.albums_document.count_at("data.album_list");
            if (row + 1 > n) kind = kLikedPage;
            pages = page_count(listed_photos(kind, row),
                               kind == kAlbumPage ? kAlbumPageSize : kLikedPageSize);
        }
    }

    std::int32_t posted = 0;
    for (std::int32_t page = 1; page <= pages; ++page) {
        if (WorkerPool::post(g.download_pool, download_page_task, kind, page)) ++posted;
    }
    disable_busy_controls();
    // The progress text every 500 ms; a page that ends wakes the wait early, so the final
    // text does not lag behind the last page.
    using Clock = std::chrono::steady_clock;
    auto tick = Clock::now() + kProgressInterval;
    while (g.pages_done.load() != posted) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(tick - Clock::now());
        if (left.count() > 0) page_ended().wait(left.count());
        if (g.stop_requested.load()) return 0;
        if (Clock::now() < tick) continue;
        tick += kProgressInterval;
        set_status_text(progress_text("状态:正在下载,已下载 ", g.photos_done.load()));
        if (window) ui::redraw_now(main_control("状态条1"));
    }
    if (g.stop_requested.load()) return 0;
    std::string done = progress_text("状态:下载完成,已下载 ", g.photos_done.load());
    if (const std::int32_t failed = failed_count.load(); failed > 0)
        done += gbk(",失败 ") + pt::to_text(failed) + gbk("张");
    set_status_text(done);
    enable_busy_controls();
    return 0;
}

}  // namespace albarra
