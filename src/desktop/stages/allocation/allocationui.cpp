/*
 * Formats amounts and method names for the allocation tabs and builds the method selector. The
 * selector is a row of two checkable buttons. It reads the screen's current method and busy flag
 * when it is built, and a click calls AllocationScreen::setMethod. It keeps no state of its own,
 * so it shows a new current method only when a tab builds it again.
 */
#include "stages/allocation/allocationui.h"

#include "allocation/allocationconfig.h"
#include "shell/ui.h"
#include "stages/allocation/allocationscreen.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvane::desktop::allocationui {

// With zero decimals the amount is rounded first, so 1234.6 shows as "AED 1,235". The English
// locale fixes the comma grouping whatever the system locale is.
QString aed(double amount, int decimals) {
    const double shown = decimals == 0 ? std::round(amount) : amount;
    return QStringLiteral("AED ") + QLocale(QLocale::English).toString(shown, 'f', decimals);
}

QString methodTitle(const std::string& method) {
    // Any method other than step-down gets the "Reciprocal" title, including an empty one.
    return method == allocation::method::StepDown ? QStringLiteral("Step-Down") : QStringLiteral("Reciprocal");
}

QWidget* methodSelector(AllocationScreen& screen, bool withExplanations, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    struct Option {
        std::string_view method;
        const char* explanation;
    };
    const Option options[] = {
        {allocation::method::Reciprocal, "Simultaneous equations - considers inter-relationships between overhead CCs"},
        {allocation::method::StepDown, "Sequential allocation - overhead CCs allocated in order"},
    };
    for (const auto& o : options) {
        auto* col = new QVBoxLayout();
        auto* b = ui::button(qs(allocation::methodLabel(o.method)),
                             screen.config().method == o.method ? "primary" : nullptr, box);
        b->setObjectName(QStringLiteral("method-") + qs(o.method));
        b->setCheckable(true);
        b->setChecked(screen.config().method == o.method);
        b->setEnabled(!screen.busy());
        const std::string method(o.method);
        // The method is copied into the lambda as a std::string because the loop's option no
        // longer exists when the click arrives. The screen is captured by reference, so it must
        // outlive the box.
        QObject::connect(b, &QPushButton::clicked, box, [&screen, method] { screen.setMethod(method); });
        col->addWidget(b);
        if (withExplanations) col->addWidget(ui::wrapped(o.explanation, "muted", box));
        row->addLayout(col, 1);
    }
    // Without explanations, a stretch keeps the two buttons at the left instead of spreading them
    // across the row.
    if (!withExplanations) row->addStretch(1);
    return box;
}

}  // namespace orvane::desktop::allocationui
