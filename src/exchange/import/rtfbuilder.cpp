// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/rtfbuilder.h"

#include "base/cp1252.h"
#include "text/pictures.h"

#include <algorithm>
#include <numeric>

namespace zt::import {

namespace {

// Font numbers as declared in Finish's font table; number 2 is used only for the bullet mark.
constexpr int kFontArial = 0, kFontCourier = 1;
// The whole table's width, shared among the cells by weight in BeginRow.
constexpr int kTableWidthTwips = 9000;

// Writes one byte as an RTF \'hh escape.
void AppendHexByte(std::string& out, uint8_t b) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\'";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

} // namespace

int HeadingHalfPoints(int level) {
    static const int kSizes[] = {32, 28, 24, 22, 20, 20};
    // The level is clamped to 1..6: 0 gives 32 and 9 gives 20.
    return kSizes[std::clamp(level, 1, 6) - 1];
}

bool PictureInfo(std::string_view bytes, bool& png, int& width, int& height) {
    // Only the PNG signature or the JPEG start bytes are accepted, and ImagePixelSize must then
    // give a positive size.
    png = bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
    const bool jpeg = bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 &&
                      uint8_t(bytes[2]) == 0xFF;
    if (!png && !jpeg) return false;
    return ImagePixelSize(bytes, width, height) && width > 0 && height > 0;
}

// Printable ASCII is copied a stretch at a time; backslash and braces are escaped. Other control
// bytes and 0x7F are dropped. Other text is decoded as UTF-8, and a byte that starts no valid
// sequence is read as Windows-1252.
void AppendRtfText(std::string& out, std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        // Plain ASCII goes as it is, a stretch at a time.
        size_t plain = i;
        while (plain < utf8.size()) {
            const unsigned char p = uint8_t(utf8[plain]);
            if (p < 0x20 || p >= 0x7F || p == '\\' || p == '{' || p == '}') break;
            ++plain;
        }
        if (plain > i) {
            out.append(utf8.data() + i, plain - i);
            i = plain;
            if (i >= utf8.size()) break;
        }
        const unsigned char c = uint8_t(utf8[i]);
        if (c < 0x80) {
            ++i;
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                out += char(c);
            } else if (c >= 0x20 && c != 0x7F) {
                out += char(c);
            }
            continue;
        }
        const size_t start = i;
        char32_t cp = DecodeUtf8(utf8, i);
        if (cp == 0xFFFD && i == start + 1) {
            // Not UTF-8: the byte as Windows-1252.
            cp = Cp1252ToUnicode(c);
        }
        const int b = UnicodeToCp1252(cp);
        if (b >= 0x80) {
            AppendHexByte(out, uint8_t(b));
        } else if (b >= 0x20) {
            out += char(b);
        } else if (cp >= 0x10000) {
            // Example: U+1F600 gives v = 0xF600, so high 0xD83D becomes -10179 and low 0xDE00
            // becomes -8704.
            const char32_t v = cp - 0x10000;
            out += "\\u" + std::to_string(int(int16_t(0xD800 + (v >> 10)))) + '?';
            out += "\\u" + std::to_string(int(int16_t(0xDC00 + (v & 0x3FF)))) + '?';
        } else if (cp >= 0xA0) {
            out += "\\u" + std::to_string(int(int16_t(cp))) + '?';
        }
    }
}

RtfBuilder::RtfBuilder() { body_.reserve(4096); }


// Control words go into runs_ and set needSpace_, so the next text gets a delimiting space. A
// following control word needs none because it starts with a backslash.
void RtfBuilder::Word(std::string_view w) {
    runs_ += w;
    needSpace_ = true;
}

void RtfBuilder::Word(std::string_view w, int n) {
    runs_ += w;
    runs_ += std::to_string(n);
    needSpace_ = true;
}

// A negative value means no colour and gives 0. Otherwise the colour is found in colors_ or
// appended there, and its 1-based index matches the colour table, which opens with an empty entry.
int RtfBuilder::ColorIndex(int32_t rgb) {
    if (rgb < 0) return 0;
    rgb &= 0xFFFFFF;
    auto it = std::find(colors_.begin(), colors_.end(), rgb);
    if (it != colors_.end()) return int(it - colors_.begin()) + 1;
    colors_.push_back(rgb);
    return int(colors_.size());
}

// Builds the wanted run state and writes only the control words that differ from cur_. Sizes of 0
// or less fall back to the default, and others are clamped to 2..3276. When super and sub are both
// set, sub wins.
void RtfBuilder::SwitchTo(const CharStyle& s) {
    RunState n;
    n.font = s.mono ? kFontCourier : kFontArial;
    n.halfPoints = s.halfPoints > 0 ? std::clamp(s.halfPoints, 2, 3276) : kDefaultHalfPoints;
    n.bold = s.bold;
    n.italic = s.italic;
    n.underline = s.underline;
    n.strike = s.strike;
    n.super = s.super && !s.sub;
    n.sub = s.sub;
    n.fg = ColorIndex(s.fg);
    n.bg = ColorIndex(s.bg);
    RunState& c = cur_;
    if (n.font != c.font) Word("\\f", n.font);
    if (n.halfPoints != c.halfPoints) Word("\\fs", n.halfPoints);
    if (n.bold != c.bold) Word(n.bold ? "\\b" : "\\b0");
    if (n.italic != c.italic) Word(n.italic ? "\\i" : "\\i0");
    if (n.underline != c.underline) Word(n.underline ? "\\ul" : "\\ulnone");
    if (n.strike != c.strike) Word(n.strike ? "\\strike" : "\\strike0");
    if (n.super != c.super || n.sub != c.sub) {
        // Leaving super- or subscript entirely needs \nosupersub; changing from one to the other
        // only writes the new one.
        if ((c.super || c.sub) && !n.super && !n.sub) Word("\\nosupersub");
        if (n.super) Word("\\super");
        if (n.sub) Word("\\sub");
    }
    if (n.fg != c.fg) Word("\\cf", n.fg);
    if (n.bg != c.bg) Word("\\highlight", n.bg);
    c = n;
}

void RtfBuilder::AppendText(std::string_view utf8) {
    if (utf8.empty()) return;
    if (needSpace_) {
        runs_ += ' ';
        needSpace_ = false;
    }
    AppendRtfText(runs_, utf8);
}

void RtfBuilder::Text(std::string_view utf8, const CharStyle& style) {
    // Splits at "\n", "\t" and "\r": a newline ends the paragraph, a tab writes \tab, and "\r" is
    // dropped. The style is switched only before pieces that are not empty. Example: "a\tb\n"
    // writes "a", a tab, "b", then ends the paragraph.
    size_t from = 0;
    while (from <= utf8.size()) {
        size_t stop = utf8.find_first_of("\n\t\r", from);
        if (stop == std::string_view::npos) stop = utf8.size();
        if (stop > from) {
            SwitchTo(style);
            AppendText(utf8.substr(from, stop - from));
        }
        if (stop >= utf8.size()) break;
        if (utf8[stop] == '\n') {
            EndParagraph();
        } else if (utf8[stop] == '\t') {
            SwitchTo(style);
            Word("\\tab");
        }
        from = stop + 1;
    }
}

void RtfBuilder::LineBreak() { Word("\\line"); }

void RtfBuilder::Flush(std::string_view terminator) {
    // An open link is closed first, then the paragraph's properties, runs and terminator are
    // written. Headings 1 to 3 outside tables get a style number and make Finish write the
    // stylesheet. cur_ is kept, since \pard resets only paragraph properties.
    if (inLink_) EndLink();
    body_ += "\r\n\\pard";
    if (para_.heading >= 1 && para_.heading <= 3 && !inRow_) {
        body_ += "\\s" + std::to_string(para_.heading);
        headings_ = true;
    }
    if (inRow_) body_ += "\\intbl";
    const ParaStyle& p = para_;
    int left = p.leftTwips, first = p.firstTwips;
    // A bullet or number adds 360 to the left indent and, unless a first-line indent is set, hangs
    // the first line by 360. Example: left 0 with a bullet gives \fi-360\li360.
    if (p.mark == ParaStyle::Mark::Bullet) {
        body_ += "{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}";
        if (first == 0) first = -360;
        left += 360;
    } else if (p.mark == ParaStyle::Mark::Number) {
        body_ += "{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}{\\pntext\\f0 " +
                 std::to_string(std::clamp(p.number, 0, 999999999)) + ".\\tab}";
        if (first == 0) first = -360;
        left += 360;
    }
    if (first) body_ += "\\fi" + std::to_string(first);
    if (left) body_ += "\\li" + std::to_string(left);
    if (p.spaceBefore) body_ += "\\sb" + std::to_string(p.spaceBefore);
    if (p.spaceAfter) body_ += "\\sa" + std::to_string(p.spaceAfter);
    static const char* kAlign[] = {nullptr, "\\qc", "\\qr", "\\qj"};
    if (p.align != Align::Left) body_ += kAlign[int(p.align)];
    // A space separates the last control word from the runs only when the runs begin with plain
    // text.
    if (!runs_.empty() && runs_[0] != '\\' && runs_[0] != '{') body_ += ' ';
    body_ += runs_;
    body_ += terminator;
    runs_.clear();
    // The paragraph's first text is set off from the control words by Flush.
    needSpace_ = false;
    // The style is reset, so each paragraph's style must be set again before its text.
    para_ = ParaStyle();
}

void RtfBuilder::EndParagraph() { Flush("\\par"); }

void RtfBuilder::EndParagraphIfAny() {
    // With no runs nothing is written, and the para_ settings stay for the next paragraph.
    if (!runs_.empty()) EndParagraph();
}

void RtfBuilder::BeginLink(std::string_view target) {
    // Links do not nest: an open one is closed first. In the target, quotes become %22, backslash
    // and braces are escaped, and control bytes other than \x01 are dropped. The run state is
    // saved because formatting set inside the field's groups ends with them, and EndLink restores
    // cur_ to match.
    if (inLink_) EndLink();
    runs_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
    for (char c : target) {
        if (c == '"') runs_ += "%22";
        else if (c == '\\' || c == '{' || c == '}') runs_ += std::string("\\") + c;
        else if (uint8_t(c) >= 0x20 || c == '\x01') runs_ += c;
    }
    runs_ += "\" }}{\\fldrslt{";
    needSpace_ = false;
    linkSaved_ = cur_;
    inLink_ = true;
}

void RtfBuilder::EndLink() {
    if (!inLink_) return;
    runs_ += "}}}";
    needSpace_ = false;
    cur_ = linkSaved_;
    inLink_ = false;
}

bool RtfBuilder::Picture(std::string_view bytes, int maxWidthPx) {
    bool png = false;
    int w = 0, h = 0;
    if (!PictureInfo(bytes, png, w, h)) return false;
    // Goal sizes are the pixel sizes times 15. A width above maxWidthPx is capped, and the height
    // is scaled by the same ratio using 64-bit arithmetic. Example: 2000x1000 with a maximum of
    // 1000 gives 15000x7500.
    int gw = w * 15, gh = h * 15;
    if (maxWidthPx > 0 && w > maxWidthPx) {
        gw = maxWidthPx * 15;
        gh = int(int64_t(h) * gw / w);
    }
    runs_ += png ? "{\\pict\\pngblip" : "{\\pict\\jpegblip";
    runs_ += "\\picw" + std::to_string(w) + "\\pich" + std::to_string(h) + "\\picwgoal" + std::to_string(gw) +
             "\\pichgoal" + std::to_string(gh) + "\\picscalex100\\picscaley100";
    static const char kHex[] = "0123456789abcdef";
    runs_.reserve(runs_.size() + bytes.size() * 2 + bytes.size() / 32 + 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The hex data breaks its line every 64 bytes.
        if (i % 64 == 0) runs_ += "\r\n";
        const uint8_t b = uint8_t(bytes[i]);
        runs_ += kHex[b >> 4];
        runs_ += kHex[b & 15];
    }
    runs_ += "\r\n}";
    needSpace_ = false;
    return true;
}

void RtfBuilder::BeginRow(int cells, const std::vector<int>& weights) {
    if (inRow_) EndRow();
    EndParagraphIfAny();
    // Cells are clamped to 1..63 and weights to 1..1000; missing weights count as 1. Right edges
    // add up. Example: weights 3 and 10 give a sum of 13, so \cellx2076 and then \cellx8999.
    cells = std::clamp(cells, 1, 63);
    std::vector<int> w(size_t(cells), 1);
    for (size_t i = 0; i < w.size() && i < weights.size(); ++i) w[i] = std::clamp(weights[i], 1, 1000);
    const int sum = std::accumulate(w.begin(), w.end(), 0);
    body_ += "\r\n\\trowd\\trgaph108";
    int x = 0;
    for (int i = 0; i < cells; ++i) {
        x += std::max(1, kTableWidthTwips * w[size_t(i)] / sum);
        body_ += "\\cellx" + std::to_string(x);
    }
    inRow_ = true;
    rowCells_ = cells;
    cellsDone_ = 0;
}

void RtfBuilder::EndCell() {
    if (!inRow_) return;
    // Counts cells, so EndRow knows how many are missing.
    if (cellsDone_ >= rowCells_) {
        // More cells than the row has: their text joins the last one.
        EndParagraphIfAny();
        return;
    }
    Flush("\\cell");
    ++cellsDone_;
}

void RtfBuilder::EndRow() {
    if (!inRow_) return;
    while (cellsDone_ < rowCells_) EndCell();
    body_ += "\\row";
    inRow_ = false;
}

std::string RtfBuilder::Finish() {
    // The header is built after the body because the stylesheet and colour table depend on what
    // the body used. The body, colours and run state are cleared afterwards.
    if (inRow_) EndRow();
    EndParagraphIfAny();
    std::string out;
    out.reserve(body_.size() + 300 + colors_.size() * 30);
    out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
           "{\\f1\\fnil\\fcharset0 Courier New;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n";
    if (headings_) out += "{\\stylesheet{\\s0 Normal;}{\\s1 heading 1;}{\\s2 heading 2;}{\\s3 heading 3;}}\r\n";
    if (!colors_.empty()) {
        out += "{\\colortbl ;";
        for (int32_t c : colors_)
            out += "\\red" + std::to_string((c >> 16) & 255) + "\\green" + std::to_string((c >> 8) & 255) + "\\blue" +
                   std::to_string(c & 255) + ';';
        out += "}\r\n";
    }
    out += "\\viewkind4\\uc1\\f0\\fs20";
    out += body_;
    out += "\r\n}\r\n";
    body_.clear();
    colors_.clear();
    cur_ = RunState();
    return out;
}

} // namespace zt::import
