// SPDX-License-Identifier: GPL-3.0-or-later
// Destinations: how each kind of group is read; fields, font, colour and style tables, info.
#include "exchange/rtfhtml/rtfconverter_impl.h"

#include "base/cp1252.h"

namespace zt {

namespace {

using Impl = RtfConverter::Impl;

// Compares case-insensitively for ASCII letters only, and only when the lengths match. Each byte
// of `b` is read as unsigned, so a byte above 127 must equal the code point exactly: U"hyperlink"
// equals "HYPERLINK", but U"é" never equals a two-byte UTF-8 "é".
bool EqualsNoCase(std::u32string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char32_t x = a[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        char32_t y = uint8_t(b[i]);
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// Strips only spaces and tabs from both ends; an all-blank name comes back empty, which
// FinishStyle then replaces with "noName".
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

} // namespace

// Cases that return keep reading the group in the destination they set (or the current one); cases
// that break end at SkipGroup below, so the rest of the group is dropped. Plain outputs skip the
// colour table, style sheet and info, but still read the font table.
void Impl::OnDestination(RtfKw kw) {
    const bool rich = out_->Rich();
    switch (kw) {
    // The output is told a nested row ends; the group's contents are then skipped.
    case RtfKw::nesttableprops:
        out_->NestedRowProperties();
        break;
    case RtfKw::fonttbl:
        SetDest(Dest::FontTbl);
        return;
    case RtfKw::colortbl:
        if (!rich) break;
        SetDest(Dest::ColorTbl);
        color_ = Color{};
        colorPending_ = false;
        return;
    case RtfKw::stylesheet:
        if (!rich) break;
        SetDest(Dest::StyleSheet);
        styles_.clear();
        expanded_.clear();
        return;
    case RtfKw::info:
        if (!rich) break;
        SetDest(Dest::Info);
        return;
    // Past kMaxFieldNesting no entry is pushed and the group is not marked, so fields_.back()
    // keeps belonging to the outer field and fieldGroups_ stays unchanged.
    case RtfKw::field:
        if (fields_.size() < kMaxFieldNesting) {
            fields_.emplace_back();
            Cur().fieldStart = true;
            ++fieldGroups_;
        }
        return;
    case RtfKw::fldinst:
        // Needs an open field entry and a field group on the stack; clearing `inst` makes the text
        // that CollectChar gathers start fresh for this instruction.
        if (!rich || fields_.empty() || !InsideField()) break;
        fields_.back().inst.clear();
        SetDest(Dest::FldInst);
        return;
    case RtfKw::fldrslt:
        OnFieldResult();
        return;
    // These groups keep the enclosing destination, so their text reads on as if inline.
    case RtfKw::footnote:
    case RtfKw::ftncn:
    case RtfKw::ftnsepc:
    case RtfKw::rxe:
    case RtfKw::upr:
        return;
    case RtfKw::verscomm:
        if (rich) return;
        break;
    case RtfKw::pict:
        if (!rich) {
            out_->Placeholder();
            break;
        }
        // Once \ztxpict has been seen (case below, whose own group is skipped), \pict groups are
        // dropped because the pictures come from the twin groups.
        if (twinsPresent_) break;
        pict_ = Pict{};
        SetDest(Dest::Pict);
        return;
    case RtfKw::ztxpng:
    case RtfKw::ztxjpeg:
        if (!rich) break;
        twin_ = Twin{};
        twin_.png = kw == RtfKw::ztxpng;
        SetDest(Dest::Twin);
        return;
    case RtfKw::ztxpict:
        twinsPresent_ = true;
        break;
    case RtfKw::object:
    case RtfKw::shp:
        if (!rich) {
            out_->Placeholder();
            break;
        }
        SetDest(Dest::ObjectScan);
        return;
    case RtfKw::nonshppict:
        if (!rich) {
            out_->Placeholder();
            break;
        }
        // shppictDone_ is consumed by exactly one \nonshppict: that group is skipped and the flag
        // cleared.
        if (shppictDone_) {
            // The same picture came already from the \shppict group before.
            shppictDone_ = false;
            break;
        }
        SetDest(Dest::ObjectScan);
        return;
    case RtfKw::shppict:
        if (!rich) break;
        SetDest(Dest::ObjectScan);
        Cur().shppict = true;
        // Counts the pictures found inside this \shppict group from zero.
        shppictPictures_ = 0;
        return;
    case RtfKw::shpinst:
        // Read on only inside an object scan, so that its result and shape text can be reached;
        // elsewhere skipped.
        if (rich && Cur().dest == Dest::ObjectScan) return;
        break;
    case RtfKw::result:
    case RtfKw::shprslt:
    case RtfKw::shptxt:
        if (!rich) break;
        // Result groups switch back to body text, so an object's or shape's visible result reaches
        // the output.
        SetDest(Dest::Normal);
        return;
    case RtfKw::pntext:
    case RtfKw::listtext:
        if (!out_->ListMarkers()) break;
        listText_.clear();
        SetDest(Dest::ListText);
        return;
    case RtfKw::pn:
        // The list mark on the enclosing group outlives this \pn group, which is itself skipped
        // after the break.
        if (rich && stack_.size() >= 2) {
            Group& parent = stack_[stack_.size() - 2];
            parent.para.listItem = true;
            Cur().para.listItem = true;
        }
        break;
    default:
        break;
    }
    SkipGroup();
}

void Impl::OnFieldResult() {
    // For plain outputs or text outside a field, nothing happens, so the result reads on as
    // ordinary text. A symbol field (kind 2) was already handed to Symbol when its instruction
    // ended, so its result group is skipped to avoid writing it twice.
    if (!out_->Rich() || fields_.empty() || !InsideField()) return;
    Field& f = fields_.back();
    if (f.kind == 2) {
        SkipGroup();
        return;
    }
    out_->FieldResult(f);
}

// Parses the collected instruction into a link or symbol; anything else leaves `kind` 0. For `
// HYPERLINK \l "anchor"` the \l switch sets `local` and the url becomes "#anchor".
void Impl::FinishFieldInstruction() {
    if (fields_.empty()) return;
    Field& f = fields_.back();
    std::u32string_view s = f.inst;
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    };
    auto word = [&] {
        skipSpace();
        size_t b = p;
        // A quoted word returns what lies between the quotes and moves past the closing one; an
        // unclosed quote takes the rest of the instruction.
        if (p < s.size() && s[p] == '"') {
            size_t e = s.find(U'"', p + 1);
            if (e == std::u32string_view::npos) e = s.size();
            p = std::min(e + 1, s.size());
            return s.substr(b + 1, e - b - 1);
        }
        while (p < s.size() && s[p] != ' ' && s[p] != '\t') ++p;
        return s.substr(b, p - b);
    };
    std::u32string_view keyword = word();
    if (EqualsNoCase(keyword, "HYPERLINK")) {
        bool local = false;
        std::u32string_view target;
        while (p < s.size()) {
            skipSpace();
            if (p >= s.size()) break;
            if (s[p] == '\\') {
                std::u32string_view sw = word();
                // Only the character after the backslash is tested. \o, \t and \m take an
                // argument, which the extra word() consumes so it is not taken for the target.
                if (sw.size() >= 2 && (sw[1] == 'l' || sw[1] == 'L')) local = true;
                if (sw.size() >= 2 && (sw[1] == 'o' || sw[1] == 't' || sw[1] == 'm')) word();
                continue;
            }
            std::u32string_view w = word();
            // Only the first non-switch word becomes the target; later words are read and ignored.
            if (target.empty()) target = w;
        }
        if (!target.empty()) {
            f.kind = 1;
            f.url.clear();
            if (local) f.url.push_back('#');
            f.url.append(target);
        }
    } else if (EqualsNoCase(keyword, "SYMBOL")) {
        // The code is decimal, or hex after "0x": "0x41" and "65" both give 65. Digits stop
        // accumulating once the code reaches 0x110000, so a long number cannot overflow and is
        // then rejected by the range test.
        std::u32string_view num = word();
        int64_t code = 0;
        bool ok = !num.empty();
        bool hex = num.size() > 2 && num[0] == '0' && (num[1] == 'x' || num[1] == 'X');
        for (size_t i = hex ? 2 : 0; i < num.size() && ok; ++i) {
            // Non-ASCII characters fail the parse, and so do hex letters in a decimal number.
            int d = num[i] < 128 ? HexDigit(uint8_t(num[i])) : -1;
            if (d < 0 || (!hex && d > 9)) ok = false;
            else if (code < 0x110000) code = code * (hex ? 16 : 10) + d;
        }
        if (!ok || code <= 0 || code > 0x10FFFF) return;
        f.kind = 2;
        f.symbolCode = char32_t(code);
        f.symbolFont = "Symbol";
        while (p < s.size()) {
            skipSpace();
            if (p >= s.size()) break;
            std::u32string_view sw = word();
            // The \f argument replaces the default "Symbol"; characters for which UnicodeToCp1252
            // gives no positive byte are dropped.
            if (sw.size() == 2 && sw[0] == '\\' && (sw[1] == 'f' || sw[1] == 'F')) {
                std::u32string_view name = word();
                f.symbolFont.clear();
                for (char32_t c : name) {
                    int b = UnicodeToCp1252(c);
                    if (b > 0 && f.symbolFont.size() < kMaxNameLength) f.symbolFont.push_back(char(b));
                }
            } else if (sw.size() == 2 && sw[0] == '\\' && (sw[1] == 's' || sw[1] == 'S')) {
                std::u32string_view size = word();
                // Only digits count, so "12pt" gives 12; the value stops growing once it reaches
                // 10000.
                int v = 0;
                for (char32_t c : size)
                    if (c >= '0' && c <= '9' && v < 10000) v = v * 10 + int(c - '0');
                f.symbolSize = v;
            }
        }
        out_->Symbol(f);
    }
}

// Runs at each ';' of the font table. \cpg wins over \fcharset; the symbol code page, or none,
// leaves `cp` null. symbolName is a case-sensitive prefix test, so "Symbol MT" matches.
void Impl::FinishFont() {
    if (!fontPending_) return;
    fontPending_ = false;
    font_.name = Trim(font_.name);
    int cp = 0;
    if (font_.cpg > 0)
        cp = font_.cpg;
    else if (font_.charset >= 0)
        cp = CodePageOfCharset(font_.charset);
    font_.cp = (cp > 0 && cp != kRtfSymbolCodePage) ? &RtfCodePageFor(cp) : nullptr;
    font_.symbolName = font_.name.compare(0, 6, "Symbol") == 0;
    auto it = fontIndex_.find(font_.number);
    // A repeated font number overwrites the earlier entry in place; new numbers past kMaxFonts are
    // dropped.
    if (it != fontIndex_.end()) {
        fonts_[it->second] = std::move(font_);
    } else if (fonts_.size() < kMaxFonts) {
        fontIndex_[font_.number] = fonts_.size();
        fonts_.push_back(std::move(font_));
    }
    font_ = Font{};
}

void Impl::PushColor() {
    // Every ';' adds an entry, even one with no components (all -1), so a leading ";" makes entry
    // 0 a colourless entry. Entries past the cap are dropped but the pending colour is still
    // reset.
    if (colors_.size() < kMaxColors) colors_.push_back(color_);
    color_ = Color{};
    colorPending_ = false;
}

void Impl::StyleEntryWord(RtfKw kw, const RtfToken& t) {
    // A word without a parameter gives 0, so a bare \s numbers the style 0.
    int32_t v = t.hasParam ? t.param : 0;
    switch (kw) {
    case RtfKw::s:
        style_.number = v;
        style_.paragraph = true;
        return;
    case RtfKw::cs:
    case RtfKw::ds:
    case RtfKw::ts:
        style_.number = v;
        // Character, section and table styles are marked non-paragraph; FinishStyle drops them.
        style_.paragraph = false;
        return;
    case RtfKw::sbasedon:
        style_.basedOn = v;
        return;
    case RtfKw::snext:
    case RtfKw::additive:
        return;
    default:
        break;
    }
    RtfKwKind k = RtfWordKind(kw);
    // A nested destination inside a style entry is skipped whole.
    if (k == RtfKwKind::Dest) {
        SkipGroup();
        return;
    }
    // Only character and paragraph words are kept, at most kMaxStyleWords, and never \pard or the
    // table, list and deletion words, so applying a style cannot reset a paragraph or change its
    // table or list place.
    if ((k == RtfKwKind::Char || k == RtfKwKind::Para) && kw != RtfKw::pard && kw != RtfKw::intbl &&
        kw != RtfKw::ls && kw != RtfKw::ilvl && kw != RtfKw::itap && kw != RtfKw::deleted &&
        style_.words.size() < kMaxStyleWords)
        style_.words.push_back({kw, t.hasParam, t.param});
}

void Impl::FinishStyle() {
    std::string name = Trim(style_.name);
    styleNameDone_ = false;
    // A style without a number is kept only when named "Normal" or "Standard", and then becomes
    // style 0.
    if (style_.number < 0) {
        if (name == "Normal" || name == "Standard")
            style_.number = 0;
        else
            return;  // missing style number
    }
    if (!style_.paragraph) return;
    if (name.empty()) name = "noName";
    style_.name = std::move(name);
    // A style based on itself gets no base.
    if (style_.basedOn == style_.number) style_.basedOn = -1;
    // At kMaxStyles new numbers are dropped, but a number already present can still be replaced.
    if (styles_.size() < kMaxStyles || styles_.count(style_.number)) styles_[style_.number] = std::move(style_);
    style_ = Style{};
}

void Impl::InfoWord(RtfKw kw) {
    std::string* text = nullptr;
    RtfTime* time = nullptr;
    switch (kw) {
    case RtfKw::title: text = &info.title; break;
    case RtfKw::subject: text = &info.subject; break;
    case RtfKw::author: text = &info.author; break;
    case RtfKw::operator_: text = &info.operatorName; break;
    case RtfKw::keywords: text = &info.keywords; break;
    case RtfKw::comment: text = &info.comment; break;
    case RtfKw::doccomm: text = &info.doccomm; break;
    case RtfKw::creatim: time = &info.created; break;
    case RtfKw::revtim: time = &info.revised; break;
    case RtfKw::printim: time = &info.printed; break;
    case RtfKw::buptim: time = &info.backedUp; break;
    default:
        // Unknown destinations inside the info are skipped; other unknown words are ignored.
        if (RtfWordKind(kw) == RtfKwKind::Dest) SkipGroup();
        return;
    }
    // The group's infoText or infoTime pointer tells CollectChar or InfoTimeWord where to write;
    // each is cleared first, so the last occurrence of a field wins.
    if (text) {
        text->clear();
        SetDest(Dest::InfoText);
        Cur().infoText = text;
    } else {
        *time = RtfTime{};
        SetDest(Dest::InfoTime);
        Cur().infoTime = time;
    }
}

void Impl::InfoTimeWord(RtfKw kw, const RtfToken& t) {
    RtfTime* time = Cur().infoTime;
    if (!time || !t.hasParam) return;
    int v = t.param;
    switch (kw) {
    // Years up to 500 count from 1900: 98 gives 1998, while 2001 stays 2001. Words without a
    // parameter are ignored.
    case RtfKw::yr: time->year = v > 500 ? v : v + 1900; break;
    case RtfKw::mo: time->month = v; break;
    case RtfKw::dy: time->day = v; break;
    case RtfKw::hr: time->hour = v; break;
    case RtfKw::min: time->minute = v; break;
    case RtfKw::sec: time->second = v; break;
    default: break;
    }
}

} // namespace zt
