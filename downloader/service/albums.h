#pragma once
// The album listing: the profile page typed into 编辑框1, the profile's album list and liked
// photos from the photo API, the rows of 超级列表框1, and the folder rules that keep names
// taken from the service inside the downloads folder.
//
// Texts are GBK; paths are program paths (GBK, '\' separators) as platform/system takes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace albarra {

class HttpClient;
class JsonDocument;

// Column 1 of the liked-photo row and the name of its folder (UTF-8; the program uses gbk()).
inline constexpr std::string_view kLikedAlbumCaption = "我赞过的";

// Names that stand for nothing a file name can hold ("", ".", "..", only dots and spaces).
inline constexpr std::string_view kPlaceholderComponent = "_";
// A longer component is cut (at a character boundary) so that its UTF-8 form stays below the
// file system's 255-byte name limit.
inline constexpr std::size_t kMaxComponentUtf8Bytes = 240;

// One path component made of a name from the service: each one-byte character that file
// names cannot hold (0x01-0x1F, \ / : * ? " < > |) becomes "_" (a two-byte character, lead
// byte 0x81-0xFE, stays as it is, also where its trail byte looks like '\' or '|'); trailing
// spaces and dots go; an over-long result is cut; an empty result is the placeholder. So the
// result is never empty, never "." or "..", and holds no separator.
std::string safe_path_component(std::string_view name);

// The folder the per-profile folders go into: the downloads-folder setting, or the run
// folder when it is empty. A program path without a trailing '\'.
std::string downloads_root();
// parent + "\" + safe_path_component(name), or "" when parent is empty or the joined path
// (symbolic links resolved) would not lie inside downloads_root().
std::string path_inside_downloads(std::string_view parent, std::string_view name);

// Addresses of the photo API's lists, over https since they carry the sign-in cookies;
// values percent-encoded.
std::string album_list_address(std::string_view photo_host, std::string_view uid);
std::string liked_list_address(std::string_view photo_host, std::string_view uid, int page);
std::string album_page_address(std::string_view photo_host, std::string_view uid,
                               std::string_view album_id, int page, std::string_view type);

// One GET ("Get", no body) on `client`, with the sign-in cookies when session_cookies_allowed
// says they may go to `address`; an exchange in progress ends when stop_requested is set.
// False when nothing was received.
bool get_with_session(HttpClient& client, std::string_view address);

// Rows of 超级列表框1 from the two list answers: one per element of "data.album_list" (序号,
// 相册名, 照片数, 创建时间), then the liked-photo row (n + 1, "我赞过的", "data.total", "-").
// Returns the number of album rows. Any thread; nothing without a main window.
std::int32_t fill_album_rows(const JsonDocument& albums, const JsonDocument& likes);

// Thread routine of the analysis (thread slot 2), started by 分析.
std::uint32_t analyse_albums(std::intptr_t unused = 0);

}  // namespace albarra
