// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/htmlimport.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "exchange/exchangemessages.h"
#include "exchange/import/rtfbuilder.h"
#include "exchange/rtfhtml/htmlchars.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unordered_map>

namespace zt {

namespace {

using import::Align;
using import::CharStyle;
using import::ParaStyle;
using import::RtfBuilder;

// Caps the token count at 4 << 20, which is 4,194,304. Tokenize stops reading once it reaches this
// count, so the rest of a very large input is not tokenized.
constexpr size_t kMaxTokens = size_t(4) << 20;
// Push drops frames past this depth. A later end tag for a dropped element then finds an outer
// frame with the same name, or none at all.
constexpr size_t kMaxStack = 256;
// Left indent per block level, in twips. ApplyBlock multiplies it by the level count.
constexpr int kIndentTwips = 360;

// Lower-cases ASCII letters only. Bytes of UTF-8 multibyte sequences pass unchanged, so
// comparisons against tag names, attribute names and charset names stay byte-exact.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// The white space set used throughout. Vertical tab is not part of it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ---- tokens

struct Token {
    // Text tokens use only `text`. Start and End tokens use `name`, and Start tokens also use
    // `attrs` and `selfClosing`.
    enum Kind { Text, Start, End } kind = Text;
    std::string name;                                       // tag name, lower case
    std::string text;                                       // Text: UTF-8 with entities undone
    std::vector<std::pair<std::string, std::string>> attrs; // names lower case, values UTF-8
    // Set when a "/" comes last before ">", as in "<br/>". Any attribute after the slash clears it
    // again, so "<a / href=x>" is not self-closing.
    bool selfClosing = false;
    // Returns the first value stored under the lower-case name. It returns an empty string both
    // for a missing attribute and for one written without "=".
    std::string Attr(std::string_view n) const {
        for (const auto& [k, v] : attrs)
            if (k == n) return v;
        return {};
    }
};

// Built once, on first use. It is the reverse of HtmlEntityName over the code points 0x20 to
// 0x26FF, plus "apos". Names that map to code points outside that range are not recognised. If two
// code points share a name, emplace keeps the lower one.
const std::unordered_map<std::string, char32_t>& EntityMap() {
    static const std::unordered_map<std::string, char32_t> kMap = [] {
        std::unordered_map<std::string, char32_t> m;
        for (char32_t c = 0x20; c < 0x2700; ++c) {
            std::string_view n = rtfhtml::HtmlEntityName(c);
            if (!n.empty()) m.emplace(std::string(n), c);
        }
        m.emplace("apos", U'\'');
        return m;
    }();
    return kMap;
}

// Text of the document (UTF-8) with character references undone.
std::string Decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out.push_back(s[i]);
            continue;
        }
        // Scans the reference name up to ";", the next "&" or "<", white space, or 32 bytes. So
        // "&amp x" with no semicolon still decodes to "& x".
        size_t j = i + 1;
        while (j < s.size() && j - i <= 32 && s[j] != ';' && s[j] != '&' && s[j] != '<' && !IsSpace(s[j])) ++j;
        std::string_view name = s.substr(i + 1, j - i - 1);
        char32_t cp = 0;
        // Numeric references: "&#65;" and "&#x41;" both give "A". More than 8 digits, or trailing
        // non-digits as in "&#65z", leave cp at 0. Zero, surrogates and values above 0x10FFFF
        // become U+FFFD.
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string digits(name.substr(hex ? 2 : 1));
            if (!digits.empty() && digits.size() <= 8) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                if (end && *end == '\0') cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000) ? 0xFFFD : char32_t(v);
                // The numbers 128-159 mean Windows-1252 characters, as browsers read them.
                if (cp >= 0x80 && cp < 0xA0) cp = Cp1252ToUnicode(uint8_t(cp));
            }
        } else if (auto it = EntityMap().find(std::string(name)); it != EntityMap().end()) {
            cp = it->second;
        }
        // An unknown name or a rejected number leaves cp at 0. Only the "&" is written, and
        // scanning resumes at the next byte, so the rest of the reference is copied as plain text.
        if (!cp) {
            out.push_back('&');
            continue;
        }
        AppendUtf8(out, cp);
        // Consumes the ";" when one ends the name. Otherwise the loop resumes at the terminator
        // itself, so a following "&", "<" or space is not lost.
        i = (j < s.size() && s[j] == ';') ? j : j - 1;
    }
    return out;
}

// The tokens of the document; raw text elements (script, style, textarea,
// title) keep their text as one token.
std::vector<Token> Tokenize(std::string_view h) {
    std::vector<Token> tokens;
    size_t i = 0;
    // Non-empty while the previous Start token was script, style, textarea or title. The content
    // up to that element's end tag then becomes one text token, so any "<" inside it is not read
    // as a tag.
    std::string rawEnd; // inside a raw text element: its end tag
    while (i < h.size() && tokens.size() < kMaxTokens) {
        if (!rawEnd.empty()) {
            size_t end = i;
            // Finds the first "</" whose next bytes, lower-cased, equal the element name. Without
            // one, the raw text runs to the end of the input. The end tag itself is then tokenized
            // normally.
            while ((end = h.find("</", end)) != std::string_view::npos &&
                   Lower(h.substr(end + 2, rawEnd.size())) != rawEnd)
                end += 2;
            if (end == std::string_view::npos) end = h.size();
            Token t;
            t.text = Decode(h.substr(i, end - i));
            tokens.push_back(std::move(t));
            i = end;
            rawEnd.clear();
            continue;
        }
        // Plain text runs to the next "<" and is decoded into a single token.
        if (h[i] != '<') {
            size_t end = h.find('<', i);
            if (end == std::string_view::npos) end = h.size();
            Token t;
            t.text = Decode(h.substr(i, end - i));
            tokens.push_back(std::move(t));
            i = end;
            continue;
        }
        // Comments are dropped. An unclosed comment swallows the rest of the input.
        if (h.substr(i, 4) == "<!--") {
            size_t end = h.find("-->", i + 4);
            i = end == std::string_view::npos ? h.size() : end + 3;
            continue;
        }
        // Markup declarations "<!...>" such as the doctype, and processing instructions "<?...>",
        // are skipped up to the first ">".
        if (i + 1 < h.size() && (h[i + 1] == '!' || h[i + 1] == '?')) {
            size_t end = h.find('>', i);
            i = end == std::string_view::npos ? h.size() : end + 1;
            continue;
        }
        const bool closing = i + 1 < h.size() && h[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        size_t nameStart = j;
        while (j < h.size() && !IsSpace(h[j]) && h[j] != '>' && h[j] != '/') ++j;
        // A "<" followed by a non-letter or by nothing becomes a literal "<" text token, as in "a
        // < b" or "</ x>". Scanning then continues at the very next byte.
        if (j == nameStart || !std::isalpha(static_cast<unsigned char>(h[nameStart]))) {
            Token t; // a "<" that opens no tag is text
            t.text = "<";
            tokens.push_back(std::move(t));
            ++i;
            continue;
        }
        Token t;
        t.kind = closing ? Token::End : Token::Start;
        t.name = Lower(h.substr(nameStart, j - nameStart));
        // Attributes: name, optional "=" and a quoted or bare value.
        while (j < h.size() && h[j] != '>') {
            // Slashes between attributes are skipped like white space. A slash only marks
            // self-closing if no further attribute follows it.
            while (j < h.size() && (IsSpace(h[j]) || h[j] == '/')) {
                if (h[j] == '/') t.selfClosing = true;
                ++j;
            }
            if (j >= h.size() || h[j] == '>') break;
            t.selfClosing = false;
            size_t a = j;
            while (j < h.size() && !IsSpace(h[j]) && h[j] != '=' && h[j] != '>' && h[j] != '/') ++j;
            std::string name = Lower(h.substr(a, j - a));
            while (j < h.size() && IsSpace(h[j])) ++j;
            std::string value;
            if (j < h.size() && h[j] == '=') {
                ++j;
                while (j < h.size() && IsSpace(h[j])) ++j;
                // A quoted value ends at its matching quote, so it may hold spaces or ">". A
                // missing closing quote takes the rest of the input. A bare value ends at white
                // space or ">".
                if (j < h.size() && (h[j] == '"' || h[j] == '\'')) {
                    const char q = h[j++];
                    size_t e = h.find(q, j);
                    if (e == std::string_view::npos) e = h.size();
                    value = Decode(h.substr(j, e - j));
                    j = e < h.size() ? e + 1 : e;
                } else {
                    size_t e = j;
                    while (e < h.size() && !IsSpace(h[e]) && h[e] != '>') ++e;
                    value = Decode(h.substr(j, e - j));
                    j = e;
                }
            }
            // Keeps at most 64 attributes per tag. Nameless ones (text starting with "=") are
            // parsed and dropped. Duplicates are all stored, and Attr returns the first.
            if (!name.empty() && t.attrs.size() < 64) t.attrs.emplace_back(std::move(name), std::move(value));
        }
        // Steps past the closing ">". A tag without one ends the input.
        i = j < h.size() ? j + 1 : j;
        if (t.kind == Token::Start &&
            (t.name == "script" || t.name == "style" || t.name == "textarea" || t.name == "title"))
            rawEnd = t.name;
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// ---- the charset

// The document's bytes in UTF-8: a byte order mark, else the meta charset,
// else UTF-8 when they are valid UTF-8, else Windows-1252.
std::string ToUtf8(std::string_view bytes) {
    // A UTF-8 byte order mark is stripped. The remaining bytes are returned without validation.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    // UTF-16 in either byte order, chosen by its mark. A trailing odd byte is dropped.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        const bool be = bytes[0] == '\xFE';
        std::string out;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            char32_t u = be ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
            // Joins a surrogate pair. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
                const auto c = static_cast<unsigned char>(bytes[i + 2]), d = static_cast<unsigned char>(bytes[i + 3]);
                const char32_t lo = be ? char32_t((c << 8) | d) : char32_t((d << 8) | c);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            // A lone surrogate, high or low, becomes U+FFFD.
            if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
            AppendUtf8(out, u);
        }
        return out;
    }
    // Only the first 4096 bytes are searched, and only the first "charset" found counts.
    const std::string head = Lower(bytes.substr(0, 4096));
    size_t at = head.find("charset");
    if (at != std::string::npos) {
        at += 7;
        while (at < head.size() && (IsSpace(head[at]) || head[at] == '=' || head[at] == '"' || head[at] == '\'')) ++at;
        const std::string cs = head.substr(at, 12);
        // Only these Latin names force Windows-1252. Any other declared charset, utf-8 included,
        // falls through to the UTF-8 validity test.
        if (cs.rfind("windows-1252", 0) == 0 || cs.rfind("iso-8859-1", 0) == 0 || cs.rfind("latin1", 0) == 0 ||
            cs.rfind("us-ascii", 0) == 0)
            return Cp1252ToUtf8(bytes);
    }
    if (IsUtf8(bytes)) return std::string(bytes);
    return Cp1252ToUtf8(bytes);
}

// ---- data and file addresses

std::string Base64(std::string_view s) {
    // Accepts both the standard and the URL-safe alphabet. Padding "=", line breaks and any other
    // bytes are skipped.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    std::string out;
    out.reserve(s.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = value(c);
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // Emits a byte each time 8 bits have gathered. "TWE=" yields 0x4D then 0x61, which is
        // "Ma". Fewer than 8 leftover bits at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// "%41" becomes "A". A malformed escape such as "%4" or "%zz" is copied unchanged, and "+" stays
// "+".
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// ---- the reader

struct Frame {
    // One open element: its tag, the character style in effect inside it, and whether Close treats
    // it as a block that ends the paragraph.
    std::string tag;
    CharStyle style;
    bool block = false;
};

// The generic block elements. Start tests this only after headings, lists, pre, blockquote and
// tables, so those keep their own handling.
bool IsBlock(const std::string& n) {
    static const char* kBlocks[] = {"p",       "div",     "section", "article", "header",  "footer", "main",
                                    "nav",     "aside",   "address", "figure",  "figcaption", "center", "form",
                                    "dl",      "dt",      "dd",      "fieldset", "details", "summary", "caption"};
    for (const char* b : kBlocks)
        if (n == b) return true;
    return false;
}

// Elements that take no end tag, so Start never pushes a frame for them.
bool IsVoid(const std::string& n) {
    static const char* kVoid[] = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "wbr", "source", "embed", "param"};
    for (const char* v : kVoid)
        if (n == v) return true;
    return false;
}

// Returns 0xRRGGBB, or -1 when the value is not understood. "#abc" expands to 0xAABBCC, and "rgb(
// 300, 0, -5 )" loses its spaces and clamps to 0xFF0000. Percentages fail the scan, and only the
// twelve names below are known.
int32_t ParseColour(std::string_view v) {
    std::string s = Lower(v);
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return IsSpace(c); }), s.end());
    if (!s.empty() && s[0] == '#') {
        s.erase(0, 1);
        if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
        if (s.size() != 6 || s.find_first_not_of("0123456789abcdef") != std::string::npos) return -1;
        return int32_t(std::stoul(s, nullptr, 16));
    }
    if (s.rfind("rgb(", 0) == 0) {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(s.c_str(), "rgb(%d,%d,%d", &r, &g, &b) == 3)
            return (std::clamp(r, 0, 255) << 16) | (std::clamp(g, 0, 255) << 8) | std::clamp(b, 0, 255);
        return -1;
    }
    static const struct {
        const char* name;
        int32_t rgb;
    } kNames[] = {{"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},    {"green", 0x008000},
                  {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"gray", 0x808080}, {"grey", 0x808080},
                  {"orange", 0xFFA500}, {"purple", 0x800080}, {"navy", 0x000080}, {"maroon", 0x800000}};
    for (const auto& n : kNames)
        if (s == n.name) return n.rgb;
    return -1;
}

// Walks the tokens once, keeping a stack of open elements with their character styles. It passes
// text, paragraph breaks, links, list marks, table rows and pictures to an RtfBuilder. Run returns
// the builder's Finish string.
class HtmlReader {
public:
    HtmlReader(const HtmlImportOptions& options, std::vector<std::string>* notes) : options_(options), notes_(notes) {}

    std::string Run(const std::vector<Token>& tokens) {
        // Kept for BeginRow's look-ahead. The caller's vector must outlive Run.
        tokens_ = &tokens;
        // Only the body counts when the document has one.
        size_t from = 0;
        // Reading starts after the first <body> start tag. Without one, every token is read, and
        // head content is skipped through Start's skip counter.
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].kind == Token::Start && tokens[i].name == "body") {
                from = i + 1;
                break;
            }
        for (size_t i = from; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.kind == Token::Text) Text(t.text);
            else if (t.kind == Token::Start) Start(t, i);
            else End(t.name);
        }
        // A table row still open at the end of the input is closed on the builder before the notes
        // and the result are produced.
        if (inRow_) out_.EndRow();
        if (droppedPictures_ && notes_)
            notes_->push_back(FormatMessage(ExchangeMsg::HtmlPicturesLeftOut, {std::to_string(droppedPictures_)}));
        return out_.Finish();
    }

private:
    // The style of the innermost open element, or the default style when none is open.
    CharStyle Style() const { return stack_.empty() ? CharStyle{} : stack_.back().style; }

    void Push(const std::string& tag, const CharStyle& style, bool block = false) {
        if (stack_.size() < kMaxStack) stack_.push_back({tag, style, block});
    }

    // Ends the paragraph being written (a block starts or ends).
    void Break() {
        pendingSpace_ = false;
        if (!out_.ParagraphEmpty()) out_.EndParagraph();
        // Also applies the current indent and alignment to the next paragraph, even when no
        // paragraph was ended.
        ApplyBlock();
    }

    // The paragraph properties of the blocks around the text.
    void ApplyBlock() {
        ParaStyle& p = out_.Para();
        // The outermost list adds no indent; only nested levels do. For example, one blockquote
        // around two nested lists gives 360 * (1 + 1) = 720 twips.
        p.leftTwips = kIndentTwips * (quoteLevel_ + std::max(0, int(lists_.size()) - 1));
        p.align = align_;
    }

    void Text(const std::string& raw) {
        // Text inside head, script, style and the other skipped elements is dropped.
        if (skip_ > 0) return;
        // Inside pre, each line feed ends a paragraph and "\r" is removed. So "a\n\nb" writes "a",
        // an empty paragraph, and then "b", which stays open.
        if (pre_ > 0) {
            std::string t = raw;
            t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
            // A line feed right after <pre> opens nothing.
            if (preFresh_ && !t.empty() && t[0] == '\n') t.erase(0, 1);
            preFresh_ = false;
            size_t from = 0;
            while (from <= t.size()) {
                size_t lf = t.find('\n', from);
                const std::string line = t.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
                if (!line.empty()) Write(line);
                if (lf == std::string::npos) break;
                out_.EndParagraph();
                ApplyBlock();
                from = lf + 1;
            }
            return;
        }
        // Runs of white space are one space; none at a paragraph's start.
        std::string t;
        t.reserve(raw.size());
        for (char c : raw) {
            if (IsSpace(c)) {
                // A space is only remembered when something precedes it in the paragraph or in
                // this chunk. It is remembered across tokens, so the space in "a <b>b</b>"
                // survives.
                pendingSpace_ = pendingSpace_ || !out_.ParagraphEmpty() || !t.empty();
                continue;
            }
            // A pending space is written just before the next visible character. Trailing spaces
            // stay pending, and Break, br and pictures discard them.
            if (pendingSpace_ && (!out_.ParagraphEmpty() || !t.empty())) t.push_back(' ');
            pendingSpace_ = false;
            t.push_back(c);
        }
        if (!t.empty()) Write(t);
    }

    void Write(const std::string& utf8) {
        // Text inside a counted row but outside any cell is dropped, such as the white space
        // between "</td>" and "<td>".
        if (inRow_ && !inCell_) return; // text between cells
        // No-break spaces are spaces to the page.
        std::string s;
        s.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size(); ++i) {
            // U+00A0 is C2 A0 in UTF-8. Decoded "&nbsp;" therefore also becomes a plain space.
            if (utf8.compare(i, 2, "\xC2\xA0") == 0) {
                s.push_back(' ');
                ++i;
            } else {
                s.push_back(utf8[i]);
            }
        }
        out_.Text(s, Style());
    }

    void Start(const Token& t, size_t index) {
        const std::string& n = t.name;
        // Elements whose content is dropped. The counter nests, and Close decrements it. A <head>
        // seen after <body> does not start skipping.
        if (n == "head" || n == "script" || n == "style" || n == "template" || n == "noscript" || n == "title" ||
            n == "textarea" || n == "svg" || n == "select" || n == "object") {
            if (n != "head" || !sawBody_) ++skip_;
            if (!IsVoid(n) && !t.selfClosing) Push(n, Style());
            return;
        }
        if (n == "body") {
            sawBody_ = true;
            return;
        }
        // Inside skipped content, other start tags still get frames so their end tags match, but
        // they produce nothing.
        if (skip_ > 0) {
            if (!IsVoid(n) && !t.selfClosing) Push(n, Style());
            return;
        }
        CharStyle s = Style();
        // Outside pre, br is a line break within the paragraph. Inside pre, it ends the paragraph,
        // just as a line feed does there.
        if (n == "br") {
            if (pre_ == 0) {
                out_.LineBreak();
                pendingSpace_ = false;
            } else {
                out_.EndParagraph();
                ApplyBlock();
            }
            return;
        }
        if (n == "img") {
            Image(t);
            return;
        }
        if (n == "hr") {
            Break();
            // The rule becomes its own paragraph of 40 underscores in the default style.
            out_.Text("________________________________________", CharStyle{});
            Break();
            return;
        }
        if (n == "table") {
            // Only the outermost table makes builder rows. Cells of nested tables are flattened
            // into the text of the outer cell.
            ++tableDepth_;
            if (tableDepth_ == 1) Break();
            Push(n, s, true);
            return;
        }
        if (n == "tr") {
            if (tableDepth_ == 1) BeginRow(index);
            else Break();
            Push(n, s, true);
            return;
        }
        if (n == "td" || n == "th") {
            // In a counted outer row, each new cell ends the previous one. Outside a counted row,
            // a cell opens nothing. Once any cell has been seen, each nested-table cell is
            // preceded by one space.
            if (tableDepth_ == 1 && inRow_) {
                if (inCell_) out_.EndCell();
                inCell_ = true;
                ApplyBlock();
            } else if (tableDepth_ > 1 && cellSeen_) {
                Write(" ");
            }
            cellSeen_ = true;
            if (n == "th") s.bold = true;
            Push(n, s, true);
            return;
        }
        if (n == "ul" || n == "ol" || n == "menu") {
            Break();
            List l;
            l.numbered = n == "ol";
            const std::string start = t.Attr("start");
            // start="5" numbers the first item 5. A negative value gives 0, and a non-numeric
            // value gives 0 through atoi. Only the first 32 levels are kept.
            l.next = start.empty() ? 1 : std::max(0, std::atoi(start.c_str()));
            if (lists_.size() < 32) lists_.push_back(l);
            Push(n, s, true);
            ApplyBlock();
            return;
        }
        if (n == "li") {
            Break();
            ParaStyle& p = out_.Para();
            // The mark and number go on the paragraph that Break has just opened. An item outside
            // any list gets no mark. The counter advances for bullet lists too.
            if (!lists_.empty()) {
                List& l = lists_.back();
                p.mark = l.numbered ? ParaStyle::Mark::Number : ParaStyle::Mark::Bullet;
                p.number = l.next++;
            }
            Push(n, s, true);
            return;
        }
        if (n == "blockquote") {
            Break();
            ++quoteLevel_;
            Push(n, s, true);
            ApplyBlock();
            return;
        }
        if (n == "pre") {
            Break();
            ++pre_;
            preFresh_ = true;
            // The counter nests, and the monospace style covers everything up to </pre>.
            s.mono = true;
            Push(n, s, true);
            return;
        }
        if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            Break();
            s.bold = true;
            s.halfPoints = import::HeadingHalfPoints(n[1] - '0');
            Push(n, s, true);
            return;
        }
        // An align attribute, or the center tag, sets align_ for all following text. Any generic
        // block's end resets it to Left, not to the outer value. So in "<div
        // align=right><p>x</p>y</div>", y is left-aligned. A block without align keeps the current
        // alignment.
        if (IsBlock(n)) {
            Break();
            const std::string align = Lower(t.Attr("align"));
            if (align == "center" || n == "center") align_ = Align::Center;
            else if (align == "right") align_ = Align::Right;
            else if (align == "justify") align_ = Align::Justify;
            Push(n, s, true);
            ApplyBlock();
            return;
        }
        if (n == "a") {
            const std::string href = t.Attr("href");
            Push(n, s);
            // Only a non-empty href that is neither a fragment nor "javascript:" starts a link,
            // and only when no link is open. Nested anchors just get frames. The address is
            // converted to Windows-1252, with "_" for characters it lacks.
            if (!href.empty() && href[0] != '#' && Lower(href).rfind("javascript:", 0) != 0 && linkDepth_ == 0) {
                out_.BeginLink(Utf8ToCp1252(href, '_'));
                linkFrame_ = stack_.size();
                ++linkDepth_;
            }
            return;
        }
        // Inline tags only switch styles on, adding to the inherited style. The style attribute
        // below is applied after them, so it can override.
        if (n == "b" || n == "strong") s.bold = true;
        else if (n == "i" || n == "em" || n == "cite" || n == "var" || n == "dfn") s.italic = true;
        else if (n == "u" || n == "ins") s.underline = true;
        else if (n == "s" || n == "strike" || n == "del") s.strike = true;
        else if (n == "code" || n == "tt" || n == "kbd" || n == "samp") s.mono = true;
        else if (n == "sup") s.super = true;
        else if (n == "sub") s.sub = true;
        else if (n == "font") {
            const int32_t c = ParseColour(t.Attr("color"));
            if (c >= 0) s.fg = c;
        }
        InlineStyle(t.Attr("style"), s);
        if (!IsVoid(n) && !t.selfClosing) Push(n, s);
    }

    // The few properties of a style attribute that a page holds.
    static void InlineStyle(const std::string& css, CharStyle& s) {
        // Declarations are split at ";" and matched lower-cased. A font-weight of "bold" or a
        // number of 600 or more sets bold, and any other value, such as "normal", clears an
        // inherited bold. font-style works the same way. text-decoration only adds.
        if (css.empty()) return;
        const std::string c = Lower(css);
        size_t pos = 0;
        while (pos < c.size()) {
            size_t semi = c.find(';', pos);
            if (semi == std::string::npos) semi = c.size();
            const std::string decl = c.substr(pos, semi - pos);
            pos = semi + 1;
            const size_t colon = decl.find(':');
            if (colon == std::string::npos) continue;
            std::string prop = decl.substr(0, colon), value = decl.substr(colon + 1);
            prop.erase(std::remove_if(prop.begin(), prop.end(), [](char ch) { return IsSpace(ch); }), prop.end());
            while (!value.empty() && IsSpace(value.front())) value.erase(0, 1);
            if (prop == "font-weight") s.bold = value.rfind("bold", 0) == 0 || std::atoi(value.c_str()) >= 600;
            else if (prop == "font-style") s.italic = value.rfind("italic", 0) == 0 || value.rfind("oblique", 0) == 0;
            else if (prop == "text-decoration" || prop == "text-decoration-line") {
                if (value.find("underline") != std::string::npos) s.underline = true;
                if (value.find("line-through") != std::string::npos) s.strike = true;
            } else if (prop == "color") {
                const int32_t rgb = ParseColour(value);
                if (rgb >= 0) s.fg = rgb;
            }
        }
    }

    void End(const std::string& n) {
        // The frame it closes; a stray end tag closes nothing.
        size_t k = stack_.size();
        while (k > 0 && stack_[k - 1].tag != n) --k;
        if (k == 0) {
            if (n == "p") Break(); // "</p>" alone still ends a paragraph
            return;
        }
        while (stack_.size() >= k) {
            const Frame f = stack_.back();
            stack_.pop_back();
            Close(f);
        }
    }

    void Close(const Frame& f) {
        const std::string& n = f.tag;
        if (n == "head" || n == "script" || n == "style" || n == "template" || n == "noscript" || n == "title" ||
            n == "textarea" || n == "svg" || n == "select" || n == "object") {
            // Decrements the skip counter that the matching start tag raised.
            if (skip_ > 0) --skip_;
            return;
        }
        // Ends the link when its own anchor frame closes. After the pop, the stack is one shorter
        // than the size recorded at BeginLink.
        if (linkDepth_ > 0 && stack_.size() + 1 == linkFrame_) {
            out_.EndLink();
            --linkDepth_;
        }
        if (n == "table") {
            // Closing the outer table also closes a row left open by a missing </tr>.
            if (tableDepth_ == 1 && inRow_) EndRow();
            if (tableDepth_ > 0) --tableDepth_;
            if (tableDepth_ == 0) Break();
            return;
        }
        if (n == "tr") {
            if (tableDepth_ == 1) EndRow();
            return;
        }
        if (n == "td" || n == "th") return; // the next cell or the row's end closes it
        if (n == "ul" || n == "ol" || n == "menu") {
            Break();
            if (!lists_.empty()) lists_.pop_back();
            ApplyBlock();
            return;
        }
        if (n == "blockquote") {
            Break();
            if (quoteLevel_ > 0) --quoteLevel_;
            ApplyBlock();
            return;
        }
        if (n == "pre") {
            Break();
            if (pre_ > 0) --pre_;
            return;
        }
        if (n == "li" || (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6')) {
            Break();
            return;
        }
        // Of the frames pushed as blocks, only those from IsBlock get this far. Their end also
        // resets the alignment.
        if (f.block) {
            Break();
            align_ = Align::Left;
            ApplyBlock();
        }
    }

    // A row: its cells counted ahead (up to the row's end at the same table
    // level), their widths from their column spans.
    void BeginRow(size_t index) {
        if (inRow_) EndRow();
        const auto& tokens = *tokens_;
        std::vector<int> weights;
        int depth = 0;
        for (size_t i = index + 1; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.kind == Token::Start && t.name == "table") ++depth;
            else if (t.kind == Token::End && t.name == "table") {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && t.kind == Token::Start && t.name == "tr") break;
            else if (depth == 0 && t.kind == Token::End && t.name == "tr") break;
            else if (depth == 0 && t.kind == Token::Start && (t.name == "td" || t.name == "th")) {
                const int span = std::clamp(std::atoi(t.Attr("colspan").c_str()), 1, 63);
                weights.push_back(span);
            }
        }
        if (weights.empty()) return;
        out_.BeginRow(int(weights.size()), weights);
        inRow_ = true;
        inCell_ = false;
    }

    void EndRow() {
        // Does nothing when no row is open, so nested calls from Close and Run are harmless.
        if (!inRow_) return;
        pendingSpace_ = false;
        if (inCell_) out_.EndCell();
        out_.EndRow();
        inRow_ = inCell_ = false;
    }

    void Image(const Token& t) {
        const std::string src = t.Attr("src");
        std::string bytes;
        if (!src.empty() && Load(src, bytes) && out_.Picture(bytes)) {
            pendingSpace_ = false;
            return;
        }
        // Every failed picture is counted, even one with no src. Its alt text is written in
        // brackets, such as "[Logo]", and with no alt nothing is written.
        ++droppedPictures_;
        const std::string alt = t.Attr("alt");
        if (!alt.empty()) Write("[" + alt + "]");
    }

    // A picture's bytes from a data: address, a file: address or a path
    // relative to the page; never from the network.
    bool Load(const std::string& src, std::string& bytes) {
        // The scheme is matched case-insensitively on the first 16 bytes.
        const std::string lower = Lower(src.substr(0, 16));
        if (lower.rfind("data:", 0) == 0) {
            const size_t comma = src.find(',');
            if (comma == std::string::npos) return false;
            const std::string head = Lower(src.substr(0, comma));
            // Limits the encoded payload to twice maxPictureBytes. The decoded size is not checked
            // here.
            if (src.size() - comma > options_.maxPictureBytes * 2) return false;
            bytes = head.find(";base64") != std::string::npos ? Base64(std::string_view(src).substr(comma + 1))
                                                               : PercentDecode(std::string_view(src).substr(comma + 1));
            return true;
        }
        std::string path;
        if (lower.rfind("file:", 0) == 0) {
            if (!options_.fileAddresses) return false;
            std::string rest = src.substr(5);
            if (rest.rfind("//", 0) == 0) {
                rest.erase(0, 2);
                const size_t slash = rest.find('/');
                if (slash == std::string::npos) return false;
                const std::string host = Lower(rest.substr(0, slash));
                if (!host.empty() && host != "localhost") return false;
                rest.erase(0, slash);
            }
            path = PercentDecode(rest);
        } else {
            // Addresses with a scheme or starting with "//" are refused, and so is any relative
            // path when there is no baseDir. The query and fragment are cut before decoding.
            if (src.find("://") != std::string::npos || src.rfind("//", 0) == 0 || options_.baseDir.empty()) return false;
            std::string rel = PercentDecode(src.substr(0, src.find_first_of("?#")));
            if (rel.empty() || rel[0] == '/') return false;
            // Inside the page's own folder only.
            size_t pos = 0;
            // Each segment is checked after percent decoding, so "%2E%2E/x" is refused as well as
            // "../x".
            while (pos <= rel.size()) {
                size_t slash = rel.find('/', pos);
                if (slash == std::string::npos) slash = rel.size();
                if (rel.compare(pos, slash - pos, "..") == 0) return false;
                pos = slash + 1;
            }
            path = options_.baseDir + "/" + rel;
        }
        std::string why;
        // The read is capped at maxPictureBytes. Its error text is discarded, and failure only
        // counts the picture as dropped.
        return ReadWholeFile(path, bytes, &why, options_.maxPictureBytes);
    }

    struct List {
        bool numbered = false;
        // The number the next item in this list gets.
        int next = 1;
    };

    // Held by reference, so the options must outlive the reader.
    const HtmlImportOptions& options_;
    std::vector<std::string>* notes_;
    const std::vector<Token>* tokens_ = nullptr;
    RtfBuilder out_;
    std::vector<Frame> stack_;
    std::vector<List> lists_;
    int skip_ = 0, pre_ = 0, quoteLevel_ = 0, tableDepth_ = 0, linkDepth_ = 0;
    // The stack size just after the open link's frame was pushed.
    size_t linkFrame_ = 0;
    size_t droppedPictures_ = 0;
    Align align_ = Align::Left;
    bool pendingSpace_ = false, preFresh_ = false, sawBody_ = false;
    bool inRow_ = false, inCell_ = false, cellSeen_ = false;
};

} // namespace

bool LooksLikeHtml(std::string_view bytes) {
    // The bytes are not decoded first, so text in UTF-16 never matches.
    const std::string head = Lower(bytes.substr(0, 1024));
    return head.find("<!doctype html") != std::string::npos || head.find("<html") != std::string::npos;
}

// Converts the bytes to UTF-8, tokenizes them, and runs one reader over the tokens. notes may be
// null, in which case the picture note is not produced.
Result<std::string> HtmlToPageRtf(std::string_view html, const HtmlImportOptions& options,
                                  std::vector<std::string>* notes) {
    const std::string utf8 = ToUtf8(html);
    const std::vector<Token> tokens = Tokenize(utf8);
    HtmlReader reader(options, notes);
    return reader.Run(tokens);
}

} // namespace zt
