/*
 * Table models that turn costing results into rows for Qt views: findings, internal QA checks,
 * cost per product and per DOH bucket, and one encounter's cost lineage. Every setter wraps its
 * change in beginResetModel/endResetModel, so attached views re-read everything and no row-level
 * signals are sent. data() formats on demand through the local helpers for AED amounts, grouped
 * digits and English-locale figures. FindingsModel keeps every finding plus an index list of the
 * visible ones, and QaChecksModel parses JSON check rows, merges acknowledgements into them and
 * reorders them. LineageModel flattens lines and their sources into one row list that points into
 * its own copy of the lineage.
 */
#include "stages/costing/costingmodels.h"

#include "common/money.h"
#include "common/text.h"
#include "costing/costingpreflight.h"
#include "reference/guidance.h"

#include <QColor>
#include <QFont>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString aed(double v, int decimals = money::kAedWhole) { return qs(money::formatAed(v, decimals)); }
QString grouped(qint64 n) { return qs(text::groupDigits(n)); }
QString percent(double v) { return QLocale(QLocale::English).toString(v, 'f', 1) + "%"; }

// Driver units and denominators: whole numbers grouped, others with four decimals.
QString units(double v) {
    // Whole values below 1e15 in magnitude print as grouped integers; for example, 1200.0 takes
    // the grouped path, while 2.5 prints as "2.5000". The bound keeps the qint64 cast in range and
    // sends infinities down the decimal path, as it does NaN, whose floor never equals itself.
    if (std::floor(v) == v && std::fabs(v) < 1e15) return grouped(static_cast<qint64>(v));
    return QLocale(QLocale::English).toString(v, 'f', 4);
}

// The alignment flags are packed into an int inside a QVariant, the form views read for
// TextAlignmentRole.
QVariant rightAligned() { return QVariant(int(Qt::AlignRight | Qt::AlignVCenter)); }

}  // namespace

// ---------------------------------------------------------------- findings

bool isBlockingFinding(const costing::CostingFinding& f) {
    // Only critical and major severities block approval. This predicate drives both the
    // unresolved-only view and unresolvedCount.
    return f.severity == costing::kCritical || f.severity == costing::kMajor;
}

bool findingMatches(const costing::CostingFinding& f, FindingFilter filter) {
    // Matches substrings of the finding code, so a code containing "PERIOD" or "OVERLAP" anywhere
    // falls under PeriodMismatch.
    const auto has = [&](const char* part) { return f.code.find(part) != std::string::npos; };
    switch (filter) {
    case FindingFilter::All: return true;
    case FindingFilter::UnmappedCost: return has("UNMAPPED");
    case FindingFilter::FallbackDriver: return has("FALLBACK_DRIVER");
    case FindingFilter::NoLinkage: return has("NO_LINKAGE");
    case FindingFilter::PeriodMismatch: return has("PERIOD") || has("OVERLAP");
    }
    // Reached only for a value outside the enum's listed cases; such a filter lets every finding
    // through.
    return true;
}

void FindingsModel::setFindings(std::vector<costing::CostingFinding> findings) {
    beginResetModel();
    // Replacing the findings keeps the current toggle and filter, which rebuild applies to the new
    // list.
    m_all = std::move(findings);
    rebuild();
    endResetModel();
}

void FindingsModel::setView(bool unresolvedOnly, FindingFilter filter) {
    beginResetModel();
    m_unresolvedOnly = unresolvedOnly;
    m_filter = filter;
    rebuild();
    endResetModel();
}

// m_shown holds indices into m_all in their original order. Both tests must pass, so with
// unresolvedOnly set, a non-blocking finding stays hidden under any filter.
void FindingsModel::rebuild() {
    m_shown.clear();
    for (std::size_t i = 0; i < m_all.size(); ++i)
        if ((!m_unresolvedOnly || isBlockingFinding(m_all[i])) && findingMatches(m_all[i], m_filter)) m_shown.push_back(i);
}

const costing::CostingFinding* FindingsModel::findingAt(int row) const {
    // A row outside the visible range yields null, which data() turns into an empty QVariant.
    return row >= 0 && row < static_cast<int>(m_shown.size()) ? &m_all[m_shown[static_cast<std::size_t>(row)]] : nullptr;
}

int FindingsModel::unresolvedCount() const {
    // Counts blocking findings across the whole list, whatever filter or toggle is active.
    return static_cast<int>(std::count_if(m_all.begin(), m_all.end(), isBlockingFinding));
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}
int FindingsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    const auto* f = findingAt(index.row());
    if (!f) return {};
    // Display and tooltip share one text, so clipped messages can be read in full on hover.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Severity: return qs(f->severity);
        case Message: return qs(f->message);
        case Meaning: {
            const auto g = reference::lookupGuidance(f->code);
            // The column stays blank when the code has no guidance entry.
            return g ? QStringLiteral("Meaning: %1").arg(qs(g->meaning)) : QString();
        }
        case Code: return qs(f->code);
        // The "Fix now" cell appears only when the finding carries an action path; callers reach
        // that path through findingAt.
        case FixNow: return f->actionPath.empty() ? QString() : QStringLiteral("Fix now");
        }
    }
    // Severity is bold and FixNow is underlined so it reads as a link; other columns keep the
    // default font.
    if (role == Qt::FontRole && (index.column() == Severity || index.column() == FixNow)) {
        QFont font;
        font.setBold(index.column() == Severity);
        font.setUnderline(index.column() == FixNow);
        return font;
    }
    // Only critical and major severities get a colour; others fall through to the default
    // foreground.
    if (role == Qt::ForegroundRole && index.column() == Severity) {
        if (f->severity == costing::kCritical) return QColor(0xdc, 0x26, 0x26);
        if (f->severity == costing::kMajor) return QColor(0xd9, 0x77, 0x06);
    }
    return {};
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the Column enum; the FixNow column has no title. The ColumnCount check
    // keeps the array index in range.
    static const char* names[] = {"Severity", "Finding", "Guidance", "Code", ""};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// ---------------------------------------------------------------- QA checks

void QaChecksModel::setChecks(const std::optional<nlohmann::json>& checks,
                              const std::vector<nlohmann::json>& acknowledgements) {
    beginResetModel();
    m_rows.clear();
    // Missing or non-array checks leave the model empty. Keys absent from a check read as empty
    // strings, or as zero for matchCount.
    if (checks && checks->is_array()) {
        for (const auto& c : *checks) {
            Row r;
            const auto text = [&](const char* key) { return qs(c.value(key, std::string())); };
            r.id = text("id");
            r.patientType = text("patientType");
            r.title = text("title");
            r.description = text("description");
            r.tolerance = text("tolerance");
            r.flag = text("flag");
            r.status = text("status");
            r.note = text("note");
            r.matchCount = c.value("matchCount", std::int64_t{0});
            for (const auto& s : c.value("sampleEncounterIds", std::vector<std::string>{})) r.samples << qs(s);
            // Every acknowledgement whose checkId equals the row id is applied in turn, so when
            // several match, the last one in the list wins.
            for (const auto& a : acknowledgements)
                if (qs(a.value("checkId", std::string())) == r.id)
                    r.acknowledgement = QStringLiteral("by %1, %2 encounter(s): %3")
                                            .arg(qs(a.value("acknowledgedBy", std::string())),
                                                 grouped(a.value("flaggedCount", std::int64_t{0})),
                                                 qs(a.value("reason", std::string())));
            m_rows.push_back(std::move(r));
        }
    }
    // Flagged warning checks first, then flagged informative ones, then the rest in catalogue order.
    const auto rank = [](const Row& r) { return r.status == "flagged" ? (r.flag == "Warning" ? 0 : 1) : 2; };
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) { return rank(a) < rank(b); });
    endResetModel();
}

const QaChecksModel::Row* QaChecksModel::rowAt(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(row)] : nullptr;
}

int QaChecksModel::rowOf(const QString& checkId) const {
    // Linear search over the sorted rows; returns the first row with that id, or -1 when none has
    // it.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == checkId) return static_cast<int>(i);
    return -1;
}

int QaChecksModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int QaChecksModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant QaChecksModel::data(const QModelIndex& index, int role) const {
    const auto* r = rowAt(index.row());
    if (!r) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Check: return r->id;
        case PatientType: return r->patientType;
        case Title: return r->title;
        case Flag: return r->flag;
        case Status:
            // Only "not_evaluated" is reworded; every other status is shown as stored.
            if (r->status == "not_evaluated") return QStringLiteral("not evaluated");
            return r->status;
        case Matches: return grouped(r->matchCount);
        case Acknowledged: return r->acknowledgement.value_or(QString());
        }
    }
    if (role == Qt::ToolTipRole) {
        // The Acknowledged column's tooltip repeats the acknowledgement. The other columns show
        // the description, followed by tolerance and note lines when those are non-empty.
        if (index.column() == Acknowledged) return r->acknowledgement.value_or(QString());
        QString tip = r->description;
        if (!r->tolerance.isEmpty()) tip += QStringLiteral("\nTolerance: %1").arg(r->tolerance);
        if (!r->note.isEmpty()) tip += "\n" + r->note;
        return tip;
    }
    if (role == Qt::TextAlignmentRole && index.column() == Matches) return rightAligned();
    // A flagged check takes the acknowledged colour whatever its flag. An unacknowledged "Warning"
    // takes the warning colour, and any other unacknowledged flag returns an empty QVariant,
    // leaving the default colour.
    if (role == Qt::ForegroundRole && index.column() == Status && r->status == "flagged")
        return r->acknowledgement ? QColor(0x16, 0xa3, 0x4a)
                                  : (r->flag == "Warning" ? QColor(0xd9, 0x77, 0x06) : QVariant());
    return {};
}

QVariant QaChecksModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Check", "Patients", "Title", "Flag", "Status", "Matches", "Acknowledged"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// ---------------------------------------------------------------- cost by product and bucket

void ProductCostModel::setSummary(const costing::ProductCostSummary* summary) {
    beginResetModel();
    m_rows.clear();
    m_hidden = 0;
    if (summary) {
        // Keeps at most kShown products in summary order. For example, with 20 products, the first
        // 15 become rows and hiddenCount reports 5. A null summary empties the model with nothing
        // hidden.
        const auto n = std::min(kShown, summary->products.size());
        m_rows.assign(summary->products.begin(), summary->products.begin() + static_cast<std::ptrdiff_t>(n));
        m_hidden = summary->products.size() - n;
    }
    endResetModel();
}

int ProductCostModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int ProductCostModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ProductCostModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& r = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Product:
            // An empty id means "Unassigned". Without a name, the label is the code, or the id if
            // the code is empty too; with both code and name, they are joined by an en dash.
            if (r.productId.empty()) return QStringLiteral("Unassigned");
            if (r.productName.empty()) return qs(r.productCode.empty() ? r.productId : r.productCode);
            return r.productCode.empty() ? qs(r.productName) : QStringLiteral("%1 \u2013 %2").arg(qs(r.productCode), qs(r.productName));
        case Records: return grouped(r.records);
        case TotalCost: return aed(r.totalCost);
        case Percent: return percent(r.percent);
        }
    }
    // The tooltip gives the raw product id, which is empty for the Unassigned row.
    if (role == Qt::ToolTipRole && index.column() == Product) return qs(r.productId);
    if (role == Qt::TextAlignmentRole && index.column() != Product) return rightAligned();
    return {};
}

QVariant ProductCostModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Product", "Records", "Total Cost", "%"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void BucketCostModel::setSummary(const costing::ProductCostSummary* summary) {
    beginResetModel();
    // The bucket totals are copied, so later reads do not depend on the summary outliving this
    // call.
    m_rows = summary ? summary->buckets : std::vector<costing::BucketCostTotal>{};
    endResetModel();
}

int BucketCostModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int BucketCostModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant BucketCostModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& r = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Bucket: return qs(r.bucket);
        case TotalCost: return aed(r.totalCost);
        case Share: return percent(r.percent);
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != Bucket) return rightAligned();
    return {};
}

QVariant BucketCostModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"DOH Bucket", "Total Cost", "Share"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// ---------------------------------------------------------------- lineage

void LineageModel::setLineage(const costing::CostLineage* lineage) {
    beginResetModel();
    m_rows.clear();
    // m_lineage holds this model's own copy, and every Row points into its lines and sources. The
    // copy must be in place before the pointers are taken and must stay unchanged until the next
    // reset, or the rows dangle.
    m_lineage.reset();
    if (lineage) {
        m_lineage = *lineage;
        // Each line row is followed directly by its source rows; for example, a line with two
        // sources yields three rows.
        for (const auto& l : m_lineage->lines) {
            m_rows.push_back({&l, nullptr});
            for (const auto& s : l.sources) m_rows.push_back({&l, &s});
        }
    }
    endResetModel();
}

int LineageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(m_rows.size()); }
int LineageModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LineageModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto& l = *row.line;
    if (row.source) {
        const auto& s = *row.source;
        if (role == Qt::DisplayRole) {
            if (index.column() == Line) {
                // A source with no receiver is a GL cost centre; one with a receiver is an
                // overhead, shown with an arrow to that receiver. The Pool column holds the source
                // amount, and other columns stay blank.
                if (s.receiverId.empty()) return QStringLiteral("    GL %1 %2").arg(qs(s.costCenterId), qs(s.costCenterName));
                return QStringLiteral("    Overhead %1 %2 \u2192 %3").arg(qs(s.costCenterId), qs(s.costCenterName), qs(s.receiverId));
            }
            if (index.column() == Pool) return aed(s.amount, 3);
        }
        // Source rows are drawn in the muted colour in every column, setting them below their
        // line.
        if (role == Qt::ForegroundRole) return QColor(0x6b, 0x72, 0x80);
        if (role == Qt::TextAlignmentRole && index.column() != Line) return rightAligned();
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Line:
            return QStringLiteral("%1 %2%3").arg(qs(l.bucket), qs(l.costType), l.isAllocated ? QStringLiteral(" (overhead)") : QString());
        // Pool, driver, denominator and share figures appear only when computedNow is set. Amount
        // then reads "not computed now", while Stored reports the stored amount independently
        // either way.
        case Pool: return l.computedNow ? aed(l.pool, 3) : QString();
        case DriverUnits: return l.computedNow ? units(l.weight) : QString();
        case Denominator:
            if (!l.computedNow) return {};
            // With countFallback set, the denominator is a claim count, marked by the " claims"
            // suffix and explained by the row's tooltip.
            return units(l.denominator) + (l.countFallback ? QStringLiteral(" claims") : QString());
        case Share: return l.computedNow ? QLocale(QLocale::English).toString(l.share, 'f', 8) : QString();
        case Amount: return l.computedNow ? aed(l.computed, 3) : QStringLiteral("not computed now");
        case Stored: return l.stored ? aed(l.storedAmount, 3) : QStringLiteral("not stored");
        }
    }
    // Line rows are bold in every column, in contrast to the muted source rows beneath them.
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::ToolTipRole && l.countFallback)
        return QStringLiteral("No claim has units in this bucket: its cost is shared by claim count.");
    if (role == Qt::TextAlignmentRole && index.column() != Line) return rightAligned();
    return {};
}

QVariant LineageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Line and sources", "Pool", "Driver units", "Denominator", "Share", "Amount", "Stored"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

}  // namespace orvane::desktop
