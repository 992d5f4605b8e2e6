// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's public calls and its frame: a conversion, its groups, code pages and tokens.
#include "exchange/rtfhtml/rtfconverter.h"
#include "exchange/rtfhtml/rtfoutputs.h"

#include "base/cp1252.h"
#include "base/fileio.h"

#include <new>
#include <stdexcept>
#include <unistd.h>

namespace zt {

namespace {
using Impl = RtfConverter::Impl;
} // namespace

// ---- conversion frame ---------------------------------------------------------

bool Impl::ConvertHtml(std::string_view rtf, std::string& html, FILE* file, const std::string& pictureBase) {
    std::string out;
    if (!file) {
        // Write into the caller's string so that its memory serves again.
        out.swap(html);
        out.clear();
        // With a file, `html` is not touched. Without one, the reserve guesses twice the input
        // plus 4096 bytes: 10000 bytes of RTF reserve 24096.
        out.reserve(rtf.size() * 2 + 4096);
    }
    lastBody_ = RtfHtmlBody{};
    rtfhtml::HtmlOutput output(*this, rtf.size(), out, file, pictureBase);
    bool ok = Convert(rtf, output);
    // The body range is taken whether or not the conversion succeeded.
    lastBody_ = output.Body();
    if (file) {
        // The output is flushed before WriteError is read, so the check covers the last write too.
        // A conversion that already failed keeps its own message.
        output.FlushOut();
        if (output.WriteError() && ok) {
            ok = false;
            message = "Can't write dest";
        }
    } else {
        // Without a file, the caller gets the output even on failure, partial HTML included.
        html = std::move(out);
    }
    return ok;
}

bool Impl::ConvertText(std::string_view rtf, RtfTextMode mode, std::string& text,
                       std::vector<RtfTextSpan>* spans) {
    if (spans) {
        spans->clear();
        // This leaves room for one span per two input bytes, plus 16.
        spans->reserve(rtf.size() / 2 + 16);
    }
    std::string out;
    // The text is built in the caller's string, swapped out so that its memory serves again.
    out.swap(text);
    out.clear();
    out.reserve(rtf.size() + 1024);
    const TextForm form = mode == RtfTextMode::Search ? TextForm::Search
                        : mode == RtfTextMode::Utf8   ? TextForm::Utf8
                                                      : TextForm::Text;
    rtfhtml::TextOutput output(*this, form, out, spans);
    bool ok = Convert(rtf, output);
    // On failure, both the text and the spans are emptied.
    if (ok) {
        text = std::move(out);
    } else {
        text.clear();
        if (spans) spans->clear();
    }
    return ok;
}

bool Impl::Convert(std::string_view rtf, rtfhtml::Output& output) {
    // Begin resets the per-conversion state and End frees the tables read. out_ points at the
    // caller's local output, so it is cleared before that output goes away.
    Begin(rtf);
    out_ = &output;
    bool ok = RunGuarded();
    End();
    out_ = nullptr;
    return ok;
}

void Impl::ResetState() { pictureCounter = 0; }

void Impl::Begin(std::string_view rtf) {
    ResetState();
    input_ = rtf;
    tok_ = RtfTokenizer(rtf);
    info = RtfDocInfo{};
    message.clear();
    failed_ = false;
    stack_.clear();
    fonts_.clear();
    fontIndex_.clear();
    colors_.clear();
    styles_.clear();
    expanded_.clear();
    fields_.clear();
    fieldGroups_ = 0;
    // Every conversion starts in Windows-1252 until \ansicpg, \mac, \pc or \pca changes the
    // document code page. A deff_ of -1 means no default font was named.
    ansiCp_ = &RtfCodePageFor(1252);
    docCp_ = ansiCp_;
    symbolCp_ = &RtfCodePageFor(kRtfSymbolCodePage);
    deff_ = -1;
    ucSkip_ = 0;
    pendingLead_ = -1;
    pendingHigh_ = 0;
    twinsPresent_ = false;
    shppictDone_ = false;
    fontPending_ = false;
    colorPending_ = false;
}

void Impl::End() {
    // Free what the conversion read; keep the code page tables.
    stack_.clear();
    stack_.shrink_to_fit();
    fonts_.clear();
    fontIndex_.clear();
    colors_.clear();
    styles_.clear();
    expanded_.clear();
    fields_.clear();
    pict_ = Pict{};
    twin_ = Twin{};
    input_ = {};
}

// Only memory, length and range exceptions become a failure; any other exception reaches the
// caller. Failures recorded by Fail inside Run count as well.
bool Impl::RunGuarded() {
    try {
        Run();
    } catch (const std::bad_alloc&) {
        Fail("RTF PANIC: Out Of Memory\n");
    } catch (const std::length_error&) {
        Fail("RTF PANIC: Out Of Memory\n");
    } catch (const std::out_of_range&) {
        Fail("RTF PANIC: internal error\n");
    }
    return !failed_;
}

void Impl::Fail(std::string_view what) {
    // Only the first failure is kept. Fail("X") sets "PANIC: X\nExiting.\n", and the line of the
    // last token is added when its offset lies inside the input.
    if (failed_) return;
    failed_ = true;
    message = "PANIC: " + std::string(what) + "\nExiting.\n";
    if (lastOffset_ < input_.size())
        message += "Last token read was near line " +
                   std::to_string(RtfTokenizer::LineOf(input_, lastOffset_)) + ".\n";
}

void Impl::Run() {
    RtfToken t;
    lastOffset_ = 0;
    // The input must open with "{" and the word "rtf". The first brace becomes the outer group,
    // and the loop runs only while a group is open, so anything after that group closes is left
    // unread.
    if (!tok_.Next(t) || t.type != RtfTokenType::GroupOpen) {
        Fail("Source (input) is not valid rtf!");
        return;
    }
    PushGroup();
    if (!tok_.Next(t) || t.type != RtfTokenType::Word || t.word != "rtf") {
        Fail("Source (input) is not valid rtf!");
        return;
    }
    while (!failed_ && !stack_.empty()) {
        if (!tok_.Next(t)) break;
        lastOffset_ = t.offset;
        // The output is told of a token only once the offset reaches its tokenCheckOffset, and
        // told after it only when afterTokens is set.
        if (t.offset >= out_->tokenCheckOffset) out_->BeforeToken(t.offset);
        tokBegin_ = t.offset;
        tokEnd_ = t.end;
        // A text token whose byte range is exactly as long as its text was written without
        // escapes.
        runPlain_ = t.type == RtfTokenType::Text && t.end - t.offset == t.text.size();
        Dispatch(t);
        if (out_->afterTokens) out_->AfterToken(t.offset, t.end);
    }
    if (failed_) return;
    // Groups left open by a truncated input end here.
    while (!stack_.empty() && !failed_) PopGroup();
    // Finish runs only when no failure occurred.
    out_->Finish();
}

void Impl::PushGroup() {
    // A child copies its parent's state. Only the flags that mark where a destination, field, link
    // or shppict began are cleared, so closing the child does not close what the parent began.
    Group g;
    if (!stack_.empty()) g = stack_.back();
    g.destStart = false;
    g.fieldStart = false;
    g.linkOpen = false;
    g.shppict = false;
    bool skip = false;
    if (!stack_.empty()) {
        Dest parent = stack_.back().dest;
        // Each group directly inside the style sheet is one style entry and starts a fresh Style.
        if (parent == Dest::StyleSheet) {
            g.dest = Dest::StyleEntry;
            g.destStart = true;
            style_ = Style{};
            styleNameDone_ = false;
        } else if (parent == Dest::Pict || parent == Dest::Twin) {
            // Groups inside a picture or twin are skipped whole. The push comes first so that
            // SkipGroup counts this group.
            skip = true;
        }
    }
    stack_.push_back(std::move(g));
    if (skip) SkipGroup();
}

// Ends the current group. Its closing work runs while it is still the
// current group, so that pictures and links see the state they stood in.
void Impl::PopGroup() {
    if (stack_.empty()) return;
    Group& g = stack_.back();
    // Closing work runs only in the group that opened the destination.
    if (g.destStart) {
        switch (g.dest) {
        case Dest::StyleEntry: FinishStyle(); break;
        case Dest::FldInst: FinishFieldInstruction(); break;
        case Dest::Pict: FinishPicture(); break;
        case Dest::Twin: FinishTwin(); break;
        case Dest::FontTbl: FinishFont(); break;
        case Dest::ListText: out_->ListMarker(listText_); break;
        case Dest::ColorTbl:
            // A colour entry left without its ";" is still stored, with a message.
            if (colorPending_) {
                message = "ReadColorTbl: malformed ColorTbl entry";
                PushColor();
            }
            break;
        default: break;
        }
    } else if (g.dest == Dest::FontTbl) {
        FinishFont();
    }
    if (g.shppict && shppictPictures_ > 0) shppictDone_ = true;
    if (g.linkOpen) out_->LinkEnd();
    // fieldGroups_ drops even when fields_ is already empty.
    if (g.fieldStart) {
        if (!fields_.empty()) fields_.pop_back();
        --fieldGroups_;
    }
    stack_.pop_back();
}

// Reads tokens until the current group is closed, then ends it.
void Impl::SkipGroup() {
    // Tokens are read until the tokenizer's depth falls below the stack size taken here. If the
    // input ends first, the group stays open and Run's final loop closes it.
    int target = int(stack_.size());
    RtfToken t;
    while (tok_.Depth() >= target) {
        if (!tok_.Next(t)) break;
        if (t.type == RtfTokenType::Error) {
            Fail("RTFPushCSStack: stack overflow\n");
            return;
        }
    }
    if (tok_.Depth() < target) {
        ucSkip_ = 0;
        pendingLead_ = -1;
        PopGroup();
    }
}

// ---- code pages ---------------------------------------------------------------

void Impl::SelectFontMap(int n) {
    Group& g = Cur();
    const Font* f = FindFont(n);
    // A Symbol font takes the Symbol map unless noSymbolFont is set. An unknown font number leaves
    // fontCp null.
    if (f && f->symbolName && !options.noSymbolFont) {
        g.symbol = true;
        g.fontCp = nullptr;
    } else {
        g.symbol = false;
        g.fontCp = f ? f->cp : nullptr;
    }
}

// There is one entry per byte value. A lead byte is classed first, so the tab, space and control
// classes apply only to single bytes. Control characters and bytes whose output form is empty are
// dropped. The forms of all other bytes are packed into pool, with off and len locating each one,
// and identity marks a plain byte whose form is that same single byte.
std::unique_ptr<Impl::ByteTable> Impl::BuildTable(const RtfCodePage& cp, int key) {
    auto t = std::make_unique<ByteTable>();
    std::string s;
    for (int b = 0; b < 256; ++b) {
        s.clear();
        uint8_t kind = BytePlain;
        char32_t c = cp.Map(uint8_t(b));
        if (cp.IsLeadByte(uint8_t(b))) {
            kind = ByteLead;
        } else if (b == '\t') {
            kind = ByteTab;
        } else if (c == ' ') {
            kind = ByteSpace;
        } else if (b == 0 || b == '\r' || b == '\n' || (c != 0 && c < 0x20)) {
            kind = ByteDrop;
        } else {
            out_->CharForm(s, c);
            if (s.empty()) kind = ByteDrop;
        }
        t->kind[b] = kind;
        t->off[b] = uint16_t(t->pool.size());
        t->len[b] = uint8_t(s.size());
        t->identity[b] = kind == BytePlain && s.size() == 1 && uint8_t(s[0]) == b;
        t->pool += s;
    }
    return t;
}

// ---- tokens -------------------------------------------------------------------

void Impl::OnSymbol(const RtfToken& t) {
    switch (t.symbol) {
    case '*': {
        // After \* the next token decides. A known destination word opens that destination, and a
        // closing brace ends the group at once. Anything else, a known word of another kind
        // included, skips the whole group.
        RtfToken n;
        if (!tok_.Next(n)) return;
        lastOffset_ = n.offset;
        if (n.type == RtfTokenType::Word) {
            RtfKw kw = LookupRtfWord(n.word);
            if (RtfWordKind(kw) == RtfKwKind::Dest) {
                OnWord(kw, n);
                return;
            }
        }
        if (n.type == RtfTokenType::Error) {
            Fail("RTFPushCSStack: stack overflow\n");
            return;
        }
        if (n.type == RtfTokenType::GroupClose) {
            PopGroup();
            return;
        }
        // An ignorable destination this reader does not know.
        SkipGroup();
        return;
    }
    // \~ is a non-breaking space and \_ a non-breaking hyphen, written as '-'. \- matters only in
    // normal text.
    case '~': SpecialChar(0xA0); return;
    case '_': SpecialChar('-'); return;
    case '-':
        if (Cur().dest == Dest::Normal) out_->OptionalHyphen();
        return;
    default:
        return;
    }
}

void Impl::OnWord(RtfKw kw, const RtfToken& t) {
    // Words that count wherever they stand.
    switch (kw) {
    case RtfKw::ansi: SetDocCodePage(1252); return;
    case RtfKw::mac: SetDocCodePage(10000); return;
    case RtfKw::pc: SetDocCodePage(437); return;
    case RtfKw::pca: SetDocCodePage(850); return;
    case RtfKw::ansicpg:
        if (t.hasParam) SetDocCodePage(t.param);
        return;
    case RtfKw::deff:
        if (t.hasParam) deff_ = t.param;
        return;
    case RtfKw::uc:
        Cur().uc = uint8_t(std::clamp<int32_t>(t.hasParam ? t.param : 1, 0, 255));
        return;
    case RtfKw::u:
        if (t.hasParam) OnUnicode(t.param);
        return;
    default:
        break;
    }
    Group& g = Cur();
    switch (g.dest) {
    case Dest::Normal:
    case Dest::ObjectScan:
        // Destination words open destinations in both of these; ObjectScan ignores all other
        // words.
        if (RtfWordKind(kw) == RtfKwKind::Dest) {
            OnDestination(kw);
            return;
        }
        if (g.dest == Dest::ObjectScan) return;
        out_->Word(kw, t);
        return;
    case Dest::FontTbl:
        // Each \fN completes the previous entry before starting a new one; fontPending_ marks that
        // an entry is open.
        if (kw == RtfKw::f && t.hasParam) {
            FinishFont();
            font_ = Font{};
            font_.number = t.param;
            fontPending_ = true;
        } else if (kw == RtfKw::fcharset && t.hasParam) {
            font_.charset = t.param;
        } else if (kw == RtfKw::cpg && t.hasParam) {
            font_.cpg = t.param;
        } else if (RtfWordKind(kw) == RtfKwKind::Dest) {
            SkipGroup();
        }
        return;
    case Dest::ColorTbl:
        if (kw == RtfKw::red || kw == RtfKw::green || kw == RtfKw::blue) {
            // A colour word without a parameter sets its component to 0; values are clamped to
            // 0..255.
            int v = t.hasParam ? std::clamp<int32_t>(t.param, 0, 255) : 0;
            (kw == RtfKw::red ? color_.r : kw == RtfKw::green ? color_.g : color_.b) = v;
            colorPending_ = true;
        } else if (RtfWordKind(kw) == RtfKwKind::Dest) {
            SkipGroup();
        }
        return;
    case Dest::StyleSheet:
        if (RtfWordKind(kw) == RtfKwKind::Dest) SkipGroup();
        return;
    case Dest::StyleEntry:
        StyleEntryWord(kw, t);
        return;
    case Dest::Info:
        InfoWord(kw);
        return;
    case Dest::InfoTime:
        InfoTimeWord(kw, t);
        return;
    case Dest::InfoText:
    case Dest::FldInst:
    case Dest::ListText:
        // Inside collected text, \fN switches the byte map to that font's map.
        if (RtfWordKind(kw) == RtfKwKind::Dest)
            SkipGroup();
        else if (kw == RtfKw::f && t.hasParam)
            SelectFontMap(t.param);
        return;
    case Dest::Pict:
        PictWord(kw, t);
        return;
    case Dest::Twin:
        if (kw == RtfKw::ztxwidth && t.hasParam) twin_.width = t.param;
        if (kw == RtfKw::ztxheight && t.hasParam) twin_.height = t.param;
        return;
    }
}

void Impl::OnUnicode(int32_t n) {
    char32_t c = n < 0 ? char32_t(n + 65536) : char32_t(n);
    int skip = Cur().uc;
    unicodeSpan_ = SIZE_MAX;
    // A high surrogate waits for its low half, but its fallback characters are skipped all the
    // same.
    if (c >= 0xD800 && c <= 0xDBFF) {
        highBegin_ = tokBegin_;
        pendingHigh_ = c;
        ucSkip_ = skip;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        // A low surrogate without a high one is dropped.
        if (!pendingHigh_) {
            ucSkip_ = skip;
            return;
        }
        c = 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (c - 0xDC00);
        tokBegin_ = std::min(tokBegin_, highBegin_);
    }
    pendingHigh_ = 0;
    if (c == 0 || c > 0x10FFFF) return;
    switch (Cur().dest) {
    case Dest::Normal:
        // When the output has no form for c, ucSkip_ is not set, so the fallback characters are
        // read instead.
        if (!out_->Char(c)) return;
        break;
    case Dest::InfoText:
    case Dest::FldInst:
    case Dest::ListText:
        CollectChar(c);
        break;
    case Dest::FontTbl:
        if (fontPending_ && font_.name.size() < kMaxNameLength) {
            int b = UnicodeToCp1252(c);
            // Font names keep Windows-1252 bytes, with other characters becoming '?', up to
            // kMaxNameLength.
            font_.name.push_back(b >= 0 ? char(b) : '?');
        }
        break;
    default:
        break;
    }
    ucSkip_ = skip;
}

void Impl::SpecialChar(char32_t c) {
    if (Cur().dest != Dest::Normal) return;
    out_->Special(c);
}

// ---- public calls ---------------------------------------------------------------

bool ConvertRtfPicture(const std::string& sourcePath, RtfPictureKind, const std::string& jpegPath) {
    return ConvertPictureToJpeg(sourcePath, jpegPath, kPictureJpegQuality);
}

RtfConverter::RtfConverter() : impl_(std::make_unique<Impl>()) {}
RtfConverter::~RtfConverter() = default;

RtfConverterOptions& RtfConverter::Options() { return impl_->options; }
void RtfConverter::ResetConverterOptions() { impl_->options = RtfConverterOptions{}; }
RtfHtmlSettings& RtfConverter::HtmlSettings() { return impl_->settings; }
void RtfConverter::ResetConverterState() { impl_->ResetState(); }
const RtfDocInfo& RtfConverter::Info() const { return impl_->info; }
const std::string& RtfConverter::LastMessage() const { return impl_->message; }
RtfHtmlBody RtfConverter::LastHtmlBody() const { return impl_->Body(); }

bool RtfConverter::RtfToHtmlFile(std::string_view rtf, const std::string& path) {
    // Written through a temporary file beside the target and renamed over it
    // only when everything was written.
    zt::CAtomicFileWriter file;
    if (!file.Open(path)) {
        impl_->message = "Can't open dest '" + path + "': " + file.Error();
        return false;
    }
    // A duplicate descriptor is used, so fclose closes only the copy and the writer keeps its own.
    FILE* f = ::fdopen(::dup(file.Fd()), "wb");
    if (!f) {
        impl_->message = "Can't open dest '" + path + "'";
        return false;
    }
    // The picture base is the path without its extension, counted only when the last dot follows
    // the last slash. "/x/page.html" gives "/x/page", while "/a.b/page" stays whole.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot)
                                                                                                 : path;
    std::string unused;
    bool ok = impl_->ConvertHtml(rtf, unused, f, base);
    // Both the stream's error flag and fclose are checked, since buffered data is written at
    // fclose.
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        // A failure from the conversion keeps its own message.
        if (impl_->message.empty()) impl_->message = "Can't write dest '" + path + "'";
        return false;
    }
    // The file is committed only after a complete write.
    if (!file.Commit()) {
        impl_->message = "Can't write dest '" + path + "': " + file.Error();
        return false;
    }
    return true;
}

bool RtfConverter::RtfToMarkdown(std::string_view rtf, std::string& markdown, const RtfMarkdownSettings& settings,
                                 RtfMarkdownReport& report) {
    return impl_->ConvertMarkdown(rtf, markdown, settings, report);
}

bool RtfConverter::RtfToHtml(std::string_view rtf, std::string& html, const std::string& pictureBase) {
    return impl_->ConvertHtml(rtf, html, nullptr, pictureBase);
}

bool RtfConverter::RtfToText(std::string_view rtf, RtfTextMode mode, std::string& text) {
    return impl_->ConvertText(rtf, mode, text);
}

bool RtfConverter::RtfToText(std::string_view rtf, RtfTextMode mode, std::string& text,
                             std::vector<RtfTextSpan>& spans) {
    return impl_->ConvertText(rtf, mode, text, &spans);
}

// Each one-off call builds a fresh converter, so options and settings are the defaults.
bool RtfToHtmlFile(std::string_view rtf, const std::string& path) {
    RtfConverter c;
    return c.RtfToHtmlFile(rtf, path);
}

bool RtfToText(std::string_view rtf, RtfTextMode mode, std::string& text) {
    RtfConverter c;
    return c.RtfToText(rtf, mode, text);
}

} // namespace zt
