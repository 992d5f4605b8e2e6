// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's reader: the state of one RTF converter and the work it does
// for every character and token, defined here so that it inlines. It reads
// the groups, destinations, tables of fonts, colours and styles, fields and
// pictures, and hands the text to an output (rtfhtml::Output): the HTML
// writer (rtfoutputs.h, rtfhtmlwriter.cpp, rtftables.cpp), the plain text
// writer (rtftextwriter.cpp) or the Markdown writer (rtfmarkdown.cpp). The
// work per group, destination and picture lies beside it: rtfconverter.cpp
// (the frame), rtfdestinations.cpp, rtfpicturefiles.cpp (the prescans of
// table layouts: rtfnesting.cpp). Only for the converter's own files.
#pragma once

#include "exchange/rtfhtml/rtfconverter.h"
#include "exchange/rtfhtml/htmlchars.h"
#include "exchange/rtfhtml/rtfnesting.h"
#include "base/cp1252.h"
#include "text/rtfcodepage.h"
#include "text/rtftokenizer.h"
#include "text/rtfwords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zt {

namespace rtfhtml {

// A field being read: its instruction and what it turned out to be.
struct Field {
    std::u32string inst;
    int kind = 0;  // 0 other, 1 hyperlink, 2 symbol
    std::u32string url;
    char32_t symbolCode = 0;
    std::string symbolFont;
    int symbolSize = 0;
};

// The data and sizes of a picture group.
struct Pict {
    RtfPictureKind kind = RtfPictureKind::Unknown;
    int mapMode = 1;
    int64_t picw = 0, pich = 0, goalw = 0, goalh = 0;
    int64_t scalex = 100, scaley = 100;
    std::string data;
    int nibble = -1;
};

// What the reader hands on: the body text as it comes (bytes of the current
// code page, characters, control words that format or break it) and the
// things it has read whole (links, symbols, pictures). The reader's state
// (the current group's character and paragraph state, fonts, colours,
// styles) stands open to the output while it works.
class Output {
public:
    virtual ~Output() = default;
    // Whether the output uses formatting: the colour table, the style sheet,
    // the document information, field instructions, pictures and the
    // results of objects and shapes are read only for such outputs; a plain
    // output gets a placeholder for pictures and objects instead.
    virtual bool Rich() const = 0;
    // The form of a character in the byte tables of the code pages (outputs
    // of equal keys share them); empty: the character is dropped.
    virtual int TableKey() const = 0;
    virtual void CharForm(std::string& s, char32_t c) const = 0;

    // Around the tokens of the body's run: BeforeToken for every token at or
    // after `tokenCheckOffset` (the end of an open table), AfterToken for
    // every token while `afterTokens` is set. The reader tests these fields
    // itself, so that an output that needs neither costs nothing per token.
    virtual void BeforeToken(size_t offset) { (void)offset; }
    virtual void AfterToken(size_t begin, size_t end) { (void)begin, (void)end; }
    size_t tokenCheckOffset = SIZE_MAX;
    bool afterTokens = false;
    // The fallback bytes after a \uN were skipped up to `end`.
    virtual void FallbackSkipped(size_t end) { (void)end; }

    // Whether the output wants the visible numbers and bullets of list
    // paragraphs (else their groups are skipped); they come as UTF-8.
    virtual bool ListMarkers() const { return false; }
    virtual void ListMarker(const std::string& text) { (void)text; }

    // Body text.
    virtual void Bytes(const unsigned char* p, size_t n) = 0;
    // A \uN character; false when it was not written, so that the fallback
    // bytes after it stand for it.
    virtual bool Char(char32_t c) = 0;
    virtual void Special(char32_t c) = 0;      // a character a control symbol or word stands for
    virtual void OptionalHyphen() {}           // \-
    virtual void Word(RtfKw kw, const RtfToken& t) = 0; // a control word of the body
    virtual void Placeholder() {}              // a picture or object in a plain output
    virtual void NestedRowProperties() {}      // \*\nesttableprops: a nested row ends

    // Fields: the result of a link or symbol field starts; the group that
    // opened a link closes.
    virtual void FieldResult(Field& f) { (void)f; }
    virtual void LinkEnd() {}
    virtual void Symbol(const Field& f) { (void)f; }
    // A picture (`number` counts the pictures of the conversion) and a
    // picture twin of the page dialect (PNG or JPEG bytes and pixel size).
    virtual void Picture(int number, Pict& pict) { (void)number, (void)pict; }
    virtual void Twin(int number, std::string& data, bool png, int64_t width, int64_t height) {
        (void)number, (void)data, (void)png, (void)width, (void)height;
    }
    // The end of the input.
    virtual void Finish() {}
};

} // namespace rtfhtml

class RtfConverter::Impl {
public:
    RtfConverterOptions options;
    RtfHtmlSettings settings;
    RtfDocInfo info;
    std::string message;
    int pictureCounter = 0;
    bool flattened = false; // the last input nested too deeply and was flattened

    bool ConvertHtml(std::string_view rtf, std::string& html, FILE* file, const std::string& pictureBase);
    bool ConvertText(std::string_view rtf, RtfTextMode mode, std::string& text,
                     std::vector<RtfTextSpan>* spans = nullptr);
    bool ConvertMarkdown(std::string_view rtf, std::string& markdown, const RtfMarkdownSettings& settings,
                         RtfMarkdownReport& report);
    // Runs a conversion into `output`; false when the input is not RTF or is
    // damaged beyond reading.
    bool Convert(std::string_view rtf, rtfhtml::Output& output, bool mayFlatten = true);
    void ResetState();
    RtfHtmlBody Body() const { return lastBody_; }

    // Everything below is the reader's state, open to the outputs.
    using TextForm = rtfhtml::TextForm;

    // ---- pieces of the state ----------------------------------------------------

    // Limits that keep hostile input in proportion.
    static constexpr size_t kMaxFonts = 4096;
    static constexpr size_t kMaxColors = 65536;
    static constexpr size_t kMaxStyles = 4096;
    static constexpr size_t kMaxStyleWords = 64;
    static constexpr size_t kMaxExpandedWords = 256;
    static constexpr size_t kMaxStyleChain = 64;
    static constexpr size_t kMaxNameLength = 256;
    static constexpr size_t kMaxInfoLength = 4096;
    static constexpr size_t kMaxFieldText = 8192;
    static constexpr size_t kMaxFieldNesting = 32;
    static constexpr size_t kMaxCellsPerRow = 1000;
    static constexpr size_t kMaxTableCells = 200000;
    static constexpr size_t kWordBufferSize = 1024;
    static constexpr size_t kFileFlushSize = 1 << 18;

    // What the text of the current group is.
    enum class Dest : uint8_t {
        Normal,      // body text
        FontTbl,     // font table
        ColorTbl,    // colour table
        StyleSheet,  // style sheet
        StyleEntry,  // one style of the style sheet
        Info,        // document information: only its fields are read
        InfoText,    // a text field of the information
        InfoTime,    // a time of the information
        FldInst,     // field instruction
        Pict,        // picture data
        Twin,        // picture twin of the page dialect
        ObjectScan,  // inside an object or shape: only results, pictures and shape text count
        ListText,    // the visible number or bullet of a list paragraph (\pntext, \listtext)
    };

    struct CharState {
        bool bold = false, italic = false, strike = false, underline = false, dblUnderline = false;
        bool smallCaps = false, sub = false, super = false;
        int8_t size = 0;  // relative HTML size, 0 none
        int fg = 0;       // colour index, 0 none
        int bg = 0;
        int font = -1;    // explicit font number, -1 none
        bool operator==(const CharState&) const = default;
    };

    enum Align : uint8_t { AlignLeft, AlignCenter, AlignRight };

    struct ParaState {
        uint8_t align = AlignLeft;
        int32_t fi = 0, li = 0, ri = 0;
        bool listItem = false;
        bool intbl = false;
        int8_t itap = 0;  // table nesting level (\itapN), 0 none given
        uint8_t level = 0; // list level (\ilvlN)
    };

    struct Group {
        Dest dest = Dest::Normal;
        bool destStart = false;   // the destination began in this group
        bool symbol = false;      // Symbol font map current
        bool fieldStart = false;  // this group is a field
        bool linkOpen = false;    // this field result opened a link
        bool shppict = false;     // this group is a \shppict
        uint8_t uc = 1;           // fallback bytes after \uN
        int8_t heading = 0;       // heading level of the section state
        const RtfCodePage* fontCp = nullptr;  // nullptr: the document's code page
        CharState chr;
        ParaState para;
        std::string* infoText = nullptr;
        RtfTime* infoTime = nullptr;
    };

    struct Font {
        int number = 0;
        std::string name;
        int charset = -1;
        int cpg = 0;
        const RtfCodePage* cp = nullptr;
        bool symbolName = false;
    };

    struct Color {
        int r = -1, g = -1, b = -1;
    };

    struct StyleWord {
        RtfKw kw;
        bool hasParam;
        int32_t param;
    };

    struct Style {
        int number = -1;
        bool paragraph = true;
        std::string name;
        int basedOn = -1;
        std::vector<StyleWord> words;
    };

    using Field = rtfhtml::Field;
    using Pict = rtfhtml::Pict;

    struct Twin {
        bool png = false;
        int64_t width = 100, height = 100;
        std::string text;
    };

    using TableCell = rtfhtml::TableCell;
    using TableLayout = rtfhtml::TableLayout;

    // Output of one code page in one form, per byte.
    enum ByteKind : uint8_t { BytePlain, ByteSpace, ByteTab, ByteDrop, ByteLead };

    struct ByteTable {
        uint8_t kind[256];
        uint8_t len[256];
        uint16_t off[256];
        bool identity[256];
        std::string pool;
    };

    // ---- helpers of several parts -------------------------------------------------

    static int RelativeSize(int halfPoints) {
        if (halfPoints <= 13) return -4;
        if (halfPoints <= 17) return -3;
        if (halfPoints <= 19) return -2;
        if (halfPoints <= 23) return -1;
        if (halfPoints <= 27) return 0;
        if (halfPoints <= 31) return 1;
        if (halfPoints <= 35) return 2;
        if (halfPoints <= 47) return 3;
        if (halfPoints <= 71) return 4;
        return 5;
    }

    static int HexDigit(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        unsigned l = unsigned((c | 0x20) - 'a');
        return l < 6 ? int(l) + 10 : -1;
    }

    static bool StartsWithNoCaseAscii(std::string_view s, std::string_view prefix) {
        if (s.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char a = s[i];
            if (a >= 'A' && a <= 'Z') a = char(a + 32);
            if (a != prefix[i]) return false;
        }
        return true;
    }

    static std::string Int(int64_t v) { return std::to_string(v); }

    // ---- conversion frame (rtfconverter.cpp) ----------------------------------------

    void Begin(std::string_view rtf);
    void End();
    bool RunGuarded();
    void Fail(std::string_view what);
    void Run();

    void Dispatch(const RtfToken& t) {
        switch (t.type) {
        case RtfTokenType::GroupOpen:
            ucSkip_ = 0;
            pendingLead_ = -1;
            PushGroup();
            break;
        case RtfTokenType::GroupClose:
            ucSkip_ = 0;
            pendingLead_ = -1;
            PopGroup();
            break;
        case RtfTokenType::Text:
            OnText(reinterpret_cast<const unsigned char*>(t.text.data()), t.text.size());
            break;
        case RtfTokenType::Hex:
            OnText(&t.hex, 1);
            break;
        case RtfTokenType::Word:
            pendingLead_ = -1;
            if (ucSkip_ > 0) {
                --ucSkip_;
                out_->FallbackSkipped(t.end);
                break;
            }
            OnWord(LookupRtfWord(t.word), t);
            break;
        case RtfTokenType::Symbol:
            pendingLead_ = -1;
            if (ucSkip_ > 0) {
                --ucSkip_;
                out_->FallbackSkipped(t.end);
                break;
            }
            OnSymbol(t);
            break;
        case RtfTokenType::Binary:
            if (ucSkip_ > 0) {
                --ucSkip_;
                out_->FallbackSkipped(t.end);
                break;
            }
            if (Cur().dest == Dest::Pict) pict_.data.append(t.text);
            break;
        case RtfTokenType::Error:
            Fail("RTFPushCSStack: stack overflow\n");
            break;
        case RtfTokenType::End:
            break;
        }
    }

    Group& Cur() { return stack_.back(); }
    // False once the document's last group has closed (at the end, Finish).
    bool InGroup() const { return !stack_.empty(); }

    void PushGroup();
    void PopGroup();
    void SkipGroup();

    void SetDest(Dest d) {
        Cur().dest = d;
        Cur().destStart = true;
    }

    // ---- code pages -------------------------------------------------------------

    const RtfCodePage& CurCp() {
        const Group& g = stack_.back();
        if (g.symbol) return *symbolCp_;
        return g.fontCp ? *g.fontCp : *docCp_;
    }

    const Font* FindFont(int n) const {
        auto it = fontIndex_.find(n);
        return it == fontIndex_.end() ? nullptr : &fonts_[it->second];
    }

    void SelectFontMap(int n);

    void SetDocCodePage(int n) { docCp_ = &RtfCodePageFor(n); }

    const ByteTable& TableFor(const RtfCodePage& cp) {
        int key = out_->TableKey();
        if (lastTableCp_ == &cp && lastTableKey_ == key) return *lastTable_;
        auto& slot = tables_[{&cp, key}];
        if (!slot) slot = BuildTable(cp, key);
        lastTableCp_ = &cp;
        lastTableKey_ = key;
        lastTable_ = slot.get();
        return *slot;
    }

    std::unique_ptr<ByteTable> BuildTable(const RtfCodePage& cp, int key);

    // ---- tokens ---------------------------------------------------------------------

    void OnText(const unsigned char* p, size_t n) {
        if (ucSkip_ > 0) {
            size_t k = std::min<size_t>(n, ucSkip_);
            out_->FallbackSkipped(PlainOffset(p) != SIZE_MAX ? PlainOffset(p) + k : tokEnd_);
            p += k;
            n -= k;
            ucSkip_ -= int(k);
            if (n == 0) return;
        }
        switch (Cur().dest) {
        case Dest::Normal:
            out_->Bytes(p, n);
            break;
        case Dest::FontTbl:
            for (size_t i = 0; i < n; ++i) {
                if (p[i] == ';')
                    FinishFont();
                else if (fontPending_ && font_.name.size() < kMaxNameLength)
                    font_.name.push_back(char(p[i]));
            }
            break;
        case Dest::ColorTbl:
            for (size_t i = 0; i < n; ++i)
                if (p[i] == ';') PushColor();
            break;
        case Dest::StyleEntry:
            for (size_t i = 0; i < n; ++i) {
                if (p[i] == ';')
                    styleNameDone_ = true;
                else if (!styleNameDone_ && style_.name.size() < kMaxNameLength)
                    style_.name.push_back(char(p[i]));
            }
            break;
        case Dest::InfoText:
        case Dest::FldInst:
        case Dest::ListText:
            DecodeBytes(p, n, [this](char32_t c) { CollectChar(c); });
            break;
        case Dest::Pict:
            for (size_t i = 0; i < n; ++i) {
                int v = HexDigit(p[i]);
                if (v < 0) continue;
                if (pict_.nibble < 0) {
                    pict_.nibble = v;
                } else {
                    pict_.data.push_back(char(pict_.nibble * 16 + v));
                    pict_.nibble = -1;
                }
            }
            break;
        case Dest::Twin:
            twin_.text.append(reinterpret_cast<const char*>(p), n);
            break;
        default:
            break;
        }
    }

    template <class F>
    void DecodeBytes(const unsigned char* p, size_t n, F&& sink) {
        const RtfCodePage& cp = CurCp();
        for (size_t i = 0; i < n; ++i) {
            unsigned char b = p[i];
            if (pendingLead_ >= 0) {
                char32_t c = cp.MapPair(uint8_t(pendingLead_), b);
                pendingLead_ = -1;
                if (c) sink(c);
                continue;
            }
            if (cp.IsLeadByte(b)) {
                pendingLead_ = b;
                continue;
            }
            if (b == 0 || b == '\r' || b == '\n') continue;
            char32_t c = cp.Map(b);
            if (c) sink(c);
        }
    }

    void CollectChar(char32_t c) {
        Group& g = Cur();
        if (g.dest == Dest::FldInst) {
            if (!fields_.empty() && fields_.back().inst.size() < kMaxFieldText) fields_.back().inst.push_back(c);
        } else if (g.dest == Dest::ListText) {
            if (listText_.size() < kMaxNameLength) AppendUtf8(listText_, c);
        } else if (g.infoText && g.infoText->size() < kMaxInfoLength) {
            if (!rtfhtml::AppendTextChar(*g.infoText, c, TextForm::Text)) g.infoText->push_back('?');
        }
    }

    void OnSymbol(const RtfToken& t);
    void OnWord(RtfKw kw, const RtfToken& t);
    void OnUnicode(int32_t n);

    // ---- destinations (rtfdestinations.cpp) -------------------------------------------

    void OnDestination(RtfKw kw);
    bool InsideField() const { return fieldGroups_ > 0; }
    void OnFieldResult();
    void FinishFieldInstruction();
    void FinishFont();
    void PushColor();
    void StyleEntryWord(RtfKw kw, const RtfToken& t);
    void FinishStyle();
    void InfoWord(RtfKw kw);
    void InfoTimeWord(RtfKw kw, const RtfToken& t);

    // ---- pictures (rtfpicturefiles.cpp) -------------------------------------------------

    void PictWord(RtfKw kw, const RtfToken& t);
    void FinishPicture();
    void FinishTwin();

    // ---- where text comes from ------------------------------------------------------

    // The input offset of a byte of the current plain text run, else SIZE_MAX.
    size_t PlainOffset(const unsigned char* q) const {
        const char* c = reinterpret_cast<const char*>(q);
        if (!runPlain_ || c < input_.data() || c >= input_.data() + input_.size()) return SIZE_MAX;
        return size_t(c - input_.data());
    }

    // Control words and symbols that stand for characters (rtfconverter.cpp).
    void SpecialChar(char32_t c);

    // ---- state ------------------------------------------------------------------

    rtfhtml::Output* out_ = nullptr;
    std::string_view input_;
    RtfTokenizer tok_{std::string_view()};
    size_t lastOffset_ = 0;
    bool failed_ = false;
    RtfHtmlBody lastBody_;

    size_t tokBegin_ = 0, tokEnd_ = 0;           // the token being dispatched
    bool runPlain_ = false;                      // it is a run of input bytes
    size_t unicodeSpan_ = SIZE_MAX;              // output span of the last \uN character (plain text)
    size_t highBegin_ = 0;                       // where a surrogate pair began

    std::vector<Group> stack_;
    std::vector<Font> fonts_;
    std::unordered_map<int, size_t> fontIndex_;
    Font font_;
    bool fontPending_ = false;
    std::vector<Color> colors_;
    Color color_;
    bool colorPending_ = false;
    std::unordered_map<int, Style> styles_;
    std::unordered_map<int, std::vector<StyleWord>> expanded_;
    Style style_;
    bool styleNameDone_ = false;
    std::vector<Field> fields_;
    int fieldGroups_ = 0;  // groups on the stack that are fields
    std::string listText_; // the list marker being read (UTF-8)
    Pict pict_;
    Twin twin_;

    const RtfCodePage* docCp_ = nullptr;
    const RtfCodePage* symbolCp_ = nullptr;
    const RtfCodePage* ansiCp_ = nullptr; // Windows-1252, looked up once
    int deff_ = -1;
    int ucSkip_ = 0;
    int pendingLead_ = -1;
    char32_t pendingHigh_ = 0;
    bool twinsPresent_ = false;
    bool shppictDone_ = false;
    int shppictPictures_ = 0;

    std::map<std::pair<const RtfCodePage*, int>, std::unique_ptr<ByteTable>> tables_;
    const RtfCodePage* lastTableCp_ = nullptr;
    int lastTableKey_ = -1;
    const ByteTable* lastTable_ = nullptr;
};

} // namespace zt
