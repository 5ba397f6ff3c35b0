#include "host/xmlvalidator.h"

#include "common/text.h"
#include "host/costsubmissionschema.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orvane::host {

namespace {

void initLibxml() {
    // xmlInitParser must run once before threads use the library.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct SchemaParserFree {
    void operator()(xmlSchemaParserCtxt* p) const { xmlSchemaFreeParserCtxt(p); }
};
struct SchemaFree {
    void operator()(xmlSchema* p) const { xmlSchemaFree(p); }
};
struct ValidCtxtFree {
    void operator()(xmlSchemaValidCtxt* p) const { xmlSchemaFreeValidCtxt(p); }
};
struct ParserFree {
    void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};
struct PlugRemove {
    void operator()(xmlSchemaSAXPlugStruct* p) const { xmlSchemaSAXUnplug(p); }
};

XmlValidationResult invalid(XmlValidationError error) {
    XmlValidationResult r;
    r.valid = false;
    r.errors.push_back(std::move(error));
    return r;
}

std::string reasonOf(const xmlError* error, const char* fallback) {
    if (error == nullptr || error->message == nullptr) return fallback;
    std::string reason = text::trim(error->message);
    return reason.empty() ? std::string(fallback) : reason;
}

// What one validation has met so far. The parser hands its callbacks the
// schema plug's data, not ours, so they find this through a thread-local
// pointer; each thread runs one validation at a time.
struct Validation {
    xmlParserCtxt* parser = nullptr;
    bool doctypeRefused = false;
    std::optional<XmlValidationError> parseError;     // the parser's first error
    std::optional<XmlValidationError> validityError;  // the schema validator's first error
};
thread_local Validation* t_validation = nullptr;

class CurrentValidation {
public:
    explicit CurrentValidation(Validation& v) { t_validation = &v; }
    ~CurrentValidation() { t_validation = nullptr; }
    CurrentValidation(const CurrentValidation&) = delete;
    CurrentValidation& operator=(const CurrentValidation&) = delete;
};

std::int32_t parserLine(const xmlParserCtxt* p) { return p && p->input ? p->input->line : 0; }
std::int32_t parserColumn(const xmlParserCtxt* p) { return p && p->input ? p->input->col : 0; }

void onParserError(void*, xmlErrorPtr error) {
    Validation* v = t_validation;
    if (v == nullptr || error == nullptr || error->level < XML_ERR_ERROR || v->parseError) return;
    v->parseError = XmlValidationError{error->line, error->int2, reasonOf(error, "XML parse error")};
}

void onValidityError(void*, xmlErrorPtr error) {
    Validation* v = t_validation;
    if (v == nullptr || error == nullptr || error->level < XML_ERR_ERROR || v->validityError) return;
    // The error is raised while the parser stands just past the markup that broke the schema.
    v->validityError = XmlValidationError{parserLine(v->parser), parserColumn(v->parser),
                                          reasonOf(error, "XSD validation error")};
}

// A Cost.Submission document has no use for a DOCTYPE, and its internal subset
// is where entity bombs and external entities live: the parse stops here,
// before the subset is read.
void onDoctype(void*, const xmlChar*, const xmlChar*, const xmlChar*) {
    Validation* v = t_validation;
    if (v == nullptr) return;
    v->doctypeRefused = true;
    if (!v->parseError)
        v->parseError = XmlValidationError{parserLine(v->parser), parserColumn(v->parser),
                                           "DOCTYPE is not allowed in a Cost.Submission document"};
    xmlStopParser(v->parser);
}

int locateLine(void* parser, const char** file, unsigned long* line) {
    *file = nullptr;
    *line = static_cast<unsigned long>(parserLine(static_cast<xmlParserCtxt*>(parser)));
    return 0;
}

void onSchemaError(void* data, xmlErrorPtr error) {
    auto* first = static_cast<std::optional<XmlValidationError>*>(data);
    if (error == nullptr || error->level < XML_ERR_ERROR || first->has_value()) return;
    *first = XmlValidationError{error->line, error->int2, reasonOf(error, "Invalid XSD")};
}

Result<XmlValidationResult> libxmlFailure(const char* what) {
    return Result<XmlValidationResult>::failure(std::string("XML validator: cannot create ") + what +
                                                    " (libxml2 is out of memory)",
                                                ErrorKind::Io);
}

// The document as validated, and where the declarations were cut out of it,
// so that an error's column can be told in the text the user holds.
struct PreparedDocument {
    std::string text;
    std::vector<std::pair<std::int32_t, std::int32_t>> cuts;  // line and 1-based column in `text`
};

PreparedDocument prepare(std::string_view xml) {
    const std::string_view declaration = commonTypesDeclaration();
    PreparedDocument doc;
    doc.text.reserve(xml.size());
    std::int32_t line = 1;
    std::int32_t column = 1;  // characters, as libxml2 counts them
    std::size_t from = 0;
    auto copy = [&](std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const auto c = static_cast<unsigned char>(xml[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        doc.text.append(xml, from, to - from);
    };
    for (std::size_t at = xml.find(declaration); at != std::string_view::npos; at = xml.find(declaration, from)) {
        copy(at);
        doc.cuts.emplace_back(line, column);
        from = at + declaration.size();
    }
    copy(xml.size());
    return doc;
}

XmlValidationError inOriginalText(XmlValidationError e, const PreparedDocument& doc) {
    const auto width = static_cast<std::int32_t>(commonTypesDeclaration().size());
    for (const auto& [line, column] : doc.cuts)
        if (line == e.line && column <= e.column) e.column += width;
    return e;
}

}  // namespace

std::string stripCommonTypesDeclaration(std::string_view xml) { return prepare(xml).text; }

Result<XmlValidationResult> validateCostSubmissionXml(std::string_view xml) {
    if (xml.size() > kMaxValidatedXmlBytes)
        return invalid({0, 0,
                        "The document is " + text::groupDigits(static_cast<std::int64_t>(xml.size())) +
                            " bytes; documents above " +
                            text::groupDigits(static_cast<std::int64_t>(kMaxValidatedXmlBytes)) +
                            " bytes (64 MB) are not validated."});
    initLibxml();
    const PreparedDocument prepared = prepare(xml);
    const std::string& document = prepared.text;
    if (document.empty()) return invalid({1, 1, "Document is empty"});

    const std::string_view schemaText = costSubmissionSchema();
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserFree> schemaParser(
        xmlSchemaNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size())));
    if (!schemaParser) return libxmlFailure("the schema parser");
    std::optional<XmlValidationError> schemaError;
    xmlSchemaSetParserStructuredErrors(schemaParser.get(), &onSchemaError, &schemaError);
    std::unique_ptr<xmlSchema, SchemaFree> schema(xmlSchemaParse(schemaParser.get()));
    if (!schema) return invalid(schemaError.value_or(XmlValidationError{0, 0, "Invalid XSD"}));

    std::unique_ptr<xmlSchemaValidCtxt, ValidCtxtFree> validator(xmlSchemaNewValidCtxt(schema.get()));
    if (!validator) return libxmlFailure("the schema validator");
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size())));
    if (!parser) return libxmlFailure("the XML parser");
    // No network, no external subset, no entity substitution, no XInclude (never
    // processed here); the library's size and depth limits stay on (no HUGE).
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Only the schema plug receives the document: no tree is built.
    std::memset(parser->sax, 0, sizeof(xmlSAXHandler));
    parser->sax->initialized = XML_SAX2_MAGIC;
    parser->sax->internalSubset = &onDoctype;

    Validation state;
    state.parser = parser.get();
    const CurrentValidation current(state);
    xmlSchemaSetValidStructuredErrors(validator.get(), &onValidityError, nullptr);
    xmlSchemaValidateSetLocator(validator.get(), &locateLine, parser.get());
    {
        std::unique_ptr<xmlSchemaSAXPlugStruct, PlugRemove> plug(
            xmlSchemaSAXPlug(validator.get(), &parser->sax, &parser->userData));
        if (!plug) return libxmlFailure("the schema plug");
        parser->sax->serror = &onParserError;
        xmlParseDocument(parser.get());
    }

    // A document that is not well-formed reports its parse error even when the
    // schema broke earlier in the text.
    if (state.doctypeRefused || !parser->wellFormed || !parser->nsWellFormed)
        return invalid(inOriginalText(state.parseError.value_or(XmlValidationError{
                                          parserLine(parser.get()), parserColumn(parser.get()),
                                          "The document is not well-formed."}),
                                      prepared));
    if (state.validityError) return invalid(inOriginalText(*state.validityError, prepared));
    if (xmlSchemaIsValid(validator.get()) != 1)
        return invalid(inOriginalText({parserLine(parser.get()), parserColumn(parser.get()), "XSD validation error"},
                                      prepared));
    return XmlValidationResult{true, {}};
}

}  // namespace orvane::host
