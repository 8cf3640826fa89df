#pragma once
// A fixture for the album listing and download: the fake photo service with the test CA, the
// program's host settings pointed at it, a scratch downloads folder, fresh globals signed in
// with the fake's cookies. File helpers read the native (UTF-8) tree.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "downloader/state/globals.h"
#include "tests/fakes/weibo_photos/fake_weibo_photos.h"

namespace albarra::test {

namespace wb = fakes::weibo;

// UTF-8 <-> program text.
std::string g(std::string_view utf8);               // gbk()
std::string u(std::string_view gbk);                // back to UTF-8
std::string native(std::string_view program_path);  // the native path the program writes to

// A fresh folder, removed with everything in it afterwards.
struct Scratch {
    std::string path;  // native, no trailing '/'
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Every regular file under `root` (recursive), as paths relative to it (UTF-8, '/').
std::set<std::string> files_under(const std::string& root);
std::string file_bytes(const std::string& path);

// Albums of `count` photos named "<prefix><k>.jpg" (k from 1).
std::vector<wb::Photo> numbered_photos(int count, const std::string& prefix);

// Polls `done` every 5 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

class AlbumsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The downloads folder the program writes to (native): the scratch folder's "downloads".
    std::string downloads() const { return scratch_.path + "/downloads"; }
    // Requests the fake's image hosts answered, as "<path>" texts.
    std::vector<std::string> image_paths();

    wb::FakeWeiboPhotos fake_;
    Scratch scratch_;
};

}  // namespace albarra::test
