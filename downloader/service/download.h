#pragma once
// The album download: the master thread (thread slot 3) posts one page task per result page
// of the chosen row to download_pool and shows the progress every 500 ms; each page task
// fetches its page of the photo list and downloads its photos one after the other into
// album_folder.
//
// A photo counts as downloaded only when its answer was a 2xx with a body of at most
// max_photo_bytes and the file was written whole: the body streams into a temporary name in
// the album folder and is renamed into place, so a final name never holds a partial file.
// Two photos of one download whose file names agree are both kept, the later as
// "name (2).ext" and so on. Failed photos are counted apart and shown with the final text;
// a page whose list cannot be had (failed request, an answer that is no photo list) counts
// its share of the listed photos as failed.

#include <cstdint>
#include <string>
#include <string_view>

namespace albarra {

class HttpClient;

// Page kinds (the first argument of a page task).
inline constexpr std::int32_t kAlbumPage = 1;  // the album in row selected_row, 32 a page
inline constexpr std::int32_t kLikedPage = 2;  // the liked photos, 20 a page (any kind but 1)
inline constexpr int kAlbumPageSize = 32;
inline constexpr int kLikedPageSize = 20;
// The page count comes from the service: more pages than this are not posted.
inline constexpr std::int32_t kMaxPages = 10000;

// Pages for `photos` photos of `page_size` a page, worked in double precision: exact when the
// remainder lies within 1e-7 of 0, else the whole part plus 1. No photos (or a negative
// count) give 0 pages; the result is at most kMaxPages.
std::int32_t page_count(std::int32_t photos, int page_size);

// One photo entry of a page's list.
struct PhotoItem {
    std::string pic_name;
    std::string pic_host;
};

// Photos that could not be fetched or written in the current download (any thread).
std::int32_t photos_failed();
// Sets pages_done, photos_done and the failure count to 0 and forgets the file names taken
// (the master's first step).
void reset_download_counters();

// Thread routine of the download master, started by 下载相册.
std::uint32_t download_album(std::intptr_t unused = 0);
// Task routine run by a pool worker: downloads the photos of one page (from 1). Counts its
// page in pages_done once, whatever happens inside.
void download_page_task(std::int32_t kind, std::int32_t page);
// GETs `address` (http or https, no cookies) and writes the body to the entry's file in
// album_folder. True when the photo is on disk whole.
bool download_photo(std::string_view address, const PhotoItem& entry);
// The same on `client`: a page task fetches all its photos on one client, so photos from one
// host share a kept-alive connection instead of a TLS handshake (and a certificate store
// load) each. The client sends no cookies and keeps none.
bool download_photo(HttpClient& client, std::string_view address, const PhotoItem& entry);

}  // namespace albarra
