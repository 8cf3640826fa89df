/*
 * Builds the surroundings of an album test and takes them down again. SetUp fills the process-wide
 * settings and globals from the fake service's hosts, the test CA and a scratch folder, and
 * TearDown puts both back to defaults so that no test sees another's values. The file helpers read
 * back what a download left on disk, while `eventually` waits for work done on other threads.
 */
#include "tests/albarra_albums/albums_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "downloader/http/settings.h"
#include "downloader/state/gbk.h"
#include "downloader/state/settings.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace albarra::test {

namespace fs = std::filesystem;

std::string g(std::string_view utf8) { return gbk(utf8); }
std::string u(std::string_view text) { return platform::text::gbk_to_utf8(text); }
std::string native(std::string_view program_path) {
    return platform::sys::native_path(program_path);
}

Scratch::Scratch() {
    std::string pattern = fs::temp_directory_path().string() + "/albarra-albums-XXXXXX";
    // mkdtemp writes the final name into `pattern` itself, and `path` is set after success, so an
    // empty `path` means there is no folder to remove.
    if (::mkdtemp(pattern.data())) path = pattern;
    EXPECT_FALSE(path.empty());
}

Scratch::~Scratch() {
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

std::set<std::string> files_under(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    // A root that cannot be opened gives an empty set, and an error on the way ends the walk with
    // the files found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->is_regular_file()) out.insert(fs::relative(it->path(), root).generic_string());
    }
    return out;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<wb::Photo> numbered_photos(int count, const std::string& prefix) {
    std::vector<wb::Photo> photos;
    for (int k = 1; k <= count; ++k) photos.push_back({prefix + std::to_string(k) + ".jpg"});
    return photos;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The time is looked at after a failed check, so `done` runs at least once even with a
        // limit of zero.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void AlbumsTest::SetUp() {
    const auto& pki = fakes::TestPki::shared();
    http_settings().ca_file = pki.ca_cert_file;
    AlbarraSettings& s = albarra_settings();
    s = AlbarraSettings{};
    s.site_host = fake_.site_host();
    s.photo_host = fake_.api_host();
    s.ca_file = pki.ca_cert_file;
    fs::create_directories(downloads());
    s.downloads_folder = downloads();
    init_globals();
    globals().sign_in_cookies.set(wb::kSignInCookies);
    globals().quality_segment.store(kQualityHigh);
    // The fake demands the same cookies that the globals now hold.
    fake_.require_cookies(std::string(wb::kSignInCookies));
}

void AlbumsTest::TearDown() {
    // Threads that use the globals must have ended by now; a derived fixture stops its own before
    // it calls this.
    free_globals();
    albarra_settings() = AlbarraSettings{};
    http_settings() = HttpSettings{};
}

std::vector<std::string> AlbumsTest::image_paths() {
    std::vector<std::string> out;
    // Paths are grouped by server, TLS host first, and not in order of time.
    for (const auto& r : fake_.image_server().requests()) out.push_back(r.path);
    for (const auto& r : fake_.plain_image_server().requests()) out.push_back(r.path);
    return out;
}

}  // namespace albarra::test
