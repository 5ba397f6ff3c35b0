#pragma once
// Reading the activity list of a claim as stored in `activitiesJson`: each
// activity's type, code and quantity, without building a document for the
// plain ASCII text that the claim import writes.

#include <cmath>
#include <optional>
#include <string_view>

namespace orvane::claims {

struct ActivityItem {
    std::optional<double> type;  // none when absent or not a number
    std::optional<std::string_view> code;  // none when absent or not a text
    std::optional<double> quantity;  // none when absent or not a number
    std::optional<std::string_view> start;  // none when absent or not a text
};

// What an activity adds to its code's volume: its quantity when that is a
// positive number, else 1.
inline double volumeQuantity(const ActivityItem& activity) {
    return activity.quantity && std::isfinite(*activity.quantity) && *activity.quantity > 0 ? *activity.quantity : 1.0;
}

// Calls `visit` for each activity object of the list, in order; the views are
// valid during the call. Returns false, having visited nothing, when the text
// is not a JSON array.
template <class Visitor>
bool forEachActivity(std::string_view activitiesJson, Visitor&& visit);

namespace detail {
struct ActivitySink {
    virtual void activity(const ActivityItem& item) = 0;
    virtual ~ActivitySink() = default;
};
bool readActivities(std::string_view activitiesJson, ActivitySink& sink);
}  // namespace detail

template <class Visitor>
bool forEachActivity(std::string_view activitiesJson, Visitor&& visit) {
    struct Sink final : detail::ActivitySink {
        Visitor& v;
        explicit Sink(Visitor& visitor) : v(visitor) {}
        void activity(const ActivityItem& item) override { v(item); }
    } sink(visit);
    return detail::readActivities(activitiesJson, sink);
}

}  // namespace orvane::claims
