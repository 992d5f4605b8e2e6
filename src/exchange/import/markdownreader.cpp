// SPDX-License-Identifier: GPL-3.0-or-later
// Markdown to page RTF: cmark-gfm builds the tree, a walk writes it through
// the RTF builder.
#include "exchange/import/markdownreader.h"

#include "exchange/import/importmessages.h"
#include "exchange/import/rtfbuilder.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace zt::import {

namespace {

// Node writes any node deeper than this as flattened plain text, so deep nesting cannot recurse
// without limit; the document's own children are at depth 1.
constexpr int kMaxDepth = 120;
// Twips added by BaseIndent for each open list. It is also the distance an item's mark hangs out
// from its text.
constexpr int kListIndent = 360;
// Twips added by BaseIndent for each open block quote.
constexpr int kQuoteIndent = 567;

// The node's type name, or empty when cmark returns null. Extension nodes such as tables and task
// items are told apart by this name.
std::string_view TypeString(cmark_node* n) {
    const char* s = cmark_node_get_type_string(n);
    return s ? std::string_view(s) : std::string_view();
}

// The same null-to-empty guard for a node's literal text.
std::string_view Literal(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? std::string_view(s) : std::string_view();
}

// All text below a node, for cells' widths and flattened content.
void PlainText(cmark_node* root, std::string& out) {
    // Walks enter and exit events over the whole subtree. Literals are taken on enter, breaks
    // become one space, and a newline follows each paragraph or heading on exit. Example: a cell
    // holding the paragraph "a", a soft break and "b" gives "a b\n".
    cmark_iter* it = cmark_iter_new(root);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* n = cmark_iter_get_node(it);
        if (ev != CMARK_EVENT_ENTER) {
            if (ev == CMARK_EVENT_EXIT && (cmark_node_get_type(n) == CMARK_NODE_PARAGRAPH ||
                                           cmark_node_get_type(n) == CMARK_NODE_HEADING))
                out += '\n';
            continue;
        }
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE: out += Literal(n); break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK: out += ' '; break;
        default: break;
        }
    }
    cmark_iter_free(it);
}

// True when html is exactly one tag whose name matches `name`; closing is set for "</...>".
// Trailing slashes and spaces are dropped, so "<br />" matches "br". Any attribute makes the
// length differ and fails. Only the html side is lowercased, so `name` must be lowercase.
bool TagIs(std::string_view html, std::string_view name, bool& closing) {
    // "<u>", "</u>", "<br>", "<br/>", "<br />", case ignored.
    if (html.size() < 3 || html.front() != '<' || html.back() != '>') return false;
    html = html.substr(1, html.size() - 2);
    closing = !html.empty() && html[0] == '/';
    if (closing) html.remove_prefix(1);
    while (!html.empty() && (html.back() == '/' || html.back() == ' ')) html.remove_suffix(1);
    if (html.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = html[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != name[i]) return false;
    }
    return true;
}

// One entry per open list. `next` is the number the list's following item takes.
struct ListState {
    bool ordered = false;
    int next = 1;
};

// Walks the cmark tree depth first into one RtfBuilder. style_, lists_, quotes_ and tight_ are
// saved and restored around each container, so at any node they describe that position.
class Walker {
public:
    Walker(MarkdownTargets& targets, ImportedPage& page) : targets_(targets), page_(page) {}

    // Finish closes any open row or paragraph and returns the whole RTF.
    std::string Run(cmark_node* doc) {
        Children(doc, 0);
        return b_.Finish();
    }

private:
    // ---- paragraphs ----------------------------------------------------------

    int BaseIndent() const { return int(lists_.size()) * kListIndent + quotes_ * kQuoteIndent; }

    // Prepares the paragraph about to be written: indent, the item's mark.
    void StartParagraph(int spaceAfter) {
        // Para edits the style of the paragraph the builder flushes next, so this must run before
        // that paragraph's text.
        ParaStyle& p = b_.Para();
        p.leftTwips = BaseIndent();
        // Tight lists and table cells get no space after their paragraphs.
        p.spaceAfter = tight_ ? 0 : spaceAfter;
        if (markPending_) {
            markPending_ = false;
            // The item's first paragraph takes the mark. The indent steps back one list level, and
            // Flush adds 360 back with a hanging first line. Example: one list and no quote gives
            // 360 - 360 = 0, which Flush writes as \fi-360\li360.
            p.leftTwips -= kListIndent;
            if (mark_ == ParaStyle::Mark::None) {
                // A task item: its box as text, hanging like a bullet.
                p.leftTwips += kListIndent;
                // A task item writes its box text and a tab itself, at full indent, with the first
                // line hanging by one list step.
                p.firstTwips = -kListIndent;
                b_.Text(task_, style_);
                b_.Text("\t", style_);
            } else {
                p.mark = mark_;
                p.number = number_;
            }
        }
    }

    // Each child gets depth + 1, so depth equals the nesting level.
    void Children(cmark_node* n, int depth) {
        for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) Node(c, depth + 1);
    }

    // Past kMaxDepth the subtree loses its structure: a note goes to the page and its plain text
    // is written in the current style. The builder turns that text's newlines into paragraph ends.
    void Flattened(cmark_node* n) {
        page_.Note(ImportText(ImportMsg::NoteNestingFlattened));
        std::string text;
        PlainText(n, text);
        b_.Text(text, style_);
    }

    // The extension types table and strikethrough are matched by name before the switch on core
    // types.
    void Node(cmark_node* n, int depth) {
        if (depth > kMaxDepth) {
            Flattened(n);
            return;
        }
        const std::string_view ext = TypeString(n);
        if (ext == "table") return Table(n, depth);
        if (ext == "strikethrough") return Styled(n, depth, [](CharStyle& s) { s.strike = true; });
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            StartParagraph(120);
            Children(n, depth);
            b_.EndParagraph();
            break;
        case CMARK_NODE_HEADING: {
            const int level = cmark_node_get_heading_level(n);
            StartParagraph(120);
            b_.Para().spaceBefore = 240;
            b_.Para().heading = level;
            // The previous style is restored after the heading, so its bold and size do not reach
            // the text that follows.
            const CharStyle saved = style_;
            style_.bold = true;
            // Only level 6 is italic; HeadingHalfPoints gives levels 5 and 6 the same size.
            style_.italic = level >= 6;
            style_.halfPoints = HeadingHalfPoints(level);
            Children(n, depth);
            style_ = saved;
            b_.EndParagraph();
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            // Each open quote level adds kQuoteIndent through BaseIndent.
            ++quotes_;
            Children(n, depth);
            --quotes_;
            break;
        case CMARK_NODE_LIST: {
            ListState l;
            l.ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
            // The start number is clamped to 0..999999999 before Item counts up from it.
            l.next = std::clamp(cmark_node_get_list_start(n), 0, 999999999);
            const bool wasTight = tight_;
            // Tightness holds for this list's items only. It is restored afterwards, so a loose
            // outer list stays loose after a tight inner one.
            tight_ = cmark_node_get_list_tight(n) != 0;
            lists_.push_back(l);
            Children(n, depth);
            lists_.pop_back();
            tight_ = wasTight;
            if (lists_.empty() && !tight_) {
                // The paragraph after a list keeps its distance.
            }
            break;
        }
        case CMARK_NODE_ITEM: Item(n, depth); break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK: {
            if (cmark_node_get_type(n) == CMARK_NODE_HTML_BLOCK) page_.Note(ImportText(ImportMsg::NoteHtmlKept));
            std::string_view code = Literal(n);
            // One trailing newline is dropped so the block does not end with an empty paragraph.
            if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
            CharStyle mono = style_;
            mono.mono = true;
            size_t from = 0;
            // Each line becomes its own monospaced paragraph, and only the last gets 120 twips
            // after it. Example: "a\nb\n" becomes "a\nb", written as "a" (0 after) then "b" (120
            // after). An empty literal gives one empty paragraph.
            while (true) {
                size_t nl = code.find('\n', from);
                std::string_view line = code.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
                StartParagraph(nl == std::string_view::npos ? 120 : 0);
                b_.Text(line, mono);
                b_.EndParagraph();
                if (nl == std::string_view::npos) break;
                from = nl + 1;
            }
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            StartParagraph(120);
            // The rule is one centred paragraph holding a fixed string.
            b_.Para().align = Align::Center;
            b_.Text("\xE2\x80\x94\xE2\x80\x94\xE2\x80\x94", style_);
            b_.EndParagraph();
            break;
        // MarkdownToRtf merges adjacent text nodes before the walk, so WikiText sees each run of
        // text as one literal.
        case CMARK_NODE_TEXT: WikiText(Literal(n)); break;
        case CMARK_NODE_SOFTBREAK: b_.Text(" ", style_); break;
        // A hard break stays inside the paragraph as an RTF line break.
        case CMARK_NODE_LINEBREAK: b_.LineBreak(); break;
        case CMARK_NODE_CODE: {
            CharStyle mono = style_;
            mono.mono = true;
            b_.Text(Literal(n), mono);
            break;
        }
        case CMARK_NODE_HTML_INLINE: Html(Literal(n)); break;
        case CMARK_NODE_EMPH: Styled(n, depth, [](CharStyle& s) { s.italic = true; }); break;
        case CMARK_NODE_STRONG: Styled(n, depth, [](CharStyle& s) { s.bold = true; }); break;
        // The targets object decides where the link goes. With no target, only the link text is
        // kept and the destination is noted; otherwise the text sits inside a hyperlink field. A
        // null URL is passed on as empty.
        case CMARK_NODE_LINK: {
            const char* url = cmark_node_get_url(n);
            LinkTarget t = targets_.Link(url ? url : "", false, page_);
            if (t.kind == LinkTarget::Kind::None) {
                page_.Note(ImportText(ImportMsg::NoteLinkTarget, {url ? url : ""}));
                Children(n, depth);
            } else {
                b_.BeginLink(t.target);
                Children(n, depth);
                b_.EndLink();
            }
            break;
        }
        case CMARK_NODE_IMAGE: {
            const char* url = cmark_node_get_url(n);
            // The image's children (its alt text) are what Picture writes when no picture can be
            // placed.
            Picture(url ? url : "", false, [&] { Children(n, depth); });
            break;
        }
        default: Children(n, depth); break;
        }
    }

    template <class F>
    void Styled(cmark_node* n, int depth, F&& change) {
        const CharStyle saved = style_;
        change(style_);
        Children(n, depth);
        style_ = saved;
    }

    // An item outside any list only walks its children. Otherwise it leaves a mark pending for the
    // first StartParagraph below it, and takes the list's number before counting it up.
    void Item(cmark_node* n, int depth) {
        if (lists_.empty()) return Children(n, depth);
        ListState& l = lists_.back();
        markPending_ = true;
        mark_ = l.ordered ? ParaStyle::Mark::Number : ParaStyle::Mark::Bullet;
        number_ = l.next++;
        if (TypeString(n) == "tasklist") {
            // Mark None tells StartParagraph to write task_ as text instead of a builder mark.
            mark_ = ParaStyle::Mark::None;
            task_ = cmark_gfm_extensions_get_tasklist_item_checked(n) ? "\xE2\x98\x91" : "\xE2\x98\x90";
        }
        Children(n, depth);
        // If no paragraph took the mark, as in an empty item, an empty paragraph carries it.
        if (markPending_) {
            // An item without a paragraph of its own still shows its mark.
            StartParagraph(0);
            b_.EndParagraph();
        }
        markPending_ = false;
    }

    void Table(cmark_node* n, int depth) {
        // Weights are computed first. Each column starts at 3 and takes the longest text of its
        // cells, capped at 60. Example: cells "ab" and one of 10 characters give 10; a column
        // holding only "x" stays 3. Cells beyond the column count are not weighed.
        const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(n));
        const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(n);
        std::vector<int> weights(size_t(columns), 3);
        for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row)) {
            int c = 0;
            for (cmark_node* cell = cmark_node_first_child(row); cell && c < columns; cell = cmark_node_next(cell), ++c) {
                std::string text;
                PlainText(cell, text);
                weights[size_t(c)] = std::max(weights[size_t(c)], std::min<int>(int(text.size()), 60));
            }
        }
        // Any open paragraph is closed so the rows start on their own.
        b_.EndParagraphIfAny();
        const bool wasTight = tight_;
        // Cells are tight: no space after their paragraphs.
        tight_ = true;
        for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row)) {
            // The header row reads as it is written: a page table has no
            // header of its own, and the export writes its first row as the
            // header (bold only where the page had bold).
            b_.BeginRow(columns, weights);
            int c = 0;
            // Unlike the weighing pass, surplus cells are still walked; EndCell joins their text
            // to the row's last cell.
            for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell), ++c) {
                const CharStyle saved = style_;
                // Alignment comes from the extension's byte per column: 'c' is centre, 'r' is
                // right, anything else is left. It is skipped when there is no array or the cell
                // is beyond the columns.
                if (aligns && c < columns) {
                    const uint8_t a = aligns[c];
                    b_.Para().align = a == 'c' ? Align::Center : a == 'r' ? Align::Right : Align::Left;
                }
                Children(cell, depth);
                style_ = saved;
                b_.EndCell();
            }
            b_.EndRow();
        }
        tight_ = wasTight;
    }

    void Html(std::string_view html) {
        // "<br>" becomes a line break. A known tag switches one style flag on when opening and off
        // when closing, with no count of nesting. The flag holds until its closing tag, or until
        // an enclosing Styled, heading or cell restores its saved style. Any other HTML is noted
        // and written as literal text.
        bool closing = false;
        if (TagIs(html, "br", closing)) return b_.LineBreak();
        struct Tag {
            const char* name;
            bool CharStyle::*flag;
        };
        static const Tag kTags[] = {{"u", &CharStyle::underline},  {"ins", &CharStyle::underline},
                                    {"s", &CharStyle::strike},     {"del", &CharStyle::strike},
                                    {"strike", &CharStyle::strike}, {"b", &CharStyle::bold},
                                    {"strong", &CharStyle::bold},  {"i", &CharStyle::italic},
                                    {"em", &CharStyle::italic},    {"sup", &CharStyle::super},
                                    {"sub", &CharStyle::sub}};
        for (const Tag& t : kTags)
            if (TagIs(html, t.name, closing)) {
                style_.*t.flag = !closing;
                return;
            }
        page_.Note(ImportText(ImportMsg::NoteHtmlKept));
        b_.Text(html, style_);
    }

    template <class AltText>
    void Picture(std::string_view source, bool wiki, AltText&& alt) {
        // The picture is placed only when the targets give bytes and the builder accepts them, and
        // only then is it counted on the page. Otherwise the alt text is written, linked when the
        // targets offer a usable link.
        PictureTarget t = targets_.Picture(source, wiki, page_);
        if (t.kind == PictureTarget::Kind::Picture && b_.Picture(t.bytes)) {
            ++page_.pictures;
            return;
        }
        if (t.kind == PictureTarget::Kind::Link && t.link.kind != LinkTarget::Kind::None) {
            b_.BeginLink(t.link.target);
            alt();
            b_.EndLink();
            return;
        }
        alt();
    }

    // Text with Obsidian's "[[...]]" links and "![[...]]" embeds.
    void WikiText(std::string_view text) {
        // Text before each "[[" is written plainly. A "!" just before it marks an embed and is
        // left out of that text. An unclosed "[[" ends the loop and is written as is. Example:
        // "see [[Page#Sec]] now" writes "see ", a link to "Page#Sec" labelled "Page", then " now".
        size_t from = 0;
        while (from < text.size()) {
            const size_t open = text.find("[[", from);
            const size_t close = open == std::string_view::npos ? open : text.find("]]", open + 2);
            if (open == std::string_view::npos || close == std::string_view::npos) {
                b_.Text(text.substr(from), style_);
                return;
            }
            const bool embed = open > from && text[open - 1] == '!';
            const size_t textEnd = embed ? open - 1 : open;
            b_.Text(text.substr(from, textEnd - from), style_);
            std::string_view inner = text.substr(open + 2, close - open - 2);
            std::string_view target = inner, label = inner;
            const size_t bar = inner.find('|');
            if (bar != std::string_view::npos) {
                target = inner.substr(0, bar);
                label = inner.substr(bar + 1);
            }
            from = close + 2;
            // An empty target, as in "[[]]" or "[[|x]]", is written back literally, together with
            // any "!".
            if (target.empty()) {
                b_.Text(text.substr(textEnd, from - textEnd), style_);
                continue;
            }
            if (embed) {
                Picture(target, true, [&] { b_.Text(label, style_); });
                continue;
            }
            if (bar == std::string_view::npos) {
                // "Seite#Abschnitt" shows as "Seite > Abschnitt" in Obsidian.
                const size_t hash = label.find('#');
                // Without a bar the label keeps only the part before '#'; a leading '#' keeps the
                // whole label.
                if (hash != std::string_view::npos && hash > 0) label = label.substr(0, hash);
            }
            // `wiki` tells the targets object that the destination is plain text, not URL-encoded.
            LinkTarget t = targets_.Link(target, true, page_);
            if (t.kind == LinkTarget::Kind::None) {
                page_.Note(ImportText(ImportMsg::NoteLinkTarget, {std::string(target)}));
                b_.Text(label, style_);
                continue;
            }
            b_.BeginLink(t.target);
            b_.Text(label, style_);
            b_.EndLink();
        }
    }

    MarkdownTargets& targets_;
    ImportedPage& page_;
    // The one builder that all output of this walk goes through.
    RtfBuilder b_;
    CharStyle style_;
    std::vector<ListState> lists_;
    // Open block quotes at the current position.
    int quotes_ = 0;
    bool tight_ = false;
    // Set by Item and cleared by the first StartParagraph, which writes the mark.
    bool markPending_ = false;
    ParaStyle::Mark mark_ = ParaStyle::Mark::None;
    int number_ = 1;
    // The box text of the pending task item.
    std::string task_;
};

// Guards the registration of the core extensions so it runs once per process, even when calls run
// at the same time.
std::once_flag gExtensions;

} // namespace

bool IsExternalAddress(std::string_view d) {
    size_t colon = d.find(':');
    if (colon == std::string_view::npos || colon < 2) return false; // "C:" is a drive, not a scheme
    for (size_t i = 0; i < colon; ++i) {
        const char c = d[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                            c == '-' || c == '.'))))
            return false;
    }
    std::string scheme(d.substr(0, colon));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return scheme != "file" && scheme != "zt" && scheme != "ztf" && scheme != "javascript" && scheme != "data";
}

// Only non-wiki external addresses become links. Anything else gets Kind::None, so only the link
// text is kept.
LinkTarget WebOnlyTargets::Link(std::string_view destination, bool wiki, ImportedPage&) {
    LinkTarget t;
    if (!wiki && IsExternalAddress(destination)) {
        t.kind = LinkTarget::Kind::External;
        t.target = std::string(destination);
    }
    return t;
}

// An external picture is never fetched. It becomes a link around the alt text, with a note to the
// page; every other source leaves the alt text alone.
PictureTarget WebOnlyTargets::Picture(std::string_view source, bool wiki, ImportedPage& page) {
    PictureTarget t;
    if (!wiki && IsExternalAddress(source)) {
        page.Note(ImportText(ImportMsg::NoteRemotePicture, {std::string(source)}));
        t.kind = PictureTarget::Kind::Link;
        t.link.kind = LinkTarget::Kind::External;
        t.link.target = std::string(source);
    }
    return t;
}

std::string MarkdownToRtf(std::string_view markdown, MarkdownTargets& targets, ImportedPage& page) {
    // Extensions are attached by name, and any that are not found are skipped. If parsing gives no
    // document, the result is empty. The parser and the tree are freed here in either case.
    std::call_once(gExtensions, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"})
        if (cmark_syntax_extension* e = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, e);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* doc = cmark_parser_finish(parser);
    std::string rtf;
    if (doc) {
        cmark_consolidate_text_nodes(doc);
        rtf = Walker(targets, page).Run(doc);
        cmark_node_free(doc);
    }
    cmark_parser_free(parser);
    return rtf;
}

} // namespace zt::import
