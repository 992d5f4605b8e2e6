// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown writer: CommonMark with GitHub's tables, strikethrough and
// task lists. Text is gathered per paragraph (words, with the character
// state they were written in) and written as a block when the paragraph
// ends: a heading, a list item, a block quote, a line of a code block, a
// table cell or a plain paragraph.
#include "exchange/rtfhtml/rtfoutputs.h"

#include "base/cp1252.h"
#include "text/pictures.h"

#include <cctype>
#include <cstring>
#include "text/pictures.h"

namespace zt::rtfhtml {

namespace {

// The styles a run of text is written in.
enum StyleBit : uint8_t { SBold = 1, SItalic = 2, SStrike = 4, SUnder = 8, SCode = 16 };

// The name is lowered for ASCII letters only, then matched by substring or as a whole name.
bool IsCourier(std::string_view name) {
    std::string lower;
    for (char c : name) lower.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return lower.find("courier") != std::string::npos || lower.find("consolas") != std::string::npos ||
           lower.find("mono") != std::string::npos || lower == "fixedsys" || lower == "lucida console";
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (a != prefix[i]) return false;
    }
    return true;
}

bool IsAddress(std::string_view s) {
    for (std::string_view p : {"zt:", "ztf:", "http://", "https://", "ftp://", "file://", "mailto:", "news://", "www."})
        if (StartsWithNoCase(s, p) && s.size() > p.size()) return true;
    return false;
}

// A cheap first test: every address has a colon or starts with "www.".
bool MaybeAddress(std::string_view w) {
    return w.find(':') != std::string_view::npos || w.find("www.") != std::string_view::npos ||
           w.find("WWW.") != std::string_view::npos;
}

// Text as Markdown writes it: the characters that could start markup get a
// backslash.
void AppendEscaped(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '|': case '~':
            out.push_back('\\');
            break;
        case '&':
            // A '&' is escaped only before a letter, digit or '#', where it could start an entity,
            // e.g. "&amp" becomes "\&amp" while "a & b" stays.
            if (i + 1 < s.size() && (std::isalnum(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '#'))
                out.push_back('\\');
            break;
        default: break;
        }
        out.push_back(c);
    }
}

// A link destination: spaces, brackets and the like percent-encoded.
std::string Destination(std::string_view target) {
    std::string out;
    for (unsigned char c : target) {
        // Control bytes, space, parentheses, angle brackets, backslash, quote and DEL are written
        // as %XX, e.g. a space as %20; bytes from 0x80 up pass unchanged.
        if (c <= ' ' || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\' || c == '"' || c == 0x7F) {
            static const char* kHex = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

std::string Fence(std::string_view code, char mark, size_t least) {
    size_t longest = 0, run = 0;
    for (char c : code) {
        run = c == mark ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The fence is one longer than the longest run of `mark` in the code and at least `least`
    // long, e.g. "a``b" with least 1 gives three backticks.
    return std::string(std::max(least, longest + 1), mark);
}

} // namespace

// Writes Markdown into `out_`: each word is gathered with one style, escaped into para_ when it
// ends, and each paragraph becomes a block when it ends.
class MarkdownOutput final : public Output {
public:
    MarkdownOutput(Impl& reader, size_t inputSize, std::string& out, const RtfMarkdownSettings& settings,
                   RtfMarkdownReport& report)
        : r(reader), out_(out), settings_(settings), report_(report), prescanBudget_(inputSize * 4 + (1u << 20)) {}

    bool Rich() const override { return true; }
    int TableKey() const override { return 16; }
    void CharForm(std::string& s, char32_t c) const override { AppendUtf8(s, c); }
    bool ListMarkers() const override { return true; }
    // Stored for the paragraph being read; EndParagraph takes it and makes the paragraph a list
    // item.
    void ListMarker(const std::string& text) override { marker_ = text; }

    void BeforeToken(size_t offset) override {
        // A table ends once the tokens pass the end offset found by its prescan.
        if (inTable_ && offset >= layout_.endOffset) EndTable();
    }

    void Bytes(const unsigned char* p, size_t n) override {
        const RtfCodePage& cp = r.CurCp();
        const Impl::ByteTable& t = r.TableFor(cp);
        size_t i = 0;
        // A lead byte left from the previous call is paired with the first byte of this one.
        if (r.pendingLead_ >= 0 && n > 0) {
            char32_t c = cp.MapPair(uint8_t(r.pendingLead_), p[0]);
            r.pendingLead_ = -1;
            if (c) AddChar(c);
            i = 1;
        }
        for (; i < n; ++i) {
            unsigned char b = p[i];
            if (t.identity[b]) {
                size_t j = i + 1;
                while (j < n && t.identity[p[j]]) ++j;
                AddText(std::string_view(reinterpret_cast<const char*>(p + i), j - i));
                i = j - 1;
                continue;
            }
            switch (t.kind[b]) {
            case Impl::BytePlain: AddText(std::string_view(t.pool.data() + t.off[b], t.len[b])); break;
            case Impl::ByteSpace:
            case Impl::ByteTab: Space(); break;
            case Impl::ByteDrop: break;
            // A lead byte at the end of the buffer waits in pendingLead_ for the next call.
            case Impl::ByteLead:
                if (i + 1 < n) {
                    char32_t c = cp.MapPair(b, p[++i]);
                    if (c) AddChar(c);
                } else {
                    r.pendingLead_ = b;
                }
                break;
            }
        }
    }
    bool Char(char32_t c) override {
        AddChar(c);
        return true;
    }
    void Special(char32_t c) override { AddChar(c); }

    void Word(RtfKw kw, const RtfToken& t) override {
        switch (RtfWordKind(kw)) {
        case RtfKwKind::Char:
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
            if (!inTable_) StartTable(t.offset);
            return;
        case RtfKwKind::Special: SpecialWord(kw); return;
        default: return;
        }
    }
    void NestedRowProperties() override {}

    void FieldResult(Field& f) override {
        // Only fields of kind 1 make a link, and never inside another one.
        if (f.kind != 1 || inLink_ != 0) return;
        FlushWord();
        std::string url;
        for (char32_t c : f.url) AppendUtf8(url, c);
        linkTarget_ = Target(url);
        // A link whose target the settings reject is not made; its text is written as plain text.
        if (linkTarget_.empty()) return;
        CloseStyles();
        FlushSpace();
        // The link's text starts here in para_; WrapLink later turns what follows into the link.
        linkStart_ = para_.size();
        r.Cur().linkOpen = true;
        ++inLink_;
    }
    void LinkEnd() override {
        FlushWord();
        CloseStyles();
        --inLink_;
        WrapLink();
    }
    // The text since the link began as the link (a link that runs over a
    // paragraph's end is one link in each paragraph).
    void WrapLink() {
        // The offset is clamped since para_ may have become shorter; an empty text uses the
        // target, and the text is already escaped Markdown, e.g. "see here" with start 4 gives
        // "see [here](dest)".
        linkStart_ = std::min(linkStart_, para_.size());
        std::string text = para_.substr(linkStart_);
        para_.resize(linkStart_);
        if (text.empty()) text = linkTarget_;
        para_ += "[" + text + "](" + Destination(linkTarget_) + ")";
    }
    void Symbol(const Field& f) override {
        char32_t c = f.symbolCode;
        // As in the HTML writer: a byte code is mapped through the symbol or current code page, a
        // lead byte gives 0 and nothing is written.
        if (c < 256) {
            const RtfCodePage& cp = Impl::StartsWithNoCaseAscii(f.symbolFont, "symbol") && !r.options.noSymbolFont
                                        ? *r.symbolCp_
                                        : r.CurCp();
            c = cp.IsLeadByte(uint8_t(c)) ? 0 : cp.Map(uint8_t(c));
        }
        if (c) AddChar(c == ' ' ? char32_t(0xA0) : c);
    }

    void Picture(int, Pict& pict) override {
        RtfMarkdownPicture picture;
        int64_t goalw = pict.goalw, goalh = pict.goalh;
        // PNG and JPEG data are kept as they are; any other kind is turned into a file and
        // converted to JPEG at quality 90, and a failure counts as a dropped picture.
        if (pict.kind == RtfPictureKind::Png || pict.kind == RtfPictureKind::Jpeg) {
            picture.data = std::move(pict.data);
            picture.extension = pict.kind == RtfPictureKind::Png ? "png" : "jpg";
        } else {
            std::string file = PictureFileOf(pict.kind, std::move(pict.data), pict.picw, pict.pich, pict.mapMode,
                                             goalw, goalh);
            if (file.empty() || !ConvertPictureDataToJpeg(file, 90, picture.data)) {
                ++report_.droppedPictures;
                return;
            }
            picture.extension = "jpg";
        }
        ImagePixelSize(picture.data, picture.width, picture.height);
        AddPicture(picture);
    }
    void Twin(int, std::string& data, bool png, int64_t, int64_t) override {
        RtfMarkdownPicture picture;
        picture.data = std::move(data);
        picture.extension = png ? "png" : "jpg";
        ImagePixelSize(picture.data, picture.width, picture.height);
        AddPicture(picture);
    }

    void Finish() override {
        if (inTable_) EndTable();
        EndParagraph();
        FlushCodeBlock();
        while (!out_.empty() && out_.back() == '\n') out_.pop_back();
        if (!out_.empty()) out_.push_back('\n');
    }

private:
    using TableLayout = rtfhtml::TableLayout;

    // ---- character state

    uint8_t StyleNow() {
        const Impl::CharState& c = r.Cur().chr;
        // Whether the font is a typewriter font, looked up once per font.
        const int font = c.font >= 0 ? c.font : r.deff_;
        // lastFont_ starts at -2, which no font has, so the first call always looks the font up.
        if (font != lastFont_) {
            const Impl::Font* f = r.FindFont(font);
            lastFont_ = font;
            lastCourier_ = f && IsCourier(f->name);
        }
        // Text in a typewriter font is code alone: its other styles are not written.
        if (lastCourier_) return SCode;
        uint8_t s = 0;
        // A heading is bold by itself: the bold its text carries (as the
        // headings of RichEdit texts and of imported notes do) is not repeated.
        if (c.bold && r.Cur().heading == 0) s |= SBold;
        if (c.italic) s |= SItalic;
        if (c.strike) s |= SStrike;
        if (c.underline || c.dblUnderline) s |= SUnder;
        return s;
    }

    void ApplyWord(RtfKw kw, bool hasParam, int32_t param) {
        Impl::Group& g = r.Cur();
        Impl::CharState& c = g.chr;
        Impl::ParaState& p = g.para;
        // A word without a parameter or with a non-zero one switches on, e.g. \i on and \i0 off.
        const bool on = !hasParam || param != 0;
        switch (kw) {
        case RtfKw::b: c.bold = on; return;
        case RtfKw::i: c.italic = on; return;
        case RtfKw::strike:
        case RtfKw::striked: c.strike = on; return;
        case RtfKw::ul: case RtfKw::uld: case RtfKw::uldash: case RtfKw::uldashd:
        case RtfKw::uldashdd: case RtfKw::ulhwave: case RtfKw::ulldash: case RtfKw::ulth:
        case RtfKw::ulthd: case RtfKw::ulthdash: case RtfKw::ulthdashd: case RtfKw::ulthdashdd:
        case RtfKw::ulthldash: case RtfKw::ululdbwave: case RtfKw::ulw: case RtfKw::ulwave:
            c.underline = on;
            return;
        case RtfKw::uldb: c.dblUnderline = on; return;
        case RtfKw::ulnone: c.underline = c.dblUnderline = false; return;
        case RtfKw::cf: c.fg = hasParam && param > 0 ? param : 0; return;
        case RtfKw::highlight:
        case RtfKw::cb: c.bg = hasParam && param > 0 ? param : 0; return;
        case RtfKw::plain:
            c = Impl::CharState{};
            if (r.deff_ >= 0) r.SelectFontMap(r.deff_);
            return;
        case RtfKw::f:
            if (!hasParam) return;
            r.SelectFontMap(param);
            c.font = param;
            return;
        case RtfKw::fi: p.fi = hasParam ? param : 0; return;
        case RtfKw::li: p.li = hasParam ? param : 0; return;
        case RtfKw::pard:
            // \pard also ends a heading, as a style word sets it again.
            g.para = Impl::ParaState{};
            g.heading = 0;
            return;
        case RtfKw::intbl: p.intbl = on; return;
        case RtfKw::itap: p.itap = int8_t(std::clamp(hasParam ? param : 1, 0, kMaxTableNesting + 1)); return;
        case RtfKw::ls:
            if (hasParam && param > 0) p.listItem = true;
            return;
        // The list level is clamped to 0 through 8.
        case RtfKw::ilvl: p.level = uint8_t(std::clamp(hasParam ? param : 0, 0, 8)); return;
        default: return;
        }
    }

    void OnStyle(int n) {
        auto it = r.styles_.find(n);
        int level = 0;
        if (it != r.styles_.end()) {
            const std::string& name = it->second.name;
            // The name must be one of the two prefixes, compared after Lower, followed by a single
            // digit 1 to 6.
            for (std::string_view prefix : {std::string_view("heading "), std::string_view("\xDC" "berschrift ")}) {
                if (name.size() == prefix.size() + 1 && StartsWithNoCase(name, Lower(prefix)) &&
                    name.back() >= '1' && name.back() <= '6')
                    level = name.back() - '0';
            }
            // The style's own words (bold, sizes, indents) apply as well.
            std::vector<const Impl::Style*> chain;
            // The chain follows basedOn and stops at a missing style, a repeat or kMaxStyleChain
            // entries; unlike the HTML writer it is built on every use.
            for (int cur = n; cur >= 0 && chain.size() < Impl::kMaxStyleChain;) {
                auto s = r.styles_.find(cur);
                if (s == r.styles_.end() || std::find(chain.begin(), chain.end(), &s->second) != chain.end()) break;
                chain.push_back(&s->second);
                cur = s->second.basedOn;
            }
            // The words apply base-first, so a derived style overrides its base.
            for (auto s = chain.rbegin(); s != chain.rend(); ++s)
                for (const Impl::StyleWord& w : (*s)->words) ApplyWord(w.kw, w.hasParam, w.param);
        }
        // An unknown style or one that is no heading sets level 0.
        r.Cur().heading = int8_t(level);
    }
    static std::string Lower(std::string_view s) {
        std::string out;
        for (char c : s) out.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : (c == '\xDC' ? '\xFC' : c)));
        return out;
    }

    void SpecialWord(RtfKw kw) {
        switch (kw) {
        case RtfKw::bullet: AddChar(0x2022); break;
        case RtfKw::emdash: AddChar(0x2014); break;
        case RtfKw::endash: AddChar(0x2013); break;
        case RtfKw::ldblquote: AddChar(0x201C); break;
        case RtfKw::rdblquote: AddChar(0x201D); break;
        case RtfKw::lquote: AddChar(0x2018); break;
        case RtfKw::rquote: AddChar(0x2019); break;
        case RtfKw::emspace:
        case RtfKw::enspace:
        case RtfKw::tab: Space(); break;
        case RtfKw::line: LineBreak(); break;
        case RtfKw::par:
        case RtfKw::page:
        case RtfKw::sect: EndParagraph(); break;
        case RtfKw::cell: OnCell(); break;
        case RtfKw::row: OnRow(); break;
        case RtfKw::nestcell:
            // A nested cell inside a table is counted in the report and written as a space: nested
            // tables are flattened into the outer cell.
            if (inTable_) ++report_.nestedTables, Space();
            break;
        // A nested row end becomes a line break within the cell.
        case RtfKw::nestrow: LineBreak(); break;
        default: break;
        }
    }

    // ---- words

    void AddChar(char32_t c) {
        // Control characters are dropped, except a tab, which is a space.
        if (c < 0x20) {
            if (c == '\t') Space();
            return;
        }
        if (c == ' ') {
            Space();
            return;
        }
        std::string s;
        AppendUtf8(s, c);
        AddText(s);
    }

    void AddText(std::string_view s) {
        // The first text after a cell ends opens the next cell.
        if (inTable_ && !cellOpen_) cellOpen_ = true;
        const uint8_t style = StyleNow();
        // A change of style ends the word, so each word carries one style.
        if (!word_.empty() && style != wordStyle_) FlushWord();
        if (word_.empty()) {
            wordStyle_ = style;
            const Impl::CharState& c = r.Cur().chr;
            const bool coloured = c.fg > 0 || c.bg > 0;
            // Coloured text cannot be written; each run of it is counted once, when it starts.
            if (coloured && !coloured_) ++report_.colours;
            coloured_ = coloured;
        }
        word_.append(s);
    }

    void Space() {
        // Spaces inside code are part of it (a code line keeps its indent).
        if (StyleNow() & SCode) {
            AddText(" ");
            return;
        }
        FlushWord();
        ++spaces_;
    }

    // The settings may rewrite an address or reject it by returning an empty string.
    std::string Target(const std::string& address) const {
        if (!settings_.linkTarget) return address;
        return settings_.linkTarget(address);
    }

    void FlushWord() {
        if (word_.empty()) return;
        Transition(wordStyle_);
        // Code is written as it is: the fence written when the code marker closes keeps it
        // literal.
        if (wordStyle_ & SCode) {
            para_ += word_;
        } else if (inLink_ == 0 && !(MaybeAddress(word_) && AddressWord())) {
            AppendEscaped(para_, word_);
        } else if (inLink_ != 0) {
            AppendEscaped(para_, word_);
        }
        word_.clear();
    }

    // A word that is an address (inside brackets or quotes, before
    // punctuation): written as a link. False when it is none or leads nowhere.
    bool AddressWord() {
        size_t b = 0, e = word_.size();
        while (b < e && std::strchr("(<[{\"'", word_[b])) ++b;
        while (e > b && std::strchr(".,;:!?)>]}\"'", word_[e - 1])) --e;
        const std::string_view address = std::string_view(word_).substr(b, e - b);
        if (!IsAddress(address)) return false;
        std::string plain(address);
        if (StartsWithNoCase(plain, "www.")) plain = "http://" + plain;
        const std::string target = Target(plain);
        if (target.empty()) return false;
        AppendEscaped(para_, std::string_view(word_).substr(0, b));
        std::string text;
        AppendEscaped(text, address);
        para_ += "[" + text + "](" + Destination(target) + ")";
        AppendEscaped(para_, std::string_view(word_).substr(e));
        return true;
    }

    void FlushSpace() {
        // Any number of spaces becomes one, and none at the start of a paragraph.
        if (spaces_ && !para_.empty()) para_.push_back(' ');
        spaces_ = 0;
    }

    // Closes and opens the markers so that text of `style` follows; spaces
    // stand outside the markers (a closing marker must follow text, an
    // opening one precede it).
    void Transition(uint8_t style) {
        // A change of style closes the markers that go, writes the space, then opens the new ones,
        // so a space never stands just inside a marker.
        if (style != open_) {
            CloseStyles(style);
            FlushSpace();
            OpenStyles(style);
        } else {
            FlushSpace();
        }
    }

    void CloseStyles(uint8_t keep = 0) {
        // Markers close in the reverse order of opening; one that stays
        // open but was opened after one that closes is closed and opened again.
        while (!stack_.empty()) {
            // E.g. stack bold, italic with bold kept: italic closes and bold stays; with italic
            // kept, italic and bold both close and OpenStyles opens italic again.
            bool needed = false;
            for (uint8_t m : stack_)
                if (!(keep & m)) needed = true;
            if (!needed) break;
            CloseMarker(stack_.back());
            stack_.pop_back();
        }
        open_ = 0;
        // open_ is always the union of the markers on stack_.
        for (uint8_t m : stack_) open_ |= m;
    }

    void OpenStyles(uint8_t style) {
        // Markers open in this order, underline outermost and code innermost.
        for (uint8_t m : {SUnder, SStrike, SBold, SItalic, SCode}) {
            if (!(style & m) || (open_ & m)) continue;
            OpenMarker(m);
            stack_.push_back(m);
            open_ |= m;
        }
    }

    void OpenMarker(uint8_t m) {
        switch (m) {
        case SUnder: para_ += "<u>"; break;
        case SStrike: para_ += "~~"; break;
        case SBold: para_ += "**"; break;
        case SItalic: para_ += "*"; break;
        case SCode:
            // Code text is gathered raw in para_ from this offset; the fence is written only when
            // the marker closes.
            codeStart_ = para_.size();
            codeOpen_ = true;
            break;
        }
    }

    void CloseMarker(uint8_t m) {
        switch (m) {
        case SUnder: para_ += "</u>"; break;
        case SStrike: para_ += "~~"; break;
        case SBold: para_ += "**"; break;
        case SItalic: para_ += "*"; break;
        case SCode: {
            codeOpen_ = false;
            codeStart_ = std::min(codeStart_, para_.size());
            // The code from codeStart_ is replaced by its fenced form: trailing spaces cut, a
            // fence longer than any backtick run, and a space inside the fence when the code
            // starts or ends with a backtick, e.g. "a`" gives "`` a` ``"; code of spaces alone
            // vanishes.
            std::string code = para_.substr(codeStart_);
            para_.resize(codeStart_);
            while (!code.empty() && code.back() == ' ') code.pop_back();
            if (code.empty()) break;
            const std::string fence = Fence(code, '`', 1);
            const bool pad = code.front() == '`' || code.back() == '`';
            para_ += fence + (pad ? " " : "") + code + (pad ? " " : "") + fence;
            break;
        }
        }
    }

    void LineBreak() {
        FlushWord();
        CloseStyles();
        spaces_ = 0;
        // A hard break is a backslash before the newline; inside a table it is <br>, since a row
        // must stay on one line; at the start of a paragraph none is written.
        if (!para_.empty()) para_ += inTable_ ? "<br>" : "\\\n";
    }

    void AddPicture(RtfMarkdownPicture& picture) {
        // The settings store the picture and return its path; no path drops it and counts it.
        std::string path = settings_.picture ? settings_.picture(picture) : std::string();
        if (path.empty()) {
            ++report_.droppedPictures;
            return;
        }
        ++report_.pictures;
        FlushWord();
        CloseStyles();
        FlushSpace();
        if (inTable_ && !cellOpen_) cellOpen_ = true;
        para_ += "![](" + Destination(path) + ")";
    }

    // ---- blocks

    // The paragraph's text with its markers closed; empty for an empty one.
    std::string TakeParagraph() {
        FlushWord();
        CloseStyles();
        spaces_ = 0;
        // A link still open at the paragraph's end is wrapped here, and the next paragraph
        // continues it from its start.
        if (inLink_ && linkStart_ < para_.size()) WrapLink();
        linkStart_ = 0;
        std::string text;
        text.swap(para_);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\\\n") == 0) text.resize(text.size() - 2);
        return text;
    }

    // Text at the start of a line that Markdown would read as markup.
    static void EscapeLineStart(std::string& text) {
        if (text.empty()) return;
        const char c = text[0];
        // Other markup characters are already escaped by AppendEscaped; these four start a
        // heading, list or underline only at a line's start.
        if (c == '#' || c == '-' || c == '+' || c == '=') {
            text.insert(text.begin(), '\\');
            return;
        }
        size_t i = 0;
        while (i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9') ++i;
        // Up to nine digits followed by '.' or ')' would start a numbered list, so "1. x" becomes
        // "1\. x".
        if (i > 0 && i < text.size() && (text[i] == '.' || text[i] == ')')) text.insert(text.begin() + long(i), '\\');
    }

    void Block(const std::string& block, bool tight) {
        // Blocks are separated by a blank line, except between two tight blocks, so list items
        // stay one list.
        if (!out_.empty() && !(tight && lastTight_)) out_ += "\n";
        out_ += block;
        out_ += "\n";
        lastTight_ = tight;
    }

    void FlushCodeBlock() {
        if (!codeLines_) return;
        // A code block fence has at least three backticks.
        const std::string fence = Fence(code_, '`', 3);
        Block(fence + "\n" + code_ + fence, false);
        code_.clear();
        codeLines_ = 0;
    }

    void EndParagraph() {
        FlushWord();
        // At the end (Finish) every group has closed: the paragraph then has
        // the state of none.
        static const Impl::ParaState kNoParagraph{};
        const bool inGroup = r.InGroup();
        const Impl::ParaState& p = inGroup ? r.Cur().para : kNoParagraph;
        const int heading = inGroup ? r.Cur().heading : 0;
        // A paragraph is a code line when its only marker is code, opened at the very start of
        // para_, outside tables, links and lists; para_ then holds the raw code.
        const bool wholeCode = !inTable_ && inLink_ == 0 && stack_.size() == 1 && stack_[0] == SCode &&
                               codeStart_ == 0 && !p.listItem && marker_.empty();
        if (wholeCode) {
            // A paragraph that is code alone is a line of a code block.
            std::string code = para_;
            while (!code.empty() && code.back() == ' ') code.pop_back();
            para_.clear();
            stack_.clear();
            open_ = 0;
            codeOpen_ = false;
            spaces_ = 0;
            code_ += code + "\n";
            ++codeLines_;
            return;
        }
        std::string text = TakeParagraph();
        std::string marker;
        marker.swap(marker_);
        // Within a table the paragraphs of a cell are joined by <br>; empty ones are dropped.
        if (inTable_) {
            if (text.empty()) return;
            if (!cell_.empty()) cell_ += "<br>";
            cell_ += text;
            return;
        }
        // An empty paragraph ends a gathered code block and breaks a run of tight list items.
        if (text.empty()) {
            if (!code_.empty()) FlushCodeBlock();
            lastTight_ = false;
            return;
        }
        FlushCodeBlock();
        if (heading > 0) {
            // A heading is one line.
            for (size_t at; (at = text.find("\\\n")) != std::string::npos;) text.replace(at, 2, " ");
            Block(std::string(size_t(heading), '#') + " " + text, false);
            listWidths_.clear();
            return;
        }
        if (p.listItem || !marker.empty()) {
            ListItem(text, p, marker);
            return;
        }
        listWidths_.clear();
        // A paragraph with a left indent is a block quote; each of its lines gets the "> " prefix.
        if (p.li > 0) {
            // An indented paragraph: a block quote.
            EscapeLineStart(text);
            std::string block = "> ";
            for (char c : text) {
                block.push_back(c);
                if (c == '\n') block += "> ";
            }
            Block(block, false);
            return;
        }
        EscapeLineStart(text);
        Block(text, false);
    }

    void ListItem(std::string& text, const Impl::ParaState& p, const std::string& marker) {
        int level = p.level;
        // Without a list level one is derived from the indent in twips: li 1440 gives (1440 - 360)
        // / 720 = 1, li 2160 gives 2.
        if (level == 0 && p.li > 720) level = std::min(8, int((p.li - 360) / 720));
        // What the marker says: a number, a letter or a bullet.
        std::string m = marker;
        while (!m.empty() && (m.back() == ' ' || m.back() == '\t')) m.pop_back();
        while (!m.empty() && (m.front() == ' ' || m.front() == '\t')) m.erase(0, 1);
        size_t digits = 0;
        while (digits < m.size() && m[digits] >= '0' && m[digits] <= '9') ++digits;
        // A marker is numbered if it starts with digits, or starts with a letter and ends with '.'
        // or ')'; anything else is a bullet.
        const bool numbered = !m.empty() && (digits > 0 || ((std::isalpha(static_cast<unsigned char>(m[0]))) &&
                                                             (m.back() == '.' || m.back() == ')')));
        // Entering a level drops the widths of deeper levels; new levels start with width 2, the
        // width of "- ".
        if (listWidths_.size() > size_t(level) + 1) listWidths_.resize(size_t(level) + 1);
        while (listWidths_.size() <= size_t(level)) listWidths_.push_back(2), numbers_.resize(listWidths_.size());
        numbers_.resize(listWidths_.size());
        size_t indent = 0;
        // The indent is the sum of the marker widths of the outer levels, e.g. below "10. " nested
        // items are indented by 4.
        for (int i = 0; i < level; ++i) indent += listWidths_[size_t(i)];
        std::string head;
        if (numbered) {
            // A given number (its first nine digits) is used as it is; a letter marker counts on
            // from the level's last number, and 0 becomes 1.
            int number = digits > 0 ? std::atoi(m.substr(0, std::min<size_t>(digits, 9)).c_str()) : ++numbers_[size_t(level)];
            if (digits == 0 && number == 0) number = 1;
            numbers_[size_t(level)] = number;
            head = std::to_string(number) + ". ";
        } else {
            head = "- ";
        }
        listWidths_[size_t(level)] = head.size();
        // Check boxes as GitHub's task lists.
        for (std::string_view box : {"\u2610", "\u2611", "\u2612"}) {
            if (text.compare(0, box.size(), box) == 0) {
                head += box == "\u2610" ? "[ ] " : "[x] ";
                text.erase(0, box.size());
                while (!text.empty() && text[0] == ' ') text.erase(0, 1);
                break;
            }
        }
        EscapeLineStart(text);
        const std::string pad(indent, ' ');
        std::string block = pad + head;
        // Continuation lines of the item are indented to the item's text.
        const std::string continuation(indent + head.size(), ' ');
        for (char c : text) {
            block.push_back(c);
            if (c == '\n') block += continuation;
        }
        Block(block, true);
    }

    // ---- tables

    void StartTable(size_t offset) {
        EndParagraph();
        FlushCodeBlock();
        // The prescan reads ahead from the table's start to find its rows, cells, merges and end
        // offset, within the budget and cell limits.
        layout_ = PrescanTable(r.tok_, offset, prescanBudget_, Impl::kMaxCellsPerRow, Impl::kMaxTableCells);
        inTable_ = true;
        tokenCheckOffset = layout_.endOffset;
        rows_.clear();
        rows_.emplace_back();
        cell_.clear();
        cellOpen_ = false;
        listWidths_.clear();
    }

    void OnCell() {
        if (!inTable_) return;
        EndParagraph();
        rows_.back().push_back(cell_);
        cell_.clear();
        cellOpen_ = false;
    }

    void OnRow() {
        if (!inTable_) return;
        EndParagraph();
        if (!cell_.empty()) OnCell();
        rows_.emplace_back();
        // A row beyond those the prescan found ends the table.
        if (rows_.size() > layout_.rows.size()) EndTable();
    }

    void EndTable() {
        if (!inTable_) return;
        EndParagraph();
        if (!cell_.empty()) rows_.back().push_back(cell_);
        cell_.clear();
        inTable_ = false;
        tokenCheckOffset = SIZE_MAX;
        while (!rows_.empty() && rows_.back().empty()) rows_.pop_back();
        if (rows_.empty()) return;
        // Merged cells become single cells: a cell spanning columns is
        // followed by empty ones, the continuation of a vertical merge is empty.
        std::vector<std::vector<std::string>> grid;
        size_t columns = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            std::vector<std::string> row;
            for (size_t k = 0; k < rows_[i].size(); ++k) {
                const TableCell* c = i < layout_.rows.size() && k < layout_.rows[i].size() ? &layout_.rows[i][k] : nullptr;
                // A cell that continues a vertical merge is written empty; a cell spanning columns
                // is followed by empty cells, and each merged cell is counted.
                row.push_back(c && c->merge == 2 ? std::string() : rows_[i][k]);
                if (c && (c->colspan > 1 || c->rowspan > 1 || c->merge == 2)) ++report_.mergedCells;
                for (int extra = 1; c && extra < c->colspan; ++extra) row.emplace_back();
            }
            columns = std::max(columns, row.size());
            grid.push_back(std::move(row));
        }
        if (columns == 0) return;
        std::string block;
        for (size_t i = 0; i < grid.size(); ++i) {
            grid[i].resize(columns);
            block += "|";
            for (const auto& cell : grid[i]) block += " " + (cell.empty() ? std::string() : cell) + " |";
            block += "\n";
            // The first row is the header: GitHub tables need a separator line after it.
            if (i == 0) {
                block += "|";
                for (size_t k = 0; k < columns; ++k) block += " --- |";
                block += "\n";
            }
        }
        // The last newline goes, since Block adds one.
        block.pop_back();
        Block(block, false);
        rows_.clear();
        layout_ = TableLayout{};
    }

    Impl& r;
    std::string& out_;
    const RtfMarkdownSettings& settings_;
    RtfMarkdownReport& report_;
    size_t prescanBudget_;

    std::string para_;           // the paragraph so far, as Markdown
    std::string word_;           // the word being read (UTF-8, not escaped)
    uint8_t wordStyle_ = 0;
    size_t spaces_ = 0;          // spaces before the next word
    std::vector<uint8_t> stack_; // markers open in para_, in order
    // The union of the markers on stack_.
    uint8_t open_ = 0;
    bool codeOpen_ = false;
    // Offset in para_ where the open code marker began.
    size_t codeStart_ = 0;
    bool coloured_ = false;
    // The font StyleNow looked up last; -2 forces the first lookup.
    int lastFont_ = -2;
    bool lastCourier_ = false;
    std::string marker_;         // the list marker of the paragraph being read
    // Width of the marker written at each list level, for the indent of deeper levels.
    std::vector<size_t> listWidths_;
    // The last number written at each list level.
    std::vector<int> numbers_;
    // Whether the last block was a list item, written without a blank line after it.
    bool lastTight_ = false;
    std::string code_;           // lines of the code block being gathered
    size_t codeLines_ = 0;
    // Depth of open field links; LinkEnd lowers it.
    int inLink_ = 0;
    size_t linkStart_ = 0;
    std::string linkTarget_;

    bool inTable_ = false;
    // The prescanned rows and end offset of the table being read.
    TableLayout layout_;
    std::vector<std::vector<std::string>> rows_;
    std::string cell_;
    bool cellOpen_ = false;
};

} // namespace zt::rtfhtml

namespace zt {

bool RtfConverter::Impl::ConvertMarkdown(std::string_view rtf, std::string& markdown,
                                         const RtfMarkdownSettings& settings, RtfMarkdownReport& report) {
    std::string out;
    // The output string's storage is reused; on failure the caller's string is left empty, not
    // half-written.
    out.swap(markdown);
    out.clear();
    out.reserve(rtf.size() / 2 + 256);
    rtfhtml::MarkdownOutput output(*this, rtf.size(), out, settings, report);
    const bool ok = Convert(rtf, output);
    if (ok) markdown = std::move(out);
    else markdown.clear();
    return ok;
}

} // namespace zt
