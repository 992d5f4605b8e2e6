// SPDX-License-Identifier: GPL-3.0-or-later
// Imported pages as the text view reads them: the RTF the importers write
// must come into the control with its formats, lists, tables, links and
// pictures, and be written back in the same form.
#include "exchange/import/markdownreader.h"
#include "exchange/import/readers.h"
#include "rtftestutil.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

using zt::textqt::testutil::Load;

namespace {

// Records which attributes appear anywhere in a document. Each flag turns true once any single
// fragment carries it. The counts add up paragraphs or top-level tables. links keeps each href
// once, in the order first met. largest is the greatest point size and stays 0 when no fragment
// sets one.
struct Found {
    bool bold = false, italic = false, underline = false, strike = false, mono = false, picture = false;
    bool red = false, super = false;
    int tables = 0, bullets = 0, numbers = 0;
    QStringList links;
    double largest = 0;
};

Found Scan(const QTextDocument& doc) {
    Found f;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A paragraph in a text list counts as a bullet only when the list style is a disc, and
        // every other list style counts as numbered. Outside a list, the bullet block property
        // also counts as a bullet.
        if (b.textList()) {
            if (b.textList()->format().style() == QTextListFormat::ListDisc) ++f.bullets;
            else ++f.numbers;
        } else if (b.blockFormat().boolProperty(zt::textqt::kBulletProperty)) {
            ++f.bullets;
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat c = it.fragment().charFormat();
            // Any weight above Medium counts as bold, so DemiBold and heavier both pass.
            f.bold |= c.fontWeight() > QFont::Medium;
            f.italic |= c.fontItalic();
            f.underline |= c.fontUnderline() || c.underlineStyle() != QTextCharFormat::NoUnderline;
            f.strike |= c.fontStrikeOut();
            // Monospace is judged by the first family only, and only the name Courier New matches.
            f.mono |= c.fontFamilies().toStringList().value(0) == QLatin1String("Courier New");
            f.picture |= c.isImageFormat();
            f.red |= c.foreground().color() == QColor(255, 0, 0);
            f.super |= c.verticalAlignment() == QTextCharFormat::AlignSuperScript;
            f.largest = std::max(f.largest, c.fontPointSize());
            if (c.isAnchor() && !f.links.contains(c.anchorHref())) f.links << c.anchorHref();
        }
    }
    // Only direct children of the root frame are looked at, so a table nested in another table's
    // cell is not counted.
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) ++f.tables;
    return f;
}

} // namespace

TEST(ImportedText, MarkdownComesIntoTheControl) {
    zt::import::ImportedPage page;
    zt::import::WebOnlyTargets targets;
    // One Markdown source covers a heading, the inline styles, superscript, two bullet items, two
    // numbered items, a table of two rows and two columns, and a web link.
    const std::string rtf = zt::import::MarkdownToRtf(
        "# Titel\n\n**fett** *kursiv* <u>unter</u> ~~weg~~ `code` x<sup>2</sup>\n\n- a\n- b\n\n1. eins\n2. zwei\n\n"
        "| A | B |\n|---|---|\n| 1 | 2 |\n\n[Web](https://example.org/)\n",
        targets, page);
    QTextDocument doc;
    ASSERT_TRUE(Load(rtf, doc)) << rtf;
    const Found f = Scan(doc);
    EXPECT_TRUE(f.bold && f.italic && f.underline && f.strike && f.mono && f.super);
    // 16 pt is the greatest size any fragment sets; no text comes out larger.
    EXPECT_EQ(f.largest, 16.0);
    EXPECT_EQ(f.bullets, 2);
    EXPECT_EQ(f.numbers, 2);
    EXPECT_EQ(f.tables, 1);
    EXPECT_EQ(f.links, QStringList{QStringLiteral("https://example.org/")});
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("Titel")));
    // Written back by the control and read again: the same page.
    QTextDocument again;
    // The page goes through the control's writer and back through the reader.
    ASSERT_TRUE(Load(zt::textqt::WriteRtf(doc), again));
    EXPECT_EQ(again.toPlainText(), doc.toPlainText());
    const Found g = Scan(again);
    EXPECT_EQ(g.tables, 1);
    // After the round trip only the total of the four list paragraphs is checked, not how they
    // split between bullets and numbers.
    EXPECT_EQ(g.bullets + g.numbers, 4);
}

TEST(ImportedText, CherryTreePageComesIntoTheControl) {
    zt::import::ReadContext context;
    // ZT_TEST_DATA is the test data directory; the notebook's first page carries the RTF checked
    // below.
    auto tree = zt::import::ReadCherryTree(std::string(ZT_TEST_DATA) + "/import/cherrytree/notizbuch.ctd", context);
    ASSERT_TRUE(tree) << tree.error().text;
    QTextDocument doc;
    ASSERT_TRUE(Load(tree->pages[0].rtf, doc));
    const Found f = Scan(doc);
    EXPECT_TRUE(f.bold && f.italic && f.underline && f.strike && f.red && f.picture && f.mono);
    EXPECT_EQ(f.tables, 2); // the table and the code box
    EXPECT_TRUE(f.links.contains(QStringLiteral("https://example.org/seite")));
    EXPECT_TRUE(f.links.contains(QStringLiteral("ztf:notiz.txt")));
    const QString text = doc.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Überschrift eins")));
    EXPECT_TRUE(text.contains(QStringLiteral("Zentrierter Text")));
    // The centred paragraph is found by its exact text, and the mask keeps only the centre bit so
    // other alignment flags do not matter.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text() == QStringLiteral("Zentrierter Text")) EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}
