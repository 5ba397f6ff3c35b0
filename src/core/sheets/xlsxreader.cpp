// XLSX reading over libzip. The worksheet and shared-string parts are scanned
// by hand rather than loaded as a DOM, so that memory stays close to the size
// of the cells kept; the small parts (workbook, relationships, styles) go
// through pugixml.

#include "sheets/numberformat.h"
#include "sheets/sheets.h"
#include "sheets/xmltext.h"

#include <pugixml.hpp>
#include <zip.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::sheets {

namespace {

// Used for the fixed 16 MB and 64 MB caps on small parts and to show limits in megabytes.
constexpr std::size_t kMb = 1024u * 1024u;

struct ZipCloser {
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Thrown by the helpers below and caught only in readXlsx, which turns the message into a failed
// Result.
struct ReadFailure {
    std::string message;
};

// A read-only libzip archive over the caller's bytes. readXlsx keeps those bytes alive for as long
// as it uses the Archive.
class Archive {
public:
    static Result<std::unique_ptr<Archive>> open(std::string_view bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (!src) {
            zip_error_fini(&error);
            return Result<std::unique_ptr<Archive>>::failure("The workbook could not be read.");
        }
        // ZIP_CHECKCONS makes libzip check the archive's consistency at open, so a truncated or
        // inconsistent archive is refused here rather than partway through.
        zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!z) {
            const int code = zip_error_code_zip(&error);
            // When opening fails, the source is still owned here and must be freed. After a
            // successful open the zip_t owns it.
            zip_source_free(src);
            zip_error_fini(&error);
            // A file that starts with the ZIP local-header signature but still fails to open is
            // reported as damaged rather than as some other kind of file.
            const bool looksZip = bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4);
            if (code == ZIP_ER_NOZIP && !looksZip)
                return Result<std::unique_ptr<Archive>>::failure("The file is not an XLSX workbook (it is not a ZIP archive).");
            return Result<std::unique_ptr<Archive>>::failure("The workbook file is damaged or incomplete.");
        }
        zip_error_fini(&error);
        auto a = std::make_unique<Archive>();
        a->m_zip.reset(z);
        return a;
    }

    // Lookups ignore case, both here and in read, so "XL/Workbook.xml" finds "xl/workbook.xml".
    bool has(const std::string& name) const { return zip_name_locate(m_zip.get(), name.c_str(), ZIP_FL_NOCASE) >= 0; }

    // The inflated part, refused beyond `cap` bytes whatever its header claims.
    std::string read(const std::string& name, std::size_t cap) const {
        const zip_int64_t index = zip_name_locate(m_zip.get(), name.c_str(), ZIP_FL_NOCASE);
        if (index < 0) throw ReadFailure{"The workbook part " + name + " is missing."};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
            throw ReadFailure{"The workbook file is damaged or incomplete."};
        // The declared size is only a first check. The loop below checks the bytes actually
        // inflated, since the header can understate them.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > cap) throw tooLarge(name, cap);
        std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0));
        if (!f) throw ReadFailure{"The workbook file is damaged or incomplete (" + name + " cannot be opened)."};
        std::string out;
        // Reserving is safe here because the declared size has already passed the cap.
        if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(st.size));
        char buf[65536];
        while (true) {
            const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
            if (n < 0) throw ReadFailure{"The workbook file is damaged or incomplete (" + name + " cannot be read)."};
            if (n == 0) break;
            // The check comes before the append, so out never exceeds cap. Reading stops at the
            // first 64 KiB chunk that would go past it.
            if (out.size() + static_cast<std::size_t>(n) > cap) throw tooLarge(name, cap);
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    static ReadFailure tooLarge(const std::string& name, std::size_t cap) {
        return ReadFailure{"The workbook part " + name + " inflates to more than " + std::to_string(cap / kMb) +
                           " MB; the file is too large to read."};
    }
    std::unique_ptr<zip_t, ZipCloser> m_zip;
};

// Drops a namespace prefix: "x:sheet" becomes "sheet", and a name without a colon is returned
// unchanged.
std::string_view localName(const char* qname) {
    std::string_view n(qname);
    const std::size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first element child with that local name, or a null node. A null node's children()
// is empty, so callers can loop over the result without checking it.
pugi::xml_node childByLocal(pugi::xml_node parent, std::string_view name) {
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
    return {};
}

pugi::xml_document parseSmallXml(const std::string& text, const std::string& part) {
    pugi::xml_document doc;
    const auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) throw ReadFailure{"The workbook part " + part + " is not valid XML."};
    return doc;
}

// "xl/worksheets/../x.xml" style targets, relative to the folder of the workbook part.
std::string resolveTarget(const std::string& base, std::string target) {
    // A leading slash makes the target absolute within the package: "/xl/workbook.xml" becomes
    // "xl/workbook.xml".
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string dir = base;
    // Each "../" drops the last folder of dir. For example, base "xl/worksheets/" with "../x.xml"
    // gives "xl/x.xml", and base "xl/" with "../a/b.xml" gives "a/b.xml".
    while (target.rfind("../", 0) == 0) {
        target = target.substr(3);
        if (!dir.empty()) dir.pop_back();
        const std::size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    }
    return dir + target;
}

// Two parallel vectors of the same length, indexed by a cell's s attribute. The format code and
// whether it is a date are worked out once for each style.
struct StyleTable {
    std::vector<std::string> formatOfStyle;  // by cellXfs index
    std::vector<bool> dateOfStyle;
};

StyleTable readStyles(const Archive& zip, const std::string& part, const ReadLimits& limits) {
    StyleTable t;
    if (part.empty() || !zip.has(part)) return t;
    // The styles part is capped at whichever is smaller: 64 MB or the limit for a part.
    const auto doc = parseSmallXml(zip.read(part, std::min<std::size_t>(limits.maxPartBytes, 64 * kMb)), part);
    const auto root = doc.document_element();
    std::map<int, std::string> custom;
    for (auto f : childByLocal(root, "numFmts").children()) {
        if (localName(f.name()) != "numFmt") continue;
        // A numFmt without an id is stored under -1. A repeated id keeps the later code.
        custom[f.attribute("numFmtId").as_int(-1)] = f.attribute("formatCode").as_string();
    }
    for (auto xf : childByLocal(root, "cellXfs").children()) {
        if (localName(xf.name()) != "xf") continue;
        // The order of choice is a custom code, then a built-in code, then the locale date ranges,
        // then General. A missing numFmtId counts as 0.
        const int id = xf.attribute("numFmtId").as_int(0);
        std::string code;
        if (const auto it = custom.find(id); it != custom.end()) code = it->second;
        else if (const auto b = builtinFormatCode(id); !b.empty()) code = std::string(b);
        else if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) code = "m/d/yyyy";  // locale date formats
        else code = "General";
        t.dateOfStyle.push_back(isDateFormat(code));
        t.formatOfStyle.push_back(std::move(code));
    }
    return t;
}

// ---------------------------------------------------------------- the tag scanner

struct Tag {
    // name and attrs point into the XML text being scanned, which outlives each onTag call.
    std::string_view name;  // local name
    bool closing = false;
    bool selfClosing = false;
    std::string_view attrs;

    // Scans the raw attribute text on every call and returns the first value whose local name
    // matches, still entity-encoded; "r:id" matches "id". Text with no '=' or no opening quote
    // ends the search with nullopt.
    std::optional<std::string_view> attr(std::string_view wanted) const {
        std::size_t i = 0;
        while (i < attrs.size()) {
            while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            const std::size_t nameStart = i;
            while (i < attrs.size() && attrs[i] != '=' && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            std::string_view n = attrs.substr(nameStart, i - nameStart);
            while (i < attrs.size() && attrs[i] != '=') ++i;
            if (i >= attrs.size()) return std::nullopt;
            ++i;
            while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            if (i >= attrs.size()) return std::nullopt;
            const char q = attrs[i];
            if (q != '"' && q != '\'') return std::nullopt;
            // A value ends at the next quote of the same kind, so the other kind of quote may
            // appear inside it.
            const std::size_t end = attrs.find(q, i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view value = attrs.substr(i + 1, end - i - 1);
            i = end + 1;
            const std::size_t colon = n.find(':');
            if (colon != std::string_view::npos) n = n.substr(colon + 1);
            if (n == wanted) return value;
        }
        return std::nullopt;
    }
};

// Walks the tags of an XML text; text between tags goes to `onText` as raw (undecoded) slices.
template <class OnTag, class OnText>
void scanXml(std::string_view xml, const std::string& part, OnTag&& onTag, OnText&& onText) {
    // Splits the text into tags and the text between them in one pass, with no nesting checks;
    // element structure is left to the callbacks.
    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos) {
            // Text after the last tag is still delivered to onText.
            onText(xml.substr(pos), false);
            return;
        }
        if (lt > pos) onText(xml.substr(pos, lt - pos), false);
        // Comments are skipped whole and produce no text.
        if (xml.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = xml.find("-->", lt + 4);
            if (end == std::string_view::npos) throw ReadFailure{"The workbook part " + part + " is not valid XML."};
            pos = end + 3;
            continue;
        }
        if (xml.compare(lt, 9, "<![CDATA[") == 0) {
            const std::size_t end = xml.find("]]>", lt + 9);
            if (end == std::string_view::npos) throw ReadFailure{"The workbook part " + part + " is not valid XML."};
            // CDATA content goes out unchanged with the flag set, so the callbacks can tell it
            // apart from raw text that still needs entity decoding.
            onText(xml.substr(lt + 9, end - lt - 9), true);
            pos = end + 3;
            continue;
        }
        // Declarations and processing instructions such as "<?xml ...?>" are skipped up to the
        // first '>'.
        if (lt + 1 < xml.size() && (xml[lt + 1] == '?' || xml[lt + 1] == '!')) {
            const std::size_t end = xml.find('>', lt);
            if (end == std::string_view::npos) throw ReadFailure{"The workbook part " + part + " is not valid XML."};
            pos = end + 1;
            continue;
        }
        // Find the end of the tag, skipping quoted attribute values.
        std::size_t i = lt + 1;
        char quote = 0;
        // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
        while (i < xml.size()) {
            const char c = xml[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++i;
        }
        if (i >= xml.size()) throw ReadFailure{"The workbook part " + part + " is not valid XML (it ends inside a tag)."};
        Tag tag;
        std::string_view inner = xml.substr(lt + 1, i - lt - 1);
        // "</row>" sets closing, and "<c r=\"A1\"/>" sets selfClosing. The name is then the text
        // up to the first whitespace.
        if (!inner.empty() && inner.front() == '/') {
            tag.closing = true;
            inner.remove_prefix(1);
        }
        if (!inner.empty() && inner.back() == '/') {
            tag.selfClosing = true;
            inner.remove_suffix(1);
        }
        std::size_t nameEnd = 0;
        while (nameEnd < inner.size() && !std::isspace(static_cast<unsigned char>(inner[nameEnd]))) ++nameEnd;
        std::string_view name = inner.substr(0, nameEnd);
        const std::size_t colon = name.find(':');
        if (colon != std::string_view::npos) name = name.substr(colon + 1);
        tag.name = name;
        tag.attrs = inner.substr(nameEnd);
        // A false result from onTag stops the scan at once. WorksheetReader uses this at
        // </sheetData>.
        if (!onTag(tag)) return;
        pos = i + 1;
    }
}

// Trims whitespace and drops a leading '+', which from_chars would reject. The whole rest must
// parse: "1e3" gives 1000, while "12abc" and "" give nullopt.
std::optional<double> parseNumber(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Each string's index is its position among the si elements. A self-closing si adds an empty
// string, and phonetic runs (rPh) are left out.
std::vector<std::string> readSharedStrings(const Archive& zip, const std::string& part, const ReadLimits& limits) {
    std::vector<std::string> out;
    if (part.empty() || !zip.has(part)) return out;
    const std::string xml = zip.read(part, limits.maxPartBytes);
    bool inSi = false, inPhonetic = false, capture = false;
    std::string current, raw;
    scanXml(
        xml, part,
        [&](const Tag& t) {
            if (t.name == "si") {
                if (t.closing) {
                    // Strings are added when si closes, so their order matches the order in which
                    // they appear, which is how cells refer to them.
                    out.push_back(std::move(current));
                    current.clear();
                    inSi = false;
                } else if (t.selfClosing) {
                    out.emplace_back();
                } else {
                    inSi = true;
                    current.clear();
                }
            } else if (t.name == "rPh") {
                // Any t inside a phonetic run is ignored until rPh closes.
                inPhonetic = !t.closing && !t.selfClosing;
            } else if (t.name == "t" && inSi && !inPhonetic) {
                if (t.closing) {
                    // All the text of a run is gathered first and decoded once at </t>, through
                    // decodeXmlText and then unescapeOoxml. Each run adds to the string, so rich
                    // text is joined into one.
                    current += unescapeOoxml(decodeXmlText(raw));
                    capture = false;
                } else if (!t.selfClosing) {
                    raw.clear();
                    capture = true;
                }
            }
            return true;
        },
        [&](std::string_view text, bool cdata) {
            if (!capture) return;
            // CDATA text goes through encodeXmlText so it can join the undecoded raw text before
            // the single decode at </t>.
            if (cdata) raw += encodeXmlText(text);
            else raw += text;
        });
    return out;
}

// Letters are read as base 26, then made zero-based: "A" is 0, "Z" is 25, "AA" is 26, "B12" is 1.
// No leading letters gives -1, and passing 1,000,000 also stops with -1.
int columnIndex(std::string_view ref) {
    int col = 0;
    std::size_t i = 0;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
        col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        if (col > 1'000'000) return -1;
        ++i;
    }
    return i == 0 ? -1 : col - 1;
}

// Shared by all the sheets of one read. cellSlots is a reference, so the cell limit counts the
// whole workbook.
struct SheetContext {
    const std::vector<std::string>& sharedStrings;
    const StyleTable& styles;
    bool date1904;
    const ReadLimits& limits;
    std::size_t& cellSlots;
};

// Reads one worksheet's cells tag by tag: the row and column being filled and
// the cell whose value is being gathered.
class WorksheetReader {
public:
    WorksheetReader(Sheet& sheet, const SheetContext& ctx) : m_sheet(sheet), m_ctx(ctx) {}

    // A new reader is made for each sheet, so all state starts fresh with no row or column.
    void read(const std::string& xml, const std::string& part) {
        scanXml(
            xml, part, [this](const Tag& t) { return onTag(t); },
            [this](std::string_view text, bool cdata) { onText(text, cdata); });
        // Blank rows at the end are not part of the data.
        while (!m_sheet.rows.empty() && m_sheet.rows.back().empty()) m_sheet.rows.pop_back();
    }

private:
    enum class Capture { None, Value, InlineText };

    // Only the tags inside sheetData are acted on. The flags follow which element the scanner is
    // in, so text reaches the right buffer.
    bool onTag(const Tag& t) {
        if (t.name == "sheetData") {
            // Returning false ends the scan, so whatever follows sheetData is never parsed.
            if (t.closing) return false;  // nothing after the cells matters
            m_inSheetData = !t.selfClosing;
            return true;
        }
        if (!m_inSheetData) return true;
        if (t.name == "row" && !t.closing) {
            startRow(t);
        } else if (t.name == "c") {
            if (!t.closing) startCell(t);
            else {
                // A cell is stored only at its closing tag, after its value and inline text have
                // been gathered.
                if (m_inCell) store(decodeCell());
                m_inCell = false;
            }
        } else if (m_inCell && t.name == "v") {
            if (t.closing) m_capture = Capture::None;
            else if (!t.selfClosing) {
                m_value.clear();
                m_capture = Capture::Value;
            }
        } else if (m_inCell && t.name == "is") {
            // The flag is true only between an opening and a closing is, which limits inline t
            // runs to that element.
            m_inInline = !t.closing && !t.selfClosing;
        } else if (m_inCell && t.name == "rPh") {
            m_inPhonetic = !t.closing && !t.selfClosing;
        } else if (m_inCell && m_inInline && !m_inPhonetic && t.name == "t") {
            if (t.closing) {
                m_inlineText += unescapeOoxml(decodeXmlText(m_raw));
                m_capture = Capture::None;
            } else if (!t.selfClosing) {
                m_raw.clear();
                m_capture = Capture::InlineText;
            }
        }
        return true;
    }

    void onText(std::string_view text, bool cdata) {
        // Text outside v and inline t, such as formulas in f, has no target and is dropped.
        std::string* target = m_capture == Capture::Value        ? &m_value
                              : m_capture == Capture::InlineText ? &m_raw
                                                                 : nullptr;
        if (!target) return;
        if (cdata) *target += encodeXmlText(text);
        else *target += text;
    }

    // The r attribute counts from 1; a missing or invalid r means the row after the last. For
    // example, r="5" gives index 4. The column is reset so that a first cell without a reference
    // lands in column 0.
    void startRow(const Tag& t) {
        long long next = m_rowIndex + 1;
        if (const auto r = t.attr("r")) {
            if (const auto n = parseNumber(*r); n && *n >= 1) next = static_cast<long long>(*n) - 1;
        }
        // The limit is checked before the index is kept, so rows can never grow past maxRows.
        if (next >= static_cast<long long>(m_ctx.limits.maxRows)) throw tooManyRows();
        m_rowIndex = next;
        m_colIndex = -1;
        growRows();
    }

    void startCell(const Tag& t) {
        int next = m_colIndex + 1;
        if (const auto r = t.attr("r")) {
            const int c = columnIndex(*r);
            if (c >= 0) next = c;
            // A reference also names the row, for cells written without row elements' numbers.
            std::size_t digits = 0;
            while (digits < r->size() && std::isalpha(static_cast<unsigned char>((*r)[digits]))) ++digits;
            // The digits after the letters set the row: "C7" gives row 6. This takes precedence
            // over the number from the enclosing row element.
            if (const auto n = parseNumber(r->substr(digits)); n && *n >= 1) {
                const long long rr = static_cast<long long>(*n) - 1;
                if (rr >= static_cast<long long>(m_ctx.limits.maxRows)) throw tooManyRows();
                m_rowIndex = rr;
            }
        }
        // A cell that comes before any row element and has no row in its reference goes into the
        // first row.
        if (m_rowIndex < 0) m_rowIndex = 0;
        m_colIndex = next;
        m_cellType = std::string(t.attr("t").value_or(""));
        m_cellStyle = 0;
        if (const auto s = t.attr("s"))
            if (const auto n = parseNumber(*s)) m_cellStyle = static_cast<int>(*n);
        m_value.clear();
        m_inlineText.clear();
        m_inInline = m_inPhonetic = false;
        // A self-closing c has no value and no closing tag, so it is never stored.
        m_inCell = !t.selfClosing;
    }

    // The finished cell from its type attribute, its gathered value and its style.
    Cell decodeCell() {
        Cell cell;
        if (m_cellType == "s") {
            // A shared-string index that does not parse or is out of range leaves the cell Empty.
            if (const auto n = parseNumber(m_value)) {
                const auto idx = static_cast<long long>(*n);
                if (idx >= 0 && static_cast<std::size_t>(idx) < m_ctx.sharedStrings.size()) {
                    cell.kind = CellKind::Text;
                    cell.text = m_ctx.sharedStrings[static_cast<std::size_t>(idx)];
                }
            }
        } else if (m_cellType == "inlineStr") {
            cell.kind = CellKind::Text;
            cell.text = std::move(m_inlineText);
        } else if (m_cellType == "str") {
            cell.kind = CellKind::Text;
            cell.text = unescapeOoxml(decodeXmlText(m_value));
        } else if (m_cellType == "b") {
            cell.kind = CellKind::Boolean;
            // Only "1" or "true" count as TRUE; any other value gives FALSE.
            cell.text = (m_value == "1" || m_value == "true") ? "TRUE" : "FALSE";
        } else if (m_cellType == "e") {
            cell.kind = CellKind::Error;
            cell.text = decodeXmlText(m_value);
        } else if (m_cellType == "d") {
            cell.kind = CellKind::Date;
            cell.text = decodeXmlText(m_value);
        } else if (!m_value.empty()) {
            const std::string decoded = decodeXmlText(m_value);
            if (const auto n = parseNumber(decoded)) {
                // A negative style falls back to style 0.
                const std::size_t s = m_cellStyle >= 0 ? static_cast<std::size_t>(m_cellStyle) : 0;
                const bool known = s < m_ctx.styles.formatOfStyle.size();
                cell.kind = known && m_ctx.styles.dateOfStyle[s] ? CellKind::Date : CellKind::Number;
                cell.number = *n;
                // A style beyond the table gives the General format and the Number kind, even if
                // the style is meant to be a date.
                cell.text = known ? formatNumber(*n, m_ctx.styles.formatOfStyle[s], m_ctx.date1904) : formatGeneral(*n);
            } else {
                cell.kind = CellKind::Text;
                cell.text = decoded;
            }
        }
        // Text that ends up empty counts as Empty, so store skips it and rows gain no slot for it.
        if (cell.kind == CellKind::Text && cell.text.empty()) cell.kind = CellKind::Empty;
        return cell;
    }

    void store(Cell cell) {
        if (cell.kind == CellKind::Empty) return;
        // Negative indices are possible only if no row or cell position was ever set.
        if (m_rowIndex < 0 || m_colIndex < 0) return;
        if (static_cast<std::size_t>(m_colIndex) >= m_ctx.limits.maxColumns)
            throw ReadFailure{"The sheet \"" + m_sheet.name + "\" has cells beyond column " +
                              std::to_string(m_ctx.limits.maxColumns) + "; the file cannot be read."};
        growRows();
        Row& row = m_sheet.rows[static_cast<std::size_t>(m_rowIndex)];
        if (row.size() <= static_cast<std::size_t>(m_colIndex)) {
            // Every slot a row grows by is charged, gaps included. For example, a first cell in
            // column E charges 5.
            m_ctx.cellSlots += static_cast<std::size_t>(m_colIndex) + 1 - row.size();
            if (m_ctx.cellSlots > m_ctx.limits.maxCells)
                throw ReadFailure{"The workbook has more than " + std::to_string(m_ctx.limits.maxCells) +
                                  " cells; the file is too large to read."};
            row.resize(static_cast<std::size_t>(m_colIndex) + 1);
        }
        row[static_cast<std::size_t>(m_colIndex)] = std::move(cell);
    }

    // Rows skipped by row numbers become empty rows, so indexes in rows match positions in the
    // sheet.
    void growRows() {
        if (m_sheet.rows.size() <= static_cast<std::size_t>(m_rowIndex))
            m_sheet.rows.resize(static_cast<std::size_t>(m_rowIndex) + 1);
    }

    ReadFailure tooManyRows() const {
        return ReadFailure{"The sheet \"" + m_sheet.name + "\" has more than " + std::to_string(m_ctx.limits.maxRows) +
                           " rows; the file is too large to read."};
    }

    Sheet& m_sheet;
    const SheetContext& m_ctx;
    bool m_inSheetData = false;
    // -1 until the first row or cell sets it, so the next position computes to 0.
    long long m_rowIndex = -1;
    int m_colIndex = -1;
    bool m_inCell = false, m_inInline = false, m_inPhonetic = false;
    Capture m_capture = Capture::None;
    std::string m_cellType, m_value, m_inlineText, m_raw;
    int m_cellStyle = 0;
};

}  // namespace

// Order of reading: the workbook part, its relationships, workbook settings and the sheet list,
// then styles and shared strings once, then each sheet. Every helper error is a thrown
// ReadFailure, caught at the end.
Result<Workbook> readXlsx(std::string_view bytes, const ReadOptions& options) {
    auto opened = Archive::open(bytes);
    if (!opened) return Result<Workbook>::failure(opened.error());
    const Archive& zip = **opened;
    try {
        // The workbook part: from the package relationships, else the usual name.
        std::string workbookPart = "xl/workbook.xml";
        // Without a package relationship file, or without an officeDocument relationship in it,
        // the usual name "xl/workbook.xml" is assumed.
        if (zip.has("_rels/.rels")) {
            const auto rels = parseSmallXml(zip.read("_rels/.rels", 16 * kMb), "_rels/.rels");
            for (auto r : rels.document_element().children()) {
                const std::string type = r.attribute("Type").as_string();
                if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0) {
                    workbookPart = resolveTarget("", r.attribute("Target").as_string());
                    break;
                }
            }
        }
        if (!zip.has(workbookPart))
            return Result<Workbook>::failure("The file is not an XLSX workbook (it has no workbook part).");
        // For "xl/workbook.xml", base is "xl/" and the relationships part is
        // "xl/_rels/workbook.xml.rels".
        const std::string base = workbookPart.substr(0, workbookPart.rfind('/') + 1);
        const std::string relsPart = base + "_rels/" + workbookPart.substr(base.size()) + ".rels";

        std::map<std::string, std::pair<std::string, std::string>> targets;  // id -> (type, part)
        std::string sharedPart, stylesPart;
        if (zip.has(relsPart)) {
            const auto rels = parseSmallXml(zip.read(relsPart, 16 * kMb), relsPart);
            for (auto r : rels.document_element().children()) {
                const std::string type = r.attribute("Type").as_string();
                const std::string part = resolveTarget(base, r.attribute("Target").as_string());
                // Relationships are keyed by Id, and a repeated Id keeps the last one. Shared
                // strings and styles are found by how their type ends.
                targets[r.attribute("Id").as_string()] = {type, part};
                auto endsWith = [&](std::string_view s) {
                    return type.size() >= s.size() && type.compare(type.size() - s.size(), s.size(), s) == 0;
                };
                if (endsWith("/sharedStrings")) sharedPart = part;
                else if (endsWith("/styles")) stylesPart = part;
            }
        }
        // If the relationships do not name them, the usual file names next to the workbook part
        // are used.
        if (sharedPart.empty() && zip.has(base + "sharedStrings.xml")) sharedPart = base + "sharedStrings.xml";
        if (stylesPart.empty() && zip.has(base + "styles.xml")) stylesPart = base + "styles.xml";

        const auto wbDoc = parseSmallXml(zip.read(workbookPart, 64 * kMb), workbookPart);
        const auto wbRoot = wbDoc.document_element();
        bool date1904 = false;
        if (auto pr = childByLocal(wbRoot, "workbookPr")) {
            const std::string v = pr.attribute("date1904").as_string();
            // Only "1" or "true" switches to the 1904 date system, which formatNumber then uses
            // for date cells.
            date1904 = v == "1" || v == "true";
        }
        struct SheetRef {
            std::string name, part;
        };
        std::vector<SheetRef> refs;
        for (auto s : childByLocal(wbRoot, "sheets").children()) {
            if (localName(s.name()) != "sheet") continue;
            std::string rid;
            // The relationship id is taken from any attribute whose name ends in ":id", whatever
            // its prefix.
            for (auto a : s.attributes()) {
                const std::string_view n = a.name();
                if (n.size() > 3 && n.substr(n.size() - 3) == ":id") rid = a.value();
            }
            const auto it = targets.find(rid);
            if (it == targets.end()) continue;
            const std::string& type = it->second.first;
            // Sheets whose relationship is missing or not a worksheet are skipped, so chart sheets
            // leave no gap in the result.
            if (type.size() < 10 || type.compare(type.size() - 10, 10, "/worksheet") != 0) continue;  // chart sheets
            refs.push_back({s.attribute("name").as_string(), it->second.second});
            // With firstSheetOnly, only the first worksheet found is listed; any later sheets are
            // never looked up.
            if (options.firstSheetOnly) break;
        }

        // Styles and shared strings are read once, before any sheet, since every sheet looks up
        // into them through ctx.
        const auto styles = readStyles(zip, stylesPart, options.limits);
        const auto shared = readSharedStrings(zip, sharedPart, options.limits);
        std::size_t cellSlots = 0;
        const SheetContext ctx{shared, styles, date1904, options.limits, cellSlots};
        Workbook wb;
        for (const auto& ref : refs) {
            Sheet sheet;
            sheet.name = ref.name;
            if (!zip.has(ref.part))
                return Result<Workbook>::failure("The workbook is damaged: sheet \"" + ref.name + "\" is missing.");
            // Each sheet's XML is held only while that sheet is read, so at most one large part is
            // in memory at a time.
            const std::string xml = zip.read(ref.part, options.limits.maxPartBytes);
            WorksheetReader(sheet, ctx).read(xml, ref.part);
            wb.sheets.push_back(std::move(sheet));
        }
        return wb;
    } catch (const ReadFailure& f) {
        return Result<Workbook>::failure(f.message);
    } catch (const std::bad_alloc&) {
        return Result<Workbook>::failure("The workbook is too large to read in the available memory.");
    }
}

}  // namespace orvane::sheets
