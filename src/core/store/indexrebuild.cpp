/*
 * Drops a table's ix_ indexes when an IndexRebuild is made inside an open transaction, and builds
 * them again once in rebuild(). The connection's thread setting is put back afterwards, even on
 * failure.
 */
#include "store/indexrebuild.h"

#include "store/internal/connection.h"
#include "store/internal/schemaupgrade.h"

#include <string>

namespace orvane::store {

IndexRebuild::IndexRebuild(Store& store, std::string_view tableName)
    : m_store(store), m_table(table(tableName).name) {
    if (!m_store.inTransaction())
        throw StoreError(StoreError::Kind::Usage, "The indexes of " + m_table + " can only be rebuilt inside a transaction");
    dropTableIndexes(m_store.connection(), m_table);
}

void IndexRebuild::rebuild() {
    // A second call does nothing, so the indexes are never created twice.
    if (m_built) return;
    auto& db = m_store.connection();
    // Each index is built by sorting its keys; a helper thread shares the sorting.
    const auto threads = db.queryInt("PRAGMA threads");
    db.exec("PRAGMA threads=1");
    try {
        createTableIndexes(db, m_table);
    } catch (...) {
        db.exec("PRAGMA threads=" + std::to_string(threads));
        throw;
    }
    db.exec("PRAGMA threads=" + std::to_string(threads));
    m_built = true;
}

}  // namespace orvane::store
