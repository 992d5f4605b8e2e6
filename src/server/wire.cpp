// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/wire.h"

#include "base/xml.h"
#include "core/compress.h"

#include <charconv>
#include <ctime>

namespace zt::srv {

namespace {

// Indexed by int(Kind), so the order must follow Kind and the alternatives of RequestBody.
constexpr const char* kRequestNames[kKindCount] = {"Q_GETCONTENT", "Q_GETDOC",      "Q_GETPAGE", "Q_GETPAGEFILE",
                                                   "Q_SAVEDOC",    "Q_SETPAGEFILE", "Q_ALIVE",   "Q_ADMIN"};
constexpr const char* kAnswerNames[kKindCount] = {"A_GETCONTENT", "A_GETDOC",      "A_GETPAGE", "A_GETPAGEFILE",
                                                  "A_SAVEDOC",    "A_SETPAGEFILE", "A_ALIVE",   "A_ADMIN"};
// Indexed by int(AdminCommand); AdminCommandFromText scans all five entries.
constexpr const char* kCommands[] = {"eDocAdd", "eDocDel", "eChgDocPre", "eChgDocPost", "eChgPwd"};
// Rights 1 to 4 are stored at index right - 1.
constexpr const char* kRights[] = {"READ", "WRITE", "GRANT", "GRANTGRANT"};
constexpr const char* kLevels[] = {"", "DOCADD", "USERADD", "USERGRANT"};

// Only space, tab, CR and LF count as blank, and an empty string is blank.
bool IsBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

} // namespace

const char* RequestElement(Kind kind) { return kRequestNames[int(kind)]; }
const char* AnswerElement(Kind kind) { return kAnswerNames[int(kind)]; }

const char* AdminCommandText(AdminCommand command) { return kCommands[int(command)]; }

std::optional<AdminCommand> AdminCommandFromText(std::string_view text) {
    for (int i = 0; i < 5; ++i)
        if (text == kCommands[i]) return AdminCommand(i);
    return std::nullopt;
}

// Any value outside 1 to 4 falls back to the first entry, READ.
const char* RightText(int right) { return right >= 1 && right <= 4 ? kRights[right - 1] : kRights[0]; }

int RightFromText(std::string_view text) {
    // The lenient lookup tries GRANTGRANT, GRANT and WRITE; anything else, unknown text included,
    // gives kRead.
    for (int r = 4; r >= 2; --r)
        if (xml::NamesEqual(text, kRights[r - 1])) return r;
    return kRead;
}

std::optional<int> RightFromTextStrict(std::string_view text) {
    // The strict lookup returns a value from 1 to 4, or nothing for unknown text.
    for (int r = 1; r <= 4; ++r)
        if (xml::NamesEqual(text, kRights[r - 1])) return r;
    return std::nullopt;
}

// A value outside 1 to 4 gets the text of level 1.
const char* LevelText(int level) { return level >= 1 && level <= 4 ? kLevels[level - 1] : kLevels[0]; }

// Tries levels 4 down to 2; anything else is level 1.
int LevelFromText(std::string_view text) {
    for (int l = 4; l >= 2; --l)
        if (xml::NamesEqual(text, kLevels[l - 1])) return l;
    return 1;
}

void AppendEscaped(std::string& out, std::string_view text) { xml::AppendEscaped(out, text); }

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

// Builds the same layout as C's ctime but without the trailing newline; `utc` chooses gmtime_r
// over localtime_r.
std::string CtimeText(int64_t t, bool utc) {
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    if (utc) gmtime_r(&tt, &tm);
    else localtime_r(&tt, &tm);
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // %3d pads the day to three columns, so day 5 prints as two spaces and "5" after the month.
    // %.2d zero-pads the clock fields, and the modulo keeps both table indexes in range.
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
    return buf;
}

std::string NewSessionIdent() { return "ZT: " + CtimeText(int64_t(std::time(nullptr)), false); }

// from_chars accepts only an optional '-' and digits, with no spaces or '+'. "12a" stops at 'a'
// and is refused, and a value out of range sets `ec`, so it is refused too.
std::optional<int64_t> ParseInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    AppendEscaped(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

void AppendElement(std::string& out, std::string_view name, int64_t value) {
    AppendElement(out, name, std::to_string(value));
}

// The cheap checks run first and full decompression runs last. Its output is thrown away; only
// whether it succeeds matters.
bool CheckCompressed(std::string_view content, int64_t length, int64_t comprLength, std::string* why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (length < 0 || comprLength < 0) return fail("negative length");
    if (uint64_t(comprLength) != content.size()) return fail("compressed length does not match the content");
    // An empty buffer is allowed only when the stated length is 0.
    if (content.empty()) return length == 0 ? true : fail("empty content with a length");
    uint32_t stated = 0, crc = 0;
    if (!BufferPrefix(content, stated, crc)) return fail("content shorter than its prefix");
    if (int64_t(stated) != length) return fail("stated length does not match");
    // Bounds the stated length by the buffer size before any decompression is tried.
    if (uint64_t(length) > MaxInflatedSize(content.size())) return fail("implausible stated length");
    std::string out;
    if (!DecompressBuffer(content, out)) return fail("content is not a valid compressed buffer");
    return true;
}

// Text outside the root may only be blank.
const xml::Node* FrameTop(const xml::Document& doc, std::string& error) {
    const xml::Node* decl = nullptr;
    size_t elements = 0;
    for (const xml::Node* c : doc.Root().children) {
        if (c->IsText()) {
            if (!IsBlank(c->text)) {
                error = "text outside the root";
                return nullptr;
            }
            continue;
        }
        ++elements;
        // A declaration counts as an element.
        if (xml::NamesEqual(c->name, "?xml")) decl = c;
    }
    // Exactly one element is allowed: either the declaration, whose children hold the root, or the
    // root element itself.
    if (elements != 1) {
        error = "not one root element";
        return nullptr;
    }
    return decl ? decl : &doc.Root();
}

// Joins the text children; any element child is refused.
bool LeafText(const xml::Node& node, std::string& out, std::string& error) {
    out.clear();
    for (const xml::Node* c : node.children) {
        if (!c->IsText()) {
            error = "element <" + c->name + "> inside <" + node.name + ">";
            return false;
        }
        out += c->text;
    }
    return true;
}

// Demands the exact count and order of attributes. A null expected value accepts any value, and
// names are compared with NamesEqual.
bool CheckAttributes(const xml::Node& node, std::initializer_list<std::pair<const char*, const char*>> expected,
                     std::string& error) {
    if (node.attributes.size() != expected.size()) {
        error = "attributes of <" + node.name + ">";
        return false;
    }
    size_t i = 0;
    for (const auto& [name, value] : expected) {
        const auto& a = node.attributes[i++];
        if (!xml::NamesEqual(a.name, name) || (value && a.value != value)) {
            error = "attribute " + a.name + " of <" + node.name + ">";
            return false;
        }
    }
    return true;
}

// Collects the child elements in order once. Faults are recorded, but construction goes on, and
// Ok() is false afterwards.
CStrictReader::CStrictReader(const xml::Node& parent, std::string& error) : error_(error) {
    for (const xml::Node* c : parent.children) {
        if (c->IsText()) {
            if (!IsBlank(c->text)) Fail("text inside <" + parent.name + ">");
            continue;
        }
        if (!c->closed) Fail("<" + c->name + "> not ended");
        elements_.push_back(c);
    }
}

void CStrictReader::Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
}

// A single cursor walks the elements in order; the named element must be next.
const xml::Node* CStrictReader::Take(std::string_view name) {
    if (!Ok()) return nullptr;
    if (next_ >= elements_.size() || !xml::NamesEqual(elements_[next_]->name, name)) {
        Fail("expected <" + std::string(name) + ">" +
             (next_ < elements_.size() ? ", found <" + elements_[next_]->name + ">" : std::string()));
        return nullptr;
    }
    return elements_[next_++];
}

// An optional element: a mismatch leaves the cursor in place and records no failure.
const xml::Node* CStrictReader::TakeIf(std::string_view name) {
    if (!Ok() || next_ >= elements_.size() || !xml::NamesEqual(elements_[next_]->name, name)) return nullptr;
    return elements_[next_++];
}

// Empty when the reader has failed or no elements remain.
std::string CStrictReader::PeekName() const {
    return Ok() && next_ < elements_.size() ? elements_[next_]->name : std::string();
}

// The element must have no attributes and hold only text; on failure the result is empty.
std::string CStrictReader::Text(std::string_view name) {
    const xml::Node* n = Take(name);
    std::string out;
    if (!n) return out;
    std::string why;
    if (!n->attributes.empty()) Fail("attributes of <" + n->name + ">");
    else if (!LeafText(*n, out, why)) Fail(why);
    return out;
}

// On any failure the result is 0, with the reason recorded.
int64_t CStrictReader::Int(std::string_view name) {
    std::string t = Text(name);
    if (!Ok()) return 0;
    auto v = ParseInt(t);
    if (!v) {
        Fail("<" + std::string(name) + "> is not a number");
        return 0;
    }
    return *v;
}

// Any element not taken is reported; returns whether every read so far succeeded.
bool CStrictReader::End() {
    if (Ok() && next_ < elements_.size()) Fail("unexpected <" + elements_[next_]->name + ">");
    return Ok();
}

} // namespace zt::srv
