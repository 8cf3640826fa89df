#pragma once
// A stand-in for the micro-blog service's site, photo API and image hosts on 127.0.0.1, each
// its own HTTPS FakeServer with the test CA, plus one plain-http image host.
//
// - Site: "/u/<key>" answers the profile page of a stored profile (UTF-8 HTML with the
//   $CONFIG variables), an empty page for unknown keys.
// - Photo API: "/albums/get_all", "/likes/get_photos", "/photos/get_all" answer JSON (non-ASCII
//   text as \u escapes, as the service writes it), paged by the request's page and count. When
//   a sign-in cookie text is required, a request without exactly that Cookie header gets an
//   answer without data.
// - Images: "/<quality>/<name>" answers the photo's bytes (photo_bytes) or its fault; with a
//   pic_host that has a path ("https://host/alt"), the bytes are those of "alt/<quality>".
//   A photo answer also sets a cookie ("img_track"), which no photo request may send back.
//
// Thread: configure from any thread (guarded); handlers run on server threads.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakes/fake_server.h"

namespace fakes::weibo {

inline constexpr std::string_view kSignInCookies = "SUB=s1; SUBP=s2";

enum class PhotoFault {
    none,
    not_found,  // 404 with a short body
    cut_short,  // 200 whose Content-Length promises more than is sent, then the connection ends
    stall,      // nothing is sent until the server stops
    empty,      // 200 with an empty body
};

struct Photo {
    Photo(std::string name_, PhotoFault fault_ = PhotoFault::none, std::string host_ = {})
        : name(std::move(name_)), fault(fault_), host(std::move(host_)) {}
    std::string name;  // pic_name, UTF-8
    PhotoFault fault = PhotoFault::none;
    std::string host;  // pic_host; empty: the fake's https image host
};

struct Album {
    std::string album_id = "\"1\"";  // a JSON literal: "\"38012\"" or "38012"
    std::string caption;             // UTF-8
    std::string created_at;
    std::string type = "3";  // a JSON literal
    std::vector<Photo> photos;
    std::optional<int> count_photos;  // "count.photos"; default: the number of photos
};

struct Profile {
    std::string oid;                  // $CONFIG['oid']
    std::optional<std::string> nick;  // $CONFIG['onick'], UTF-8; nullopt: the variable is absent
    std::vector<Album> albums;
    std::vector<Photo> liked;
    std::optional<int> liked_total;  // "data.total"; default: the number of liked photos
    std::optional<std::string> album_list_body;  // replaces the album list answer
    std::optional<std::string> liked_list_body;  // replaces the liked-photo list answer
    bool stall_album_list = false;  // the album list answers only when the server stops
};

class FakeWeiboPhotos {
  public:
    FakeWeiboPhotos();
    FakeWeiboPhotos(const FakeWeiboPhotos&) = delete;
    FakeWeiboPhotos& operator=(const FakeWeiboPhotos&) = delete;

    FakeServer& site_server() { return site_; }
    FakeServer& api_server() { return api_; }
    FakeServer& image_server() { return images_; }
    FakeServer& plain_image_server() { return plain_images_; }
    // "127.0.0.1:PORT", for the program's host settings.
    std::string site_host() const { return site_.authority(); }
    std::string api_host() const { return api_.authority(); }
    std::string image_base() const { return images_.base_url(); }              // https://...
    std::string plain_image_base() const { return plain_images_.base_url(); }  // http://...

    // Serves the profile pages on `site` too (as its fallback; call before its first request),
    // for a site whose other pages another fake answers. Page addresses then name that server.
    void serve_profiles_on(FakeServer& site);

    // Stores a profile under "/u/<key>" and returns its page address on the site host.
    std::string add_profile(const std::string& key, Profile profile);
    // Replaces the page of "/u/<key>" by this body (UTF-8).
    void set_profile_page(const std::string& key, std::string html);

    // Cookie text the photo API demands (empty: any request is served).
    void require_cookies(std::string cookies);
    // Photo bodies: this many bytes each, each answer after this delay.
    void set_photo_size(std::size_t bytes);
    void set_photo_delay(std::chrono::milliseconds delay);
    // The bytes the image hosts serve for a photo name in a quality segment.
    std::string photo_bytes(std::string_view quality, std::string_view name) const;

  private:
    Reply answer_page(const RecordedRequest& request);
    Reply answer_albums(const RecordedRequest& request);
    Reply answer_likes(const RecordedRequest& request);
    Reply answer_photos(const RecordedRequest& request);
    Reply answer_image(const RecordedRequest& request);
    bool cookies_ok(const RecordedRequest& request) const;        // under mutex_
    const Profile* profile_by_oid(const std::string& oid) const;  // under mutex_
    std::string photo_entries(const std::vector<Photo>& photos, int page, int count) const;

    mutable std::mutex mutex_;
    std::map<std::string, Profile> profiles_;   // by key
    std::map<std::string, std::string> pages_;  // page overrides by key
    std::string required_cookies_;
    std::size_t photo_size_ = 4096;
    std::chrono::milliseconds photo_delay_{0};
    std::map<std::string, PhotoFault> faults_;  // by photo name

    FakeServer site_;
    FakeServer* pages_server_ = &site_;  // where profile pages are addressed
    FakeServer api_;
    FakeServer images_;
    FakeServer plain_images_{Security::plain};
};

}  // namespace fakes::weibo
