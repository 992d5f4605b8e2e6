// SPDX-License-Identifier: GPL-3.0-or-later
// Writes page RTF in the form the text view's control writes it (ANSI code
// page 1252 with \uN for other characters, a font and a colour table, \pard
// paragraphs, bullets and numbers in the \pn form, HYPERLINK fields, PNG and
// JPEG pictures with their pixel and shown size, \trowd tables), so that an
// imported page reads, shows and saves like one typed in the program. The
// readers of other programs' notes write through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::import {

struct CharStyle {
    bool bold = false, italic = false, underline = false, strike = false;
    bool mono = false;               // Courier New
    bool super = false, sub = false;
    int32_t fg = -1, bg = -1;        // 0xRRGGBB, -1: none
    int halfPoints = 0;              // 0: the default 10 points
    bool operator==(const CharStyle&) const = default;
};

enum class Align { Left, Center, Right, Justify };

struct ParaStyle {
    Align align = Align::Left;
    int leftTwips = 0;   // indent of every line
    int firstTwips = 0;  // the first line's offset from it (negative: hanging)
    int spaceBefore = 0, spaceAfter = 0;
    enum class Mark { None, Bullet, Number } mark = Mark::None;
    int number = 1;      // the number of a numbered paragraph
    // 1 to 3: a heading of that level (the style "heading N", which the
    // HTML and Markdown exports read as <hN> and "#"); 0: none.
    int heading = 0;
};

// Default text size and the sizes of headings 1 to 6, in half points.
inline constexpr int kDefaultHalfPoints = 20;
int HeadingHalfPoints(int level);

// Pixel size and kind of picture bytes; false when they are no PNG or JPEG.
bool PictureInfo(std::string_view bytes, bool& png, int& width, int& height);

class RtfBuilder {
public:
    RtfBuilder();

    // The paragraph being written; its properties may change until it ends.
    ParaStyle& Para() { return para_; }
    // Text of the current paragraph (UTF-8). A line feed ends the paragraph
    // (the next one starts with default properties), a tab is a tab, other
    // control characters are left out.
    void Text(std::string_view utf8, const CharStyle& style);
    void LineBreak();
    // Ends the current paragraph, also an empty one.
    void EndParagraph();
    // Ends the current paragraph unless nothing was written into it.
    void EndParagraphIfAny();
    bool ParagraphEmpty() const { return runs_.empty(); }

    // A link field around the text written until EndLink. Links do not nest:
    // a link begun inside another ends the first.
    void BeginLink(std::string_view target);
    void EndLink();

    // A PNG or JPEG picture at the current position, shown at its pixel size
    // (at most `maxWidthPx` wide). False (nothing written) for other bytes.
    bool Picture(std::string_view bytes, int maxWidthPx = 600);

    // Tables: BeginRow writes the row's definition for `cells` cells with
    // widths in proportion to `weights` (equal when empty); every cell ends
    // with EndCell. A row with fewer cells is filled with empty ones.
    void BeginRow(int cells, const std::vector<int>& weights = {});
    void EndCell();
    void EndRow();
    bool InTable() const { return inRow_; }

    bool Empty() const { return body_.empty() && runs_.empty(); }
    size_t Size() const { return body_.size() + runs_.size(); }
    // The whole RTF text; the builder is empty afterwards.
    std::string Finish();

private:
    struct RunState {
        int font = 0, halfPoints = kDefaultHalfPoints;
        bool bold = false, italic = false, underline = false, strike = false, super = false, sub = false;
        int fg = 0, bg = 0; // colour table indexes, 0: none
    };
    void SwitchTo(const CharStyle& style);
    void Word(std::string_view w);
    void Word(std::string_view w, int n);
    int ColorIndex(int32_t rgb);
    void AppendText(std::string_view utf8);
    void Flush(std::string_view terminator);

    std::string body_;        // finished paragraphs
    std::string runs_;        // the current paragraph's content
    bool needSpace_ = false;  // a control word was written last into runs_
    ParaStyle para_;
    RunState cur_;
    RunState linkSaved_;
    bool inLink_ = false;
    bool inRow_ = false;
    bool headings_ = false;   // a paragraph used a heading style
    int rowCells_ = 0, cellsDone_ = 0;
    int numberSeen_ = 0;
    std::vector<int32_t> colors_;
};

// Text in RTF (UTF-8 in, code page 1252 and \uN out), the specials escaped,
// for field instructions and the like.
void AppendRtfText(std::string& out, std::string_view utf8);

} // namespace zt::import
