// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/zimwiki.h"

#include "exchange/import/importmessages.h"
#include "exchange/import/rtfbuilder.h"

#include <vector>

namespace zt::import {

namespace {

// Indent per list level, in twips (360 twips is a quarter inch).
constexpr int kListIndent = 360;

// Also strips '\r', so text with CRLF line ends reads the same as text with LF.
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimRight(s);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool StartsUrl(std::string_view s) {
    for (std::string_view p : {"http://", "https://", "ftp://", "mailto:", "file://", "www."})
        if (s.substr(0, p.size()) == p) return true;
    return false;
}

// Turns one page's text into RTF line by line through an RtfBuilder. Verbatim blocks, code blocks
// and tables take several lines each; every other line becomes one paragraph.
class ZimWriter {
public:
    ZimWriter(MarkdownTargets& targets, ImportedPage& page) : targets_(targets), page_(page) {}

    std::string Run(std::string_view text) {
        std::vector<std::string_view> lines;
        size_t pos = 0;
        // Running to pos == size keeps a last line that has no newline; trailing empty lines are
        // dropped afterwards.
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string_view::npos) nl = text.size();
            lines.push_back(TrimRight(text.substr(pos, nl - pos)));
            pos = nl + 1;
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            const std::string_view t = Trim(line);
            // Each line up to the closing line is copied unchanged in monospace, one paragraph per
            // line. A block that is never closed runs to the end of the text.
            if (t == "'''" || t.substr(0, 8) == "{{{code:" || t == "{{{code") {
                const std::string_view end = t == "'''" ? "'''" : "}}}";
                CharStyle mono;
                mono.mono = true;
                while (++i < lines.size() && Trim(lines[i]) != end) {
                    b_.Text(lines[i], mono);
                    b_.EndParagraph();
                }
                continue;
            }
            if (Heading(t)) continue;
            // Five or more dashes alone on a line make a rule, drawn as a centered paragraph of
            // fixed characters.
            if (t.size() >= 5 && t.find_first_not_of('-') == std::string_view::npos) {
                b_.Para().align = Align::Center;
                b_.Text("\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94", CharStyle());
                b_.EndParagraph();
                continue;
            }
            // Consecutive lines framed by '|' form one table, and i jumps to the last of them.
            if (t.size() >= 2 && t.front() == '|' && t.back() == '|') {
                size_t end = i;
                while (end < lines.size() && Trim(lines[end]).size() >= 2 && Trim(lines[end]).front() == '|' &&
                       Trim(lines[end]).back() == '|')
                    ++end;
                Table(lines, i, end);
                i = end - 1;
                continue;
            }
            ListOrText(line);
        }
        return b_.Finish();
    }

private:
    // The level is 7 minus the number of leading '=' signs, and at least 1: "====== T ======" is
    // level 1 and "== T ==" is level 5. The closing '=' signs are counted separately and only need
    // to number two or more.
    bool Heading(std::string_view t) {
        size_t n = 0;
        while (n < t.size() && t[n] == '=') ++n;
        // Needs room for both markers plus the text, and a space right after the opening '='
        // signs.
        if (n < 2 || t.size() < 2 * n + 1 || t[n] != ' ') return false;
        size_t m = 0;
        while (m < t.size() && t[t.size() - 1 - m] == '=') ++m;
        if (m < 2) return false;
        const int level = std::max(1, 7 - int(n));
        CharStyle s;
        s.bold = true;
        s.halfPoints = HeadingHalfPoints(level);
        b_.Para().spaceBefore = 120;
        b_.Para().heading = level;
        // The text between the markers is trimmed: in "== A ==", n = 2 and m = 2, which leaves
        // "A".
        Inline(Trim(t.substr(n, t.size() - n - m)), s);
        b_.EndParagraph();
        return true;
    }

    // Leading tabs give the nesting depth, and each tab indents by kListIndent.
    void ListOrText(std::string_view line) {
        size_t tabs = 0;
        while (tabs < line.size() && line[tabs] == '\t') ++tabs;
        std::string_view rest = line.substr(tabs);
        ParaStyle& p = b_.Para();
        CharStyle plain;
        if (rest.substr(0, 2) == "* ") {
            p.mark = ParaStyle::Mark::Bullet;
            p.leftTwips = int(tabs) * kListIndent;
            rest.remove_prefix(2);
        } else if (rest.size() >= 4 && rest[0] == '[' && rest[2] == ']' && rest[3] == ' ' &&
                   std::string_view(" *x><").find(rest[1]) != std::string_view::npos) {
            // A checkbox line hangs a box symbol and a tab before its text, using a negative
            // first-line indent, one level deeper than its tabs alone would give.
            const char box = rest[1];
            p.leftTwips = (int(tabs) + 1) * kListIndent;
            p.firstTwips = -kListIndent;
            b_.Text(box == ' ' ? "\xE2\x98\x90" : box == '*' ? "\xE2\x98\x91" : box == 'x' ? "\xE2\x98\x92" : "\xE2\x96\xB7", plain);
            b_.Text("\t", plain);
            rest.remove_prefix(4);
        } else {
            // A numbered item starts with up to nine digits, or with a single letter, followed by
            // ". ". A letter gives its place in the alphabet with case ignored, so "c. " and "C. "
            // both start at 3.
            size_t d = 0;
            while (d < rest.size() && d < 9 && rest[d] >= '0' && rest[d] <= '9') ++d;
            const bool letter = d == 0 && rest.size() >= 3 && ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'));
            if ((d > 0 || letter) && rest.size() > (letter ? 1 : d) + 1 && rest[letter ? 1 : d] == '.' &&
                rest[(letter ? 1 : d) + 1] == ' ') {
                p.mark = ParaStyle::Mark::Number;
                p.number = letter ? (rest[0] | 0x20) - 'a' + 1 : std::atoi(std::string(rest.substr(0, d)).c_str());
                p.leftTwips = int(tabs) * kListIndent;
                rest.remove_prefix((letter ? 1 : d) + 2);
            } else if (tabs > 0) {
                p.leftTwips = int(tabs) * kListIndent;
            }
        }
        Inline(rest, plain);
        b_.EndParagraph();
    }

    // Rows are split on '|' once the outer bars are removed. A row made only of '-', ':' and '|'
    // is the line under the header and is skipped. The first kept row is bold. Every row is begun
    // with the widest row's cell count, while shorter rows emit only their own cells.
    void Table(const std::vector<std::string_view>& lines, size_t from, size_t to) {
        std::vector<std::vector<std::string_view>> rows;
        for (size_t i = from; i < to; ++i) {
            std::string_view t = Trim(lines[i]);
            t = t.substr(1, t.size() - 2);
            if (t.find_first_not_of("-:|") == std::string_view::npos) continue; // the line under the header
            std::vector<std::string_view> cells;
            size_t p = 0;
            while (p <= t.size()) {
                size_t bar = t.find('|', p);
                if (bar == std::string_view::npos) bar = t.size();
                cells.push_back(Trim(t.substr(p, bar - p)));
                p = bar + 1;
            }
            rows.push_back(std::move(cells));
        }
        size_t cols = 1;
        for (const auto& r : rows) cols = std::max(cols, r.size());
        bool first = true;
        for (const auto& r : rows) {
            b_.BeginRow(int(cols));
            CharStyle s;
            s.bold = first;
            for (std::string_view cell : r) {
                Inline(cell, s);
                b_.EndCell();
            }
            b_.EndRow();
            first = false;
        }
    }

    // Inline markup of one line.
    void Inline(std::string_view t, CharStyle base) {
        // Plain characters collect in pending and are written in the current style whenever the
        // style changes, or when a link, picture, address or code span begins.
        CharStyle s = base;
        std::string pending;
        auto flush = [&] {
            if (!pending.empty()) b_.Text(pending, s);
            pending.clear();
        };
        size_t i = 0;
        while (i < t.size()) {
            const std::string_view rest = t.substr(i);
            // Addresses are recognised only at the start of a word: at the start of the line, or
            // after a space, tab or '('.
            const bool wordStart = i == 0 || t[i - 1] == ' ' || t[i - 1] == '(' || t[i - 1] == '\t';
            if (wordStart && StartsUrl(rest)) {
                size_t end = rest.find_first_of(" \t");
                if (end == std::string_view::npos) end = rest.size();
                while (end > 0 && std::string_view(".,;:!?)").find(rest[end - 1]) != std::string_view::npos) --end;
                flush();
                std::string url(rest.substr(0, end));
                b_.BeginLink(url.substr(0, 4) == "www." ? "http://" + url : url);
                b_.Text(url, s);
                b_.EndLink();
                i += end;
                continue;
            }
            // The markers toggle, so an unclosed "**" bolds the rest of the line. Styles do not
            // carry into the next line, because s starts from base on each call.
            auto toggle = [&](std::string_view mark, bool CharStyle::*flag) {
                if (rest.substr(0, mark.size()) != mark) return false;
                flush();
                s.*flag = !(s.*flag);
                i += mark.size();
                return true;
            };
            if (toggle("**", &CharStyle::bold) || toggle("//", &CharStyle::italic) || toggle("~~", &CharStyle::strike))
                continue;
            if (rest.substr(0, 2) == "__") {
                flush();
                // "__" switches between a highlight background and -1, which means no background.
                s.bg = s.bg < 0 ? 0xFFFF00 : -1;
                i += 2;
                continue;
            }
            // The text between '' marks is written literally in monospace with no markup inside.
            // An unmatched '' is kept as plain text.
            if (rest.substr(0, 2) == "''") {
                const size_t end = rest.find("''", 2);
                if (end != std::string_view::npos) {
                    flush();
                    CharStyle mono = s;
                    mono.mono = true;
                    b_.Text(rest.substr(2, end - 2), mono);
                    i += end + 2;
                    continue;
                }
            }
            // Both forms end at the first '}' found anywhere after them.
            if ((rest.substr(0, 2) == "^{" || rest.substr(0, 2) == "_{") && rest.find('}') != std::string_view::npos) {
                const size_t end = rest.find('}');
                flush();
                CharStyle sup = s;
                (rest[0] == '^' ? sup.super : sup.sub) = true;
                b_.Text(rest.substr(2, end - 2), sup);
                i += end + 1;
                continue;
            }
            // Links and pictures end at the first "]]" or "}}" respectively; the text inside goes
            // to Link or Picture.
            if (rest.substr(0, 2) == "[[" && rest.find("]]") != std::string_view::npos) {
                const size_t end = rest.find("]]");
                flush();
                Link(rest.substr(2, end - 2), s);
                i += end + 2;
                continue;
            }
            if (rest.substr(0, 2) == "{{" && rest.find("}}") != std::string_view::npos) {
                const size_t end = rest.find("}}");
                flush();
                Picture(rest.substr(2, end - 2), s);
                i += end + 2;
                continue;
            }
            pending += t[i++];
        }
        flush();
    }

    // In "target|label" the label defaults to the trimmed target. Web addresses are linked
    // directly and other targets go through targets_. A target that does not resolve is noted on
    // the page, and the label stays as plain text.
    void Link(std::string_view inner, const CharStyle& s) {
        std::string_view target = inner, label = inner;
        const size_t bar = inner.find('|');
        if (bar != std::string_view::npos) {
            target = inner.substr(0, bar);
            label = inner.substr(bar + 1);
        }
        target = Trim(target);
        if (label.empty()) label = target;
        LinkTarget t;
        if (StartsUrl(target)) t = {LinkTarget::Kind::External, target.substr(0, 4) == "www." ? "http://" + std::string(target) : std::string(target)};
        else t = targets_.Link(target, true, page_);
        if (t.kind == LinkTarget::Kind::None) {
            page_.Note(ImportText(ImportMsg::NoteLinkTarget, {std::string(target)}));
            b_.Text(label, s);
            return;
        }
        b_.BeginLink(t.target);
        b_.Text(label, s);
        b_.EndLink();
    }

    // Options after '|' or '?' are cut off before the lookup. An embedded picture is counted on
    // the page. If embedding fails, or the target comes back as a file link, the source is shown
    // as a link or as plain text instead.
    void Picture(std::string_view inner, const CharStyle& s) {
        std::string_view src = inner;
        const size_t bar = src.find('|');
        if (bar != std::string_view::npos) src = src.substr(0, bar);
        const size_t q = src.find('?');
        if (q != std::string_view::npos) src = src.substr(0, q);
        src = Trim(src);
        PictureTarget t = targets_.Picture(src, true, page_);
        if (t.kind == PictureTarget::Kind::Picture && b_.Picture(t.bytes)) {
            ++page_.pictures;
            return;
        }
        if (t.kind == PictureTarget::Kind::Link && t.link.kind != LinkTarget::Kind::None) {
            b_.BeginLink(t.link.target);
            b_.Text(src, s);
            b_.EndLink();
            return;
        }
        b_.Text(src, s);
    }

    MarkdownTargets& targets_;
    ImportedPage& page_;
    RtfBuilder b_;
};

} // namespace

// Text that does not start with "Content-Type:" has no headers and is returned whole. Otherwise
// "Key: value" lines are read up to the first empty line, and lines without a colon are ignored.
// The body starts after that empty line, and is empty when the headers run to the end.
std::string_view ZimHeaders(std::string_view text, std::map<std::string, std::string>& headers) {
    if (text.substr(0, 13) != "Content-Type:") return text;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = TrimRight(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            headers[std::string(line.substr(0, colon))] = std::string(Trim(line.substr(colon + 1)));
    }
    return pos >= text.size() ? std::string_view() : text.substr(pos);
}

// A fresh writer is made for each page, so no style or builder state carries over from one page to
// the next.
std::string ZimWikiToRtf(std::string_view text, MarkdownTargets& targets, ImportedPage& page) {
    return ZimWriter(targets, page).Run(text);
}

} // namespace zt::import
