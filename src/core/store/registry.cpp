// The record type of each table, for the operations that work on JSON by table
// name. A table without a record type yet keeps plain JSON records.

#include "store/records/claimrecords.h"
#include "store/records/costingrecords.h"
#include "store/records/submissionrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/qarecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"

#include <map>

namespace orvane::store {

namespace {

// Writes one value per requested column, at that column's position in columns. A missing or null
// field binds null, and so does an array or object. A boolean binds 1 or 0, an integer binds as
// int64, any other number binds as real and a string binds as text. For example, {"isActive":
// true} with columns {"workspaceId","isActive"} binds null at 0, then 1 at 1.
void bindJsonColumns(const Json& record, const std::vector<std::string>& columns, ColumnSink& sink) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int c = static_cast<int>(i);
        const auto it = record.find(columns[i]);
        if (it == record.end() || it->is_null()) sink.null(c);
        else if (it->is_boolean()) sink.integer(c, it->get<bool>() ? 1 : 0);
        else if (it->is_number_integer()) sink.integer(c, it->get<std::int64_t>());
        else if (it->is_number()) sink.real(c, it->get<double>());
        else if (it->is_string()) sink.text(c, it->get_ref<const std::string&>());
        else sink.null(c);
    }
}

// toJson decodes the stored body into a T and returns its JSON. fromJson goes the other way
// through a T, so the body holds T's encoding rather than the incoming JSON.
template <StoredRecord T>
TableCodec typedCodec() {
    TableCodec c;
    c.table = RecordTraits<T>::table;
    c.typed = true;
    c.toJson = [](std::string_view body) {
        T r{};
        decodeBodyInto(body, r);
        return toJson(r);
    };
    c.fromJson = [](const Json& j, std::string& body) { encodeBody(fromJson<T>(j), body); };
    c.bindColumns = [](const Json& j, const std::vector<std::string>& columns, ColumnSink& sink) {
        // Bind from the normalised record, so that a column sees the stored type.
        const Json normal = toJson(fromJson<T>(j));
        // Each bind pays for a full conversion from JSON to record and back.
        bindJsonColumns(normal, columns, sink);
    };
    return c;
}

// For a table with no record type, the body is the JSON text itself.
TableCodec jsonCodec(const std::string& table) {
    TableCodec c;
    c.table = table;
    c.toJson = [](std::string_view body) {
        // Parses without exceptions. A parse failure, or valid JSON that is not an object, such as
        // an array, goes to binary::Reader::corrupt.
        Json j = Json::parse(body.begin(), body.end(), nullptr, false);
        if (j.is_discarded() || !j.is_object()) binary::Reader::corrupt();
        return j;
    };
    c.fromJson = [](const Json& j, std::string& body) { body = j.dump(); };
    // Binds straight from the stored JSON, so a column sees whatever JSON type the record held.
    c.bindColumns = bindJsonColumns;
    return c;
}

// m[c.table] lets a later add replace an earlier one for the same table. The loop adds a JSON
// codec only for schema tables that no typed codec has claimed.
std::map<std::string, TableCodec, std::less<>> buildCodecs() {
    std::map<std::string, TableCodec, std::less<>> m;
    auto add = [&](TableCodec c) { m[c.table] = std::move(c); };
    add(typedCodec<Settings>());
    add(typedCodec<Workspace>());
    add(typedCodec<CostingPeriod>());
    add(typedCodec<AuditEntry>());
    add(typedCodec<ClaimsImport>());
    add(typedCodec<Claim>());
    add(typedCodec<Encounter>());
    add(typedCodec<EncounterMinutes>());
    add(typedCodec<ActivityCodeMapping>());
    add(typedCodec<ProductCost>());
    add(typedCodec<ProductMappingIssue>());
    add(typedCodec<SubmissionRun>());
    add(typedCodec<SubmissionRunClaim>());
    add(typedCodec<ResubmissionRequest>());
    add(typedCodec<LegacyCostSubmission>());
    add(typedCodec<LegacyImportHistory>());
    add(typedCodec<CostCenter>());
    add(typedCodec<GlAccount>());
    add(typedCodec<GlStagingRow>());
    add(typedCodec<CostingProduct>());
    add(typedCodec<AllocationStatValue>());
    add(typedCodec<AllocationConfig>());
    add(typedCodec<AllocationRun>());
    add(typedCodec<ClinicianMapping>());
    add(typedCodec<ProductCostRun>());
    add(typedCodec<CostingRunManifest>());
    add(typedCodec<CostingQaAcknowledgement>());
    add(typedCodec<ReconciliationReport>());
    add(typedCodec<WipPriorYearCost>());
    for (const auto& t : tables())
        if (!m.count(t.name)) add(jsonCodec(t.name));
    return m;
}

}  // namespace

const TableCodec& codecFor(std::string_view table) {
    // Built on the first call and never changed afterwards. std::less<> lets find take the
    // string_view without building a std::string. A name in neither the typed list nor the schema
    // is a usage error.
    static const auto codecs = buildCodecs();
    const auto it = codecs.find(table);
    if (it == codecs.end()) throw StoreError(StoreError::Kind::Usage, "Unknown table: " + std::string(table));
    return it->second;
}

}  // namespace orvane::store
