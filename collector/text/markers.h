#pragma once
// Cutting values out of pages, header texts, URLs and paths by markers, and cleaning a
// text by fixed replacements. Texts are code page 936 bytes; positions count bytes from 1.
// Every result is a new text; nothing found gives the empty text. Pure and reentrant.

#include <optional>
#include <string>
#include <string_view>

namespace quivero {

// The text before the first occurrence of `marker` at or after `start` (default 1).
std::string text_before(std::string_view text, std::string_view marker,
                        std::optional<int> start = {}, std::optional<bool> ignore_case = {});
// The text between the first occurrence of `start_marker` (at or after `start`) and the
// next occurrence of `end_marker`. "#引号" in either marker stands for a double quote.
std::string text_between(std::string_view text, std::string_view start_marker,
                         std::string_view end_marker, std::optional<int> start = {},
                         std::optional<bool> ignore_case = {});
// The text after the last occurrence of `marker` that ends before `start` (default: the
// end of the text plus 1, so the last occurrence in the text).
std::string text_after(std::string_view text, std::string_view marker,
                       std::optional<int> start = {}, std::optional<bool> ignore_case = {});
// Applies up to five find/replacement pairs in turn, each on the result of the one before:
// at most `count` replacements per pair (default all), from `start` (default 1), letters
// compared regardless of case unless `case_sensitive`. A pair with an empty find text
// changes nothing.
std::string replace_pairs(std::string_view text, std::optional<int> count = {},
                          std::optional<int> start = {}, std::optional<bool> case_sensitive = {},
                          std::string_view find_1 = {}, std::string_view replacement_1 = {},
                          std::string_view find_2 = {}, std::string_view replacement_2 = {},
                          std::string_view find_3 = {}, std::string_view replacement_3 = {},
                          std::string_view find_4 = {}, std::string_view replacement_4 = {},
                          std::string_view find_5 = {}, std::string_view replacement_5 = {});

}  // namespace quivero
