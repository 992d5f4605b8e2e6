// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's outputs: the HTML writer (rtfhtmlwriter.cpp,
// rtftables.cpp, its pictures in rtfpicturefiles.cpp) and the plain text
// writer (rtftextwriter.cpp), each over the reader's state. Only for the
// converter's own files.
#pragma once

#include "exchange/rtfhtml/rtfconverter_impl.h"

namespace zt::rtfhtml {

using Impl = RtfConverter::Impl;

// ---- plain text ------------------------------------------------------------------

// Plain text in one of the text forms, and for the search form where each
// output byte came from.
class TextOutput final : public Output {
public:
    TextOutput(Impl& reader, TextForm form, std::string& out, std::vector<RtfTextSpan>* spans)
        : r(reader), form_(form), out_(out), spans_(spans) {
        afterTokens = spans != nullptr;
    }

    bool Rich() const override { return false; }
    int TableKey() const override { return 1 + int(form_); }
    void CharForm(std::string& s, char32_t c) const override { AppendFallback(s, c); }
    void AfterToken(size_t begin, size_t end) override {
        if (spans_) MapTo(begin, end);
    }
    void FallbackSkipped(size_t end) override { ExtendUnicodeSpan(end); }
    void Bytes(const unsigned char* p, size_t n) override;
    bool Char(char32_t c) override;
    void Special(char32_t c) override { EmitTextChar(c, true); }
    void OptionalHyphen() override { Special(0xAD); }
    void Word(RtfKw kw, const RtfToken& t) override;
    void Placeholder() override {
        out_.push_back(' ');
        // Stands for a whole group: no text to replace.
        if (spans_) MapTo(r.tokBegin_, r.tokBegin_);
    }

private:
    // Writes one character. Returns false when it has no form of its own
    // (and nothing was written) unless `always` asks for the fallback.
    bool EmitTextChar(char32_t c, bool always = false) {
        if (c == '\t') {
            out_.push_back('\t');
            return true;
        }
        if (c < 0x20) return true;
        if (AppendTextChar(out_, c, form_)) return true;
        if (always) AppendFallback(out_, c);
        return always;
    }
    // A character that must be written even without a form of its own:
    // "[unknown]" in the text form, a space in the search form.
    void AppendFallback(std::string& s, char32_t c) const;

    // Output bytes not mapped yet come from the input bytes [b, e).
    void MapTo(size_t b, size_t e) {
        const bool ansi = !r.stack_.empty() && &r.CurCp() == r.ansiCp_;
        while (spans_->size() < out_.size()) spans_->push_back({uint32_t(b), uint32_t(e), ansi});
    }
    // Output bytes not mapped yet come from `len` bytes at `q` (or the token).
    void MapSource(const unsigned char* q, size_t len) {
        size_t off = r.PlainOffset(q);
        if (off == SIZE_MAX)
            MapTo(r.tokBegin_, r.tokEnd_);
        else
            MapTo(off, off + len);
    }
    // `count` output bytes copied one for one from `q`.
    void MapBytes(const unsigned char* q, size_t count);
    // The fallback bytes of a \uN belong to its character.
    void ExtendUnicodeSpan(size_t end) {
        if (!spans_ || r.unicodeSpan_ >= spans_->size()) return;
        RtfTextSpan& s = (*spans_)[r.unicodeSpan_];
        s.end = std::max<uint32_t>(s.end, uint32_t(end));
    }

    Impl& r;
    TextForm form_;
    std::string& out_;
    std::vector<RtfTextSpan>* spans_;
};

// ---- HTML --------------------------------------------------------------------------

// HTML into memory or a file, pictures as files beside it.
class HtmlOutput final : public Output {
public:
    HtmlOutput(Impl& reader, size_t inputSize, std::string& out, FILE* file, const std::string& pictureBase)
        : r(reader), out_(out), file_(file), pictureBase_(pictureBase), prescanBudget_(inputSize * 4 + (1u << 20)) {}

    bool Rich() const override { return true; }
    int TableKey() const override { return 0; }
    void CharForm(std::string& s, char32_t c) const override { AppendHtmlChar(s, c); }
    void BeforeToken(size_t offset) override {
        while (inTable_ && offset >= layout_.endOffset) EndTable();
    }
    // The reader asks BeforeToken from the end of the open table on.
    void TableChanged() { tokenCheckOffset = inTable_ ? layout_.endOffset : SIZE_MAX; }
    void Bytes(const unsigned char* p, size_t n) override;
    bool Char(char32_t c) override {
        EmitHtmlChar(c);
        return true;
    }
    void Special(char32_t c) override { EmitHtmlChar(c); }
    void Word(RtfKw kw, const RtfToken& t) override;
    void NestedRowProperties() override {
        // The definition of a nested row comes with its end.
        if (!outerTables_.empty()) OnRow();
    }
    void FieldResult(Field& f) override;
    void LinkEnd() override {
        CloseCharTags();
        Markup("</A>");
        --inLink_;
    }
    void Symbol(const Field& f) override;
    void Picture(int number, Pict& pict) override;
    void Twin(int number, std::string& data, bool png, int64_t width, int64_t height) override;
    void Finish() override;

    bool WriteError() const { return writeError_; }
    void FlushOut() {
        if (!file_ || out_.empty()) return;
        if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) writeError_ = true;
        out_.clear();
    }
    RtfHtmlBody Body() const { return RtfHtmlBody{bodyBegin_, bodyEnd_}; }

private:
    using CharState = Impl::CharState;
    using TableCell = rtfhtml::TableCell;
    using TableLayout = rtfhtml::TableLayout;
    static constexpr size_t kFileFlushSize = 1 << 18;
    static constexpr size_t kWordBufferSize = 1024;

    // ---- output

    void Put(std::string_view s) {
        out_.append(s);
        if (file_ && out_.size() >= kFileFlushSize) FlushOut();
    }
    void Markup(std::string_view s) {
        FlushWord();
        if (!headWritten_) WriteHead();
        Put(s);
    }
    void WriteHead();

    // ---- words and links

    void WordBytes(const char* s, size_t n) {
        if (wordDirect_) {
            Put(std::string_view(s, n));
            return;
        }
        if (word_.size() + n > kWordBufferSize) {
            Put(word_);
            word_.clear();
            wordDirect_ = true;
            Put(std::string_view(s, n));
            return;
        }
        word_.append(s, n);
    }
    void WordBreak(char c) {
        FlushWord();
        wordDirect_ = false;
        char s[1] = {c};
        Put(std::string_view(s, 1));
    }
    void FlushWord() {
        if (word_.empty()) return;
        WriteWord(word_);
        word_.clear();
    }
    static std::string_view StripEnclosing(std::string_view w);
    static bool LooksLikeAddress(std::string_view s);
    void WriteWord(std::string_view w);

    void EmitHtmlChar(char32_t c) {
        if (c < 0x20 && c != '\t') return;
        BeforeText();
        if (c == ' ' || c == '\t') {
            WordBreak(char(c));
            return;
        }
        std::string s;
        AppendHtmlChar(s, c);
        WordBytes(s.data(), s.size());
    }

    // ---- paragraphs and character tags

    // Everything that must stand before text: the head, the table cell, the
    // paragraph and the character tags.
    void BeforeText() {
        r.shppictDone_ = false;
        if (!headWritten_) WriteHead();
        EnterNestedTables();
        if (inTable_ && !cellOpen_) EnsureCell();
        if (inner_ != 1) OpenParagraph();
        if (!tagsOpen_ || !(openChr_ == r.Cur().chr)) {
            CloseCharTags();
            OpenCharTags();
        }
    }
    void PrepareBlock();
    std::string ColorHex(int index) const;
    const std::string* FaceName(const CharState& c) const;
    void OpenCharTags();
    void CloseCharTags();
    void OpenParagraph();
    void CloseParagraph();
    void CloseHeading();
    void CloseSection();
    void OnPar();
    void HtmlSpecial(RtfKw kw);
    void ApplyWord(RtfKw kw, bool hasParam, int32_t param);
    void OnStyle(int n);
    void ExpandStyle(int n);

    // ---- pictures

    std::string PictureName(int number, const char* ext) const;
    void WriteImageTag(const std::string& path, int w, int h);

    // ---- tables (rtftables.cpp)

    void StartTable(size_t offset);
    void EndTable();
    // The table level of the current paragraph, and of the open table.
    int ParaLevel() { return r.Cur().para.itap > 0 ? r.Cur().para.itap : (r.Cur().para.intbl ? 1 : 0); }
    int TableLevel() const { return inTable_ ? int(outerTables_.size()) + 1 : 0; }
    void EnterNestedTables();
    void OnNestedCell();
    void EnsureCell();
    void OnCell();
    void OnRow();

    Impl& r;
    std::string& out_;
    FILE* file_ = nullptr;
    bool writeError_ = false;
    std::string pictureBase_;
    bool headWritten_ = false;
    // The page's own text in an HTML conversion into memory: after the body
    // start text, before the body end text.
    size_t bodyBegin_ = 0, bodyEnd_ = 0;
    int outer_ = 0, inner_ = 0;
    bool alignDiv_ = false, indentDiv_ = false;
    bool listOpen_ = false;
    int headingOpen_ = 0;
    bool tagsOpen_ = false;
    uint16_t openTags_ = 0;
    CharState openChr_;
    std::string word_;
    bool wordDirect_ = false;
    int inLink_ = 0;
    bool inTable_ = false;
    size_t prescanBudget_ = 0;  // bytes the table prescans may still read
    TableLayout layout_;
    size_t row_ = 0, cell_ = 0;
    bool rowOpen_ = false, cellOpen_ = false;
    // The tables around the open one, innermost last.
    struct OpenTable {
        TableLayout layout;
        size_t row, cell;
        bool rowOpen, cellOpen;
    };
    std::vector<OpenTable> outerTables_;
};

} // namespace zt::rtfhtml
