#pragma once
// Rewriting most rows of a table at once: its secondary indexes are taken
// away while the rows change and built again, sorted, at the end, which costs
// far less than updating every index row by row.

#include "store/store.h"

#include <string>
#include <string_view>

namespace orvane::store {

// Drops the table's secondary indexes (its key stays) for the lifetime of a
// bulk rewrite. It must live inside a transaction, so that the indexes are
// gone only inside it; queries meanwhile scan the table. rebuild() builds them
// again; a transaction left without it must roll back (an exception does).
class IndexRebuild {
public:
    IndexRebuild(Store& store, std::string_view table);
    void rebuild();
    IndexRebuild(const IndexRebuild&) = delete;
    IndexRebuild& operator=(const IndexRebuild&) = delete;

private:
    Store& m_store;
    std::string m_table;
    bool m_built = false;
};

}  // namespace orvane::store
