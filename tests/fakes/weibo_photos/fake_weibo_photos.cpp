#include "tests/fakes/weibo_photos/fake_weibo_photos.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tests/fakes/service_text.h"

namespace fakes::weibo {
namespace {

constexpr std::chrono::milliseconds kStall{120000};

int to_int(const std::optional<std::string>& text, int fallback) {
    if (!text || text->empty() || text->size() > 9 ||
        text->find_first_not_of("0123456789") != std::string::npos) {
        return fallback;
    }
    return std::stoi(*text);
}

// A JSON literal's plain form: a string literal without its quotes, a number as written.
std::string literal_value(const std::string& literal) {
    if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"')
        return literal.substr(1, literal.size() - 2);
    return literal;
}

// The answer of the photo API to a request without the sign-in cookies.
Reply signed_out_reply() { return json_reply("{\"code\":\"100006\",\"msg\":\"\",\"data\":[]}"); }

}  // namespace

FakeWeiboPhotos::FakeWeiboPhotos() {
    site_.set_fallback([this](const RecordedRequest& r) { return answer_page(r); });
    api_.route("GET", "/albums/get_all",
               [this](const RecordedRequest& r) { return answer_albums(r); });
    api_.route("GET", "/likes/get_photos",
               [this](const RecordedRequest& r) { return answer_likes(r); });
    api_.route("GET", "/photos/get_all",
               [this](const RecordedRequest& r) { return answer_photos(r); });
    images_.set_fallback([this](const RecordedRequest& r) { return answer_image(r); });
    plain_images_.set_fallback([this](const RecordedRequest& r) { return answer_image(r); });
}

void FakeWeiboPhotos::serve_profiles_on(FakeServer& site) {
    site.set_fallback([this](const RecordedRequest& r) { return answer_page(r); });
    std::lock_guard lock(mutex_);
    pages_server_ = &site;
}

std::string FakeWeiboPhotos::add_profile(const std::string& key, Profile profile) {
    std::lock_guard lock(mutex_);
    const auto note_faults = [this](const std::vector<Photo>& photos) {
        for (const Photo& p : photos)
            if (p.fault != PhotoFault::none) faults_[p.name] = p.fault;
    };
    for (const Album& a : profile.albums) note_faults(a.photos);
    note_faults(profile.liked);
    profiles_[key] = std::move(profile);
    return pages_server_->url("/u/" + key);
}

void FakeWeiboPhotos::set_profile_page(const std::string& key, std::string html) {
    std::lock_guard lock(mutex_);
    pages_[key] = std::move(html);
}

void FakeWeiboPhotos::require_cookies(std::string cookies) {
    std::lock_guard lock(mutex_);
    required_cookies_ = std::move(cookies);
}

void FakeWeiboPhotos::set_photo_size(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    photo_size_ = bytes;
}

void FakeWeiboPhotos::set_photo_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    photo_delay_ = delay;
}

std::string FakeWeiboPhotos::photo_bytes(std::string_view quality, std::string_view name) const {
    std::size_t size;
    {
        std::lock_guard lock(mutex_);
        size = photo_size_;
    }
    // A header naming the photo, then bytes of a generator seeded by quality and name, so
    // every photo and every quality differs.
    std::string out = "PHOTO " + std::string(quality) + " " + std::string(name) + "\n";
    std::uint64_t state = 1469598103934665603ull;
    for (char c : out) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    out.reserve(std::max(size, out.size()));
    while (out.size() < size) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out.push_back(static_cast<char>(state >> 32));
    }
    return out;
}

bool FakeWeiboPhotos::cookies_ok(const RecordedRequest& request) const {
    if (required_cookies_.empty()) return true;
    return request.header_count("Cookie") == 1 && request.header("Cookie") == required_cookies_;
}

const Profile* FakeWeiboPhotos::profile_by_oid(const std::string& oid) const {
    for (const auto& [key, profile] : profiles_)
        if (profile.oid == oid) return &profile;
    return nullptr;
}

Reply FakeWeiboPhotos::answer_page(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string prefix = "/u/";
    if (request.path.rfind(prefix, 0) != 0) return text_reply(404, "");
    const std::string key = request.path.substr(prefix.size());
    if (auto page = pages_.find(key); page != pages_.end()) return html_reply(page->second);
    auto found = profiles_.find(key);
    if (found == profiles_.end()) return html_reply("<html></html>");
    const Profile& p = found->second;
    std::string body =
        "<!doctype html><html><head><script type=\"text/javascript\">\n"
        "var $CONFIG = {};\n"
        "$CONFIG['islogin']='1';\n"
        "$CONFIG['oid']='" +
        p.oid + "';\n";
    if (p.nick) body += "$CONFIG['onick']='" + *p.nick + "';\n";
    body += "$CONFIG['lang']='zh-cn';\n</script></head><body></body></html>\n";
    return html_reply(body);
}

Reply FakeWeiboPhotos::answer_albums(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (!cookies_ok(request)) return signed_out_reply();
    const Profile* p = profile_by_oid(query_value(request.query, "uid").value_or(""));
    if (!p) return json_reply("{\"code\":\"0\",\"data\":{\"total\":0,\"album_list\":[]}}");
    if (p->stall_album_list) {
        Reply stalled = json_reply("{}");
        stalled.delay = kStall;
        return stalled;
    }
    if (p->album_list_body) return json_reply(*p->album_list_body);
    const int page = std::max(1, to_int(query_value(request.query, "page"), 1));
    const int count = std::max(1, to_int(query_value(request.query, "count"), 20));
    std::string list;
    const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(count);
    for (std::size_t i = first; i < p->albums.size() && i < first + static_cast<std::size_t>(count);
         ++i) {
        const Album& a = p->albums[i];
        if (!list.empty()) list += ",";
        const int photos = a.count_photos.value_or(static_cast<int>(a.photos.size()));
        list += "{\"album_id\":" + a.album_id + ",\"uid\":\"" + p->oid +
                "\",\"caption\":" + json_ascii_string(a.caption) +
                ",\"description\":\"\",\"type\":" + a.type +
                ",\"count\":{\"photos\":" + std::to_string(photos) + ",\"likes\":0}" +
                ",\"created_at\":" + json_ascii_string(a.created_at) + "}";
    }
    return json_reply("{\"code\":\"0\",\"result\":true,\"data\":{\"total\":" +
                      std::to_string(p->albums.size()) + ",\"album_list\":[" + list + "]}}");
}

std::string FakeWeiboPhotos::photo_entries(const std::vector<Photo>& photos, int page,
                                           int count) const {
    std::string list;
    const std::size_t first = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(count);
    for (std::size_t i = first; i < photos.size() && i < first + static_cast<std::size_t>(count);
         ++i) {
        const Photo& photo = photos[i];
        if (!list.empty()) list += ",";
        const std::string host = photo.host.empty() ? images_.base_url() : photo.host;
        list += "{\"photo_id\":\"" + std::to_string(i + 1) +
                "\",\"pic_name\":" + json_ascii_string(photo.name) +
                ",\"pic_host\":" + json_ascii_string(host) + ",\"caption_render\":\"\"}";
    }
    return list;
}

Reply FakeWeiboPhotos::answer_likes(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (!cookies_ok(request)) return signed_out_reply();
    const Profile* p = profile_by_oid(query_value(request.query, "uid").value_or(""));
    if (!p) return json_reply("{\"code\":\"0\",\"data\":{\"total\":0,\"photos_list\":[]}}");
    if (p->liked_list_body) return json_reply(*p->liked_list_body);
    const int page = std::max(1, to_int(query_value(request.query, "page"), 1));
    const int count = std::max(1, to_int(query_value(request.query, "count"), 20));
    const int total = p->liked_total.value_or(static_cast<int>(p->liked.size()));
    return json_reply("{\"code\":\"0\",\"data\":{\"total\":" + std::to_string(total) +
                      ",\"photos_list\":[" + photo_entries(p->liked, page, count) + "]}}");
}

Reply FakeWeiboPhotos::answer_photos(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (!cookies_ok(request)) return signed_out_reply();
    const Profile* p = profile_by_oid(query_value(request.query, "uid").value_or(""));
    const std::string album_id = query_value(request.query, "album_id").value_or("");
    const std::string type = query_value(request.query, "type").value_or("");
    const int page = std::max(1, to_int(query_value(request.query, "page"), 1));
    const int count = std::max(1, to_int(query_value(request.query, "count"), 32));
    if (p) {
        for (const Album& a : p->albums) {
            if (literal_value(a.album_id) != album_id || literal_value(a.type) != type) continue;
            return json_reply(
                "{\"code\":\"0\",\"data\":{\"total\":" + std::to_string(a.photos.size()) +
                ",\"photo_list\":[" + photo_entries(a.photos, page, count) + "]}}");
        }
    }
    return json_reply("{\"code\":\"0\",\"data\":{\"total\":0,\"photo_list\":[]}}");
}

Reply FakeWeiboPhotos::answer_image(const RecordedRequest& request) {
    // "/<quality>/<name>": the name after the last '/', percent-decoded; what lies before it
    // (a pic_host with a path adds segments) picks the bytes.
    const std::string& path = request.path;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return text_reply(404, "no such photo");
    const std::string quality = slash > 0 ? path.substr(1, slash - 1) : std::string();
    const std::string name = percent_decode(path.substr(slash + 1));
    PhotoFault fault = PhotoFault::none;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        if (auto f = faults_.find(name); f != faults_.end()) fault = f->second;
        delay = photo_delay_;
    }
    Reply reply;
    reply.delay = delay;
    switch (fault) {
        case PhotoFault::not_found:
            reply.status = 404;
            reply.body = "<html>404 Not Found</html>";
            return reply;
        case PhotoFault::empty:
            return reply;
        case PhotoFault::stall:
            reply.delay = kStall;
            reply.body = photo_bytes(quality, name);
            return reply;
        case PhotoFault::cut_short: {
            const std::string body = photo_bytes(quality, name);
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        std::to_string(body.size() * 2) + "\r\n\r\n" + body;
            reply.close = true;
            return reply;
        }
        case PhotoFault::none:
            break;
    }
    // Image hosts set a cookie of their own: a client that keeps it shows up in the log.
    reply.headers = {{"Content-Type", "image/jpeg"}, {"Set-Cookie", "img_track=1; Path=/"}};
    reply.body = photo_bytes(quality, name);
    return reply;
}

}  // namespace fakes::weibo
