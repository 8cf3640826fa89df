#include "downloader/http/header_text.h"

#include <climits>

#include "platform/text/text.h"

namespace albarra {
namespace {

namespace pt = platform::text;
constexpr std::size_t npos = std::string_view::npos;

// 0-based character-aware search from byte `from`.
std::size_t find(std::string_view text, std::string_view sought, std::size_t from = 0,
                 bool ignore_case = false) {
    if (from >= text.size() || text.size() > static_cast<std::size_t>(INT_MAX) - 1) return npos;
    int at = pt::find_text(text, sought, static_cast<int>(from) + 1, ignore_case);
    return at < 1 ? npos : static_cast<std::size_t>(at - 1);
}

std::size_t find_line_start(std::string_view raw, std::string_view name, std::size_t from = 0) {
    std::string needle = "\r\n" + std::string(name) + ":";
    std::size_t at = find(raw, needle, from, true);
    return at == npos ? npos : at + needle.size();  // just after the colon
}

struct Piece {
    std::string name;
    std::string text;  // the piece without its leading blanks
    bool has_equals = false;
};

std::vector<Piece> pieces(std::string_view text) {
    std::vector<Piece> out;
    for (const std::string& raw : pt::split_text(text, ";")) {
        Piece piece;
        piece.text = pt::trim_left(raw);
        std::size_t equals = piece.text.find('=');
        piece.has_equals = equals != std::string::npos;
        piece.name = piece.text.substr(0, equals);
        out.push_back(std::move(piece));
    }
    return out;
}

// Where "; name=" starts in the jar, or npos.
std::size_t find_entry(std::string_view jar, std::string_view name) {
    return find(jar, "; " + std::string(name) + "=");
}

// The "; " after the value of the entry at `entry`, or npos.
std::size_t entry_end(std::string_view jar, std::size_t entry, std::string_view name) {
    return find(jar, "; ", entry + 2 + name.size() + 1);
}

}  // namespace

std::string header_value(std::string_view raw_headers, std::string_view name) {
    if (raw_headers.empty() || name.empty()) return {};
    std::size_t start = find_line_start(raw_headers, name);
    if (start == npos) return {};
    std::size_t end = raw_headers.find("\r\n", start);
    if (end == npos) return {};
    return pt::trim_left(raw_headers.substr(start, end - start));
}

std::int32_t header_content_length(std::string_view raw_headers) {
    std::size_t start = find_line_start(raw_headers, "Content-Length");
    if (start == npos) return -1;
    std::size_t end = raw_headers.find("\r\n", start);
    std::string value =
        pt::trim_spaces(raw_headers.substr(start, end == npos ? npos : end - start));
    // Only plain digits: a sign, junk or an overflow makes the length unknown.
    if (value.empty() || value.size() > 10 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    long long length = std::stoll(value);
    if (length <= 0 || length > INT32_MAX) return -1;
    return static_cast<std::int32_t>(length);
}

std::string header_location(std::string_view raw_headers) {
    std::size_t start = find_line_start(raw_headers, "Location");
    if (start == npos) return {};
    std::size_t end = raw_headers.find("\r\n", start);
    if (end == npos) return {};
    return pt::trim_spaces(raw_headers.substr(start, end - start));
}

std::vector<std::string> set_cookie_items(std::string_view raw_headers) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        std::size_t start = find_line_start(raw_headers, "Set-Cookie", from);
        if (start == npos) break;
        std::size_t end = raw_headers.find("\r\n", start);
        if (end == npos) break;
        std::size_t semicolon = find(raw_headers.substr(0, end), ";", start);
        std::size_t stop = semicolon == npos ? end : semicolon;
        items.push_back(pt::trim_left(raw_headers.substr(start, stop - start)));
        from = stop;
    }
    return items;
}

bool has_deleted_marker(std::string_view item) {
    return item.ends_with("=deleted") || item.ends_with("=DELETED") || item.ends_with("=Deleted");
}

std::string collect_cookies(std::string_view raw_headers) {
    std::string text;
    for (const std::string& item : set_cookie_items(raw_headers)) {
        if (has_deleted_marker(item)) continue;
        if (!text.empty()) text += "; ";
        text += item;
    }
    return text;
}

std::string collect_cookie(std::string_view raw_headers, std::string_view name) {
    if (raw_headers.empty()) return {};
    std::size_t start = npos;
    for (std::string_view prefix : {"\r\nSet-Cookie: ", "\r\nSet-Cookie:"}) {
        std::string needle = std::string(prefix) + std::string(name) + "=";
        std::size_t at = find(raw_headers, needle, 0, true);
        if (at != npos) {
            start = at + needle.size();
            break;
        }
    }
    if (start == npos) return {};
    std::size_t end = raw_headers.find("\r\n", start);
    if (end == npos) return {};
    std::size_t semicolon = find(raw_headers.substr(0, end), ";", start);
    std::size_t stop = semicolon == npos ? end : semicolon;
    return std::string(raw_headers.substr(start, stop - start));
}

std::string frame_jar(std::string_view text) {
    // Trailing ASCII spaces would leave the jar ending in " ;", where the last
    // entry could no longer be found; they are dropped first.
    while (!text.empty() && text.back() == ' ' && !text.ends_with("; ")) text.remove_suffix(1);
    std::string jar(text);
    if (!jar.starts_with("; ")) jar.insert(0, "; ");
    if (!jar.ends_with("; ")) {
        char last = jar.back();
        if (last != ';') jar += ';';
        if (last != ' ') jar += ' ';
    }
    return jar;
}

std::string unframe_jar(std::string_view jar) {
    if (jar.size() <= 4) return {};
    return std::string(jar.substr(2, jar.size() - 4));
}

std::string jar_value(std::string_view jar, std::string_view name, bool with_name) {
    if (name.empty()) return {};
    std::size_t entry = find_entry(jar, name);
    if (entry == npos) return {};
    std::size_t name_at = entry + 2;
    std::size_t value_at = name_at + name.size() + 1;
    std::size_t semicolon = find(jar, ";", value_at);
    if (semicolon == npos) return {};
    std::size_t from = with_name ? name_at : value_at;
    return std::string(jar.substr(from, semicolon - from));
}

bool jar_merge(std::string& jar, std::string_view text) {
    if (text.empty()) return false;
    bool changed = false;
    for (const Piece& piece : pieces(text)) {
        if (!piece.has_equals) continue;
        std::size_t entry = find_entry(jar, piece.name);
        if (entry == npos) {
            jar += piece.text + "; ";
            changed = true;
            continue;
        }
        std::size_t end = entry_end(jar, entry, piece.name);
        if (end == npos) continue;
        jar.replace(entry + 2, end - entry - 2, piece.text);
        changed = true;
    }
    return changed;
}

bool jar_delete(std::string& jar, std::string_view names) {
    if (names.empty()) return false;
    bool changed = false;
    for (const Piece& piece : pieces(names)) {
        std::size_t entry = find_entry(jar, piece.name);
        if (entry == npos) continue;
        std::size_t end = entry_end(jar, entry, piece.name);
        if (end == npos) continue;
        jar.erase(entry, end - entry);
        changed = true;
    }
    return changed;
}

bool jar_capture(std::string& jar, std::string_view raw_headers, bool keep) {
    bool changed = false;
    for (const std::string& item : set_cookie_items(raw_headers)) {
        std::string name, value;
        if (!split_cookie_item(item, name, value)) continue;
        bool deleted = has_deleted_marker(item);
        std::size_t entry = find_entry(jar, name);
        if (entry == npos) {
            if (!deleted) {
                jar += item + "; ";
                changed = true;
            }
            continue;
        }
        if (keep && value.empty()) continue;
        std::size_t end = entry_end(jar, entry, name);
        if (end == npos) continue;
        if (deleted) {
            if (keep) continue;
            jar.erase(entry, end - entry);
        } else {
            jar.replace(entry + 2, end - entry - 2, item);
        }
        changed = true;
    }
    return changed;
}

bool split_cookie_item(std::string_view item, std::string& name, std::string& value) {
    std::size_t equals = item.find('=');
    if (equals == npos) return false;
    name = std::string(item.substr(0, equals));
    value = std::string(item.substr(equals + 1));
    return true;
}

}  // namespace albarra
