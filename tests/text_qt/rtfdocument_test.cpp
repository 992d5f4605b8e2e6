// SPDX-License-Identifier: GPL-3.0-or-later
// The control's RTF bridge: the reader's formats, round trips of real files
// through the writer, the twin pass over written pictures, hostile input.
#include "text/qt/rtfdocument.h"

#include "text/picture_builders.h"
#include "text/twinpass.h"
#include "support/alloccount.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace zt::textqt {
namespace {

// Every document in these tests starts with Arial at 12 pt as its default font. Runs without their
// own face or size therefore resolve the same way before and after a round trip, and the
// default-font case can expect Arial at 12.
void SetupDoc(QTextDocument& doc) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(12);
    doc.setDefaultFont(f);
}

// Reads a file from the rtf folder of the test data in binary mode, so CRLF line ends reach the
// reader unchanged; a missing file gives an empty string.
std::string ReadFile(const std::string& name) {
    std::ifstream in(std::string(ZT_TEST_DATA) + "/rtf/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Encodes a solid red RGB32 image of w by h pixels as PNG bytes held in memory.
QByteArray Png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Two lowercase hex digits per byte, the form the \pict bodies in these tests carry.
std::string Hex(const QByteArray& b) { return b.toHex().toStdString(); }

// One run of visible formatting, with the paragraph it belongs to.
struct Run {
    // text and face belong to the run itself. The paragraph attributes from align on are copied
    // into every run of that paragraph, so a change in either shows up when two documents are
    // compared.
    std::string text, face;
    double size = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    // offset is the twips value of the offset property, 0 when unset; valign is the vertical
    // alignment enum as an int.
    int offset = 0, valign = 0;
    // A colour counts only where hasFg or hasBg says the brush is set, so a missing brush and a
    // black one differ.
    QRgb fg = 0, bg = 0;
    bool hasFg = false, hasBg = false;
    std::string href;
    // align is 0 for left, 1 for centre, 2 for right and 3 for justify. li, fi and ri are the
    // start, offset and right indents in twips, as GetIndents reports them.
    int align = 0, li = 0, fi = 0, ri = 0;
    std::vector<int> tabs;
    bool bullet = false;
    // Defaulted equality compares every field, text included; Runs relies on this when it decides
    // whether to merge fragments.
    bool operator==(const Run&) const = default;
};

// Prints a run for gtest failure messages; colours are printed in hex, and tabs only as a count.
std::ostream& operator<<(std::ostream& os, const Run& r) {
    os << '"' << r.text << "\" " << r.face << ' ' << r.size << (r.bold ? " b" : "") << (r.italic ? " i" : "")
       << (r.underline ? " ul" : "") << (r.strike ? " s" : "") << " off" << r.offset << " va" << r.valign;
    if (r.hasFg) os << " fg" << std::hex << r.fg << std::dec;
    if (r.hasBg) os << " bg" << std::hex << r.bg << std::dec;
    os << " a" << r.align << " li" << r.li << " fi" << r.fi << " ri" << r.ri << " tabs" << r.tabs.size()
       << (r.bullet ? " bullet" : "") << " href" << r.href;
    return os;
}

// Flattens a document to runs. Neighbouring fragments in one paragraph that differ only in text
// are joined, and each paragraph's last run ends with a bar. For example, plain a, plain b and
// bold c give the runs "ab" and "c|". Comparing two such vectors checks text and formats together
// while ignoring how Qt split the fragments.
std::vector<Run> Runs(const QTextDocument& doc) {
    std::vector<Run> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        ParaIndents ind = GetIndents(bf);
        Run para;
        // Only the horizontal bits are kept. Centre is tested before right and justify, so a value
        // holding several bits maps to the first match.
        Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        para.align = a & Qt::AlignHCenter ? 1 : a & Qt::AlignRight ? 2 : a & Qt::AlignJustify ? 3 : 0;
        para.li = ind.start;
        para.fi = ind.offset;
        para.ri = ind.right;
        // Tab positions go from document units back to twips so they compare as whole numbers.
        for (const auto& t : bf.tabPositions()) para.tabs.push_back(UnitsToTwips(t.position));
        para.bullet = HasBullet(b);
        bool any = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            Run r = para;
            r.text = f.text().toStdString();
            QStringList fams = cf.fontFamilies().toStringList();
            // A fragment with no family of its own takes the document default, so an explicit
            // Arial and an inherited one compare equal.
            r.face = (fams.isEmpty() ? doc.defaultFont().family() : fams.front()).toStdString();
            // A size of 0 or less means none was set, and the default point size is used instead.
            r.size = cf.fontPointSize() > 0 ? cf.fontPointSize() : doc.defaultFont().pointSizeF();
            r.bold = cf.fontWeight() > QFont::Medium;
            r.italic = cf.fontItalic();
            r.underline = cf.fontUnderline();
            r.strike = cf.fontStrikeOut();
            r.offset = cf.intProperty(kOffsetTwipsProperty);
            r.valign = int(cf.verticalAlignment());
            r.hasFg = cf.hasProperty(QTextFormat::ForegroundBrush);
            if (r.hasFg) r.fg = cf.foreground().color().rgb();
            r.hasBg = cf.hasProperty(QTextFormat::BackgroundBrush);
            if (r.hasBg) r.bg = cf.background().color().rgb();
            r.href = cf.anchorHref().toStdString();
            // Merging is tried only after this paragraph has pushed a run, so a fragment never
            // joins the previous paragraph's last run. The probe borrows the last run's text, so
            // the comparison covers every other field.
            if (!out.empty() && any) {
                Run& last = out.back();
                Run probe = r;
                probe.text = last.text;
                if (probe == last) {
                    last.text += r.text;
                    continue;
                }
            }
            out.push_back(r);
            any = true;
        }
        // An empty paragraph still yields one run holding only its paragraph attributes, so empty
        // lines and their formats take part in the comparison.
        if (!any) out.push_back(para);
        out.back().text += "|";  // paragraph end
    }
    return out;
}

std::string Plain(const QTextDocument& doc) { return doc.toPlainText().toStdString(); }

// The first run that holds `text`.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& text) {
    // QTextCursor::charFormat reports the format of the character before the cursor, so the
    // position moves one past the start of the match to read its first character. Text that is not
    // found yields a default format, so checks fail instead of crashing.
    QTextCursor c = doc.find(text);
    if (c.isNull()) return {};
    QTextCursor at(c);
    at.setPosition(c.selectionStart() + 1);
    return at.charFormat();
}

// Gives the paragraph format of the block where the first match lies, or a default block format
// when the text is absent.
QTextBlockFormat BlockOf(const QTextDocument& doc, const QString& text) {
    QTextCursor c = doc.find(text);
    return c.isNull() ? QTextBlockFormat() : c.block().blockFormat();
}

// The header every format case starts from. Font 0 is Arial with charset 0, 1 is Tahoma with 238,
// 2 is Courier New with 204, and 3 is Symbol with 2. The colour table's first entry is empty, so
// index 1 is red and index 2 blue. The outer group is left open for each body to close, and the
// text starts in Arial at \fs24, which is 12 pt.
const char* kHead = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
                    "{\\f1\\fswiss\\fcharset238 Tahoma;}{\\f2\\fnil\\fcharset204 Courier New;}"
                    "{\\f3\\fnil\\fcharset2 Symbol;}}"
                    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\pard\\f0\\fs24 ";

// A named RTF body and the checks it must pass, run once on the loaded document and once after
// writing and reading it again.
struct FormatCase {
    const char* name;
    const char* body;  // after kHead
    std::function<void(const QTextDocument&)> check;
};

TEST(RtfReaderTest, CharacterAndParagraphFormats) {
    const std::vector<FormatCase> cases = {
        {"bold italic", "a \\b\\i X\\b0\\i0  b}",
         [](const QTextDocument& d) {
             EXPECT_EQ(FormatOf(d, "X").fontWeight(), QFont::Bold);
             EXPECT_TRUE(FormatOf(d, "X").fontItalic());
             // After \b0 the bold ends, while the test checks italic only on X.
             EXPECT_NE(FormatOf(d, "b").fontWeight(), QFont::Bold);
         }},
        {"underline strike", "\\ul X\\ulnone\\strike Y\\strike0  Z}",
         [](const QTextDocument& d) {
             EXPECT_TRUE(FormatOf(d, "X").fontUnderline());
             EXPECT_FALSE(FormatOf(d, "Y").fontUnderline());
             EXPECT_TRUE(FormatOf(d, "Y").fontStrikeOut());
             EXPECT_FALSE(FormatOf(d, "Z").fontStrikeOut());
         }},
        {"face size charset", "\\f1\\fs36 X\\f2\\fs17 Y}",
         [](const QTextDocument& d) {
             EXPECT_EQ(FormatOf(d, "X").fontFamilies().toStringList().value(0), "Tahoma");
             // \fs counts half points, so 36 gives 18 pt and 17 gives 8.5 pt. The charset comes
             // from the font table entry that \f selects.
             EXPECT_EQ(FormatOf(d, "X").fontPointSize(), 18.0);
             EXPECT_EQ(FormatOf(d, "X").intProperty(kCharsetProperty), 238);
             EXPECT_EQ(FormatOf(d, "Y").fontPointSize(), 8.5);
             EXPECT_EQ(FormatOf(d, "Y").intProperty(kCharsetProperty), 204);
         }},
        {"default font", "{\\plain X}}",
         [](const QTextDocument& d) {
             // \plain drops the header's \f0\fs24, yet the run still reads as Arial at 12 pt.
             EXPECT_EQ(FormatOf(d, "X").fontFamilies().toStringList().value(0), "Arial");
             EXPECT_EQ(FormatOf(d, "X").fontPointSize(), 12.0);
         }},
        {"offsets", "\\up6 X\\up0  \\dn8 Y\\up0  \\super Z\\nosupersub  W}",
         [](const QTextDocument& d) {
             EXPECT_EQ(FormatOf(d, "X").intProperty(kOffsetTwipsProperty), 60);
             EXPECT_EQ(FormatOf(d, "X").verticalAlignment(), QTextCharFormat::AlignSuperScript);
             EXPECT_EQ(FormatOf(d, "Y").intProperty(kOffsetTwipsProperty), -80);
             EXPECT_EQ(FormatOf(d, "Y").verticalAlignment(), QTextCharFormat::AlignSubScript);
             EXPECT_EQ(FormatOf(d, "Z").verticalAlignment(), QTextCharFormat::AlignSuperScript);
             EXPECT_EQ(FormatOf(d, "W").verticalAlignment(), QTextCharFormat::AlignNormal);
         }},
        {"colours", "\\cf1\\highlight2 X\\cf0\\highlight0  Y \\cb1 Z\\cf9 Q}",
         [](const QTextDocument& d) {
             // With the empty first colour entry, \cf1 is red and \highlight2 is blue. Index 0
             // removes the brush instead of setting a colour, and \cb sets the background like
             // \highlight does.
             EXPECT_EQ(FormatOf(d, "X").foreground().color(), QColor(255, 0, 0));
             EXPECT_EQ(FormatOf(d, "X").background().color(), QColor(0, 0, 255));
             EXPECT_FALSE(FormatOf(d, "Y").hasProperty(QTextFormat::ForegroundBrush));
             EXPECT_FALSE(FormatOf(d, "Y").hasProperty(QTextFormat::BackgroundBrush));
             EXPECT_EQ(FormatOf(d, "Z").background().color(), QColor(255, 0, 0));
             EXPECT_FALSE(FormatOf(d, "Q").hasProperty(QTextFormat::ForegroundBrush));  // no such entry
         }},
        {"protect", "\\protect X\\protect0  Y}",
         [](const QTextDocument& d) {
             EXPECT_TRUE(FormatOf(d, "X").boolProperty(kProtectedProperty));
             EXPECT_FALSE(FormatOf(d, "Y").boolProperty(kProtectedProperty));
         }},
        {"alignment", "\\qc X\\par\\qr Y\\par\\qj Z\\par\\pard W\\par}",
         [](const QTextDocument& d) {
             // \pard resets the paragraph to left alignment.
             EXPECT_EQ(BlockOf(d, "X").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
             EXPECT_EQ(BlockOf(d, "Y").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
             EXPECT_EQ(BlockOf(d, "Z").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
             EXPECT_EQ(BlockOf(d, "W").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
             EXPECT_EQ(d.blockCount(), 4);  // the last \par adds no empty paragraph
         }},
        {"indents", "\\li720\\fi-360\\ri568 X\\par}",
         [](const QTextDocument& d) {
             // \li720 with \fi-360 becomes start 360 and offset 360: the first line starts at 720
             // - 360 twips, and the other lines hang 360 further in. Document units are twips
             // divided by 15, so the right margin is 568 / 15.
             ParaIndents p = GetIndents(BlockOf(d, "X"));
             EXPECT_EQ(p.start, 360);
             EXPECT_EQ(p.offset, 360);
             EXPECT_EQ(p.right, 568);
             EXPECT_DOUBLE_EQ(BlockOf(d, "X").rightMargin(), 568 / 15.0);
         }},
        {"tabs", "\\tx1440\\tqr\\tx720\\tx1440 X\\tab Y\\par}",
         [](const QTextDocument& d) {
             // \tqr applies to the \tx after it, so 720 is a right tab. The three stops come out
             // as two, 720 first and then 1440.
             auto tabs = BlockOf(d, "X").tabPositions();
             ASSERT_EQ(tabs.size(), 2);
             EXPECT_EQ(UnitsToTwips(tabs[0].position), 720);
             EXPECT_EQ(tabs[0].type, QTextOption::RightTab);
             EXPECT_EQ(UnitsToTwips(tabs[1].position), 1440);
             EXPECT_EQ(Plain(d), "X\tY");
         }},
        {"line and specials", "a\\line b\\~c\\emdash\\lquote d\\rquote}",
         [](const QTextDocument& d) {
             // \line stays inside the paragraph as U+2028, and \~, \emdash, \lquote and \rquote
             // become their characters. toRawText is used because toPlainText turns U+2028 into a
             // line feed.
             EXPECT_EQ(d.blockCount(), 1);
             EXPECT_EQ(d.toRawText(), QString::fromUtf8("a\u2028b\u00a0c\u2014\u2018d\u2019"));
         }},
        {"escapes and code pages", "\\\\ \\{\\} \\'e4 \\f1\\'b9\\f2 \\'c4}",
         [](const QTextDocument& d) {
             // Each hex escape is read through the code page of the current font's charset: 0 for
             // \'e4, 238 under \f1 for \'b9, and 204 under \f2 for \'c4.
             EXPECT_EQ(d.toPlainText(), QString::fromUtf8("\\ {} \u00e4 \u0105\u0414"));
         }},
        {"symbol font", "\\f3 a\\'b7\\f1 \\'b9 x\\u8364?\\f0  b}",
         [](const QTextDocument& d) {
             EXPECT_EQ(d.toPlainText(), QString::fromUtf8("\u03b1\u2022\u0105 x\u20ac b"));
         }},
        {"unicode", "\\u8364\\'80 \\uc2\\u20013\\'a4\\'a4 \\uc0\\u-10179\\u-8694 x\\u65?\\u1\\u10\\u65532\\u8233}",
         [](const QTextDocument& d) {
             EXPECT_EQ(d.toPlainText(), QString::fromUtf8("\u20ac \u4e2d \U0001F60Ax\u0041?"));
         }},
        {"unknown destinations", "a{\\*\\ztxpng\\ztxwidth2 AAAA_}{\\*\\ztxpict}{\\*\\foo bar{baz}}{\\info{\\title T}}"
                                 "{\\*\\bkmkstart m}{\\*{\\x y}z}b\\foo c}",
         [](const QTextDocument& d) { EXPECT_EQ(Plain(d), "abc"); }},
        {"hyperlink", "see {\\field{\\*\\fldinst{HYPERLINK \"http://x.org/a\" }}{\\fldrslt{\\ul\\cf2 site}}} end}",
         [](const QTextDocument& d) {
             // Only the field result is shown. The instruction gives the link target, and the
             // result keeps its own underline.
             EXPECT_EQ(Plain(d), "see site end");
             EXPECT_EQ(FormatOf(d, "site").anchorHref(), "http://x.org/a");
             EXPECT_TRUE(FormatOf(d, "site").fontUnderline());
             EXPECT_TRUE(FormatOf(d, "end").anchorHref().isEmpty());
         }},
        {"hyperlink target", "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"top\" \"http://x/\\u8364?\\'01\" }}{\\fldrslt{\\f3 a}}}"
                              "{\\f1{\\field{\\*\\fldinst{HYPERLINK \"http://x/\\u222?\" }}{\\fldrslt{b}}}}"
                              "{\\f3{\\field{\\*\\fldinst{HYPERLINK \"http://y/\" }}{\\fldrslt{c}}}}}",
         [](const QTextDocument& d) {
             EXPECT_EQ(FormatOf(d, QString::fromUtf8("\u03b1")).anchorHref(), QString::fromUtf8("http://x/\u20ac#top"));
             EXPECT_EQ(FormatOf(d, "b").anchorHref(), QString::fromUtf8("http://x/\u00de"));
             // The target stays as written although the visible c turns into a Symbol letter.
             EXPECT_EQ(FormatOf(d, QString::fromUtf8("\u03c7")).anchorHref(), "http://y/");  // c in Symbol
         }},
        {"bullets", "{\\pntext\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 A\\par"
                    "{\\pntext\\'B7\\tab}B\\par\\pard C\\par}",
         [](const QTextDocument& d) {
             // The \pntext groups hold the drawn bullet and add no text. The second paragraph has
             // only a \pntext and still joins the first one's list, and \pard ends the list before
             // C.
             EXPECT_EQ(Plain(d), "A\nB\nC");
             QTextBlock a = d.findBlockByNumber(0), b = d.findBlockByNumber(1), c = d.findBlockByNumber(2);
             EXPECT_TRUE(HasBullet(a));
             EXPECT_TRUE(HasBullet(b));
             EXPECT_FALSE(HasBullet(c));
             ASSERT_NE(a.textList(), nullptr);
             EXPECT_EQ(a.textList(), b.textList());
             EXPECT_EQ(a.textList()->format().style(), QTextListFormat::ListDisc);
             EXPECT_EQ(c.textList(), nullptr);
             // \li720\fi-360 again gives start 360 and offset 360.
             EXPECT_EQ(GetIndents(a.blockFormat()).start, 360);
             EXPECT_EQ(GetIndents(a.blockFormat()).offset, 360);
         }},
        {"object result", "a{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}{\\result b}}c}",
         [](const QTextDocument& d) { EXPECT_EQ(Plain(d), "abc"); }},
        {"hidden", "a{\\v hidden}b}", [](const QTextDocument& d) { EXPECT_EQ(Plain(d), "ab"); }},
        {"table", "x\\par\\trowd\\cellx1000\\cellx3000\\pard\\intbl\\qc A\\cell\\pard\\intbl B\\cell\\row"
                  "\\trowd\\cellx1000\\cellx3000\\pard\\intbl C\\cell D\\cell\\row\\pard y\\par}",
         [](const QTextDocument& d) {
             // Two \row groups with two \cellx each give a 2 by 2 table, and the paragraphs x and
             // y around it stay outside it.
             QTextCursor c = d.find("A");
             ASSERT_FALSE(c.isNull());
             QTextTable* t = c.currentTable();
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows(), 2);
             EXPECT_EQ(t->columns(), 2);
             EXPECT_EQ(t->cellAt(1, 1).firstCursorPosition().block().text(), "D");
             // \pard inside a cell resets alignment, so B does not keep A's \qc.
             EXPECT_EQ(BlockOf(d, "A").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
             EXPECT_EQ(BlockOf(d, "B").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
             auto widths = t->format().columnWidthConstraints();
             ASSERT_EQ(widths.size(), 2);
             // Column widths come from the cell boundaries: the second column runs from 1000 to
             // 3000 twips, so it is 2000 wide.
             EXPECT_EQ(UnitsToTwips(widths[1].rawValue()), 2000);
             EXPECT_EQ(d.find("y").currentTable(), nullptr);
             EXPECT_EQ(d.find("x").currentTable(), nullptr);
         }},
    };
    // Each case loads kHead plus its body and passes its checks, then goes through WriteRtf and
    // LoadRtf. The second document must give the same runs and pass the same checks, so every
    // format the reader builds is one the writer can express.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        SetupDoc(doc);
        std::string err;
        ASSERT_TRUE(LoadRtf(std::string(kHead) + c.body, doc, &err)) << err;
        c.check(doc);
        // And the same after the writer and the reader again.
        QTextDocument again;
        SetupDoc(again);
        std::string rtf = WriteRtf(doc);
        ASSERT_TRUE(LoadRtf(rtf, again));
        EXPECT_EQ(Runs(again), Runs(doc)) << rtf;
        c.check(again);
    }
}

TEST(RtfReaderTest, RejectsNonRtfAndLeavesDocumentEmpty) {
    QTextDocument doc;
    SetupDoc(doc);
    // The first load leaves text in the document, so the test can see that a failed load empties
    // it.
    LoadRtf("{\\rtf1 old}", doc);
    std::string err;
    // Input that does not start as RTF is refused with an error text.
    EXPECT_FALSE(LoadRtf("plain text", doc, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(doc.isEmpty());
    // Bytes after the closing brace (a legacy trailer, say) are not shown.
    ASSERT_TRUE(LoadRtf("{\\rtf1 text}{\\ztxext\\ztxbgcolor255}", doc));
    EXPECT_EQ(Plain(doc), "text");
}

TEST(RtfReaderTest, PicturesGetSizeBytesAndResource) {
    QByteArray png = Png(4, 2);
    // The first picture carries a \picprop group to skip, goal sizes and scales, and the \ztxpng
    // twin after it stays hidden. The second picture comes as raw bytes after \bin, whose count is
    // the PNG's length, followed by one space.
    std::string rtf = "{\\rtf1\\ansi a{\\pict{\\*\\picprop}\\pngblip\\picw4\\pich2\\picwgoal600\\pichgoal300"
                      "\\picscalex50\\picscaley200\r\n" +
                      Hex(png) + "\r\n}{\\*\\ztxpng\\ztxwidth2 AAA}b{\\pict\\pngblip\\bin" +
                      std::to_string(png.size()) + " " + png.toStdString() + "}c}";
    QTextDocument doc;
    SetupDoc(doc);
    ASSERT_TRUE(LoadRtf(rtf, doc));
    std::vector<QTextImageFormat> images;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) images.push_back(it.fragment().charFormat().toImageFormat());
    ASSERT_EQ(images.size(), 2u);
    // Goal sizes are in twips and document units are twips / 15: 600 / 15 = 40, and at 50 % that
    // is 20; 300 / 15 = 20, and at 200 % that is 40.
    EXPECT_DOUBLE_EQ(images[0].width(), 20.0);   // 600 twips x 50 %
    EXPECT_DOUBLE_EQ(images[0].height(), 40.0);  // 300 twips x 200 %
    // The picture's bytes and kind stay on the format for the writer, and the decoded image is
    // registered as a resource under the format's name.
    EXPECT_EQ(images[0].property(kPictureBytesProperty).toByteArray(), png);
    EXPECT_EQ(images[0].stringProperty(kPictureKindProperty), "png");
    EXPECT_FALSE(doc.resource(QTextDocument::ImageResource, QUrl(images[0].name())).isNull());
    EXPECT_DOUBLE_EQ(images[1].width(), 4.0);  // no goal: the pixel size
    // Each picture gets its own resource name even though both hold the same PNG.
    EXPECT_NE(images[0].name(), images[1].name());
    // Each picture stands in the text as one object replacement character.
    EXPECT_EQ(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), "abc");
}

TEST(RtfReaderTest, BitmapsShowAsPngAndUnreadablePicturesAreLeftOut) {
    std::string dib = test::MakeDib(2, 24, {std::string("\xff\x00\x00\x00\xff\x00", 6)});
    // The bitmap is read as a picture 2 pixels wide and 1 high, as the checks below show. The EMF
    // and WMF pictures after it cannot be shown and leave nothing in the text.
    std::string rtf = "{\\rtf1 a{\\pict\\dibitmap0\\picwgoal300\\pichgoal150 " +
                      Hex(QByteArray(dib.data(), qsizetype(dib.size()))) +
                      "}b{\\pict\\emfblip 0102}{\\pict\\wmetafile8 010009000003220000000000}c}";
    QTextDocument doc;
    SetupDoc(doc);
    ASSERT_TRUE(LoadRtf(rtf, doc));
    // Only the bitmap leaves an object character, at position 1, so the cursor at 2 reads its
    // format.
    EXPECT_EQ(doc.toPlainText(), QString("a") + QChar::ObjectReplacementCharacter + "bc");
    QTextCursor c(&doc);
    c.setPosition(2);
    QTextImageFormat f = c.charFormat().toImageFormat();
    EXPECT_EQ(f.stringProperty(kPictureKindProperty), "png");
    // Goals of 300 and 150 twips divided by 15 give 20 by 10 units.
    EXPECT_DOUBLE_EQ(f.width(), 20.0);
    EXPECT_DOUBLE_EQ(f.height(), 10.0);
    QImage shown = doc.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
    ASSERT_EQ(shown.width(), 2);
    EXPECT_EQ(QColor(shown.pixel(1, 0)), QColor(0, 255, 0));
    // Written back as a PNG picture.
    EXPECT_NE(WriteRtf(doc).find("{\\pict\\pngblip\\picw2\\pich1\\picwgoal300\\pichgoal150"), std::string::npos);
}

TEST(RtfRoundTripTest, RealFilesKeepTheirFormatting) {
    // Files from several writers; each is loaded, written, loaded again and written again.
    for (const char* name : {"wordpad.rtf", "libreoffice.rtf", "pandoc.rtf", "page.rtf"}) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        SetupDoc(doc);
        ASSERT_TRUE(LoadRtf(ReadFile(name), doc));
        EXPECT_FALSE(doc.isEmpty());
        std::string rtf = WriteRtf(doc);
        QTextDocument again;
        SetupDoc(again);
        ASSERT_TRUE(LoadRtf(rtf, again));
        // Runs catches lost formats that the plain-text comparison below would miss.
        EXPECT_EQ(Runs(again), Runs(doc)) << rtf;
        EXPECT_EQ(again.toPlainText(), doc.toPlainText());
        // Writing again gives the same bytes.
        EXPECT_EQ(WriteRtf(again), rtf);
    }
}

TEST(RtfRoundTripTest, RealFilesShowWhatTheyHold) {
    QTextDocument doc;
    SetupDoc(doc);
    ASSERT_TRUE(LoadRtf(ReadFile("wordpad.rtf"), doc));
    EXPECT_TRUE(Plain(doc).starts_with("Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\xbcnchen\n"));
    EXPECT_EQ(FormatOf(doc, "fett").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(doc, "Rot").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatOf(doc, "blau").fontPointSize(), 16.0);
    EXPECT_TRUE(HasBullet(doc.find("Erster Punkt").block()));
    EXPECT_TRUE(HasBullet(doc.find("Zweiter Punkt").block()));
    EXPECT_FALSE(HasBullet(doc.find("Zentriert").block()));

    // The same document is loaded again; each LoadRtf replaces what the document held, as the
    // exact text at the end shows.
    ASSERT_TRUE(LoadRtf(ReadFile("pandoc.rtf"), doc));
    EXPECT_EQ(FormatOf(doc, "Link").anchorHref(), "https://pandoc.org/");
    QTextTable* t = doc.find("Wert").currentTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(t->cellAt(0, 0).firstCursorPosition().block().text(), "Name");
    EXPECT_EQ(doc.find("Ende.").currentTable(), nullptr);

    ASSERT_TRUE(LoadRtf(ReadFile("page.rtf"), doc));
    // With the object characters removed, the exact string shows the picture added no other
    // characters.
    EXPECT_EQ(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), "Seite mit Bild:\n\nEnde");
}

TEST(RtfWriterTest, WritesTheControlsForm) {
    QTextDocument doc;
    SetupDoc(doc);
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The text mixes a backslash and braces, which RTF must escape, two characters that cp1252
    // holds, one it lacks, and one outside the BMP.
    c.insertText(QString::fromUtf8("a\\{}\u00e4\u20ac\u4e2d\U0001F60A"));
    c.insertText("B", bold);
    std::string rtf = WriteRtf(doc);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"
                                "\r\n\\viewkind4\\uc1"))
        << rtf;
    EXPECT_NE(rtf.find("\\f0\\fs24 a\\\\\\{\\}\\'e4\\'80\\u20013?\\u-10179?\\u-8694?\\b B\\par"), std::string::npos)
        << rtf;
    EXPECT_TRUE(rtf.ends_with("}\r\n"));
    // Every byte of the output must be 7-bit ASCII.
    for (unsigned char ch : rtf) EXPECT_LT(ch, 0x80);

    // Long paragraphs are cut into short lines.
    QTextDocument longDoc;
    SetupDoc(longDoc);
    QTextCursor(&longDoc).insertText(QString(5000, 'x'));
    std::string lr = WriteRtf(longDoc);
    size_t maxLine = 0, start = 0;
    // Measures each line up to its CRLF. Text after the last CRLF is not measured, and here there
    // is none because the output ends in CRLF.
    for (size_t p; (p = lr.find("\r\n", start)) != std::string::npos; start = p + 2) maxLine = std::max(maxLine, p - start);
    EXPECT_LT(maxLine, 300u);
    QTextDocument back;
    SetupDoc(back);
    ASSERT_TRUE(LoadRtf(lr, back));
    // The breaks exist only in the file; the text reads back as one run of 5000 x.
    EXPECT_EQ(back.toPlainText(), QString(5000, 'x'));
}

TEST(RtfWriterTest, PictureGetsTwinThroughTheTwinPass) {
    QTextDocument doc;
    SetupDoc(doc);
    QTextCursor c(&doc);
    c.insertText("pic ");
    QByteArray png = Png(3, 2);
    ASSERT_TRUE(InsertPicture(c, png));
    std::string rtf = WriteRtf(doc);
    // The writer gives the pixel size and a goal of pixels times 15, so 3 by 2 pixels give 45 by
    // 30 twips at 100 % scale.
    EXPECT_NE(rtf.find("{\\pict\\pngblip\\picw3\\pich2\\picwgoal45\\pichgoal30\\picscalex100\\picscaley100"),
              std::string::npos)
        << rtf;
    // TwinPass puts a \ztxpict marker group straight after \rtf1 and adds a \ztxpng group carrying
    // the pixel size.
    std::string stored = TwinPass(rtf);
    EXPECT_TRUE(stored.starts_with("{\\rtf1{\\*\\ztxpict}")) << stored;
    EXPECT_NE(stored.find("{\\*\\ztxpng\\ztxwidth3\\ztxheight2 "), std::string::npos) << stored;
    // The stored form loads back to the same picture, the twin unseen.
    QTextDocument back;
    SetupDoc(back);
    ASSERT_TRUE(LoadRtf(stored, back));
    EXPECT_EQ(back.toPlainText(), QString("pic ") + QChar::ObjectReplacementCharacter);
    // The reader skips the marker and the twin, so the stored form compares run by run equal to
    // the document it came from.
    EXPECT_EQ(Runs(back), Runs(doc));
}

TEST(RtfWriterTest, FragmentsAndInsertion) {
    QTextDocument doc;
    SetupDoc(doc);
    ASSERT_TRUE(LoadRtf(std::string(kHead) + "one \\b two\\b0  three\\par four}", doc));
    QTextCursor sel = doc.find("two three");
    ASSERT_FALSE(sel.isNull());
    // A selection spanning a bold and a plain run is written on its own as RTF.
    std::string frag = WriteRtf(sel.selection());
    QTextDocument target;
    SetupDoc(target);
    QTextCursor c(&target);
    c.insertText("[]");
    c.setPosition(1);
    ASSERT_TRUE(InsertRtf(frag, c));
    EXPECT_EQ(Plain(target), "[two three]");
    // The cursor ends after the inserted text: 1 plus the 9 characters of "two three" is 10.
    EXPECT_EQ(c.position(), 10);
    EXPECT_EQ(FormatOf(target, "two").fontWeight(), QFont::Bold);
    EXPECT_NE(FormatOf(target, "three").fontWeight(), QFont::Bold);
    // A fragment with a paragraph break keeps it; the selection is replaced.
    c.setPosition(1);
    // Positions 1 to 4 select "two".
    c.setPosition(4, QTextCursor::KeepAnchor);
    ASSERT_TRUE(InsertRtf("{\\rtf1 x\\par y}", c));
    // x ends the first paragraph, and y joins what followed the selection.
    EXPECT_EQ(Plain(target), "[x\ny three]");
}

TEST(RtfEditingTest, IndentsBulletsAndPlainText) {
    QTextBlockFormat f;
    // Indents are start, offset and right in twips. The left margin is start + offset, and the
    // first line is pulled back by the offset: (568 + 200) / 15 and -200 / 15.
    SetIndents(f, {568, 200, 300});
    EXPECT_DOUBLE_EQ(f.leftMargin(), 768 / 15.0);
    EXPECT_DOUBLE_EQ(f.textIndent(), -200 / 15.0);
    ParaIndents back = GetIndents(f);
    EXPECT_EQ(back.start, 568);
    EXPECT_EQ(back.offset, 200);
    EXPECT_EQ(back.right, 300);

    QTextDocument doc;
    SetupDoc(doc);
    QTextCursor c(&doc);
    // CRLF, CR and LF each end a paragraph, and the trailing byte 0xE4, which is not valid UTF-8,
    // comes out as ä.
    InsertPlainText("a\r\nb\rc\nd\xe4", c);
    EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("a\nb\nc\nd\u00e4"));
    c.setPosition(0);
    // Positions 0 to 3 run from the start of a to the end of b, so only the first two paragraphs
    // get bullets, and they share one list.
    c.setPosition(3, QTextCursor::KeepAnchor);
    SetBullets(c, true);
    EXPECT_TRUE(HasBullet(doc.findBlockByNumber(0)));
    EXPECT_TRUE(HasBullet(doc.findBlockByNumber(1)));
    EXPECT_FALSE(HasBullet(doc.findBlockByNumber(2)));
    EXPECT_EQ(doc.findBlockByNumber(0).textList(), doc.findBlockByNumber(1).textList());
    std::string rtf = WriteRtf(doc);
    QTextDocument again;
    SetupDoc(again);
    ASSERT_TRUE(LoadRtf(rtf, again));
    EXPECT_EQ(Runs(again), Runs(doc)) << rtf;
    c.setPosition(0);
    // Removing the bullet at a caret touches only that paragraph: a leaves the list, and b keeps
    // its bullet.
    SetBullets(c, false);
    EXPECT_FALSE(HasBullet(doc.findBlockByNumber(0)));
    EXPECT_EQ(doc.findBlockByNumber(0).textList(), nullptr);
    EXPECT_TRUE(HasBullet(doc.findBlockByNumber(1)));

    std::string err;
    // Bytes that hold no picture are refused with an error text.
    EXPECT_FALSE(InsertPicture(c, QByteArray("not a picture"), &err));
    EXPECT_FALSE(err.empty());
}

TEST(RtfHostileTest, BoundedWorkAndNoCrash) {
    std::vector<std::pair<const char*, std::string>> inputs;
    // 100000 nested groups.
    inputs.emplace_back("deep nesting", "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "}");
    // A \bin count far larger than the bytes that follow it.
    inputs.emplace_back("huge bin", "{\\rtf1 {\\pict\\pngblip\\bin2147483647 abc}}");
    // Pixel sizes, goal and scale at the largest 32-bit value, around a real 2 by 2 PNG.
    inputs.emplace_back("huge picw", "{\\rtf1 {\\pict\\pngblip\\picw2147483647\\pich2147483647\\picwgoal2147483647"
                                     "\\picscalex2147483647 " +
                                         Hex(Png(2, 2)) + "}}");
    // A PNG header that claims a giant image.
    QByteArray giant = Png(1, 1);
    // In the PNG header, width and height are 4-byte big-endian fields at offsets 16 and 20.
    // Setting their top bytes to 0x7f makes the image claim a size of billions of pixels each way.
    giant[16] = 0x7f;
    giant[20] = 0x7f;
    inputs.emplace_back("giant png", "{\\rtf1 {\\pict\\pngblip " + Hex(giant) + "}}");
    std::string table = "{\\rtf1 ";
    // 3000 rows of 100 cells each, one x per cell, 300000 in all.
    for (int r = 0; r < 3000; ++r) {
        table += "\\trowd";
        for (int c = 0; c < 100; ++c) table += "\\cellx" + std::to_string(100 * (c + 1));
        table += "\\intbl";
        for (int c = 0; c < 100; ++c) table += " x\\cell";
        table += "\\row";
    }
    inputs.emplace_back("giant table", table + "}");
    std::string fonts = "{\\rtf1{\\fonttbl";
    // 50000 fonts and 50000 colour entries, then the last font is selected.
    for (int i = 0; i < 50000; ++i) fonts += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
    inputs.emplace_back("many fonts", fonts + "}{\\colortbl" + std::string(50000, ';') + "}\\f49999 x}");
    // One defined cell, but 201 \cell marks.
    std::string cells = "{\\rtf1\\trowd\\cellx100\\intbl a";
    for (int i = 0; i < 200; ++i) cells += "\\cell";
    inputs.emplace_back("more cells than defined", cells + " x\\cell\\row}");
    // Cell boundaries that are huge, at the 32-bit limit, and negative.
    inputs.emplace_back("wide cells", "{\\rtf1\\trowd\\cellx126720\\cellx2147483647\\cellx-5\\pard\\intbl a\\cell b\\cell"
                                      " c\\cell\\row\\pard after\\par}");
    inputs.emplace_back("empty last cell paragraph", "{\\rtf1\\trowd\\cellx1000\\pard\\intbl A\\par\\par\\cell\\row}");
    // Ends inside a picture's hex data with groups left open.
    inputs.emplace_back("truncated", "{\\rtf1 {\\b x{\\pict\\pngblip 89504e");
    // Closing braces past the outer group, and text after them.
    inputs.emplace_back("stray closes", "{\\rtf1 a}}}}\\par b");
    inputs.emplace_back("cells without rows", "{\\rtf1 \\cell\\cell\\row\\row\\intbl\\cell x\\nestcell\\row}");
    inputs.emplace_back("bad unicode", "{\\rtf1 \\u-32768\\u2147483647\\uc2147483647 abc\\'zz\\'}");
    // The work is measured in heap allocations, which do not depend on how
    // busy the machine is: reading, writing and reading back stay within a
    // fixed number of allocations and bytes per input byte, and so does what
    // the writer gives back. A reader that decodes a picture at the size it
    // claims, or copies its state for every group or cell, breaks them.
    const bool counted = zt::test::CountAllocations::Works();
    // For each input: load it, write it, load the output, and write again. The output must load,
    // write the same bytes again, and stay within the bounds below.
    for (const auto& [name, rtf] : inputs) {
        SCOPED_TRACE(name);
        zt::test::CountAllocations work;
        QTextDocument doc;
        SetupDoc(doc);
        // The result of the first load is not checked, since hostile input may be refused.
        LoadRtf(rtf, doc);
        // Cells past the cap stay visible as text after the table.
        if (std::string_view(name) == "giant table") EXPECT_EQ(doc.toPlainText().count('x'), 300000);
        std::string out = WriteRtf(doc);
        QTextDocument again;
        SetupDoc(again);
        EXPECT_TRUE(LoadRtf(out, again));
        EXPECT_EQ(WriteRtf(again), out);
        const uint64_t in = rtf.size();
        // The output may be at most twice the input plus 4096 bytes. The document may hold at most
        // one character per input byte, plus the closing paragraph separator that characterCount
        // includes.
        EXPECT_LE(out.size(), 2 * in + 4096);
        EXPECT_LE(uint64_t(doc.characterCount()), in + 1);
        if (counted) {
            const zt::test::AllocationCount n = work.Count();
            // The giant table, the largest, takes about 0.1 allocations and 18
            // bytes per input byte; small inputs about 400 allocations.
            EXPECT_LE(n.calls, in + 20000) << "allocations";
            EXPECT_LE(n.bytes, 32 * in + (4u << 20)) << "bytes allocated";
        }
    }
    // Without allocation counting, only output size and document length are checked, and a note
    // says so.
    if (!counted) std::cerr << "allocations not counted in this build; output sizes only\n";
}

} // namespace
} // namespace zt::textqt

namespace zt::textqt {
namespace {

TEST(RtfWriterTest, FontNamesInTheirCodePage) {
    QTextDocument doc;
    SetupDoc(doc);
    QTextCursor c(&doc);
    // Each name holds letters outside ASCII and is paired with charset 238, 0, 204 or 2, so the
    // font table must write it in that charset's code page.
    const std::vector<std::pair<QString, int>> fonts = {
        {QString::fromUtf8("\u0141\u00f3d\u017a Sans"), 238}, {QString::fromUtf8("Gr\u00fc\u00dfe"), 0},
        {QString::fromUtf8("\u041a\u0443\u0440\u0438\u0440"), 204}, {QString::fromUtf8("Sym\u00e4"), 2}};
    for (const auto& [name, charset] : fonts) {
        QTextCharFormat f;
        f.setFontFamilies(QStringList{name});
        f.setProperty(kCharsetProperty, charset);
        // One x per font, so each name ends up in its own run.
        c.insertText("x", f);
    }
    std::string rtf = WriteRtf(doc);
    QTextDocument back;
    SetupDoc(back);
    ASSERT_TRUE(LoadRtf(rtf, back));
    EXPECT_EQ(Runs(back), Runs(doc)) << rtf;
    // Reading back and writing again must give the same bytes.
    EXPECT_EQ(WriteRtf(back), rtf);

    // Characters that cannot stand in a font table are not part of the name.
    ASSERT_TRUE(LoadRtf("{\\rtf1{\\fonttbl{\\f0 Ari\\'01al\\{ ;}{\\f1\\fcharset0 Arial;}}\\f0 x\\f1 y}", back));
    EXPECT_EQ(FormatOf(back, "x").fontFamilies().toStringList().value(0), "Arial");
    EXPECT_EQ(FormatOf(back, "y").fontFamilies().toStringList().value(0), "Arial");
}

} // namespace
} // namespace zt::textqt

namespace zt::textqt {
namespace {

// A solid blue 5 by 4 image, encoded in the Qt image format named.
QByteArray Encoded(const char* format) {
    QImage img(5, 4, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

TEST(RtfWriterTest, JpegKeptOtherFormatsStoredAsPng) {
    QTextDocument doc;
    SetupDoc(doc);
    QTextCursor c(&doc);
    QByteArray jpeg = Encoded("JPEG");
    // The JPEG is kept as it came, while the BMP is converted, as the PNG signature on the second
    // picture's bytes shows.
    ASSERT_TRUE(InsertPicture(c, jpeg));
    ASSERT_TRUE(InsertPicture(c, Encoded("BMP")));
    std::vector<QTextImageFormat> images;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) images.push_back(it.fragment().charFormat().toImageFormat());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].stringProperty(kPictureKindProperty), "jpeg");
    EXPECT_EQ(images[0].property(kPictureBytesProperty).toByteArray(), jpeg);
    EXPECT_EQ(images[1].stringProperty(kPictureKindProperty), "png");
    EXPECT_TRUE(images[1].property(kPictureBytesProperty).toByteArray().startsWith("\x89PNG"));
    // The converted picture keeps the BMP's width of 5 pixels.
    EXPECT_DOUBLE_EQ(images[1].width(), 5.0);
    std::string stored = TwinPass(WriteRtf(doc));
    // 5 by 4 pixels give goals of 75 by 60 twips, and each kind gets its own twin, \ztxjpeg or
    // \ztxpng.
    EXPECT_NE(stored.find("{\\pict\\jpegblip\\picw5\\pich4\\picwgoal75\\pichgoal60"), std::string::npos) << stored;
    EXPECT_NE(stored.find("{\\*\\ztxjpeg\\ztxwidth5\\ztxheight4 "), std::string::npos);
    EXPECT_NE(stored.find("{\\*\\ztxpng\\ztxwidth5\\ztxheight4 "), std::string::npos);
}

} // namespace
} // namespace zt::textqt
