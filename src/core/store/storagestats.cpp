/*
 * Counts the rows of six tables across the whole store and adds up the on-disk size of the
 * database file and its "-wal" file; a file whose size cannot be read, such as a WAL that does not
 * exist, adds nothing.
 */
#include "store/storagestats.h"

#include <filesystem>
#include <system_error>

namespace orvane::store {

StorageStats getStorageStats(Store& store) {
    StorageStats s;
    s.costCenters = store.countAll("costCenters");
    s.glAccounts = store.countAll("glAccounts");
    s.glStagingRows = store.countAll("glStagingRows");
    s.encounters = store.countAll("encounters");
    s.allocationConfigs = store.countAll("allocationConfigs");
    s.periods = store.countAll("costingPeriods");
    std::error_code ec;
    for (const auto& suffix : {"", "-wal"}) {
        const auto size = std::filesystem::file_size(store.file().string() + suffix, ec);
        if (!ec) s.storageUsed += static_cast<std::int64_t>(size);
    }
    return s;
}

}  // namespace orvane::store
