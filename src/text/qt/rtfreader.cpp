// SPDX-License-Identifier: GPL-3.0-or-later
// The RTF reader of the control: tokens in, one cursor building the document.
// Text of equal format is gathered and inserted in one piece; paragraph
// formats are set when their paragraph ends.
#include "text/qt/rtfdocument.h"
#include "text/qt/rtfhidden.h"
#include "text/qt/rtfinternal.h"
#include "text/qt/rtflists.h"
#include "text/qt/rtfproperties.h"
#include "text/qt/rtfstyles.h"
#include "text/qt/rtftables.h"

#include "text/picture.h"
#include "text/pictures.h"
#include "text/rtfcodepage.h"
#include "text/rtftokenizer.h"
#include "text/rtfwords.h"

#include <QBrush>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace zt::textqt {

namespace {

using detail::kMaxColors;
using detail::kMaxFonts;
using detail::kMaxTabStops;

// Where the words and text of a group go. Normal text enters the document; FontTbl, ColorTbl, Pict
// and FldInst gather header entries, picture bytes or a field instruction; Pn takes only the
// numbering words; inside Object everything is ignored until \result turns the group back to
// Normal.
enum class Dest : uint8_t { Normal, FontTbl, ColorTbl, Pict, FldInst, Pn, Object };

// Character properties of one group. Open copies them into each inner group and Close drops them,
// so a closing brace restores the outer values. AddText compares them with operator== to decide
// when a run of text must be flushed, and StateHash keys the format cache with them.
struct CharState {
    int font = -1;  // font number; -1: none given (the \deff font)
    // Half points as in \fs: MakeCharFormat divides by two, so the default 24 gives 12 points.
    int halfPoints = 24;
    bool bold = false, italic = false, strike = false, protect = false, hidden = false;
    int underline = 0;  // QTextCharFormat::UnderlineStyle
    int vAlign = 0;     // 0 normal, 1 super, 2 sub
    int offsetTwips = 0;
    int fg = 0, bg = 0;  // colour table indexes; 0 automatic
    int field = -1;      // index of the hyperlink this text belongs to
    int cstyle = 0;      // character style (\cs N)
    bool operator==(const CharState&) const = default;
};

// Paragraph properties of one group, inherited and restored like CharState. BlockFormatOf and
// ApplyParagraph compare them to skip rebuilding or resetting a block format that has not changed.
struct ParaState {
    int align = 0;  // 0 left, 1 centre, 2 right, 3 justify
    int li = 0, ri = 0, fi = 0;
    // Space before and after in twips; line spacing \sl (0 automatic) and
    // whether it is a multiple of single spacing (\slmult1).
    int sb = 0, sa = 0, sl = 0;
    bool slmult = false;
    // The list style of a numbered paragraph (\pnlvlbody with \pndec, ...), 0 none.
    int number = 0;
    bool bullet = false, inTable = false;
    // List override and level (\ls N, \ilvl L); paragraph style (\s N).
    int ls = 0, ilvl = 0, style = 0;
    int itap = 0;  // table nesting level of the paragraph (\itapN), 0 none given
    int tabCount = 0;
    int pendingTabKind = 0;  // 0 left, 1 centre, 2 right, 3 decimal
    // Tab positions in twips, kept ascending and without duplicates by the \tx handling in
    // NormalWord; only the first tabCount entries, and the same entries of tabKinds, mean
    // anything.
    std::array<int, kMaxTabStops> tabs{};
    std::array<uint8_t, kMaxTabStops> tabKinds{};
    // Leaves out inTable, itap and pendingTabKind, which do not change the block format, and
    // compares only the used tab entries, so stale values past tabCount never make two states
    // differ.
    bool operator==(const ParaState& o) const {
        return align == o.align && li == o.li && ri == o.ri && fi == o.fi && sb == o.sb && sa == o.sa &&
               sl == o.sl && slmult == o.slmult && number == o.number && bullet == o.bullet && ls == o.ls &&
               ilvl == o.ilvl && style == o.style &&
               tabCount == o.tabCount && std::equal(tabs.begin(), tabs.begin() + tabCount, o.tabs.begin()) &&
               std::equal(tabKinds.begin(), tabKinds.begin() + tabCount, o.tabKinds.begin());
    }
};

// The reader's state for one brace group. The stack holds one per open group, with the outermost
// at index 0 kept until the end.
struct Group {
    CharState c;
    ParaState p;
    Dest dest = Dest::Normal;
    int uc = 1;
    // Set only on the group whose word started the field or picture; Open clears them on every
    // copy, so only that group's Close pops the field or finishes the picture.
    bool ownsField = false;
    bool ownsPict = false;
    bool nestProps = false;  // inside {\*\nesttableprops}: row words define a nested row
};

// A font table entry. charset is -1 when the entry gave no \fcharset.
struct Font {
    QString name;
    int charset = 0;
    const RtfCodePage* cp = nullptr;  // nullptr: the document's code page
};

// A picture being read. nibble holds a first hex digit until its partner arrives (-1: none).
// tooBig is set once the data would pass kMaxPictureBytes, and FinishPicture then drops the
// picture. scalex and scaley are percentages.
struct Pict {
    PictureKind kind = PictureKind::Unknown;
    int mapMode = 1;
    int64_t picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    std::string data;
    int nibble = -1;
    bool tooBig = false;
    bool emf = false;  // an enhanced metafile (\emfblip), kept as it is
};

// The value of one hex digit, or -1. Digits are tested first; OR-ing 0x20 then folds upper-case
// ASCII letters to lower case, so 'B' (0x42) becomes 'b' (0x62) and gives 11.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends one code point as UTF-16: below 0x10000 as one unit, up to 0x10FFFF as a surrogate pair;
// anything larger is dropped.
void AppendUcs4(QString& s, char32_t c) {
    if (c < 0x10000) {
        s.append(QChar(char16_t(c)));
    } else if (c <= 0x10FFFF) {
        s.append(QChar(QChar::highSurrogate(c)));
        s.append(QChar(QChar::lowSurrogate(c)));
    }
}

// The target of a HYPERLINK field instruction, or empty.
QString HyperlinkTarget(const QString& inst) {
    // Works on a copy; the keyword test ignores case and leading spaces.
    QString s = inst.trimmed();
    if (!s.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return {};
    // Nine is the length of "HYPERLINK".
    s = s.mid(9).trimmed();
    QString anchor;
    // Switches before or after the target: \l "anchor", \o "tip", \t "frame", \m, \n.
    QString target;
    int i = 0;
    // Reads one argument into `out`: a quoted one up to its closing quote (or the end, when there
    // is none), leaving `i` after the quote; an unquoted one up to the next space.
    auto readArg = [&](QString& out) {
        while (i < s.size() && s[i].isSpace()) ++i;
        if (i < s.size() && s[i] == '"') {
            int e = s.indexOf('"', i + 1);
            if (e < 0) e = s.size();
            out = s.mid(i + 1, e - i - 1);
            i = e + 1;
        } else {
            int st = i;
            while (i < s.size() && !s[i].isSpace()) ++i;
            out = s.mid(st, i - st);
        }
    };
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace()) ++i;
        if (i >= s.size()) break;
        // A backslash and a letter form a switch. \l gives the anchor, \o and \t have their
        // argument read and dropped so it is not taken as the target, and any other switch takes
        // no argument.
        if (s[i] == '\\' && i + 1 < s.size()) {
            QChar sw = s[i + 1].toLower();
            i += 2;
            QString arg;
            if (sw == 'l')
                readArg(anchor);
            else if (sw == 'o' || sw == 't')
                readArg(arg);
            continue;
        }
        QString arg;
        readArg(arg);
        // Only the first argument that is not a switch becomes the target; later ones are read and
        // ignored.
        if (target.isEmpty()) target = arg;
    }
    // Example: `HYPERLINK \l "top"` gives "#top", and `HYPERLINK "a.html" \l "top"` gives
    // "a.html#top".
    if (target.isEmpty() && !anchor.isEmpty()) return QLatin1Char('#') + anchor;
    if (!anchor.isEmpty()) target += QLatin1Char('#') + anchor;
    return target;
}

// Reads one RTF text through one cursor. It is built for each load or insertion and Run is called
// once; all its state lives for that single pass.
class Reader {
public:
    // The document's code page is 1252 until \ansi, \mac, \pc, \pca or \ansicpg says otherwise.
    // For an insertion, the format of the block at the cursor is kept so that Run can give it back
    // to the block where the text ends, and the lists already in the document are marked as
    // belonging to earlier text.
    Reader(std::string_view rtf, QTextCursor& cursor, bool wholeDocument)
        : tok_(rtf, detail::kMaxGroupDepth), cur_(cursor), whole_(wholeDocument), tables_(cursor) {
        docCp_ = &RtfCodePageFor(1252);
        if (!wholeDocument) {
            tailFormat_ = cursor.blockFormat();
            lists_.StartInsertion(*cursor.document());
        }
    }

    bool Run(std::string* error);

private:
    // The current group. Callers need a non-empty stack: Run drops every token that comes before
    // the first brace.
    Group& G() { return stack_.back(); }

    // ---- groups ------------------------------------------------------------

    void Open() {
        // The first group starts from defaults; every later one inherits its parent's state. A
        // pending fallback count and a half-read double-byte character end at the brace.
        if (stack_.empty())
            stack_.emplace_back();
        else
            stack_.push_back(stack_.back());
        stack_.back().ownsField = false;
        stack_.back().ownsPict = false;
        ucSkip_ = 0;
        pendingLead_ = -1;
    }

    void Close() {
        // Closing the outermost group, or a brace with no group open, ends the reading. The
        // outermost group is never popped, so G() stays valid for the end of Run.
        if (stack_.size() <= 1) {
            done_ = true;
            return;
        }
        Group& g = stack_.back();
        // Inner groups of the font table inherit FontTbl, so the table is finished only when its
        // outermost group closes. That also takes in a last entry that has no ';', and a last
        // colour that gave components but no ';'.
        if (g.dest == Dest::FontTbl && stack_[stack_.size() - 2].dest != Dest::FontTbl) FinishFont();
        if (g.dest == Dest::ColorTbl && stack_[stack_.size() - 2].dest != Dest::ColorTbl && colorPending_)
            PushColor();
        // Finishes the picture before the pop, while G() is still the picture's group and its
        // character and paragraph state still apply.
        if (g.ownsPict) FinishPicture();
        if (g.ownsField && !fieldStack_.empty()) fieldStack_.pop_back();
        stack_.pop_back();
        ucSkip_ = 0;
        pendingLead_ = -1;
    }

    // Skips the rest of the current group (its closing brace included).
    void SkipGroup() { SkipGroupAt(tok_.Depth()); }

    // The same for the group that was current at `depth`.
    void SkipGroupAt(int depth) {
        // When the tokenizer is already below `depth`, the brace that ended the group was read
        // before this call and only the reader's group is left to close. Otherwise tokens are read
        // and ignored until the brace that takes the depth below `depth`. Inner groups are never
        // opened on the reader's stack, so a single Close matches the whole skipped group. When
        // the input ends first, nothing is closed and Run sees the end.
        if (tok_.Depth() < depth) {
            Close();
            return;
        }
        RtfToken t;
        while (tok_.Next(t)) {
            if (t.type == RtfTokenType::GroupClose && tok_.Depth() < depth) {
                Close();
                return;
            }
        }
    }

    // ---- code pages --------------------------------------------------------

    const RtfCodePage& Cp() {
        // A font number below zero means the \deff font. The last answer is reused while the font
        // number, the count of finished fonts and the document code page are all unchanged; a new
        // font entry or a new \ansicpg forces a fresh lookup. A font with no code page of its own
        // reads in the document's.
        int f = G().c.font < 0 ? deff_ : G().c.font;
        if (f == cpFont_ && cpGeneration_ == fontGeneration_ && cpDoc_ == docCp_) return *cp_;
        auto it = fontIndex_.find(f);
        cp_ = it != fontIndex_.end() && fonts_[it->second].cp ? fonts_[it->second].cp : docCp_;
        cpFont_ = f;
        cpGeneration_ = fontGeneration_;
        cpDoc_ = docCp_;
        return *cp_;
    }

    // Maps bytes to code points and hands each nonzero result to `sink`. pendingLead_ lives in the
    // reader, so a lead byte at the end of one token pairs with the first byte of the next one,
    // such as two \'hh escapes in a row. Zero bytes and bytes that map to 0 are dropped.
    template <class Sink>
    void Decode(const unsigned char* p, size_t n, Sink&& sink) {
        // Field instructions are commands: the document's code page, never
        // a symbol font's.
        const RtfCodePage& cp = G().dest == Dest::FldInst ? *docCp_ : Cp();
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = p[i];
            if (pendingLead_ >= 0) {
                char32_t c = cp.MapPair(uint8_t(pendingLead_), b);
                pendingLead_ = -1;
                if (c) sink(c);
                continue;
            }
            if (cp.IsDoubleByte() && cp.IsLeadByte(b)) {
                pendingLead_ = b;
                continue;
            }
            if (b == 0) continue;
            char32_t c = cp.Map(b);
            if (c) sink(c);
        }
    }

    // ---- tables of the header ----------------------------------------------

    void FinishFont() {
        // Runs once per entry: fontPending_ is cleared first, so a ';', a following \f and the
        // table's closing brace do not add the same font twice.
        if (!fontPending_) return;
        fontPending_ = false;
        Font f;
        const std::string& raw = fontName_;
        f.charset = fontCharset_;
        // \cpg wins; otherwise the code page follows \fcharset; 0 (no charset given, or one with
        // no code page) leaves the font on the document's code page.
        int cp = fontCpg_ > 0 ? fontCpg_ : (fontCharset_ >= 0 ? CodePageOfCharset(fontCharset_) : 0);
        f.cp = cp > 0 ? &RtfCodePageFor(cp) : nullptr;
        // The name is read in the code page of the font's character set, as
        // the writer writes it; characters that cannot stand in a font table
        // are left out.
        int nameNumber = CodePageOfCharset(fontCharset_ >= 0 ? fontCharset_ : 0);
        const RtfCodePage& nameCp =
            nameNumber > 0 && nameNumber != kRtfSymbolCodePage ? RtfCodePageFor(nameNumber) : *docCp_;
        auto add = [&f](char32_t c) {
            if (c >= 0x20 && c != ';' && c != '{' && c != '}' && c != '\\') AppendUcs4(f.name, c);
        };
        // A lead byte joins the byte after it only when that byte exists; a lead byte at the very
        // end is mapped alone.
        for (size_t i = 0; i < raw.size(); ++i) {
            unsigned char b = uint8_t(raw[i]);
            if (nameCp.IsDoubleByte() && nameCp.IsLeadByte(b) && i + 1 < raw.size()) {
                add(nameCp.MapPair(b, uint8_t(raw[++i])));
            } else {
                add(nameCp.Map(b));
            }
        }
        f.name = f.name.trimmed();
        // A font number seen again replaces the earlier entry; a new number past kMaxFonts is
        // dropped.
        auto it = fontIndex_.find(fontNumber_);
        if (it != fontIndex_.end()) {
            fonts_[it->second] = std::move(f);
        } else if (int(fonts_.size()) < kMaxFonts) {
            fontIndex_[fontNumber_] = fonts_.size();
            fonts_.push_back(std::move(f));
        }
        // Cached character formats carry font names and charsets, so they are dropped, and the
        // generation count makes Cp() look the font up again.
        formatValid_ = false;
        formatCache_.clear();
        ++fontGeneration_;
    }

    // A \f inside the table ends the entry before it, even one that had no ';'.
    void StartFont(int number) {
        FinishFont();
        fontPending_ = true;
        fontNumber_ = number;
        fontName_.clear();
        fontCharset_ = -1;
        fontCpg_ = 0;
    }

    // An entry without any \red, \green or \blue word is stored as an invalid QColor, which
    // MakeCharFormat treats as automatic; the leading ';' of a table gives index 0 this way.
    // Formats made so far resolved colours by index, so the caches go. Past kMaxColors entries are
    // still counted off but not stored.
    void PushColor() {
        if (int(colors_.size()) < kMaxColors) colors_.push_back(colorPending_ ? color_ : QColor());
        formatCache_.clear();
        formatValid_ = false;
        color_ = QColor(0, 0, 0);
        colorPending_ = false;
    }

    // ---- building the document ---------------------------------------------

    QTextCharFormat MakeCharFormat(const CharState& s) {
        // Builds a Qt format from the state: font family and charset from the font table, with a
        // missing charset stored as 0, and the size in points.
        QTextCharFormat f;
        int fn = s.font < 0 ? deff_ : s.font;
        auto it = fontIndex_.find(fn);
        if (it != fontIndex_.end()) {
            const Font& font = fonts_[it->second];
            if (!font.name.isEmpty()) f.setFontFamilies(QStringList{font.name});
            f.setProperty(kCharsetProperty, font.charset < 0 ? 0 : font.charset);
        }
        // Example: \fs21 gives 10.5 points.
        f.setFontPointSize(s.halfPoints / 2.0);
        if (s.bold) f.setFontWeight(QFont::Bold);
        if (s.italic) f.setFontItalic(true);
        if (s.underline) f.setUnderlineStyle(QTextCharFormat::UnderlineStyle(s.underline));
        if (s.strike) f.setFontStrikeOut(true);
        if (s.offsetTwips != 0) {
            f.setProperty(kOffsetTwipsProperty, s.offsetTwips);
            f.setVerticalAlignment(s.offsetTwips > 0 ? QTextCharFormat::AlignSuperScript
                                                     : QTextCharFormat::AlignSubScript);
        } else if (s.vAlign) {
            f.setVerticalAlignment(s.vAlign == 1 ? QTextCharFormat::AlignSuperScript
                                                 : QTextCharFormat::AlignSubScript);
        }
        // Index 0, an index past the table and an automatic entry all leave the colour unset, so
        // Qt's default applies.
        if (s.fg > 0 && s.fg < int(colors_.size()) && colors_[s.fg].isValid())
            f.setForeground(colors_[s.fg]);
        if (s.bg > 0 && s.bg < int(colors_.size()) && colors_[s.bg].isValid())
            f.setBackground(colors_[s.bg]);
        if (s.protect) f.setProperty(kProtectedProperty, true);
        if (s.cstyle) f.setProperty(kCharStyleProperty, s.cstyle);
        // Text of a field result whose instruction named a target becomes an anchor to it.
        if (s.field >= 0 && s.field < int(links_.size()) && !links_[s.field].isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(links_[s.field]);
        }
        return f;
    }

    QTextBlockFormat MakeBlockFormat(const ParaState& p) {
        // The alignment index is masked to 0 to 3, so a stray value cannot read past the table.
        // Indents and margins convert from twips to layout units.
        QTextBlockFormat f;
        static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        f.setAlignment(kAlign[p.align & 3]);
        f.setLeftMargin(TwipsToUnits(p.li));
        f.setTextIndent(TwipsToUnits(p.fi));
        f.setRightMargin(TwipsToUnits(p.ri));
        if (p.sb) f.setTopMargin(TwipsToUnits(p.sb));
        if (p.sa) f.setBottomMargin(TwipsToUnits(p.sa));
        // 240 twips is single spacing. With \slmult1 the value is a proportion: \sl360\slmult1
        // gives 150 percent. Without it, a positive \sl is a minimum height and a negative one an
        // exact height of its absolute value.
        if (p.sl > 0 && p.slmult)
            f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.sl > 0)
            f.setLineHeight(TwipsToUnits(p.sl), QTextBlockFormat::MinimumHeight);
        else if (p.sl < 0)
            f.setLineHeight(TwipsToUnits(-p.sl), QTextBlockFormat::FixedHeight);
        // Kind 3 (\tqdec) becomes a delimiter tab on the locale's decimal point; the other kinds
        // map by index.
        if (p.tabCount) {
            QList<QTextOption::Tab> tabs;
            for (int i = 0; i < p.tabCount; ++i) {
                static const QTextOption::TabType kTab[] = {QTextOption::LeftTab, QTextOption::CenterTab,
                                                            QTextOption::RightTab, QTextOption::DelimiterTab};
                QTextOption::Tab t(TwipsToUnits(p.tabs[i]), kTab[p.tabKinds[i] & 3]);
                if (p.tabKinds[i] == 3) t.delimiter = QLocale().decimalPoint().at(0);
                tabs.append(t);
            }
            f.setTabPositions(tabs);
        }
        // A list of the list table decides on the bullet itself.
        if (p.bullet && !lists_.Knows(p.ls)) f.setProperty(kBulletProperty, true);
        if (p.style) f.setProperty(kParaStyleProperty, p.style);
        return f;
    }

    struct StateHash {
        // Mixes the numeric fields with different multipliers, then shifts in the underline style
        // and packs the flag bits with vAlign. Equal states always hash equally; states that
        // collide are told apart by operator==.
        size_t operator()(const CharState& s) const {
            size_t h = size_t(s.font) * 1000003u ^ size_t(s.halfPoints) * 7919u ^ size_t(s.fg) * 131u ^
                       size_t(s.bg) * 31u ^ size_t(s.field) * 65599u ^ size_t(s.offsetTwips) * 17u ^
                       size_t(s.cstyle) * 257u;
            h = h * 4 + s.underline;
            h = h * 64 + (s.bold | s.italic << 1 | s.strike << 2 | s.protect << 3 | s.hidden << 4) + s.vAlign;
            return h;
        }
    };

    // The cache is emptied once it holds more than 4096 formats, which bounds its size. The
    // reference points into the map and is good only until the next clear, so callers copy it or
    // use it at once.
    const QTextCharFormat& CachedCharFormat(const CharState& s) {
        if (formatCache_.size() > 4096) formatCache_.clear();
        auto it = formatCache_.find(s);
        if (it == formatCache_.end()) it = formatCache_.emplace(s, MakeCharFormat(s)).first;
        return it->second;
    }

    // Inserts the gathered run at the cursor in one piece. Anything that moves the cursor or
    // changes blocks must call this first, or the run would land in the wrong place.
    void Flush() {
        if (run_.isEmpty()) return;
        cur_.insertText(run_, runFormat_);
        run_.clear();
    }

    // The table level of the current paragraph as its marks give it.
    int ParaDepth() {
        // \itap N gives the level; \intbl without it means level 1.
        const ParaState& p = G().p;
        return p.itap > 0 ? p.itap : (p.inTable ? 1 : 0);
    }

    // Called before anything goes into the document: places the cursor in
    // the right table cell, or leaves tables.
    void BeforeContent() { EnterDepth(tables_.TargetDepth(G().p.itap, G().p.inTable)); }

    // The run is flushed before the cursor moves so that it stays where it was read. The block the
    // cursor ends up in was not made by OnPar, so its state counts as unknown.
    void EnterDepth(int depth) {
        if (!tables_.NeedsMove(depth)) return;
        Flush();
        curBlockKnown_ = false;
        // Once MoveTo reports true, the last paragraph mark is no longer one that Run should
        // remove at the end.
        if (tables_.MoveTo(depth)) pendingFinalPar_ = false;
    }

    // \cell ends a cell of level 1, \nestcell one of the paragraph's level.
    void OnCell(bool nested) {
        // \cell always ends a cell of level 1, and \nestcell one of level 2 or more. Example: a
        // paragraph with \itap3 and \nestcell ends a cell of level 3; without \itap, \nestcell
        // still means level 2.
        const int depth = nested ? std::max(ParaDepth(), 2) : 1;
        if (tables_.Capped() || depth > detail::kMaxTableDepth) {
            // Cells of levels too deep stand in the cell around them.
            AddText(u"\t");
            return;
        }
        // A paragraph mark right before the cell mark adds no paragraph.
        const bool closed = tables_.TakePendingPar(depth);
        // A cell mark opens the table even when the cell is empty.
        EnterDepth(depth);
        // When the move did not reach the level, or no row is open there, the cell mark changes
        // nothing.
        if (tables_.Depth() != depth || !tables_.InRow()) return;
        Flush();
        // The cell mark ends the cell's last paragraph.
        if (!closed && tables_.CellInColumns()) {
            curBlockKnown_ = false;
            ApplyParagraph(G().p);
        }
        curBlockKnown_ = false;
        tables_.NextCell();
        pendingFinalPar_ = false;
    }

    void OnRow(bool nested) {
        // The level is worked out as in OnCell; a row of a level that cannot be built becomes a
        // paragraph break.
        const int depth = nested ? std::max(ParaDepth(), 2) : 1;
        if (tables_.Capped() || depth > detail::kMaxTableDepth) {
            OnPar();
            return;
        }
        // A row mark for a level the cursor never entered is ignored.
        if (tables_.Depth() < depth) return;
        Flush();
        // Ending a deeper row leaves the cursor in another block, whose state is then unknown.
        if (tables_.Depth() > depth) curBlockKnown_ = false;
        // A row mark right after text (no cell mark) ends the cell's last
        // paragraph as a cell mark would.
        if (tables_.Depth() == depth && tables_.InRow() && !tables_.HasPendingPar(depth) && tables_.CellInColumns()) {
            curBlockKnown_ = false;
            ApplyParagraph(G().p);
        }
        tables_.EndRow(depth);
    }

    void AddText(std::u16string_view s) {
        // Hidden text is gathered, never inserted as text; it is attached to the neighbouring
        // visible text later.
        if (G().c.hidden) {
            hidden_.Add(s);
            return;
        }
        BeforeContent();
        // Hidden text that came before goes in first through hidden_, with the current format;
        // formatValid_ is cleared so the next run starts from a fresh format lookup. A call with
        // empty text only places the hidden text.
        if (hidden_.Pending()) {
            Flush();
            formatValid_ = false;
            hidden_.InsertBefore(cur_, CachedCharFormat(G().c), s);
            contentSincePar_ = true;
            pendingFinalPar_ = false;
            lastContentPara_ = G().p;
            if (s.empty()) return;
        }
        // The run keeps growing while the character state stays equal; any change flushes it and
        // fetches the new format.
        if (!formatValid_ || !(runState_ == G().c)) {
            Flush();
            runState_ = G().c;
            runFormat_ = CachedCharFormat(runState_);
            formatValid_ = true;
        }
        run_.append(QStringView(s.data(), qsizetype(s.size())));
        // These record that visible content followed the last paragraph mark, and its paragraph
        // state, for the end of Run.
        contentSincePar_ = true;
        pendingFinalPar_ = false;
        lastContentPara_ = G().p;
    }

    void AddChar(char32_t c) {
        // Encodes the code point on the stack; a value past 0x10FFFF adds nothing.
        char16_t buf[2];
        if (c < 0x10000) {
            buf[0] = char16_t(c);
            AddText({buf, 1});
        } else if (c <= 0x10FFFF) {
            buf[0] = QChar::highSurrogate(c);
            buf[1] = QChar::lowSurrogate(c);
            AddText({buf, 2});
        }
    }

    // A cache of one entry: the format is rebuilt only when the paragraph state changes, and the
    // reference stays good until the next call with another state.
    const QTextBlockFormat& BlockFormatOf(const ParaState& p) {
        if (!(blockState_ == p) || !blockValid_) {
            blockState_ = p;
            blockFormat_ = MakeBlockFormat(p);
            blockValid_ = true;
        }
        return blockFormat_;
    }

    // Sets the format of the cursor's block unless the block was made with it.
    void ApplyParagraph(const ParaState& p) {
        // The block OnPar inserted already has the format of curBlockState_, so it is set again
        // only when the state differs or the block is unknown.
        if (!curBlockKnown_ || !(curBlockState_ == p)) cur_.setBlockFormat(BlockFormatOf(p));
        // A list of the list table wins over the older paragraph numbering.
        if (p.ls > 0 && lists_.Apply(cur_, p.ls, p.ilvl)) return;
        if (p.bullet)
            detail::SetBlockBullet(cur_, true);
        else if (p.number)
            detail::SetBlockNumber(cur_, p.number);
    }

    void OnPar() {
        // A hidden paragraph mark becomes a paragraph separator in the hidden text, not a new
        // block.
        if (G().c.hidden) {
            hidden_.Add(u"\u2029");
            return;
        }
        if (tables_.InRow() && !tables_.Capped()) {
            BeforeContent();
            Flush();
            // Checked again because BeforeContent can leave the row when the paragraph's marks
            // name no table.
            if (tables_.InRow()) {
                // The break becomes real only when more text follows in the
                // cell. The paragraph it ends joins its list now, as outside
                // tables.
                curBlockKnown_ = false;
                ApplyParagraph(G().p);
                tables_.SetPendingPar(MakeBlockFormat(G().p));
                return;
            }
        }
        BeforeContent();
        Flush();
        // \par, \sect and \page all end up here. The ending paragraph gets its format and list,
        // and hidden text left over is attached at its end before the new block starts.
        ApplyParagraph(G().p);
        hidden_.AttachAtBlockEnd(cur_);
        // The next paragraph most likely has the same format.
        cur_.insertBlock(BlockFormatOf(G().p));
        // The new block was made with the current state, so ApplyParagraph can skip setting its
        // format again.
        curBlockKnown_ = true;
        curBlockState_ = G().p;
        blocksInserted_ = true;
        // When no content follows, Run removes this trailing empty block again.
        pendingFinalPar_ = true;
        contentSincePar_ = false;
    }

    // ---- pictures ----------------------------------------------------------

    void PictWord(RtfKw kw, const RtfToken& t) {
        // Size words clamp negative values to 0, and scales that are not positive fall back to 100
        // percent.
        const int64_t v = t.hasParam ? t.param : 0;
        switch (kw) {
        case RtfKw::pngblip: pict_.kind = PictureKind::Png; break;
        case RtfKw::jpegblip: pict_.kind = PictureKind::Jpeg; break;
        case RtfKw::dibitmap: pict_.kind = PictureKind::Bitmap; break;
        case RtfKw::macpict: pict_.kind = PictureKind::MacPict; break;
        case RtfKw::wmetafile:
            pict_.kind = PictureKind::Metafile;
            // The parameter of \wmetafile is the metafile's mapping mode, 1 when none is given.
            pict_.mapMode = t.hasParam ? t.param : 1;
            break;
        case RtfKw::emfblip:
            // An enhanced metafile keeps the Unknown kind and is told apart by the flag, which
            // FinishPicture checks first.
            pict_.kind = PictureKind::Unknown;
            pict_.emf = true;
            break;
        case RtfKw::wbitmap: pict_.kind = PictureKind::Unknown; break;
        case RtfKw::picw: pict_.picw = std::max<int64_t>(v, 0); break;
        case RtfKw::pich: pict_.pich = std::max<int64_t>(v, 0); break;
        case RtfKw::picwgoal: pict_.goalw = std::max<int64_t>(v, 0); break;
        case RtfKw::pichgoal: pict_.goalh = std::max<int64_t>(v, 0); break;
        case RtfKw::picscalex: pict_.scalex = v > 0 ? v : 100; break;
        case RtfKw::picscaley: pict_.scaley = v > 0 ? v : 100; break;
        default: break;
        }
    }

    // Hex digits are taken in pairs and anything else, such as spaces or line breaks, is skipped:
    // "8 9" gives the byte 0x89. An odd digit left at the end is never stored.
    void PictData(std::string_view text) {
        for (unsigned char c : text) {
            int v = HexValue(c);
            if (v < 0) continue;
            if (pict_.nibble < 0) {
                pict_.nibble = v;
                continue;
            }
            // At the size limit the picture is marked too big and the rest of this text is
            // ignored.
            if (pict_.data.size() >= detail::kMaxPictureBytes) {
                pict_.tooBig = true;
                return;
            }
            pict_.data.push_back(char(pict_.nibble * 16 + v));
            pict_.nibble = -1;
        }
    }

    void FinishPicture() {
        // The picture is moved out and pict_ reset, so any later return leaves no old data behind.
        Pict p = std::move(pict_);
        pict_ = Pict{};
        if (p.tooBig || p.data.empty()) return;
        // Bytes count against a budget for the whole text even when the picture is later rejected.
        if (pictureBytes_ + p.data.size() > detail::kMaxPicturesTotal) return;
        pictureBytes_ += p.data.size();
        QByteArray bytes;
        QString kind;
        QImage image;
        int pw = 0, ph = 0;
        if (p.kind == PictureKind::Png || p.kind == PictureKind::Jpeg) {
            // The pixel size comes from the image header before anything is decoded, so oversized
            // images are turned away without building them; the PNG or JPEG bytes are then kept as
            // they came.
            if (!ImagePixelSize(p.data, pw, ph) || pw <= 0 || ph <= 0 || pw > detail::kMaxPictureSide ||
                ph > detail::kMaxPictureSide || int64_t(pw) * ph > detail::kMaxPicturePixels ||
                pixels_ + int64_t(pw) * ph > detail::kMaxTotalPixels)
                return;
            pixels_ += int64_t(pw) * ph;
            bytes = QByteArray(p.data.data(), qsizetype(p.data.size()));
            if (!image.loadFromData(bytes)) return;
            kind = p.kind == PictureKind::Png ? QStringLiteral("png") : QStringLiteral("jpeg");
        } else if (p.emf) {
            // Shown rendered; the metafile itself is what is written back.
            auto pic = LoadPictureData(p.data);
            if (!pic || !pic->IsMetafile()) return;
            image = RenderPicture(*pic);
            if (image.isNull() || pixels_ + int64_t(image.width()) * image.height() > detail::kMaxTotalPixels) return;
            pixels_ += int64_t(image.width()) * image.height();
            bytes = QByteArray(p.data.data(), qsizetype(p.data.size()));
            kind = QStringLiteral("emf");
            pw = image.width();
            ph = image.height();
        } else {
            // Other kinds are wrapped into a picture file, rendered, and stored as a PNG of the
            // rendering.
            const std::string file =
                PictureFileOf(p.kind, std::move(p.data), p.picw, p.pich, p.mapMode, p.goalw, p.goalh);
            if (file.empty()) return;
            auto pic = LoadPictureData(file);
            if (!pic) return;
            image = RenderPicture(*pic);
            if (image.isNull() || pixels_ + int64_t(image.width()) * image.height() > detail::kMaxTotalPixels) return;
            pixels_ += int64_t(image.width()) * image.height();
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            if (!image.save(&buf, "PNG")) return;
            kind = QStringLiteral("png");
            pw = image.width();
            ph = image.height();
        }
        // Displayed size: the goal size (else the pixel size) times the scale.
        double gw = p.goalw > 0 ? double(p.goalw) : pw * kTwipsPerUnit;
        double gh = p.goalh > 0 ? double(p.goalh) : ph * kTwipsPerUnit;
        double w = std::min(gw * double(p.scalex) / 100.0 / kTwipsPerUnit, double(detail::kMaxPictureSide));
        double h = std::min(gh * double(p.scaley) / 100.0 / kTwipsPerUnit, double(detail::kMaxPictureSide));
        // A hidden picture is not inserted, though its bytes and pixels have already been counted.
        if (G().c.hidden) return;
        BeforeContent();
        Flush();
        formatValid_ = false;
        detail::InsertImage(cur_, image, bytes, kind, w, h);
        contentSincePar_ = true;
        pendingFinalPar_ = false;
        lastContentPara_ = G().p;
    }

    // ---- words -------------------------------------------------------------

    // The list tables and the stylesheet of the header, read in one piece.
    void ReadHeaderTable(RtfKw kw) {
        using detail::GroupEnd;
        // The depth is taken before the helper reads on; each helper consumes the rest of the
        // group.
        const int depth = tok_.Depth();
        GroupEnd end;
        if (kw == RtfKw::listtable) {
            end = lists_.ReadListTable(tok_, depth, *docCp_);
        } else if (kw == RtfKw::listoverridetable) {
            end = lists_.ReadOverrideTable(tok_, depth);
        } else {
            // Gives the stylesheet reader a font's family and charset by number, a missing charset
            // as 0, and false for a number not in the font table.
            auto fonts = [this](int f, QString& family, int& charset) {
                auto it = fontIndex_.find(f);
                if (it == fontIndex_.end()) return false;
                family = fonts_[it->second].name;
                charset = std::max(fonts_[it->second].charset, 0);
                return true;
            };
            detail::StyleSheet sheet;
            end = detail::ReadStyleSheet(tok_, depth, *docCp_, fonts, sheet);
            // Only the first stylesheet of the text is kept.
            if (styles_.empty()) styles_ = std::move(sheet);
        }
        // A tokenizer error stops the reading; on a closed group the helper has read the closing
        // brace, so the reader's group is popped here; at the end of the input nothing is closed.
        if (end == GroupEnd::Error) failed_ = true;
        if (end == GroupEnd::Closed) Close();
    }

    void OnDestination(RtfKw kw, bool starred) {
        Group& g = G();
        // The word sets the destination of the group it opens. A return keeps reading the group; a
        // break falls through to skipping the rest of it.
        switch (kw) {
        case RtfKw::fonttbl: g.dest = Dest::FontTbl; return;
        case RtfKw::colortbl:
            g.dest = Dest::ColorTbl;
            color_ = QColor(0, 0, 0);
            colorPending_ = false;
            return;
        case RtfKw::pict:
            // A picture is read only where text goes into the document; the pending run is flushed
            // so that text before the picture stays before it.
            if (g.dest != Dest::Normal) break;
            Flush();
            g.dest = Dest::Pict;
            g.ownsPict = true;
            pict_ = Pict{};
            return;
        case RtfKw::field:
            // Fields nest at most 16 deep; a deeper field group is skipped whole.
            if (fieldStack_.size() >= 16) break;
            fieldStack_.push_back(QString());
            g.ownsField = true;
            return;
        case RtfKw::fldinst:
            if (fieldStack_.empty()) break;
            g.dest = Dest::FldInst;
            return;
        case RtfKw::fldrslt:
            if (!fieldStack_.empty()) {
                // The target comes from the instruction gathered so far. The result group and its
                // inner groups carry the link's index, so their text becomes anchors; at most
                // 100000 links are kept.
                QString target = HyperlinkTarget(fieldStack_.back());
                if (!target.isEmpty() && links_.size() < 100000) {
                    links_.push_back(target);
                    g.c.field = int(links_.size()) - 1;
                }
            }
            return;
        case RtfKw::pn:
            g.dest = Dest::Pn;
            pnStyle_ = 0;
            return;
        case RtfKw::object: g.dest = Dest::Object; return;
        // Only \result ends the ignoring of an object's contents.
        case RtfKw::result:
            if (g.dest == Dest::Object) g.dest = Dest::Normal;
            return;
        case RtfKw::shppict:
        // Their contents are read as normal text and pictures.
        case RtfKw::shprslt: return;
        case RtfKw::nesttableprops:
            g.nestProps = true;
            return;
        case RtfKw::listtext:
            // Numbers of lists this reader does not build stay visible as text.
            if (lists_.HasLists()) break;
            return;
        case RtfKw::listtable:
        case RtfKw::listoverridetable:
        case RtfKw::stylesheet: ReadHeaderTable(kw); return;
        case RtfKw::shp:
            // An \shp group without the star is read on; with the star it is skipped.
            if (!starred) return;
            break;
        default: break;
        }
        SkipGroup();
    }

    void OnWord(const RtfToken& t) {
        RtfKw kw = LookupRtfWord(t.word);
        // Words without a parameter count as 0 here.
        const int v = t.hasParam ? t.param : 0;
        Group& g = G();
        // Words that count wherever they stand.
        switch (kw) {
        case RtfKw::ansi: docCp_ = &RtfCodePageFor(1252); return;
        case RtfKw::mac: docCp_ = &RtfCodePageFor(10000); return;
        case RtfKw::pc: docCp_ = &RtfCodePageFor(437); return;
        case RtfKw::pca: docCp_ = &RtfCodePageFor(850); return;
        case RtfKw::ansicpg:
            if (t.hasParam) docCp_ = &RtfCodePageFor(v);
            return;
        case RtfKw::deff:
            if (t.hasParam) deff_ = v;
            formatValid_ = false;
            formatCache_.clear();
            return;
        case RtfKw::uc: g.uc = std::clamp(t.hasParam ? v : 1, 0, 255); return;
        case RtfKw::u:
            if (t.hasParam && g.dest == Dest::Normal) {
                int c = v < 0 ? v + 65536 : v;
                // Control characters, the object mark and the paragraph
                // separator would change the document's structure.
                if (c >= 0 && c <= 0xFFFF && (c >= 0x20 || c == '\t') && c != 0xFFFC && c != 0x2029)
                    AddChar(char16_t(c));
            } else if (t.hasParam && g.dest == Dest::FldInst && !fieldStack_.empty()) {
                int c = v < 0 ? v + 65536 : v;
                QString& inst = fieldStack_.back();
                if (c >= 0x20 && c <= 0xFFFF && size_t(inst.size()) < detail::kMaxFieldInstruction)
                    inst.append(QChar(char16_t(c)));
            }
            // The fallback characters are skipped even when the code point itself was dropped.
            ucSkip_ = g.uc;
            return;
        default: break;
        }
        if (RtfWordKind(kw) == RtfKwKind::Dest) {
            // Destination words open a destination where text goes into the document, and \result
            // ends an object; inside any other destination the word's group is skipped whole.
            if (g.dest == Dest::Normal || (g.dest == Dest::Object && kw == RtfKw::result)) {
                OnDestination(kw, false);
            } else if (g.dest == Dest::FontTbl || g.dest == Dest::ColorTbl || g.dest == Dest::Pn ||
                       g.dest == Dest::Object || g.dest == Dest::Pict || g.dest == Dest::FldInst) {
                SkipGroup();
            }
            return;
        }
        switch (g.dest) {
        case Dest::FontTbl:
            // Entry words: \f starts an entry and finishes the one before; the charset and code
            // page apply to the current entry.
            if (kw == RtfKw::f && t.hasParam)
                StartFont(v);
            else if (kw == RtfKw::fcharset && t.hasParam)
                fontCharset_ = v;
            else if (kw == RtfKw::cpg && t.hasParam)
                fontCpg_ = v;
            return;
        case Dest::ColorTbl:
            // Components clamp to 0 to 255 and mark the colour as given, so the next ';' stores
            // it.
            if (kw == RtfKw::red || kw == RtfKw::green || kw == RtfKw::blue) {
                int c = std::clamp(v, 0, 255);
                if (kw == RtfKw::red) color_.setRed(c);
                if (kw == RtfKw::green) color_.setGreen(c);
                if (kw == RtfKw::blue) color_.setBlue(c);
                colorPending_ = true;
            }
            return;
        case Dest::Pict: PictWord(kw, t); return;
        case Dest::Pn:
            // \pnlvlblt makes a bullet; \pnlvlbody numbers the paragraph with the style named so
            // far, decimal when none was.
            if (t.word == "pnlvlblt") {
                SetPn(true, 0);
            } else if (t.word == "pnlvlbody") {
                SetPn(false, pnStyle_ ? pnStyle_ : int(QTextListFormat::ListDecimal));
            } else {
                // The style may come before or after the level.
                const int style = t.word == "pndec"     ? int(QTextListFormat::ListDecimal)
                                  : t.word == "pnlcltr" ? int(QTextListFormat::ListLowerAlpha)
                                  : t.word == "pnucltr" ? int(QTextListFormat::ListUpperAlpha)
                                  : t.word == "pnlcrm"  ? int(QTextListFormat::ListLowerRoman)
                                  : t.word == "pnucrm"  ? int(QTextListFormat::ListUpperRoman)
                                                        : 0;
                if (style) {
                    pnStyle_ = style;
                    // A style word that comes after \pnlvlbody updates the numbering already set.
                    if (G().p.number) SetPn(false, style);
                }
            }
            return;
        case Dest::FldInst:
        case Dest::Object: return;
        case Dest::Normal: break;
        }
        NormalWord(kw, t);
    }

    // The paragraph numbering of a \pn group: on the group and on the
    // paragraph it belongs to.
    void SetPn(bool bullet, int number) {
        // Sets the \pn group and the group around it, the one of the paragraph, so the numbering
        // stays after the \pn group closes.
        for (size_t k = 0; k < 2 && k < stack_.size(); ++k) {
            ParaState& p = stack_[stack_.size() - 1 - k].p;
            p.bullet = bullet;
            p.number = number;
        }
    }

    void NormalWord(RtfKw kw, const RtfToken& t) {
        Group& g = G();
        CharState& c = g.c;
        ParaState& p = g.p;
        const int v = t.hasParam ? t.param : 0;
        // A word with no parameter or a nonzero one turns on; \b0 turns off.
        const bool on = !t.hasParam || t.param != 0;
        switch (kw) {
        // Characters.
        case RtfKw::plain: {
            // \plain keeps the hyperlink index, so a result's text stays inside its link.
            int field = c.field;
            c = CharState{};
            c.field = field;
            return;
        }
        // \f with no parameter goes back to the \deff font; a half-read double-byte character is
        // dropped because the code page may change.
        case RtfKw::f: c.font = t.hasParam ? v : -1; pendingLead_ = -1; return;
        // Sizes are capped at 3276 half points; zero, negative or missing values give the default
        // 24.
        case RtfKw::fs: c.halfPoints = t.hasParam && v > 0 ? std::min(v, 3276) : 24; return;
        case RtfKw::b: c.bold = on; return;
        case RtfKw::i: c.italic = on; return;
        case RtfKw::strike:
        case RtfKw::striked: c.strike = on; return;
        case RtfKw::ul:
        case RtfKw::ulw:
        case RtfKw::uldb:
        case RtfKw::ulth: c.underline = on ? QTextCharFormat::SingleUnderline : 0; return;
        case RtfKw::uld:
        case RtfKw::ulthd: c.underline = on ? QTextCharFormat::DotLine : 0; return;
        case RtfKw::uldash:
        case RtfKw::ulldash:
        case RtfKw::ulthdash:
        case RtfKw::ulthldash: c.underline = on ? QTextCharFormat::DashUnderline : 0; return;
        case RtfKw::uldashd:
        case RtfKw::ulthdashd: c.underline = on ? QTextCharFormat::DashDotLine : 0; return;
        case RtfKw::uldashdd:
        case RtfKw::ulthdashdd: c.underline = on ? QTextCharFormat::DashDotDotLine : 0; return;
        case RtfKw::ulwave:
        case RtfKw::ulhwave:
        case RtfKw::ululdbwave: c.underline = on ? QTextCharFormat::WaveUnderline : 0; return;
        case RtfKw::ulnone: c.underline = 0; return;
        case RtfKw::super: c.vAlign = on ? 1 : 0; if (!on) c.offsetTwips = 0; return;
        case RtfKw::sub: c.vAlign = on ? 2 : 0; if (!on) c.offsetTwips = 0; return;
        case RtfKw::nosupersub: c.vAlign = 0; c.offsetTwips = 0; return;
        case RtfKw::up: c.offsetTwips = std::clamp(t.hasParam ? v : 6, -32767, 32767) * 10; return;
        case RtfKw::dn: c.offsetTwips = -std::clamp(t.hasParam ? v : 6, -32767, 32767) * 10; return;
        case RtfKw::cf: c.fg = std::max(v, 0); return;
        case RtfKw::cb:
        case RtfKw::highlight: c.bg = std::max(v, 0); return;
        // Paragraphs.
        case RtfKw::pard: p = ParaState{}; return;
        case RtfKw::ql: p.align = 0; return;
        case RtfKw::qc: p.align = 1; return;
        case RtfKw::qr: p.align = 2; return;
        case RtfKw::qj: p.align = 3; return;
        // Indents clamp to plus or minus 31680 twips.
        case RtfKw::li: p.li = std::clamp(v, -31680, 31680); return;
        case RtfKw::ri: p.ri = std::clamp(v, -31680, 31680); return;
        case RtfKw::fi: p.fi = std::clamp(v, -31680, 31680); return;
        case RtfKw::ls: p.ls = std::clamp(v, 0, INT32_MAX); return;
        // The level clamps into the list's levels, so a stray \ilvl cannot pass the last one.
        case RtfKw::ilvl: p.ilvl = std::clamp(v, 0, detail::kMaxListLevels - 1); return;
        case RtfKw::s: p.style = std::clamp(v, 0, detail::kMaxStyleNumber); return;
        case RtfKw::cs: c.cstyle = std::clamp(v, 0, detail::kMaxStyleNumber); return;
        case RtfKw::intbl:
            p.inTable = on;
            // Marks that \intbl appeared since level 1's row definition began.
            if (on) tables_.Def(1).intblSince = true;
            return;
        // One past kMaxTableDepth keeps levels that are too deep apart from the deepest real
        // level.
        case RtfKw::itap: p.itap = std::clamp(v, 0, detail::kMaxTableDepth + 1); return;
        // Specials.
        case RtfKw::par:
        case RtfKw::sect:
        case RtfKw::page: OnPar(); return;
        // \line becomes a line separator, a break inside the paragraph.
        case RtfKw::line: AddChar(0x2028); return;
        case RtfKw::tab: AddChar('\t'); return;
        case RtfKw::cell: OnCell(false); return;
        case RtfKw::nestcell: OnCell(true); return;
        case RtfKw::row: OnRow(false); return;
        case RtfKw::nestrow: OnRow(true); return;
        case RtfKw::bullet: AddChar(0x2022); return;
        case RtfKw::emdash: AddChar(0x2014); return;
        case RtfKw::endash: AddChar(0x2013); return;
        case RtfKw::emspace: AddChar(0x2003); return;
        case RtfKw::enspace: AddChar(0x2002); return;
        case RtfKw::lquote: AddChar(0x2018); return;
        case RtfKw::rquote: AddChar(0x2019); return;
        case RtfKw::ldblquote: AddChar(0x201C); return;
        case RtfKw::rdblquote: AddChar(0x201D); return;
        // Tables.
        case RtfKw::clvmgf: RowDefinition().pendingMerge |= detail::RowDef::kMergeVFirst; return;
        case RtfKw::clvmrg: RowDefinition().pendingMerge |= detail::RowDef::kMergeVNext; return;
        case RtfKw::trowd: RowDefinition().Start(); return;
        case RtfKw::cellx: RowDefinition().AddCell(v); return;
        // Known words without a case here are ignored; unknown ones are tested by name below.
        case RtfKw::Unknown: break;
        default: return;
        }
        // Words outside the shared table.
        std::string_view w = t.word;
        if (w == "protect") {
            c.protect = on;
        } else if (w == "v") {
            c.hidden = on;
        } else if (w == "clmgf") {
            RowDefinition().pendingMerge |= detail::RowDef::kMergeHFirst;
        } else if (w == "clmrg") {
            RowDefinition().pendingMerge |= detail::RowDef::kMergeHNext;
        } else if (w == "sb") {
            p.sb = std::clamp(v, 0, 31680);
        } else if (w == "sa") {
            p.sa = std::clamp(v, 0, 31680);
        } else if (w == "sl") {
            // \sl1000 and more with \slmult1 would be ten lines a line: kept within reason.
            p.sl = std::clamp(v, -31680, 31680);
        } else if (w == "slmult") {
            p.slmult = on;
        } else if (w == "tx" || w == "tb") {
            // Example: with stops at 720 and 1440, \tqr\tx1080 inserts 1080 at index 1 and shifts
            // the kind of 1440 along with its position. A position already present, zero, or past
            // 31680 twips is ignored, and so is any stop past kMaxTabStops; each case still clears
            // the pending kind.
            if (p.tabCount < kMaxTabStops && v > 0 && v <= 31680) {
                // Stops stay sorted and unique.
                int* end = p.tabs.data() + p.tabCount;
                int* at = std::lower_bound(p.tabs.data(), end, v);
                if (at == end || *at != v) {
                    size_t idx = size_t(at - p.tabs.data());
                    std::move_backward(at, end, end + 1);
                    std::move_backward(p.tabKinds.begin() + idx, p.tabKinds.begin() + p.tabCount,
                                       p.tabKinds.begin() + p.tabCount + 1);
                    *at = v;
                    p.tabKinds[idx] = uint8_t(p.pendingTabKind);
                    ++p.tabCount;
                }
            }
            p.pendingTabKind = 0;
        } else if (w == "tqc") {
            p.pendingTabKind = 1;
        } else if (w == "tqr") {
            p.pendingTabKind = 2;
        } else if (w == "tqdec") {
            p.pendingTabKind = 3;
        } else if (w == "chcbpat") {
            c.bg = std::max(v, 0);
        } else if (w == "ulc") {
            // underline colour: not carried
        } else if (w == "zwj" || w == "zwnj") {
            AddChar(w == "zwj" ? 0x200D : 0x200C);
        }
    }

    // Row words inside {\*\nesttableprops} define a row of the paragraph's
    // nested table; outside it they define a row of level 1.
    detail::RowDef& RowDefinition() { return tables_.Def(G().nestProps ? std::max(ParaDepth(), 2) : 1); }

    void OnSymbol(const RtfToken& t) {
        switch (t.symbol) {
        // \* marks a destination that may be ignored. The depth is taken before the next token is
        // read, so the whole group can be skipped. Only the listed destinations are handled, and
        // only where text goes into the document, apart from \result inside an object. Anything
        // else, a non-word token included, skips the group.
        case '*': {
            const int depth = tok_.Depth();
            RtfToken n;
            if (!tok_.Next(n)) return;
            if (n.type == RtfTokenType::Word) {
                RtfKw kw = LookupRtfWord(n.word);
                bool handled = G().dest == Dest::Normal &&
                               (kw == RtfKw::fldinst || kw == RtfKw::pn || kw == RtfKw::shppict ||
                                kw == RtfKw::listtable || kw == RtfKw::listoverridetable ||
                                kw == RtfKw::field || kw == RtfKw::result || kw == RtfKw::pict ||
                                kw == RtfKw::nesttableprops);
                if (kw == RtfKw::result && G().dest == Dest::Object) handled = true;
                if (handled) {
                    OnDestination(kw, true);
                    return;
                }
            }
            if (n.type == RtfTokenType::Error) {
                failed_ = true;
                return;
            }
            SkipGroupAt(depth);
            return;
        }
        // Non-breaking space, non-breaking hyphen and soft hyphen, added only where text goes into
        // the document.
        case '~': if (G().dest == Dest::Normal) AddChar(0xA0); return;
        case '_': if (G().dest == Dest::Normal) AddChar(0x2011); return;
        case '-': if (G().dest == Dest::Normal) AddChar(0xAD); return;
        case '\t': if (G().dest == Dest::Normal) AddChar('\t'); return;
        default: return;
        }
    }

    void OnText(std::string_view text) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
        size_t n = text.size();
        if (ucSkip_ > 0) {
            size_t k = std::min<size_t>(n, size_t(ucSkip_));
            p += k;
            n -= k;
            ucSkip_ -= int(k);
            if (n == 0) return;
        }
        switch (G().dest) {
        case Dest::Normal: {
            // Decode into a scratch buffer and hand it over in one piece.
            scratch_.clear();
            Decode(p, n, [this](char32_t c) {
                // Control characters other than tab are dropped here.
                if (c < 0x20 && c != '\t') return;
                if (c < 0x10000) {
                    scratch_.push_back(char16_t(c));
                } else {
                    scratch_.push_back(QChar::highSurrogate(c));
                    scratch_.push_back(QChar::lowSurrogate(c));
                }
            });
            if (!scratch_.empty()) AddText(scratch_);
            return;
        }
        case Dest::FontTbl:
            for (size_t i = 0; i < n; ++i) {
                // Each ';' ends an entry. Name bytes are kept raw, up to kMaxNameLength, and
                // decoded in FinishFont with the entry's charset, which may come after the name.
                if (p[i] == ';') {
                    FinishFont();
                } else if (fontPending_ && fontName_.size() < size_t(detail::kMaxNameLength)) {
                    fontName_.push_back(char(p[i]));
                }
            }
            return;
        case Dest::ColorTbl:
            for (size_t i = 0; i < n; ++i)
                if (p[i] == ';') PushColor();
            return;
        case Dest::Pict: PictData(text); return;
        case Dest::FldInst:
            if (!fieldStack_.empty()) {
                QString& inst = fieldStack_.back();
                // The instruction is decoded with the document's code page and kept under
                // kMaxFieldInstruction characters.
                Decode(p, n, [&inst](char32_t c) {
                    if (c >= 0x20 && size_t(inst.size()) < detail::kMaxFieldInstruction) AppendUcs4(inst, c);
                });
            }
            return;
        default: return;
        }
    }

    // A \'hh escape counts as one fallback character.
    void OnHex(unsigned char b) {
        if (ucSkip_ > 0) {
            --ucSkip_;
            return;
        }
        // In the font table the raw byte joins the name, to be decoded with the rest.
        if (G().dest == Dest::FontTbl) {
            if (fontPending_ && fontName_.size() < size_t(detail::kMaxNameLength)) fontName_.push_back(char(b));
            return;
        }
        if (G().dest == Dest::Pict) {
            return;
        }
        // Otherwise it is handled as one byte of text, so a double-byte character written as two
        // escapes pairs up in Decode.
        OnText(std::string_view(reinterpret_cast<const char*>(&b), 1));
    }

    RtfTokenizer tok_;
    QTextCursor& cur_;
    bool whole_;
    std::vector<Group> stack_;
    // Set when the outermost group closes; Run stops reading then.
    bool done_ = false;
    bool failed_ = false;

    const RtfCodePage* docCp_;
    // The code page of the last font asked for.
    const RtfCodePage* cp_ = nullptr;
    const RtfCodePage* cpDoc_ = nullptr;
    // No font has this number, so the first Cp() call always looks one up.
    int cpFont_ = INT32_MIN;
    int cpGeneration_ = -1;
    // Counts finished font entries; Cp() compares it to know when its cached code page is stale.
    int fontGeneration_ = 0;
    int deff_ = 0;
    int ucSkip_ = 0;
    // A lead byte waiting for its trail byte, or -1.
    int pendingLead_ = -1;

    std::vector<Font> fonts_;
    std::unordered_map<int, size_t> fontIndex_;
    bool fontPending_ = false;
    int fontNumber_ = 0, fontCharset_ = -1, fontCpg_ = 0;
    std::string fontName_;

    std::vector<QColor> colors_;
    QColor color_{0, 0, 0};
    bool colorPending_ = false;

    std::vector<QString> fieldStack_;
    std::vector<QString> links_;

    Pict pict_;
    size_t pictureBytes_ = 0;
    int64_t pixels_ = 0;

    // Text read but not yet inserted, with the state and format it goes in with.
    QString run_;
    std::u16string scratch_;
    CharState runState_;
    QTextCharFormat runFormat_;
    std::unordered_map<CharState, QTextCharFormat, StateHash> formatCache_;
    // False forces the next text to fetch its format again instead of trusting runFormat_.
    bool formatValid_ = false;
    ParaState blockState_;
    QTextBlockFormat blockFormat_;
    bool blockValid_ = false;
    // The paragraph state of the last visible content, used by Run when the text ends without a
    // closing paragraph mark.
    ParaState lastContentPara_;
    bool contentSincePar_ = false;
    // True right after OnPar, until content follows; Run then removes the empty block the mark
    // added.
    bool pendingFinalPar_ = false;

    detail::TableNest tables_;
    // Only used for an insertion: the format of the block the text went into.
    QTextBlockFormat tailFormat_;
    // Whether the cursor's block was made by OnPar with curBlockState_.
    bool curBlockKnown_ = false;
    ParaState curBlockState_;
    // Whether any paragraph mark added a block; without one an insertion leaves the block format
    // alone.
    bool blocksInserted_ = false;
    int pnStyle_ = 0; // the numbering style named in the current \pn group

    detail::ListReader lists_;
    detail::StyleSheet styles_;
    detail::HiddenText hidden_;
};

bool Reader::Run(std::string* error) {
    std::string_view in = tok_.Input();
    size_t start = 0;
    // Leading spaces and line breaks are allowed, but the text must then start with "{\rtf";
    // anything else is refused before reading.
    while (start < in.size() && (in[start] == ' ' || in[start] == '\r' || in[start] == '\n' || in[start] == '\t'))
        ++start;
    if (in.substr(start, 5) != "{\\rtf") {
        if (error) *error = "not RTF";
        return false;
    }
    tok_.Seek(start, 0);
    RtfToken t;
    while (!done_ && !failed_ && tok_.Next(t)) {
        switch (t.type) {
        case RtfTokenType::GroupOpen: Open(); break;
        case RtfTokenType::GroupClose: Close(); break;
        case RtfTokenType::Word:
            if (stack_.empty()) break;
            if (t.word != "u" && t.word != "bin" && ucSkip_ > 0) {
                --ucSkip_;
                break;
            }
            OnWord(t);
            break;
        case RtfTokenType::Symbol:
            if (stack_.empty()) break;
            if (ucSkip_ > 0 && t.symbol != '*') {
                --ucSkip_;
                break;
            }
            OnSymbol(t);
            break;
        case RtfTokenType::Text:
            if (!stack_.empty()) OnText(t.text);
            break;
        case RtfTokenType::Hex:
            if (!stack_.empty()) OnHex(t.hex);
            break;
        case RtfTokenType::Binary:
            // Binary data is kept only inside a picture, against the same size limit as hex data;
            // elsewhere it is dropped.
            if (!stack_.empty() && G().dest == Dest::Pict) {
                if (pict_.data.size() + t.text.size() > detail::kMaxPictureBytes)
                    pict_.tooBig = true;
                else
                    pict_.data.append(t.text);
            }
            ucSkip_ = 0;
            break;
        case RtfTokenType::Error: failed_ = true; break;
        case RtfTokenType::End: break;
        }
    }
    // Any tokenizer or reader error is reported with this one message.
    if (failed_ || tok_.Failed()) {
        if (error) *error = "RTF nested too deeply";
        return false;
    }
    // A picture group left open by a truncated text still counts.
    for (size_t i = stack_.size(); i-- > 1;)
        if (stack_[i].ownsPict) FinishPicture();
    Flush();
    // A text that ends inside a table cell ends the cell's last paragraph
    // there, so that it joins its list as a paragraph mark would make it.
    const bool endedInCell = tables_.InRow() && !tables_.Capped() && contentSincePar_ && !pendingFinalPar_;
    if (endedInCell) {
        curBlockKnown_ = false;
        ApplyParagraph(lastContentPara_);
    }
    tables_.LeaveAll();
    if (pendingFinalPar_) {
        // The last paragraph mark closes the last paragraph; it adds no empty
        // one. The paragraph keeps what it carries: its list, hidden text of
        // its own.
        const QTextBlock last = cur_.block().previous();
        const QString hidden = last.isValid() ? last.blockFormat().stringProperty(kHiddenBlockProperty) : QString();
        // The list goes away with its last item, which the deletion may take.
        const QPointer<QTextList> list = last.isValid() ? last.textList() : nullptr;
        // Deleting the mark merges the empty block into the paragraph; the hidden text and list
        // are then given back to the merged block where they were lost.
        cur_.deletePreviousChar();
        if (!hidden.isEmpty() && cur_.blockFormat().stringProperty(kHiddenBlockProperty) != hidden) {
            QTextBlockFormat f = cur_.blockFormat();
            f.setProperty(kHiddenBlockProperty, hidden);
            cur_.setBlockFormat(f);
        }
        if (list && cur_.block().textList() != list) list->add(cur_.block());
    } else if (contentSincePar_ && whole_ && !endedInCell) {
        ApplyParagraph(lastContentPara_);
    } else if (!whole_ && blocksInserted_ && tables_.Depth() == 0) {
        // The rest of the paragraph the text went into keeps its format.
        cur_.setBlockFormat(tailFormat_);
    }
    // Hidden text still pending goes at the end of the final block.
    hidden_.AttachAtBlockEnd(cur_);
    // The stylesheet is set only when a whole document is loaded; an insertion keeps the
    // document's own.
    if (whole_) detail::SetStyleSheet(*cur_.document(), std::move(styles_));
    return true;
}

} // namespace

bool LoadRtf(std::string_view rtf, QTextDocument& doc, std::string* error) {
    // Undo is off for the load, so the loaded text is not an undo step; the caller's setting comes
    // back at the end. The document and its stylesheet are cleared first, and cleared again on
    // failure so that no partial text is left.
    bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    detail::SetStyleSheet(doc, {});
    QTextCursor c(&doc);
    c.beginEditBlock();
    Reader r(rtf, c, true);
    bool ok = r.Run(error);
    c.endEditBlock();
    if (!ok) doc.clear();
    doc.setUndoRedoEnabled(undo);
    return ok;
}

bool InsertRtf(std::string_view rtf, QTextCursor& cursor, std::string* error) {
    // The removal of the selection and the insertion form one edit block. The reader works on a
    // copy of the cursor; only on success is the caller's cursor moved to the end of the inserted
    // text.
    cursor.beginEditBlock();
    if (cursor.hasSelection()) cursor.removeSelectedText();
    QTextCursor c(cursor);
    Reader r(rtf, c, false);
    bool ok = r.Run(error);
    cursor.endEditBlock();
    if (ok) cursor.setPosition(c.position());
    return ok;
}

} // namespace zt::textqt
