#pragma once
// Small pieces the allocation tabs share: amounts, method names and the method selector.

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

namespace orvane::desktop {

class AllocationScreen;

namespace allocationui {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// "AED 1,234,567" (whole units) or with the given decimals.
QString aed(double amount, int decimals = 0);
// "Step-Down" or "Reciprocal".
QString methodTitle(const std::string& method);

// The two method buttons ("Reciprocal (DOH Best Practice)", "Step-Down"), the
// current one checked; with explanations, each button has its line under it.
QWidget* methodSelector(AllocationScreen& screen, bool withExplanations, QWidget* parent);

}  // namespace allocationui
}  // namespace orvane::desktop
