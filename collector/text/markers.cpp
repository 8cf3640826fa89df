#include "collector/text/markers.h"

#include "platform/text/text.h"

namespace quivero {
namespace {

namespace pt = platform::text;

// "#引号" in code page 936: stands for a double quote in markers.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

int start_or_first(std::optional<int> start) { return start && *start >= 1 ? *start : 1; }

}  // namespace

std::string text_before(std::string_view text, std::string_view marker, std::optional<int> start,
                        std::optional<bool> ignore_case) {
    const int p = pt::find_text(text, marker, start_or_first(start), ignore_case.value_or(false));
    if (p == -1) return {};
    return pt::text_left(text, p - 1);
}

std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker, std::optional<int> start,
                         std::optional<bool> ignore_case) {
    const std::string from = pt::replace_subtext(start_marker, kQuotePlaceholder, "\"");
    const std::string to = pt::replace_subtext(end_marker, kQuotePlaceholder, "\"");
    const bool ic = ignore_case.value_or(false);
    const int p = pt::find_text(text, from, start_or_first(start), ic);
    if (p == -1) return {};
    const int s = p + pt::text_length(from);
    const int q = pt::find_text(text, to, s, ic);
    if (q == -1) return {};
    return pt::text_middle(text, s, q - s);
}

std::string text_after(std::string_view text, std::string_view marker, std::optional<int> start,
                       std::optional<bool> ignore_case) {
    const int length = pt::text_length(text);
    const int from = start ? *start : (length == INT_MAX ? INT_MAX : length + 1);
    const int p = pt::find_text_backward(text, marker, from, ignore_case.value_or(false));
    if (p == -1) return {};
    return pt::text_right(text, length - pt::text_length(marker) - p + 1);
}

std::string replace_pairs(std::string_view text, std::optional<int> count, std::optional<int> start,
                          std::optional<bool> case_sensitive, std::string_view find_1,
                          std::string_view replacement_1, std::string_view find_2,
                          std::string_view replacement_2, std::string_view find_3,
                          std::string_view replacement_3, std::string_view find_4,
                          std::string_view replacement_4, std::string_view find_5,
                          std::string_view replacement_5) {
    const int from = start_or_first(start);
    const int times = count ? *count : -1;
    const bool cs = case_sensitive.value_or(false);
    std::string result(text);
    const std::string_view pairs[5][2] = {{find_1, replacement_1},
                                          {find_2, replacement_2},
                                          {find_3, replacement_3},
                                          {find_4, replacement_4},
                                          {find_5, replacement_5}};
    for (const auto& pair : pairs)
        result = pt::replace_subtext(result, pair[0], pair[1], from, times, cs);
    return result;
}

}  // namespace quivero
