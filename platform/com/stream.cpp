/*
 * Keeps a byte string and a position in memory, and reads or writes it either as raw bytes or as
 * GBK text converted to and from the stream's charset. Open and Close empty the content and reset
 * the position; reads and writes start at the position and move it forward. The position never
 * passes the size, which keeps the size-minus-position subtractions from wrapping around. To turn
 * text into encoded bytes, call WriteText, SetPosition(0), SetType(1), then Read.
 */
#include "platform/com/stream.h"

#include <algorithm>

#include "platform/text/encoding.h"

namespace platform::com {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The byte-order mark that text in this charset carries at the start of a stream.
std::string_view bom_of(std::string_view charset) {
    // Lowercased first, so the default "Unicode" matches "unicode" and gets the little-endian mark
    // FF FE.
    const std::string n = lower(charset);
    if (n == "utf-8" || n == "utf8") return kUtf8Bom;
    if (n == "unicode" || n == "utf-16" || n == "utf-16le") return kUtf16LeBom;
    if (n == "unicodefffe" || n == "utf-16be") return kUtf16BeBom;
    return {};
}

}  // namespace

bool AdodbStream::SetType(int type) {
    if (type != kStreamTypeBinary && type != kStreamTypeText) return false;
    if (open_ && position_ != 0) return false;
    type_ = type;
    return true;
}

bool AdodbStream::SetPosition(std::int64_t position) {
    // A position equal to the size is accepted, so the next write appends.
    if (!open_ || position < 0 || position > static_cast<std::int64_t>(bytes_.size())) return false;
    position_ = position;
    return true;
}

bool AdodbStream::SetCharset(std::string_view charset) {
    if (open_ && position_ != 0) return false;
    if (!platform::text::charset_is_known(charset)) return false;
    charset_ = std::string(charset);
    return true;
}

bool AdodbStream::Open() {
    if (open_) return false;
    open_ = true;
    bytes_.clear();
    position_ = 0;
    return true;
}

bool AdodbStream::Close() {
    if (!open_) return false;
    open_ = false;
    bytes_.clear();
    position_ = 0;
    return true;
}

bool AdodbStream::Write(std::string_view bytes) {
    if (!open_ || type_ != kStreamTypeBinary) return false;
    const std::size_t at = static_cast<std::size_t>(position_);
    // Only bytes that exist can be replaced; the rest extend the stream. With 10 bytes, position 8
    // and 5 bytes to write, overlap is 2 and both size and position become 13.
    const std::size_t overlap = std::min(bytes.size(), bytes_.size() - at);
    bytes_.replace(at, overlap, bytes);
    position_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

std::string AdodbStream::Read(std::int64_t count) {
    if (!open_ || type_ != kStreamTypeBinary) return {};
    const std::size_t at = static_cast<std::size_t>(position_);
    std::size_t n = bytes_.size() - at;
    // The sign is tested before the cast, because a negative count would turn into a huge unsigned
    // one.
    if (count >= 0) n = std::min(n, static_cast<std::size_t>(count));
    std::string out = bytes_.substr(at, n);
    position_ += static_cast<std::int64_t>(n);
    return out;
}

bool AdodbStream::WriteText(std::string_view text) {
    if (!open_ || type_ != kStreamTypeText) return false;
    std::string encoded;
    if (position_ == 0) encoded = bom_of(charset_);
    bool ok = false;
    encoded += platform::text::convert_charset(text, "GBK", charset_, &ok);
    // Returns before bytes_ or position_ is touched, so a failed conversion leaves the stream as
    // it was.
    if (!ok) return false;
    const std::size_t at = static_cast<std::size_t>(position_);
    const std::size_t overlap = std::min(encoded.size(), bytes_.size() - at);
    bytes_.replace(at, overlap, encoded);
    position_ += static_cast<std::int64_t>(encoded.size());
    return true;
}

std::string AdodbStream::ReadText() {
    if (!open_ || type_ != kStreamTypeText) return {};
    std::string_view rest = std::string_view(bytes_).substr(static_cast<std::size_t>(position_));
    // Counted before the mark is stripped, so the position ends at the stream's end. For FF FE 41
    // 00 the text is "A" and the position moves by 4.
    const std::size_t consumed = rest.size();
    const std::string_view bom = bom_of(charset_);
    if (position_ == 0 && !bom.empty() && rest.substr(0, bom.size()) == bom)
        rest.remove_prefix(bom.size());
    bool ok = false;
    std::string text = platform::text::convert_charset(rest, charset_, "GBK", &ok);
    if (!ok) return {};
    position_ += static_cast<std::int64_t>(consumed);
    return text;
}

}  // namespace platform::com
