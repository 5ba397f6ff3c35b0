#pragma once
// Reading a large table in slices of ascending key, so that a reader can
// rewrite each slice before it reads the next: no statement is open on the
// table while it writes.

#include "store/store.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::store {

// Visits at most `limit` rows of `table` whose `field` equals `value` and
// whose key sorts after `after` (every key when it is empty), in ascending key
// order. Returns the last key visited, or an empty text when none was.
std::string forEachBodyAfterKey(Store& store, std::string_view table, std::string_view field, std::string_view value,
                                std::string_view after, std::size_t limit,
                                const std::function<void(std::string_view id, std::string_view body)>& visit);

}  // namespace orvane::store
