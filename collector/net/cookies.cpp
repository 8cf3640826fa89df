#include "collector/net/cookies.h"

#include <unordered_set>

#include "platform/text/text.h"

namespace quivero {
namespace {

namespace pt = platform::text;

constexpr std::string_view kSeparator = "; ";
constexpr std::string_view kDeletionMarker = "=deleted";
// Cookie text pairs lead bytes from 0x81: 0x80 is the one-byte euro sign of code page 936,
// so a "=" or "; " right after it still counts.
constexpr unsigned char kLeadMin = 0x81;

// Trimmed, and a trailing ";" completed to "; " so that the split sees a separator.
void tidy(std::string& cookies) {
    cookies = pt::trim_spaces(cookies, kLeadMin);
    if (!cookies.empty() && cookies.back() == ';') cookies.push_back(' ');
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string merge_cookies(std::string& old_cookies, std::string& new_cookies) {
    tidy(old_cookies);
    tidy(new_cookies);
    const std::vector<std::string> a = pt::split_text(old_cookies, kSeparator, -1, kLeadMin);
    std::vector<std::string> b = pt::split_text(new_cookies, kSeparator, -1, kLeadMin);
    // Names already in B (B grows below, so a name repeated in A is taken once); a set
    // gives the same answer as has_cookie_named without quadratic time on long texts.
    std::unordered_set<std::string> names;
    for (const std::string& entry : b) names.insert(cookie_name(entry));
    for (const std::string& entry : a) {
        if (names.insert(cookie_name(entry)).second) b.push_back(entry);
    }
    std::string joined;
    for (const std::string& entry : b) {
        if (ends_with(entry, kDeletionMarker)) continue;
        joined += entry;
        joined += kSeparator;
    }
    if (!joined.empty()) joined.resize(joined.size() - kSeparator.size());
    old_cookies = split_and_dedupe_cookies(joined, kSeparator, true);
    return old_cookies;
}

std::string cookie_name(std::string_view entry) {
    const int p = pt::find_text(entry, "=", 1, false, kLeadMin);
    if (p == -1) return pt::trim_spaces(entry, kLeadMin);
    return pt::trim_spaces(pt::text_left(entry, p - 1), kLeadMin);
}

bool has_cookie_named(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& entry : entries) {
        if (cookie_name(entry) == name) return true;
    }
    return false;
}

std::string split_and_dedupe_cookies(std::string_view text, std::string_view separator,
                                     bool split) {
    std::vector<std::string> pieces;
    if (split)
        pieces = pt::split_text(text, separator, -1, kLeadMin);
    else
        split_into_characters(text, pieces);
    // A set stands for the search among the pieces taken so far (same result, without
    // quadratic time on a long cookie text).
    std::unordered_set<std::string_view> taken;
    std::string out;
    for (const std::string& piece : pieces) {
        if (!taken.insert(piece).second) continue;
        out += piece;
        out += separator;
    }
    if (!out.empty()) out.resize(out.size() - separator.size());
    return out;
}

int split_into_characters(std::string_view text, std::vector<std::string>& pieces) {
    pieces.clear();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t width = 1;
        if (i + 1 < text.size() && (b >= kLeadMin || (b == '\r' && text[i + 1] == '\n'))) width = 2;
        pieces.emplace_back(text.substr(i, width));
        i += width;
    }
    return static_cast<int>(pieces.size());
}

int find_cookie(const std::vector<std::string>& items, std::string_view text) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) return static_cast<int>(i + 1);
    }
    return -1;
}

}  // namespace quivero
