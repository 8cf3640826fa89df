/*
 * Implements byte-counted text operations over strings that mix one-byte and two-byte characters.
 * Searching, replacing and splitting share one path: find_bytes proposes a byte match,
 * CharacterWalk steps from the first byte to check that the match begins a character, and search
 * retries further on when it does not. Public positions start at 1 and internal offsets at 0, so
 * conversions happen at the edges of the find, middle and replace functions. The converter-style
 * functions at the end use character_length instead, which also checks the trail byte and so may
 * split a malformed text differently from the walk.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace platform::text {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Sizes beyond INT_MAX are reported as INT_MAX rather than wrapping to a negative number, which
// callers could mistake for the -1 of a failed search.
int clamp_int(std::size_t n) {
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Works without the locale, so bytes from 0x80 up come back unchanged whatever the C locale is.
unsigned char ascii_fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Walks a text by characters from its first byte; `at` is always a character start.
class CharacterWalk {
  public:
    CharacterWalk(std::string_view text, unsigned char lead_min)
        : text_(text), lead_min_(lead_min) {}

    // Moves to the first character start at or after `index`; returns it.
    std::size_t advance_to(std::size_t index) {
        while (at_ < index && at_ < text_.size()) at_ += width(at_);
        // The walk only moves forward: an index behind the current position returns that position
        // unchanged. A result greater than `index` means that `index` was a trail byte, provided
        // the walk had not already passed it. Sharing one walk keeps the stepping linear over a
        // whole series of searches.
        return at_;
    }

    // Requires i < text size. Only the lead byte is tested, not the trail, and a lead byte in last
    // place has width 1, so stepping by this width cannot go past the end.
    std::size_t width(std::size_t i) const {
        return static_cast<unsigned char>(text_[i]) >= lead_min_ && i + 1 < text_.size() ? 2 : 1;
    }

    unsigned char lead_min() const { return lead_min_; }

  private:
    std::string_view text_;
    unsigned char lead_min_;
    std::size_t at_ = 0;
};

// Whether `sought` lies at `i` with ASCII letters folded. The candidate is taken as a
// character start, so the bytes of a two-byte character (a trail byte may be a letter) must
// be equal: folding them would make different characters compare equal.
bool matches_folded_at(std::string_view text, std::string_view sought, std::size_t i,
                       unsigned char lead_min) {
    // The caller must ensure that i + sought.size() does not exceed text.size(); find_bytes does
    // so through its `last` bound.
    for (std::size_t k = 0; k < sought.size();) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        const unsigned char s = static_cast<unsigned char>(sought[k]);
        if (t >= lead_min && i + k + 1 < text.size()) {
            if (t != s) return false;
            // When `sought` ends on a lead byte there is no second byte to compare, so the lead
            // byte alone counts as a match, as it does in the exact search.
            if (k + 1 < sought.size() && text[i + k + 1] != sought[k + 1]) return false;
            k += 2;
            continue;
        }
        if (ascii_fold(t) != ascii_fold(s)) return false;
        ++k;
    }
    return true;
}

std::size_t find_bytes(std::string_view text, std::string_view sought, std::size_t from,
                       bool ignore_case, unsigned char lead_min) {
    if (!ignore_case) return text.find(sought, from);
    // This check must precede the subtraction below, which is unsigned and would wrap to a huge
    // bound for a `sought` longer than the text.
    if (sought.size() > text.size()) return npos;
    const std::size_t last = text.size() - sought.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (matches_folded_at(text, sought, i, lead_min)) return i;
    }
    return npos;
}

// First occurrence at or after `from` that starts on a character start (0-based), or npos.
// `walk` must not have passed `from`; successive calls with growing `from` share it.
std::size_t search(std::string_view text, std::string_view sought, std::size_t from,
                   bool ignore_case, CharacterWalk& walk) {
    while (from <= text.size()) {
        const std::size_t candidate = find_bytes(text, sought, from, ignore_case, walk.lead_min());
        if (candidate == npos) return npos;
        // Example with lead_min 0x80: in B0 61 61, a search for "a" first hits offset 1. The walk
        // goes from 0 to 2, so offset 1 is a trail byte; the search resumes at 2 and succeeds
        // there, which find_text reports as position 3.
        const std::size_t start = walk.advance_to(candidate);
        if (start == candidate) return candidate;
        from = start;  // the next character start after the trail byte
    }
    return npos;
}

// `width` must come from CharacterWalk::width for the same `i`; a width of 2 guarantees that
// text[i + 1] exists.
bool is_space_at(std::string_view text, std::size_t i, std::size_t width) {
    if (width == 1) return text[i] == ' ';
    return static_cast<unsigned char>(text[i]) == 0xA1 &&
           static_cast<unsigned char>(text[i + 1]) == 0xA1;
}

}  // namespace

int text_length(std::string_view text) { return clamp_int(text.size()); }

std::string text_left(std::string_view text, int count) {
    // Tested before the cast, since a negative count would become a huge size and return the whole
    // text.
    if (count <= 0) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string text_right(std::string_view text, int count) {
    if (count <= 0) return {};
    // Limiting n to the text size keeps the subtraction below from wrapping. The cut is by bytes
    // and can fall inside a two-byte character.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(count));
    return std::string(text.substr(text.size() - n));
}

std::string text_middle(std::string_view text, int start_position, int count) {
    if (count <= 0) return {};
    const std::size_t start = start_position < 1 ? 0 : static_cast<std::size_t>(start_position) - 1;
    // std::string_view::substr throws for an offset beyond the size, so such starts are answered
    // here. For "abcdef", position 3 and count 2 give offset 2 and "cd".
    if (start >= text.size()) return {};
    return std::string(text.substr(start, static_cast<std::size_t>(count)));
}

int find_text(std::string_view text, std::string_view sought, int start_position, bool ignore_case,
              unsigned char lead_min) {
    const std::size_t start = start_position < 1 ? 0 : static_cast<std::size_t>(start_position) - 1;
    if (start >= text.size()) return -1;
    if (sought.empty()) return 1;
    // The walk begins at byte 0 even when the search starts later, because character boundaries
    // can only be known from the beginning of the text.
    CharacterWalk walk(text, lead_min);
    const std::size_t at = search(text, sought, start, ignore_case, walk);
    return at == npos ? -1 : clamp_int(at + 1);
}

int find_text_backward(std::string_view text, std::string_view sought, int start_position,
                       bool ignore_case, unsigned char lead_min) {
    if (start_position <= 1 || text.empty()) return -1;
    // Bytes before the start position; an occurrence must end within them.
    const std::size_t limit = std::min(text.size(), static_cast<std::size_t>(start_position) - 1);
    if (sought.empty()) return 1;
    if (sought.size() > limit) return -1;
    // Searching only the head forces a match to end before the start position: for "abab", "ab"
    // and position 4, the head is "aba" and the result is 1.
    const std::string_view head = text.substr(0, limit);
    CharacterWalk walk(text, lead_min);
    std::size_t last = npos;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = search(head, sought, from, ignore_case, walk);
        if (at == npos) break;
        last = at;
        // Advancing by one byte rather than by the match length lets overlapping occurrences
        // count: "aa" in "aaa" is found last at position 2. If this lands on a trail byte, search
        // skips it.
        from = at + 1;
    }
    return last == npos ? -1 : clamp_int(last + 1);
}

std::string replace_subtext(std::string_view text, std::string_view sought,
                            std::string_view replacement, int start_position, int count,
                            bool case_sensitive, unsigned char lead_min) {
    const std::size_t start = start_position < 1 ? 0 : static_cast<std::size_t>(start_position) - 1;
    if (sought.empty() || count == 0 || start >= text.size()) return std::string(text);
    std::string out(text.substr(0, start));
    CharacterWalk walk(text, lead_min);
    // `pos` marks the first source byte not yet copied. It moves past a whole match, so "aaa" with
    // "aa" replaced by "b" gives "ba".
    std::size_t pos = start;
    for (int done = 0; count < 0 || done < count; ++done) {
        const std::size_t at = search(text, sought, pos, !case_sensitive, walk);
        if (at == npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(replacement);
        pos = at + sought.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string trim_spaces(std::string_view text, unsigned char lead_min) {
    return trim_right(trim_left(text, lead_min), lead_min);
}

std::string trim_left(std::string_view text, unsigned char lead_min) {
    std::size_t i = 0;
    // Used only for its width rule; `i` does the stepping and the walk's own position stays at 0.
    CharacterWalk walk(text, lead_min);
    while (i < text.size() && is_space_at(text, i, walk.width(i))) i += walk.width(i);
    return std::string(text.substr(i));
}

std::string trim_right(std::string_view text, unsigned char lead_min) {
    std::size_t end = 0;  // end of the last character that is not a space
    CharacterWalk walk(text, lead_min);
    // Scans forward because a backward scan could take a trail byte for a space: in 81 20 the 0x20
    // belongs to the character and must stay.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t w = walk.width(i);
        if (!is_space_at(text, i, w)) end = i + w;
        i += w;
    }
    return std::string(text.substr(0, end));
}

std::vector<std::string> split_text(std::string_view text, std::string_view separator,
                                    int max_pieces, unsigned char lead_min) {
    std::vector<std::string> pieces;
    if (text.empty() || max_pieces == 0) return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    CharacterWalk walk(text, lead_min);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Once the limit is reached the rest of the text is dropped, not joined to the last piece:
        // "a,b,c" with a limit of 2 gives "a" and "b".
        if (max_pieces > 0 && pieces.size() >= static_cast<std::size_t>(max_pieces)) break;
        const std::size_t at = search(text, separator, pos, false, walk);
        if (at == npos) {
            pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, at - pos));
        // A trailing separator puts `pos` at the text size, which ends the loop before an empty
        // last piece could be added.
        pos = at + separator.size();
    }
    return pieces;
}

namespace {
std::string map_ascii_letters(std::string_view text, unsigned char lead_min, bool upper) {
    std::string out(text);
    CharacterWalk walk(text, lead_min);
    for (std::size_t i = 0; i < out.size();) {
        // Widths are read from the unchanged source text; they stay valid for `out` because
        // letters are replaced in place and the length does not change.
        const std::size_t w = walk.width(i);
        if (w == 1) {
            char& c = out[i];
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        i += w;
    }
    return out;
}
}  // namespace

std::string to_upper(std::string_view text, unsigned char lead_min) {
    return map_ascii_letters(text, lead_min, true);
}

std::string to_lower(std::string_view text, unsigned char lead_min) {
    return map_ascii_letters(text, lead_min, false);
}

std::int64_t to_long_integer(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;  // unsigned: wraps modulo 2^64 by definition
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint64_t>(text[i] - '0');
    // Negating while still unsigned avoids signed overflow, so "-9223372036854775808" reads as the
    // smallest 64-bit value.
    if (negative) value = 0u - value;
    return static_cast<std::int64_t>(value);
}

std::int32_t to_integer(std::string_view text) {
    // Keeps the low 32 bits of the 64-bit result: "4294967296" gives 0 and "2147483648" gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to_long_integer(text)));
}

std::string to_text(int value) { return std::to_string(value); }
std::string to_text(long value) { return std::to_string(value); }
std::string to_text(long long value) { return std::to_string(value); }
std::string to_text(unsigned value) { return std::to_string(value); }
std::string to_text(unsigned long value) { return std::to_string(value); }
std::string to_text(unsigned long long value) { return std::to_string(value); }

std::string to_text(double value) {
    char buffer[40];
    // The %g form switches to an exponent from 1e15 upwards, so 1e15 gives "1e+15" while
    // 123456789012345 stays plain.
    const int n = std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(std::min(n, 39))) : std::string();
}

std::string repeat_text(int count, std::string_view text) {
    if (count <= 0 || text.empty()) return {};
    try {
        std::string out;
        // Reserving may throw when the size is too large or memory runs out; the handler below
        // turns that into the empty text, so callers cannot tell it from a count of 0.
        out.reserve(static_cast<std::size_t>(count) * text.size());
        for (int i = 0; i < count; ++i) out.append(text);
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::string space_text(int count) { return repeat_text(count, " "); }

bool is_character_start(std::string_view text, std::size_t index, unsigned char lead_min) {
    if (index >= text.size()) return false;
    CharacterWalk walk(text, lead_min);
    // Walks from byte 0 on every call, so testing many indexes of a long text this way costs
    // quadratic time.
    return walk.advance_to(index) == index;
}

std::size_t character_length(std::string_view text, std::size_t index) {
    if (index >= text.size()) return 0;
    // Looks only at `index` and the byte after it, so `index` must already be a character start; a
    // trail byte in the lead range would be read as a new lead.
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead >= 0x81 && lead <= 0xFE && index + 1 < text.size()) {
        const auto trail = static_cast<unsigned char>(text[index + 1]);
        if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return 2;
    }
    return 1;
}

bool is_broken_byte(std::string_view text, std::size_t index) {
    if (index >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[index]);
    // ASCII and 0x80 are excluded by the comparison, which leaves 0xFF and lead bytes whose trail
    // is absent or out of range.
    return b > 0x80 && character_length(text, index) == 1;
}

std::string cut_on_character(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + character_length(text, end);
        // For 41 D6 D0 and a limit of 2, the first step ends at 1 and the next would end at 3, so
        // only 41 is kept.
        if (next > max_bytes) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

std::string drop_last_character(std::string_view text) {
    std::size_t last = 0;
    // The start of the last character is found from the front, because the final byte alone does
    // not show whether it is a trail byte.
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) last = at;
    return std::string(text.substr(0, last));
}

}  // namespace platform::text
