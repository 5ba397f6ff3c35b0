#pragma once
// The `status` texts of claim records and of import records, as stored.

#include <array>
#include <string_view>

namespace orvane::claims {

// A claim record's status: the import writes "pending"; later stages move it on.
struct ClaimStatus {
    static constexpr std::string_view Pending = "pending";
    static constexpr std::string_view Mapped = "mapped";
    static constexpr std::string_view Costed = "costed";
    static constexpr std::string_view Error = "error";
};
inline constexpr std::array<std::string_view, 4> kClaimStatuses{ClaimStatus::Pending, ClaimStatus::Mapped,
                                                                 ClaimStatus::Costed, ClaimStatus::Error};

// An import record's status: "pending" while its run goes on, then one of the others.
struct ImportStatus {
    static constexpr std::string_view Pending = "pending";
    static constexpr std::string_view Processed = "processed";
    static constexpr std::string_view Error = "error";
};

}  // namespace orvane::claims
