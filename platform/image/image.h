#pragma once
// PNG and JPEG pictures decoded from memory into 8-bit RGBA pixels. Any thread. A picture
// that cannot be decoded (broken, truncated, unknown format, larger than kMaxPixels) gives
// an empty Picture; nothing throws.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::image {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
    bool empty() const { return width <= 0 || height <= 0; }
};

// Pictures above this many pixels are refused (a hostile header cannot make us allocate more).
inline constexpr std::size_t kMaxPixels = std::size_t(1) << 26;

// By the bytes' signature: PNG, JPEG, or empty.
Picture decode_picture(std::string_view bytes);
Picture decode_png(std::string_view bytes);
Picture decode_jpeg(std::string_view bytes);

}  // namespace platform::image
