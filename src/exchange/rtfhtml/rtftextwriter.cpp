// SPDX-License-Identifier: GPL-3.0-or-later
// The plain text writer: characters in a text form, tabs for cells, line
// ends for paragraphs, rows and breaks, and the source map of the search form.
#include "exchange/rtfhtml/rtfoutputs.h"

#include "base/cp1252.h"

namespace zt::rtfhtml {

// A lead byte left over from the previous call pairs with this call's first byte.
void TextOutput::Bytes(const unsigned char* p, size_t n) {
    const RtfCodePage& cp = r.CurCp();
    const Impl::ByteTable& t = r.TableFor(cp);
    size_t i = 0;
    if (r.pendingLead_ >= 0 && n > 0) {
        char32_t c = cp.MapPair(uint8_t(r.pendingLead_), p[0]);
        r.pendingLead_ = -1;
        if (c) EmitTextChar(c, true);
        i = 1;
    }
    while (i < n) {
        size_t j = i;
        while (j < n && t.identity[p[j]]) ++j;
        if (j > i) {
            out_.append(reinterpret_cast<const char*>(p + i), j - i);
            if (spans_) MapBytes(p + i, j - i);
            i = j;
            if (i >= n) break;
        }
        // Other bytes follow their table kind: a pooled replacement, a space, a tab, nothing, or a
        // double-byte lead. A lead whose trail byte is absent from this call waits in pendingLead_
        // for the next call.
        unsigned char b = p[i++];
        switch (t.kind[b]) {
        case Impl::BytePlain: out_.append(t.pool, t.off[b], t.len[b]); break;
        case Impl::ByteSpace: out_.push_back(' '); break;
        case Impl::ByteTab: out_.push_back('\t'); break;
        case Impl::ByteDrop: break;
        case Impl::ByteLead:
            if (i < n) {
                char32_t c = cp.MapPair(b, p[i++]);
                if (c) EmitTextChar(c, true);
                // The pair's two bytes are mapped here, so the MapSource below finds nothing left
                // unmapped.
                if (spans_) MapSource(p + i - 2, 2);
            } else {
                r.pendingLead_ = b;
            }
            break;
        }
        if (spans_) MapSource(p + i - 1, 1);
    }
}

// Without a plain offset, the run maps to the whole token. Otherwise output bytes before the run
// map to the token and each copied byte to its own input byte. For example, with 10 output bytes,
// 5 spans and count 4, byte 5 gets the token and bytes 6..9 get off..off+3.
void TextOutput::MapBytes(const unsigned char* q, size_t count) {
    size_t off = r.PlainOffset(q);
    if (off == SIZE_MAX) {
        MapTo(r.tokBegin_, r.tokEnd_);
        return;
    }
    const bool ansi = &r.CurCp() == r.ansiCp_;
    size_t first = out_.size() - count;
    while (spans_->size() < first) spans_->push_back({uint32_t(r.tokBegin_), uint32_t(r.tokEnd_), ansi});
    for (size_t k = 0; k < count; ++k) spans_->push_back({uint32_t(off + k), uint32_t(off + k + 1), ansi});
}

bool TextOutput::Char(char32_t c) {
    // Without a form of its own the character's fallback is written.
    size_t before = out_.size();
    if (!EmitTextChar(c)) return false;
    if (spans_ && out_.size() > before) {
        MapTo(r.tokBegin_, r.tokEnd_);
        r.unicodeSpan_ = spans_->size() - 1;
    }
    return true;
}

void TextOutput::Word(RtfKw kw, const RtfToken& t) {
    // A font switch changes the code page that later Bytes calls decode with.
    if (kw == RtfKw::f && t.hasParam) r.SelectFontMap(t.param);
    switch (kw) {
    case RtfKw::cell:
    case RtfKw::nestcell:
    case RtfKw::tab: out_.push_back('\t'); break;
    case RtfKw::line:
    case RtfKw::page:
    case RtfKw::par:
    case RtfKw::row:
    case RtfKw::nestrow:
    case RtfKw::sect: out_.push_back('\n'); break;
    case RtfKw::bullet: EmitTextChar(0x2022, true); break;
    case RtfKw::emdash: EmitTextChar(0x2014, true); break;
    case RtfKw::endash: EmitTextChar(0x2013, true); break;
    case RtfKw::ldblquote: EmitTextChar(0x201C, true); break;
    case RtfKw::rdblquote: EmitTextChar(0x201D, true); break;
    case RtfKw::lquote: EmitTextChar(0x2018, true); break;
    case RtfKw::rquote: EmitTextChar(0x2019, true); break;
    default: break;
    }
}

// A zero character skips the form lookup. The fallback depends on the form: a space for Search,
// U+FFFD for Utf8, and the bracketed word for the others.
void TextOutput::AppendFallback(std::string& s, char32_t c) const {
    if (c != 0 && AppendTextChar(s, c, form_)) return;
    if (form_ == TextForm::Search)
        s.push_back(' ');
    else if (form_ == TextForm::Utf8)
        AppendUtf8(s, 0xFFFD);
    else
        s += "[unknown]";
}

} // namespace zt::rtfhtml
