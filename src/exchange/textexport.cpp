// SPDX-License-Identifier: GPL-3.0-or-later
// The text export: pages composed into one text, written through the text
// file opener.
#include "exchange/textfiles.h"

#include "base/prompter.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "exchange/exchangemessages.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "text/pagertf.h"
#include "text/rtftokenizer.h"

namespace zt {

namespace {

// The number of the next page in the walk: "c" opens a level, "n" counts on,
// k times "p" climbs k levels and counts on.
std::string NextNumber(const std::string& previous, const std::string& code) {
    std::vector<int> parts;
    size_t pos = 0;
    while (pos < previous.size()) {
        size_t dot = previous.find('.', pos);
        if (dot == std::string::npos) dot = previous.size();
        parts.push_back(std::atoi(previous.substr(pos, dot - pos).c_str()));
        pos = dot + 1;
    }
    if (parts.empty()) return "1";
    if (code == "c") {
        parts.push_back(1);
    } else {
        const size_t climb = code.empty() || code[0] != 'p' ? 0 : code.size();
        for (size_t k = 0; k < climb && parts.size() > 1; ++k) parts.pop_back();
        ++parts.back();
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "." : "") + std::to_string(parts[i]);
    return out;
}

// The control words whose number is an index into the colour table, so AddPage renumbers them into
// the merged table.
bool IsColourWord(std::string_view w) {
    static const char* kWords[] = {"cf",      "cb",      "highlight", "chcbpat", "chcfpat", "clcbpat", "clcfpat",
                                   "cbpat",   "cfpat",   "brdrcf",    "trcbpat", "trcfpat", "ulc"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// Document header words, which AddPage drops at the top level because Finish writes its own
// header; of them only the value of deff is kept.
bool IsHeaderWord(std::string_view w) {
    return w == "rtf" || w == "ansi" || w == "mac" || w == "pc" || w == "pca" || w == "ansicpg" || w == "deff" ||
           w == "deflang" || w == "deflangfe";
}

// Merges page RTF documents into one: the font and colour tables of all
// pages, each page's references renumbered into them.
class RtfComposer {
public:
    // A heading paragraph, bold, underlined and 18 points (\fs counts half points), followed by an
    // empty paragraph before the page's text.
    void AddHeading(const std::string& heading) {
        body_ += "{\\pard\\plain\\b\\ul\\fs36 ";
        AppendRtfEscaped(body_, heading);
        body_ += "\\par}\\pard\\par\n";
    }

    // Copies one page's RTF into the body token by token: the font and colour tables go into the
    // shared tables, stylesheet and info are read through and dropped, and header words are
    // skipped. Font numbers are shifted by the fonts of earlier pages, and colour numbers are left
    // as placeholders until the page has been read.
    void AddPage(std::string_view rtf) {
        RtfTokenizer tok(rtf);
        RtfToken t;
        // A page that does not open with a group is skipped entirely.
        if (!tok.Next(t) || t.type != RtfTokenType::GroupOpen) return;
        int fontMax = -1, deff = 0;
        bool hadColours = false;
        // This page's colours are numbered from here, after the automatic colour and the colours
        // of earlier pages.
        const size_t colourBase = colourCount_;
        std::string pageBody;
        const int fontOffset = fontOffset_;
        while (tok.Next(t)) {
            // Depth 0 after a closing brace means the page's outer group has ended; anything after
            // it is not copied.
            if (t.type == RtfTokenType::GroupClose && tok.Depth() == 0) break;
            // Only groups directly inside the outer group (depth 2 after their brace) are looked
            // at as tables.
            if (t.type == RtfTokenType::GroupOpen && tok.Depth() == 2) {
                const size_t start = t.offset;
                const size_t save = tok.Position();
                RtfToken w;
                bool isWord = tok.Next(w) && w.type == RtfTokenType::Word;
                if (isWord && (w.word == "fonttbl" || w.word == "colortbl" || w.word == "stylesheet" ||
                               w.word == "info")) {
                    std::string inner;
                    RtfToken x;
                    while (tok.Next(x)) {
                        // Collects the table's content up to its own closing brace; the table's
                        // braces and its word are not kept. For a page table
                        // ";\red255\green0\blue0;" the inner text keeps the page's own empty
                        // automatic entry, so colourCount_ goes from 1 to 3 and the page's \cf1
                        // becomes \cf2.
                        if (x.type == RtfTokenType::GroupClose && tok.Depth() == 1) break;
                        // Example: a page with fonts f0 and f1 after a page that had f0 to f2 gets
                        // offset 3, so its fonts become f3 and f4, and fontMax 1 moves the next
                        // page's offset to 5.
                        if (w.word == "fonttbl" && x.type == RtfTokenType::Word && x.word == "f" && x.hasParam) {
                            if (x.param > fontMax) fontMax = x.param;
                            inner += "\\f" + std::to_string(int64_t(x.param) + fontOffset) + " ";
                        } else {
                            inner.append(rtf.substr(x.offset, x.end - x.offset));
                        }
                    }
                    if (w.word == "fonttbl") {
                        fonts_ += inner;
                    } else if (w.word == "colortbl") {
                        hadColours = true;
                        for (char c : inner)
                            if (c == ';') ++colourCount_;
                        colours_ += inner;
                    }
                    continue;
                }
                // Any other group: the tokenizer goes back to just after its brace at depth 2 and
                // only the brace is copied, so the group's content still passes the renumbering
                // below.
                tok.Seek(save, 2);
                pageBody.append(rtf.substr(start, t.end - start));
                continue;
            }
            if (t.type == RtfTokenType::Word && tok.Depth() == 1 && IsHeaderWord(t.word)) {
                if (t.word == "deff" && t.hasParam) deff = t.param;
                continue;
            }
            if (t.type == RtfTokenType::Word && t.hasParam) {
                if (t.word == "f") {
                    pageBody += "\\f" + std::to_string(int64_t(t.param) + fontOffset) + " ";
                    continue;
                }
                if (IsColourWord(t.word)) {
                    // The number follows once the page's table is known.
                    pageBody += "\\" + std::string(t.word);
                    // The recorded position is right after the control word, where the number is
                    // inserted; the space written next ends the control word.
                    pendingColour_.push_back({pageBody.size(), t.param});
                    pageBody += ' ';
                    continue;
                }
            }
            pageBody.append(rtf.substr(t.offset, t.end - t.offset));
        }
        // Colour numbers: into this page's part of the table; without a table
        // of its own a page keeps its numbers (0 is automatic).
        std::string fixed;
        fixed.reserve(pageBody.size() + pendingColour_.size() * 4);
        size_t from = 0;
        for (const auto& p : pendingColour_) {
            fixed.append(pageBody, from, p.at - from);
            // Example: with colourBase 3, a page's \cf1 becomes \cf4 in the merged table.
            fixed += std::to_string(hadColours ? int64_t(p.param) + int64_t(colourBase) : int64_t(p.param));
            from = p.at;
        }
        fixed.append(pageBody, from, std::string::npos);
        pendingColour_.clear();
        // The first page's default font, shifted, becomes the \deff of the whole document.
        if (first_) {
            deff_ = deff + fontOffset;
            first_ = false;
        }
        // Each page gets its own group that starts with its own default font, so text before any
        // \f in it keeps that page's font.
        body_ += "{\\pard\\plain\\f" + std::to_string(int64_t(deff) + fontOffset) + " ";
        body_ += fixed;
        body_ += "\\par}\n";
        // A page without a font table leaves the offset unchanged.
        if (fontMax >= 0) fontOffset_ += fontMax + 1;
    }

    // When no page had a font table, an Arial entry stands as font 0; the merged colour table
    // opens with the empty automatic entry that colourCount_ starts by counting.
    std::string Finish() const {
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff" + std::to_string(deff_) + "\\deflang1031{\\fonttbl";
        out += fonts_.empty() ? "{\\f0\\fswiss\\fcharset0 Arial;}" : fonts_;
        out += "}{\\colortbl;" + colours_ + "}\n";
        out += body_;
        out += "}";
        return out;
    }

private:
    struct Pending {
        size_t at; // where the number goes
        int32_t param;
    };
    std::string fonts_, colours_, body_;
    // The colour words of the page being added, cleared after each page.
    std::vector<Pending> pendingColour_;
    // fontOffset_ is added to the font numbers of the next page; deff_ is the first page's default
    // font after that shift.
    int fontOffset_ = 0, deff_ = 0;
    size_t colourCount_ = 1; // the automatic colour comes first
    bool first_ = true;
};

} // namespace

// Numbers the steps of the export walk and makes each page's text into page RTF at 10 points; for
// RTF output the composer merges these, and for plain output the converter turns each into text.
bool ComposePagesText(CZTDocument& doc, ExportWhat what, const CZTPageNode* page, bool withTitles, bool asRtf,
                      std::string& out) {
    out.clear();
    const std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), what, page);
    // An export with no steps is a failure and leaves out empty.
    if (steps.empty()) return false;
    RtfComposer composer;
    RtfConverter converter;
    std::string number;
    for (size_t i = 0; i < steps.size(); ++i) {
        // The first step is always "1"; each later number comes from the previous one and the
        // step's code.
        number = i == 0 ? "1" : NextNumber(number, steps[i].code);
        const std::string heading = number + " " + steps[i].node->Title();
        const std::string text = doc.PageText(steps[i].node);
        const std::string rtf = TextToPageRtf(text, 10, false);
        if (asRtf) {
            if (withTitles) composer.AddHeading(heading);
            composer.AddPage(rtf);
        } else {
            if (withTitles) out += heading + "\n\n";
            std::string plain;
            // An empty page adds nothing without calling the converter; a failed conversion ends
            // the export with false.
            if (!text.empty() && !converter.RtfToText(rtf, RtfTextMode::Text, plain)) return false;
            out += plain;
            // Each page's text ends with a line break, with titles followed by an empty line that
            // sets the next heading apart; as long as out is still empty, no break is added.
            if (!out.empty() && out.back() != '\n') out += "\n";
            if (withTitles) out += "\n";
        }
    }
    if (asRtf) out = composer.Finish();
    return true;
}

// The name's guess picks the form: 2 and above (RTF or a word processor row) composes RTF,
// anything else, including -1, composes plain text.
bool ExportText(CZTDocument& doc, const std::string& path, const TextExportOptions& options, Prompter& prompter) {
    const int t = DetectTextFormat(path, true);
    prompter.Status(MessageText(CoreMsg::ExportingFiles));
    std::string text, error;
    bool ok = ComposePagesText(doc, options.what, options.page, options.withTitles, t >= 2, text);
    if (!ok) {
        error = FormatMessage(CoreMsg::FileWriteFailed, {path + "\n" + MessageText(ExchangeMsg::TextNotConvertible)});
    } else {
        TextFileOptions fo;
        fo.chosenFormat = options.chosenFormat;
        fo.run = options.run;
        fo.status = &prompter;
        std::unique_ptr<CZTTextFile> file = OpenTextFile(path, TextOpenMode::Write, error, fo);
        // Write and Close run only on an opened file, and it is Close that puts the file in place.
        ok = file && file->Write(text, error) && file->Close(error);
    }
    // The status line is cleared before any message is shown, after success and failure alike.
    prompter.Status({});
    if (!ok && options.showMessages) prompter.Message(error, Prompter::Icon::Error);
    return ok;
}

} // namespace zt
