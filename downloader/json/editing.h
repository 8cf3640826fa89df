#pragma once
// Key sort of objects. The JsonDocument operations that change a tree (setting, removing,
// storing, merging, sorting, detaching) are declared in document.h and defined in editing.cpp.
//
// The sort orders only an object's member order list (iteration, serialisation, key lists,
// index steps follow it; later members go to its end). Keys compare by json_collate, the
// lstrcmpW-like order of node.h: case-sensitive, a < A < b < B.

#include <cstdint>

#include "downloader/json/node.h"

namespace albarra {

// <0, 0 or >0 for two member nodes.
using JsonKeyComparer = int (*)(const JsonNode* first, const JsonNode* second);

int json_compare_keys_ascending(const JsonNode* first, const JsonNode* second);
// The operands swapped.
int json_compare_keys_descending(const JsonNode* first, const JsonNode* second);

// Quicksort of items[low..high] with median-of-three and a partition with a hole at low.
// Recurses only into the smaller part, so the stack stays shallow for any input.
void json_quicksort(JsonNode** items, std::int32_t low, std::int32_t high, JsonKeyComparer compare);
void json_list_sort(JsonNode** items, std::int32_t count, JsonKeyComparer compare);

// Sorts the members of an object by key; false for anything that is not an object with a
// member order list.
bool json_object_sort_keys(JsonNode* node, bool ascending);

}  // namespace albarra
