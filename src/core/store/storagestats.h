#pragma once
// Record counts and disk use over the whole store, all workspaces together.

#include "store/store.h"

#include <cstdint>

namespace orvane::store {

struct StorageStats {
    std::int64_t costCenters = 0;
    std::int64_t glAccounts = 0;
    std::int64_t glStagingRows = 0;
    std::int64_t encounters = 0;
    std::int64_t allocationConfigs = 0;
    std::int64_t periods = 0;
    std::int64_t storageUsed = 0;  // bytes of the database and its WAL
};

StorageStats getStorageStats(Store& store);

}  // namespace orvane::store
