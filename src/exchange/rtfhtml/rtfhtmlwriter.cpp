// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML writer: head and end, words and links, paragraphs, headings, character tags, styles.
#include "exchange/rtfhtml/rtfoutputs.h"

#include "base/cp1252.h"

namespace zt::rtfhtml {

namespace {

// Bit per open HTML character tag, so that CloseCharTags can close exactly the tags OpenCharTags
// opened, in the reverse of their opening order.
enum TagBit : uint16_t {
    TagStrike = 1, TagBg = 2, TagFg = 4, TagSub = 8, TagSup = 16, TagB = 32, TagI = 64,
    TagU = 128, TagUU = 256, TagSize = 512, TagFace = 1024,
};

} // namespace

// ---- output ---------------------------------------------------------------------

void HtmlOutput::WriteHead() {
    // Set first, so that the calls below and later callers of PrepareBlock or Finish never write
    // the head twice.
    headWritten_ = true;
    std::string h =
        "<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\n"
        "<HTML>\n<HEAD>\n"
        "  <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"
        "  <META NAME=\"GENERATOR\" CONTENT=\"rtfhtml/1.1 (EXE) [Zettrix]\">\n"
        "  <TITLE>";
    // The settings title replaces the document's own title when the document has none, or when the
    // settings ask to override and give a non-empty title; with both empty the TITLE element stays
    // empty.
    bool useOverride = r.info.title.empty() || (r.settings.titleOverrides && !r.settings.title.empty());
    for (unsigned char c : useOverride ? r.settings.title : r.info.title)
        AppendHtmlChar(h, Cp1252ToUnicode(c));
    h += "</TITLE>\n";
    if (!r.settings.headText.empty()) h += r.settings.headText + "\n";
    h += "</HEAD>\n<BODY " + r.settings.bodyAttributes + ">\n";
    // With font names on, the whole body is wrapped in one DIV that carries the default font;
    // Finish closes it under the same condition.
    if (!r.options.noFontNames) {
        const Impl::Font* f = r.FindFont(r.deff_);
        if (f && !f->name.empty()) {
            h += "<DIV STYLE=\"font-family: '";
            std::string name = f->name;
            // Apostrophes are removed because the name sits inside a single-quoted CSS string in
            // the STYLE attribute.
            name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
            AppendHtmlEscaped(h, name);
            h += "'\">\n";
        } else {
            h += "<DIV>\n";
        }
    }
    if (!r.settings.bodyStartText.empty()) h += r.settings.bodyStartText + "\n";
    Put(h);
    // Both marks start at the first byte after the head; Finish moves bodyEnd_ to the end of the
    // body, before the closing text.
    bodyBegin_ = bodyEnd_ = out_.size();
}

void HtmlOutput::Finish() {
    // The order matters: the pending word first, then every open table, then paragraph and
    // heading, so that every closing tag lands after the text it closes.
    FlushWord();
    while (inTable_) EndTable();
    CloseSection();
    // A document with no text never wrote its head; it is written here, so the output is always a
    // complete page.
    if (!headWritten_) WriteHead();
    bodyEnd_ = out_.size();
    std::string tail;
    if (!r.settings.bodyEndText.empty()) tail += r.settings.bodyEndText + "\n";
    if (!r.options.noFontNames) tail += "</DIV>\n";
    tail += "</BODY>\n</HTML>\n";
    Put(tail);
}

// ---- text ------------------------------------------------------------------------

void HtmlOutput::Bytes(const unsigned char* p, size_t n) {
    const RtfCodePage& cp = r.CurCp();
    const Impl::ByteTable& t = r.TableFor(cp);
    BeforeText();
    size_t i = 0;
    // A lead byte left over from the previous call (its second byte came in this one) is paired
    // with the first byte here.
    if (r.pendingLead_ >= 0 && n > 0) {
        char32_t c = cp.MapPair(uint8_t(r.pendingLead_), p[0]);
        r.pendingLead_ = -1;
        if (c) EmitHtmlChar(c);
        i = 1;
    }
    for (; i < n; ++i) {
        unsigned char b = p[i];
        // Bytes that the table marks as identity are copied in one run instead of byte by byte.
        if (t.identity[b]) {
            // A run of bytes written as they are.
            size_t j = i + 1;
            while (j < n && t.identity[p[j]]) ++j;
            WordBytes(reinterpret_cast<const char*>(p + i), j - i);
            i = j - 1;
            continue;
        }
        switch (t.kind[b]) {
        case Impl::BytePlain:
            WordBytes(t.pool.data() + t.off[b], t.len[b]);
            break;
        case Impl::ByteSpace: WordBreak(' '); break;
        case Impl::ByteTab: WordBreak('\t'); break;
        case Impl::ByteDrop: break;
        // A lead byte at the very end of the buffer is kept in pendingLead_ and joined at the
        // start of the next call.
        case Impl::ByteLead:
            if (i + 1 < n) {
                char32_t c = cp.MapPair(b, p[++i]);
                if (c) EmitHtmlChar(c);
            } else {
                r.pendingLead_ = b;
            }
            break;
        }
    }
}

// ---- words and links ------------------------------------------------------------

std::string_view HtmlOutput::StripEnclosing(std::string_view w) {
    if (w.size() >= 8 && w.substr(0, 4) == "&lt;" && w.substr(w.size() - 4) == "&gt;")
        return w.substr(4, w.size() - 8);
    if (w.size() >= 2) {
        char a = w.front(), b = w.back();
        if ((a == '"' && b == '"') || (a == '\'' && b == '\'') || (a == '(' && b == ')') ||
            (a == '[' && b == ']') || (a == '{' && b == '}'))
            return w.substr(1, w.size() - 2);
    }
    return w;
}

bool HtmlOutput::LooksLikeAddress(std::string_view s) {
    if (s.empty()) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so the switch picks the
    // prefixes to test by the first letter whatever its case.
    switch (s[0] | 0x20) {
    case 'h': return Impl::StartsWithNoCaseAscii(s, "http://") || Impl::StartsWithNoCaseAscii(s, "https://");
    case 'n': return Impl::StartsWithNoCaseAscii(s, "news://");
    case 'f': return Impl::StartsWithNoCaseAscii(s, "ftp://") || Impl::StartsWithNoCaseAscii(s, "file://");
    case 'm': return Impl::StartsWithNoCaseAscii(s, "mailto:");
    case 'w': return Impl::StartsWithNoCaseAscii(s, "www.");
    default: return false;
    }
}

void HtmlOutput::WriteWord(std::string_view w) {
    // Only words of three or more characters, with URL detection on and outside a field link, are
    // tested as addresses.
    if (w.size() >= 3 && !r.options.noAutoUrlDetect && inLink_ == 0) {
        std::string_view stripped = StripEnclosing(w);
        // The callback may write its own markup for the word; when it returns true its text
        // replaces the whole word.
        if (r.settings.linkCallback) {
            std::string own;
            if (r.settings.linkCallback(own, w, stripped)) {
                Put(own);
                return;
            }
        }
        if (LooksLikeAddress(stripped)) {
            std::string a = "<A TARGET=_top HREF=\"";
            if (Impl::StartsWithNoCaseAscii(stripped, "www.")) a += "http://";
            for (char c : stripped) {
                if (c == '"')
                    a += "&quot;";
                else
                    a.push_back(c);
            }
            a += "\">";
            a += w;
            a += "</A>";
            Put(a);
            return;
        }
    }
    Put(w);
}

// ---- paragraphs and character tags ------------------------------------------------

// The same without character tags, for pictures, breaks and links.
void HtmlOutput::PrepareBlock() {
    // Brings the writer into a state where block markup may follow: head written, nested tables
    // entered, a cell open, character tags closed and a paragraph open.
    if (!headWritten_) WriteHead();
    EnterNestedTables();
    if (inTable_ && !cellOpen_) EnsureCell();
    CloseCharTags();
    if (inner_ != 1) OpenParagraph();
}

std::string HtmlOutput::ColorHex(int index) const {
    Impl::Color c;
    // An index outside the colour table leaves the default-constructed colour; negative components
    // are written as 0, e.g. 255, 0, 0 gives "ff0000".
    if (index >= 0 && size_t(index) < r.colors_.size()) c = r.colors_[size_t(index)];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", std::max(c.r, 0), std::max(c.g, 0), std::max(c.b, 0));
    return buf;
}

const std::string* HtmlOutput::FaceName(const CharState& c) const {
    if (r.options.noFontNames) return nullptr;
    const Impl::Font* f = nullptr;
    // A font of -1 means the group has no font of its own: the default font is used unless
    // noDefaultFont is set.
    if (c.font >= 0)
        f = r.FindFont(c.font);
    else if (!r.options.noDefaultFont)
        f = r.FindFont(r.deff_);
    return f && !f->name.empty() ? &f->name : nullptr;
}

void HtmlOutput::OpenCharTags() {
    // The tags open from outermost to innermost in a fixed order; the set and the character state
    // they were opened for are recorded in openTags_ and openChr_.
    const CharState& c = r.Cur().chr;
    std::string m;
    uint16_t open = 0;
    if (c.strike) {
        m += "<STRIKE>";
        open |= TagStrike;
    }
    // Colour index 0 or none means no colour, so no FONT tag is opened for it.
    if (c.bg > 0) {
        m += "<FONT style=\"background-color: #" + ColorHex(c.bg) + "\">";
        open |= TagBg;
    }
    if (c.fg > 0) {
        m += "<FONT COLOR=#" + ColorHex(c.fg) + ">";
        open |= TagFg;
    }
    if (c.sub) {
        m += "<SUB>";
        open |= TagSub;
    }
    if (c.super) {
        m += "<SUP>";
        open |= TagSup;
    }
    if (c.bold) {
        m += "<B>";
        open |= TagB;
    }
    if (c.italic) {
        m += "<I>";
        open |= TagI;
    }
    if (c.underline) {
        m += "<U>";
        open |= TagU;
    }
    if (c.dblUnderline) {
        m += "<U>";
        open |= TagUU;
    }
    // A size of 0 is the normal size and opens no tag; others carry their sign, e.g. 2 gives
    // SIZE=+2.
    if (c.size != 0) {
        m += "<FONT SIZE=" + std::string(c.size > 0 ? "+" : "") + Impl::Int(c.size) + ">";
        open |= TagSize;
    }
    if (const std::string* face = FaceName(c)) {
        m += "<FONT FACE=\"";
        AppendHtmlEscaped(m, *face);
        m += "\">";
        open |= TagFace;
    }
    if (!m.empty()) Markup(m);
    openTags_ = open;
    openChr_ = c;
    tagsOpen_ = true;
}

void HtmlOutput::CloseCharTags() {
    if (!tagsOpen_) return;
    tagsOpen_ = false;
    uint16_t o = openTags_;
    openTags_ = 0;
    // With no tags open only the pending word is flushed.
    if (!o) {
        FlushWord();
        return;
    }
    std::string m;
    if (o & TagFace) m += "</FONT>";
    if (o & TagSize) m += "</FONT>";
    if (o & TagUU) m += "</U>";
    if (o & TagU) m += "</U>";
    if (o & TagI) m += "</I>";
    if (o & TagB) m += "</B>";
    if (o & TagSup) m += "</SUP>";
    if (o & TagSub) m += "</SUB>";
    if (o & TagFg) m += "</FONT>";
    if (o & TagBg) m += "</FONT>";
    if (o & TagStrike) m += "</STRIKE>";
    Markup(m);
}

void HtmlOutput::OpenParagraph() {
    // inner_ is 0 with no paragraph open, 1 while a paragraph takes text and 2 after a \par that
    // has not yet closed it (see OnPar).
    if (inner_ == 1) return;
    const Impl::ParaState& p = r.Cur().para;
    // Alignment and indent DIVs are opened only at the start of a new paragraph and only once;
    // CloseParagraph closes them.
    if (inner_ == 0 && !alignDiv_ && !indentDiv_) {
        if (p.align != Impl::AlignLeft) {
            Markup(p.align == Impl::AlignCenter ? "\n<DIV ALIGN=center>" : "\n<DIV ALIGN=right>");
            alignDiv_ = true;
        }
        // The indent is in twips, 1440 to the inch; a list item adds its first-line indent, e.g.
        // li 720 with fi -360 gives 360, written as 0.25in.
        int64_t indent = int64_t(p.li) + (p.listItem ? p.fi : 0);
        if (indent > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "\n<DIV STYLE=\"margin-left : %.2fin\">", double(indent) / 1440.0);
            Markup(buf);
            indentDiv_ = true;
        }
    }
    int level = r.Cur().heading;
    if (level > 0) {
        // A heading of a different level first closes the one open; consecutive paragraphs of the
        // same level stay in one H element.
        if (headingOpen_ != level) {
            if (headingOpen_) Markup("</H" + Impl::Int(headingOpen_) + ">\n");
            Markup("\n<H" + Impl::Int(level) + ">");
            headingOpen_ = level;
        }
        outer_ = 3;
        inner_ = 1;
        return;
    }
    outer_ = 1;
    if (inner_ == 0) {
        if (p.listItem) {
            Markup("<UL>\n<LI>");
            listOpen_ = true;
        } else {
            Markup("<P>");
        }
    } else if (inner_ == 2) {
        Markup(listOpen_ ? "</LI>\n<LI>" : "\n<BR>\n");
    }
    inner_ = 1;
}

void HtmlOutput::CloseParagraph() {
    CloseCharTags();
    // A heading's paragraph gets no closing P; a list closes both its item and its UL.
    if (inner_ != 0 && headingOpen_ == 0) Markup(listOpen_ ? "\n</LI></UL>\n" : "</P>\n");
    listOpen_ = false;
    // The indent DIV was opened after the alignment DIV, so it is closed first.
    if (indentDiv_) Markup("</DIV>\n");
    if (alignDiv_) Markup("</DIV>\n");
    indentDiv_ = alignDiv_ = false;
    inner_ = 0;
}

void HtmlOutput::CloseHeading() {
    if (!headingOpen_) return;
    // The paragraph closes first, so that its DIVs end inside the heading element.
    CloseParagraph();
    Markup("</H" + Impl::Int(headingOpen_) + ">\n");
    headingOpen_ = 0;
    outer_ = 1;
}

void HtmlOutput::CloseSection() {
    CloseParagraph();
    CloseHeading();
}

void HtmlOutput::OnPar() {
    // A \par after text only moves the paragraph to state 2; a second \par with no text between
    // closes it, so an empty line ends the P.
    if (inner_ == 1) {
        CloseCharTags();
        inner_ = 2;
    } else {
        CloseParagraph();
    }
}

void HtmlOutput::Word(RtfKw kw, const RtfToken& t) {
    switch (RtfWordKind(kw)) {
    case RtfKwKind::Char:
        // Text marked as deleted is skipped with its whole group.
        if (kw == RtfKw::deleted) {
            r.SkipGroup();
            return;
        }
        ApplyWord(kw, t.hasParam, t.param);
        return;
    case RtfKwKind::Para:
        if (kw == RtfKw::s) {
            OnStyle(t.hasParam ? t.param : 0);
            return;
        }
        ApplyWord(kw, t.hasParam, t.param);
        return;
    case RtfKwKind::Table:
        // The first table word starts a table at its offset; further ones inside the table change
        // nothing here.
        if (!inTable_) StartTable(t.offset);
        return;
    case RtfKwKind::Special:
        HtmlSpecial(kw);
        return;
    default:
        return;
    }
}

void HtmlOutput::HtmlSpecial(RtfKw kw) {
    switch (kw) {
    case RtfKw::bullet: EmitHtmlChar(0x2022); break;
    case RtfKw::emdash: EmitHtmlChar(0x2014); break;
    case RtfKw::endash: EmitHtmlChar(0x2013); break;
    case RtfKw::ldblquote: EmitHtmlChar(0x201C); break;
    case RtfKw::rdblquote: EmitHtmlChar(0x201D); break;
    case RtfKw::lquote: EmitHtmlChar(0x2018); break;
    case RtfKw::rquote: EmitHtmlChar(0x2019); break;
    // Em and en spaces become plain spaces.
    case RtfKw::emspace:
    case RtfKw::enspace: EmitHtmlChar(' '); break;
    case RtfKw::tab: EmitHtmlChar('\t'); break;
    case RtfKw::line:
        PrepareBlock();
        Markup("<BR>\n");
        break;
    case RtfKw::page:
        // A page break inside a table is ignored; outside one it ends the paragraph and draws a
        // rule.
        if (!inTable_) {
            CloseParagraph();
            Markup("<HR>\n");
        }
        break;
    case RtfKw::par: OnPar(); break;
    case RtfKw::sect: CloseSection(); break;
    case RtfKw::cell: OnCell(); break;
    case RtfKw::row: OnRow(); break;
    case RtfKw::nestcell: OnNestedCell(); break;
    case RtfKw::nestrow:
        // A nested row end with no outer table is treated as a paragraph end.
        if (outerTables_.empty())
            OnPar();
        else
            OnRow();
        break;
    default: break;
    }
}

// Character and paragraph attributes, from the text and from styles.
void HtmlOutput::ApplyWord(RtfKw kw, bool hasParam, int32_t param) {
    Impl::Group& g = r.Cur();
    CharState& c = g.chr;
    Impl::ParaState& p = g.para;
    // A word without a parameter or with a non-zero one switches on, e.g. \b on and \b0 off.
    bool on = !hasParam || param != 0;
    bool style = !r.options.noTextStyle;
    switch (kw) {
    case RtfKw::b: if (style) c.bold = on; return;
    case RtfKw::i: if (style) c.italic = on; return;
    case RtfKw::strike:
    case RtfKw::striked: if (style) c.strike = on; return;
    case RtfKw::ul: case RtfKw::uld: case RtfKw::uldash: case RtfKw::uldashd:
    case RtfKw::uldashdd: case RtfKw::ulhwave: case RtfKw::ulldash: case RtfKw::ulth:
    case RtfKw::ulthd: case RtfKw::ulthdash: case RtfKw::ulthdashd: case RtfKw::ulthdashdd:
    case RtfKw::ulthldash: case RtfKw::ululdbwave: case RtfKw::ulw: case RtfKw::ulwave:
        if (style) c.underline = on;
        return;
    case RtfKw::uldb: if (style) c.dblUnderline = on; return;
    case RtfKw::ulnone: if (style) c.underline = false; return;
    case RtfKw::scaps: if (style) c.smallCaps = on; return;
    case RtfKw::caps: return;
    // Sub- and superscript apply even with noTextStyle and exclude each other: switching one on
    // switches the other off.
    case RtfKw::sub:
    case RtfKw::dn:
        c.sub = on;
        if (on) c.super = false;
        return;
    case RtfKw::super:
    case RtfKw::up:
        c.super = on;
        if (on) c.sub = false;
        return;
    case RtfKw::nosupersub: c.sub = c.super = false; return;
    // Without a parameter 24 is used before RelativeSize turns the size into the relative FONT
    // size.
    case RtfKw::fs: if (style) c.size = int8_t(Impl::RelativeSize(hasParam ? param : 24)); return;
    case RtfKw::cf: if (style) c.fg = hasParam && param > 0 ? param : 0; return;
    case RtfKw::highlight:
    case RtfKw::cb: if (style) c.bg = hasParam && param > 0 ? param : 0; return;
    case RtfKw::plain:
        c = CharState{};
        // \plain resets every character attribute and maps bytes through the default font again.
        if (r.deff_ >= 0) r.SelectFontMap(r.deff_);
        return;
    case RtfKw::f: {
        if (!hasParam) return;
        r.SelectFontMap(param);
        if (r.options.noFontNames) return;
        const Impl::Font* f = r.FindFont(param);
        // The font mapping still switches, but a font named Symbol leaves the group without a face
        // of its own, so FaceName falls back to the default.
        if (f && f->name == "Symbol") {
            c.font = -1;
        } else {
            c.font = param;
            if (param == r.deff_ && r.options.noDefaultFont) c.font = -1;
        }
        return;
    }
    case RtfKw::qc: case RtfKw::qj: case RtfKw::ql: case RtfKw::qr: {
        if (r.options.noAlignment) return;
        // \qj is written as left alignment.
        uint8_t a = kw == RtfKw::qc ? Impl::AlignCenter : kw == RtfKw::qr ? Impl::AlignRight : Impl::AlignLeft;
        // The open paragraph is closed first so that its DIVs keep the old alignment and the new
        // one applies from the next paragraph on.
        CloseParagraph();
        r.Cur().para.align = a;
        return;
    }
    case RtfKw::fi: CloseParagraph(); r.Cur().para.fi = hasParam ? param : 0; return;
    case RtfKw::li: CloseParagraph(); r.Cur().para.li = hasParam ? param : 0; return;
    case RtfKw::ri: CloseParagraph(); r.Cur().para.ri = hasParam ? param : 0; return;
    case RtfKw::pard:
        CloseParagraph();
        CloseHeading();
        r.Cur().para = Impl::ParaState{};
        return;
    case RtfKw::intbl: p.intbl = on; return;
    // The nesting level is clamped to 0 through kMaxTableNesting + 1; without a parameter it is 1.
    case RtfKw::itap: p.itap = int8_t(std::clamp(hasParam ? param : 1, 0, kMaxTableNesting + 1)); return;
    case RtfKw::ls:
        if (hasParam && param > 0) p.listItem = true;
        return;
    default:
        return;
    }
}

void HtmlOutput::OnStyle(int n) {
    if (!r.options.noHeadings && !inTable_ && inLink_ == 0) {
        int level = 0;
        auto it = r.styles_.find(n);
        if (it != r.styles_.end()) {
            const std::string& name = it->second.name;
            // Only names of exactly nine characters, "heading " in any case followed by 1, 2 or 3,
            // count as headings.
            if (name.size() == 9 && Impl::StartsWithNoCaseAscii(name, "heading ") && name[8] >= '1' && name[8] <= '3')
                level = name[8] - '0';
        }
        CloseParagraph();
        if (level != r.Cur().heading) {
            CloseHeading();
            r.Cur().heading = int8_t(level);
        }
    }
    // A heading paragraph does not apply the style's own words; other styles are expanded.
    if (r.Cur().heading == 0) ExpandStyle(n);
}

void HtmlOutput::ExpandStyle(int n) {
    // The word list of each style number is built once and kept in expanded_.
    auto memo = r.expanded_.find(n);
    if (memo == r.expanded_.end()) {
        std::vector<const Impl::Style*> chain;
        int cur = n;
        // The chain follows basedOn from the style towards its bases and stops at a missing style,
        // a repeat or kMaxStyleChain entries.
        while (cur >= 0 && chain.size() < Impl::kMaxStyleChain) {
            auto it = r.styles_.find(cur);
            if (it == r.styles_.end()) break;
            // A style that reaches itself again ends the chain there.
            if (std::find(chain.begin(), chain.end(), &it->second) != chain.end()) break;
            chain.push_back(&it->second);
            cur = it->second.basedOn;
        }
        std::vector<Impl::StyleWord> words;
        // The words apply base-first, so a derived style overrides its base: for style 2 based on
        // 1 based on 0 the order is 0, 1, 2; at most kMaxExpandedWords are kept.
        for (auto s = chain.rbegin(); s != chain.rend(); ++s)
            for (const Impl::StyleWord& w : (*s)->words)
                if (words.size() < Impl::kMaxExpandedWords) words.push_back(w);
        memo = r.expanded_.emplace(n, std::move(words)).first;
    }
    for (const Impl::StyleWord& w : memo->second) ApplyWord(w.kw, w.hasParam, w.param);
}

// ---- fields -----------------------------------------------------------------------

void HtmlOutput::FieldResult(Field& f) {
    // Only fields of kind 1 write a link, and never inside another link.
    if (f.kind != 1 || inLink_ != 0) return;
    PrepareBlock();
    std::string a = "<A HREF=\"";
    for (char32_t c : f.url) {
        if (c == '"')
            a += "&quot;";
        else if (c == ' ')
            a += "%20";
        else
            AppendHtmlChar(a, c);
    }
    a += "\" TARGET=_top>";
    Markup(a);
    // The open link is recorded on the current group and in inLink_; while it is open WriteWord
    // makes no links of its own.
    r.Cur().linkOpen = true;
    ++inLink_;
}

void HtmlOutput::Symbol(const Field& f) {
    PrepareBlock();
    std::string m = "<FONT FACE=\"";
    AppendHtmlEscaped(m, f.symbolFont);
    m += "\">";
    int size = f.symbolSize > 0 ? Impl::RelativeSize(2 * f.symbolSize) : 0;
    if (size) m += "<FONT SIZE=" + std::string(size > 0 ? "+" : "") + Impl::Int(size) + ">";
    Markup(m);
    char32_t c = f.symbolCode;
    // Codes below 256 are bytes of the font's code page: the symbol code page for a Symbol font
    // unless noSymbolFont is set, else the current one; a lead byte maps to 0.
    if (c < 256) {
        const RtfCodePage& cp = Impl::StartsWithNoCaseAscii(f.symbolFont, "symbol") && !r.options.noSymbolFont
                                    ? *r.symbolCp_
                                    : r.CurCp();
        c = cp.IsLeadByte(uint8_t(c)) ? 0 : cp.Map(uint8_t(c));
    }
    std::string ch;
    // A space becomes a no-break space so that the symbol keeps its place.
    AppendHtmlChar(ch, c == ' ' ? char32_t(0xA0) : c);
    Put(ch);
    // Closes the size tag, if one was opened, and the face tag.
    Markup(size ? "</FONT></FONT>" : "</FONT>");
}

} // namespace zt::rtfhtml
