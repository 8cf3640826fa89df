#include "collector/net/encoding.h"

#include "platform/com/stream.h"
#include "platform/text/encoding.h"

namespace quivero {
namespace {

namespace pt = platform::text;

constexpr int kUtf8 = 65001;
constexpr int kAnsi = 936;

std::string_view up_to_zero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string utf8_to_ansi(std::string_view utf8) {
    return wide_to_multibyte(multibyte_to_wide(utf8, kUtf8), kAnsi);
}

std::string multibyte_to_wide(std::string_view text, std::optional<int> code_page) {
    const int cp = code_page.value_or(kUtf8);
    if (cp < 0 || !pt::code_page_is_known(static_cast<unsigned>(cp))) return {};
    const std::u16string units = pt::multibyte_to_wide(up_to_zero(text), static_cast<unsigned>(cp));
    std::string buffer;
    buffer.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        buffer.push_back(static_cast<char>(u & 0xFF));
        buffer.push_back(static_cast<char>(u >> 8));
    }
    buffer.append(2, '\0');
    return buffer;
}

std::string wide_to_multibyte(std::string_view wide_buffer, std::optional<int> code_page) {
    const int cp = code_page.value_or(kAnsi);
    if (cp < 0 || !pt::code_page_is_known(static_cast<unsigned>(cp))) return {};
    std::u16string units;
    for (std::size_t i = 0; i + 1 < wide_buffer.size(); i += 2) {
        const char16_t u =
            static_cast<char16_t>(static_cast<unsigned char>(wide_buffer[i]) |
                                  static_cast<unsigned char>(wide_buffer[i + 1]) << 8);
        if (u == 0) break;
        units.push_back(u);
    }
    return std::string(up_to_zero(pt::wide_to_multibyte(units, static_cast<unsigned>(cp))));
}

const char* wide_text_pointer(const std::string* buffer) {
    return buffer && !buffer->empty() ? buffer->data() : nullptr;
}

char* wide_text_pointer(std::string* buffer) {
    return buffer && !buffer->empty() ? buffer->data() : nullptr;
}

std::string convert_charset(std::string_view bytes, std::string& from_charset,
                            std::string& to_charset, std::optional<int> start_position) {
    if (from_charset.empty()) from_charset = "UTF-8";
    if (to_charset.empty()) to_charset = "GBK";
    // The stream stand-in lives in this process and needs no COM apartment around it.
    return convert_charset_by_stream(bytes, from_charset, to_charset, start_position);
}

std::string convert_charset_by_stream(std::string_view bytes, std::string& from_charset,
                                      std::string& to_charset, std::optional<int> start_position) {
    using platform::com::kStreamTypeBinary;
    using platform::com::kStreamTypeText;
    platform::com::AdodbStream stream;
    if (!stream.SetType(kStreamTypeBinary) || !stream.Open() || !stream.Write(bytes)) return {};
    if (!stream.SetPosition(0) || !stream.SetType(kStreamTypeText) ||
        !stream.SetCharset(from_charset))
        return {};
    const std::string text = stream.ReadText();
    if (!stream.Close() || !stream.Open() || !stream.SetCharset(to_charset) ||
        !stream.WriteText(text))
        return {};
    if (!stream.SetPosition(0) || !stream.SetType(kStreamTypeBinary)) return {};
    // A start beyond the end is refused by the stream; that gives nothing, not every byte.
    if (start_position && !stream.SetPosition(*start_position)) return {};
    return stream.Read();
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = byte(i) << 16;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.append("==");
    } else if (rest == 2) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(kAlphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

}  // namespace quivero
