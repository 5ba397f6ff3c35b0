#pragma once
// Bringing the tables and indexes of a store file to the schema of this build.
//
// A new file gets the whole schema of a version at once. An older store gains
// the tables, indexed columns (filled from the stored bodies) and indexes that
// later versions added; no stored record is rewritten. A store of the current
// version made before a change of the physical index layout gets this build's
// indexes. Each step is one transaction: it happens whole or not at all.

#include <filesystem>
#include <string_view>

namespace orvane::store {

class Connection;

// Creates the tables and indexes of `version` in an empty database and marks it with that version.
void createSchema(Connection& db, int version);
// Upgrades a store of an older version to kSchemaVersion.
void upgradeSchema(Connection& db);
// Gives a store of the current version this build's physical indexes, when they differ.
void refreshIndexLayout(Connection& db, const std::filesystem::path& file);
// Drops the physical secondary indexes of a table (its key stays) and creates
// them again, for a bulk rewrite between the two; run both in one transaction.
void dropTableIndexes(Connection& db, std::string_view table);
void createTableIndexes(Connection& db, std::string_view table);

}  // namespace orvane::store
