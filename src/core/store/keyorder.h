#pragma once
// Streaming a large set of records in ascending key order, for readers whose
// output must follow the key order (the submission follows the encounters').

#include "store/store.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace orvane::store {

// Visits the records whose indexed value equals `key` in ascending order of
// `id`, one at a time, decoding each into one reused object; nothing is sorted
// or held. The visitor returns void, or false to stop early.
template <StoredRecord T, class Visitor>
void forEachWhereInKeyOrder(Store& store, std::string_view index, const IndexKey& key, Visitor&& visit) {
    T record{};
    store.rawQuery(RecordTraits<T>::table, index, key, Store::QueryOrder::KeyWalk,
                   [&](std::string_view, std::string_view body) {
                       decodeBodyInto(body, record);
                       if constexpr (std::is_same_v<decltype(visit(std::as_const(record))), bool>) {
                           return visit(std::as_const(record));
                       } else {
                           visit(std::as_const(record));
                           return true;
                       }
                   });
}

}  // namespace orvane::store
