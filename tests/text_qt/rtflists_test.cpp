// SPDX-License-Identifier: GPL-3.0-or-later
// Lists of the list table, hanging indents, hidden text and styles: read,
// written back, and read again; hostile list tables stay bounded.
#include "text_qt/rtftestutil.h"
#include "text/qt/rtfdocument.h"
#include "text/qt/rtfproperties.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zt::textqt {
namespace {

using testutil::Load;

// Every paragraph as "text" or "text[style level number]"; the number is
// the one the list's start value gives (bullets show '*').
std::vector<std::string> Items(const QTextDocument& doc) {
    // Walks the blocks in order; a list item's shown number is itemNumber, which counts from 0
    // within the list, plus the start value, so the second item of a list starting at 3 gives 1 +
    // 3 = 4.
    std::vector<std::string> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        std::string s = b.text().toStdString();
        if (QTextList* l = b.textList()) {
            const QTextListFormat f = l->format();
            // Without a stored start value, numbering begins at 1.
            const int start = f.hasProperty(kListStartProperty) ? f.intProperty(kListStartProperty) : 1;
            // Styles from ListSquare upward are Qt's negative bullet values (disc, circle, square)
            // and show '*'; numbered styles always show decimal digits here, so a lower-alpha item
            // reads "1)" and not "a)", and the suffix falls back to "." only when the format has
            // no suffix of its own.
            s += "[" + std::to_string(int(f.style())) + " " + std::to_string(f.intProperty(kListLevelProperty)) + " " +
                 (f.style() >= QTextListFormat::ListSquare
                      ? std::string("*")
                      : f.numberPrefix().toStdString() + std::to_string(l->itemNumber(b) + start) +
                            (f.hasProperty(QTextFormat::ListNumberSuffix) ? f.numberSuffix().toStdString()
                                                                          : std::string("."))) +
                 "]";
        }
        out.push_back(s);
    }
    return out;
}

// A list table with one list of three levels (decimal "1.", lower alpha
// "a)", lower roman "(i)"), a bullet list and a list starting at 3.
const std::string kHeader =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
    "{\\*\\listtable"
    "{\\list\\listtemplateid7"
    "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
    "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}"
    "{\\listlevel\\levelnfc2\\levelstartat1{\\leveltext\\'03(\\'02);}{\\levelnumbers\\'02;}\\fi-360\\li2160}"
    "{\\listname ;}\\listid100}"
    "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}\\f1\\fi-360\\li720}"
    "{\\listlevel\\levelnfc23{\\leveltext\\'01o;}{\\levelnumbers;}\\fi-360\\li1440}\\listid200}"
    "{\\list{\\listlevel\\levelnfcn1\\levelnfc1\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
    "\\listid300}}"
    "{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
    "{\\listoverride\\listid200\\listoverridecount0\\ls2}{\\listoverride\\listid300\\listoverridecount0\\ls3}"
    "{\\listoverride\\listid100\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat5}\\ls4}}"
    "\\f0\\fs24 ";

// One round-trip case: a trace name, the body appended to kHeader, and the expected output of
// Items.
struct ListCase {
    const char* name;
    std::string body;
    std::vector<std::string> want;
};

TEST(RtfListTable, ParagraphsBecomeListItemsThroughTheRoundTrip) {
    const int dec = QTextListFormat::ListDecimal, la = QTextListFormat::ListLowerAlpha,
              lr = QTextListFormat::ListLowerRoman, ur = QTextListFormat::ListUpperRoman,
              disc = QTextListFormat::ListDisc, circle = QTextListFormat::ListCircle;
    // Builds an expected entry in the same "text[style level number]" form that Items produces.
    auto item = [](const char* text, int style, int level, const std::string& number) {
        return std::string(text) + "[" + std::to_string(style) + " " + std::to_string(level) + " " + number + "]";
    };
    // In the first case a lower level restarts below each higher item, so "Wieder a" after "Zwei"
    // counts 1) again, while "Unter b" continues with 2) after the deeper "Tief".
    const std::vector<ListCase> cases = {
        {"nested levels count again below a higher item",
         "{\\listtext 1.\\tab}\\pard\\ls1\\ilvl0\\fi-360\\li720 Eins\\par"
         "{\\listtext a)\\tab}\\pard\\ls1\\ilvl1\\fi-360\\li1440 Unter a\\par"
         "\\pard\\ls1\\ilvl2\\fi-360\\li2160 Tief\\par"
         "\\pard\\ls1\\ilvl1\\fi-360\\li1440 Unter b\\par"
         "\\pard\\ls1\\ilvl0\\fi-360\\li720 Zwei\\par"
         "\\pard\\ls1\\ilvl1\\fi-360\\li1440 Wieder a\\par}",
         {item("Eins", dec, 0, "1."), item("Unter a", la, 1, "1)"), item("Tief", lr, 2, "(1)"),
          item("Unter b", la, 1, "2)"), item("Zwei", dec, 0, "2."), item("Wieder a", la, 1, "1)")}},
        {"numbering goes on across other paragraphs",
         "\\pard\\ls1 A\\par\\pard Zwischen\\par\\pard\\ls1 B\\par}",
         {item("A", dec, 0, "1."), "Zwischen", item("B", dec, 0, "2.")}},
        {"bullets and their shapes", "\\pard\\ls2 Kugel\\par\\pard\\ls2\\ilvl1 Kreis\\par}",
         {item("Kugel", disc, 0, "*"), item("Kreis", circle, 1, "*")}},
        {"start values of the level and of the override",
         "\\pard\\ls3 Drei\\par\\pard\\ls3 Vier\\par\\pard\\ls4 F\\'fcnf\\par}",
         {item("Drei", ur, 0, "3."), item("Vier", ur, 0, "4."), item("F\xc3\xbcnf", dec, 0, "5.")}},
        {"the list table wins over the older numbering, no number twice",
         "{\\pntext\\f0 7.\\tab}{\\*\\pn\\pnlvlbody\\pnucltr{\\pntxta.}}\\pard\\ls1{\\listtext 1.\\tab}Beides\\par}",
         {item("Beides", dec, 0, "1.")}},
        {"an override that is not there: the older numbering holds",
         "{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta.}}\\ls99 Alt\\par\\pard\\ls0 Ohne\\par}",
         {item("Alt", la, 0, "1."), "Ohne"}},
    };
    // Each case is read, written, read again and written once more; the second write must equal
    // the first, so the writer reaches a fixed point.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        ASSERT_TRUE(Load(kHeader + c.body, doc));
        EXPECT_EQ(Items(doc), c.want);
        // The tabs after the \listtext and \pntext number texts belong to the skipped number and
        // not to the paragraph's text.
        EXPECT_FALSE(doc.toPlainText().contains(QStringLiteral("\t")));
        const std::string written = WriteRtf(doc);
        EXPECT_NE(written.find("{\\*\\listtable"), std::string::npos);
        EXPECT_NE(written.find("{\\*\\listoverridetable"), std::string::npos);
        QTextDocument again;
        ASSERT_TRUE(Load(written, again));
        EXPECT_EQ(Items(again), c.want) << written;
        EXPECT_EQ(WriteRtf(again), written);
    }
}

TEST(RtfListTable, ItemsAreWrittenWithOverrideLevelAndFallbackNumber) {
    QTextDocument doc;
    ASSERT_TRUE(Load(kHeader + "\\pard\\ls3\\fi-360\\li720 Drei\\par\\pard\\ls1\\ilvl1\\fi-360\\li1440 Unter\\par}",
                     doc));
    const std::string w = WriteRtf(doc);
    // Lists are numbered in the order they appear; a reader without lists
    // shows the number text, one that knows \pn the older numbering.
    EXPECT_NE(w.find("\\ls1\\ilvl0\\fi-360\\li720"), std::string::npos) << w;
    // List 300 starts at 3 in upper roman, so the fallback \pntext of its first item reads "III.".
    EXPECT_NE(w.find("{\\pntext\\f0 III.\\tab}"), std::string::npos) << w;
    EXPECT_NE(w.find("\\ls2\\ilvl1\\fi-360\\li1440"), std::string::npos) << w;
    EXPECT_NE(w.find("\\levelstartat3"), std::string::npos) << w;
    // The second level of list 100 keeps the level text it was read with.
    EXPECT_NE(w.find("{\\leveltext\\'02\\'01);}"), std::string::npos) << w;
}

// What the lists look like to another word processor: LibreOffice reads the
// written text and exports it as plain text, numbers included.
TEST(RtfListTable, LibreOfficeSeesEveryNumberOnce) {
    // The test is skipped, not failed, when the shell cannot find the soffice command.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    QTextDocument doc;
    ASSERT_TRUE(Load(kHeader +
                         "\\pard\\ls1\\fi-360\\li720 Eins\\par\\pard\\ls1\\ilvl1\\fi-360\\li1440 Unter\\par"
                         "\\pard\\ls1\\fi-360\\li720 Zwei\\par\\pard\\ls3\\fi-360\\li720 Drei\\par"
                         "\\pard\\ls2\\fi-360\\li720 Kugel\\par}",
                     doc));
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The written RTF goes to a file in a fresh temporary directory for the converter to read.
    std::ofstream(dir / "lists.rtf", std::ios::binary) << WriteRtf(doc);
    // HOME and the user installation both point into the temporary directory, so the conversion
    // runs with a new profile there; timeout stops it after 180 seconds, and the result is written
    // as lists.txt in UTF-8.
    const std::string cmd = "cd '" + dir.path() + "' && HOME='" + dir.path() +
                            "' timeout 180 soffice --headless -env:UserInstallation=file://" + dir.path() +
                            "/profile --convert-to 'txt:Text (encoded):UTF8' lists.rtf >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(dir / "lists.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(ss, line)) {
        // A leading UTF-8 byte order mark, trailing carriage returns and spaces, leading spaces
        // and empty lines are dropped, so only the visible lines are compared.
        if (line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty()) lines.push_back(line);
    }
    // Unlike Items, the converter shows the lower-alpha level as "a)" and list 300 as starting at
    // III; each line must carry its number exactly once.
    const std::vector<std::string> want = {"1. Eins", "a) Unter", "2. Zwei", "III. Drei", "\xe2\x80\xa2 Kugel"};
    EXPECT_EQ(lines, want);
}

TEST(RtfListTable, LevelIndentsHoldForParagraphsWithoutTheirOwn) {
    QTextDocument doc;
    ASSERT_TRUE(Load(kHeader + "\\pard\\ls1\\ilvl1 Ohne\\par\\pard\\ls1\\ilvl1\\fi-200\\li500 Eigene\\par}", doc));
    // The first paragraph gives only \ls1\ilvl1, so its indents come from level 1 of list 100:
    // \li1440 and \fi-360.
    const QTextBlock first = doc.begin();
    EXPECT_EQ(UnitsToTwips(first.blockFormat().leftMargin()), 1440);
    EXPECT_EQ(GetIndents(first.blockFormat()).offset, 360);
    // On screen the number stands in the hanging room and the text lines up.
    EXPECT_EQ(first.blockFormat().textIndent(), 0);
    // The hanging first line: negative first-line indent inside the margin.
    const ParaIndents own = GetIndents(first.next().blockFormat());
    // The paragraph's own \li500\fi-200 come back as start 300 and offset 200, and the writer
    // turns them back into the same control words.
    EXPECT_EQ(own.start, 300);
    EXPECT_EQ(own.offset, 200);
    const std::string w = WriteRtf(doc);
    // Both the level's indents and the paragraph's own indents are written out, each as it was
    // read.
    EXPECT_NE(w.find("\\fi-360\\li1440"), std::string::npos) << w;
    EXPECT_NE(w.find("\\fi-200\\li500"), std::string::npos) << w;
}

TEST(RtfListTable, ListsMadeByEditingAreWrittenAsListsToo) {
    QTextDocument doc;
    // The document has no list table, so the list below comes only from editing.
    ASSERT_TRUE(Load("{\\rtf1\\ansi A\\par B\\par C\\par}", doc));
    QTextCursor c(&doc);
    // The selection spans all three paragraphs before the bullets are set.
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    SetBullets(c, true);
    const std::string w = WriteRtf(doc);
    // \levelnfc23 is the list table's bullet number format, so the edited list gets a list table
    // entry of its own.
    EXPECT_NE(w.find("\\levelnfc23"), std::string::npos) << w;
    QTextDocument again;
    ASSERT_TRUE(Load(w, again));
    EXPECT_EQ(Items(again), Items(doc));
    // HasBullet is checked on every paragraph read back, not only on the first.
    for (QTextBlock b = again.begin(); b.isValid(); b = b.next()) EXPECT_TRUE(HasBullet(b));
}

TEST(RtfListTable, PastedListsStayListsOfTheirOwn) {
    const std::string list = kHeader + "\\pard\\ls1 A\\par\\pard\\ls1 B\\par}";
    QTextDocument doc;
    ASSERT_TRUE(Load(list, doc));
    QTextCursor c(&doc);
    // Text and an empty paragraph are added after the loaded list, and the same RTF is then
    // inserted at the cursor.
    c.movePosition(QTextCursor::End);
    c.insertBlock(QTextBlockFormat());
    c.insertText(QStringLiteral("Mitte"));
    c.insertBlock(QTextBlockFormat());
    ASSERT_TRUE(InsertRtf(list, c));
    // -4 is QTextListFormat::ListDecimal; the pasted items count from 1 again, so they form a
    // second list instead of continuing the first.
    const std::vector<std::string> want = {"A[-4 0 1.]", "B[-4 0 2.]", "Mitte", "A[-4 0 1.]", "B[-4 0 2.]"};
    EXPECT_EQ(Items(doc), want);
    QTextDocument again;
    ASSERT_TRUE(Load(WriteRtf(doc), again));
    EXPECT_EQ(Items(again), want) << WriteRtf(doc);
}

TEST(RtfListTable, ABulletOnANumberedItemReplacesTheNumber) {
    QTextDocument doc;
    ASSERT_TRUE(Load(kHeader + "\\pard\\ls1\\fi-360\\li720 Eins\\par\\pard\\ls1\\fi-360\\li720 Zwei\\par}", doc));
    // The cursor sits only in the second paragraph, so only that item is changed.
    QTextCursor c(doc.begin().next());
    SetBullets(c, true);
    ASSERT_TRUE(doc.begin().next().textList());
    EXPECT_EQ(doc.begin().next().textList()->format().style(), QTextListFormat::ListDisc);
    // The first item keeps its decimal list, so the bullet splits the two paragraphs into two
    // lists.
    EXPECT_EQ(doc.begin().textList()->format().style(), QTextListFormat::ListDecimal);
    const std::string w = WriteRtf(doc);
    // The bullet paragraph is written as a bullet only.
    EXPECT_EQ(w.find("\\pndec", w.find("Eins")), std::string::npos) << w;
    QTextDocument again;
    ASSERT_TRUE(Load(w, again));
    EXPECT_EQ(Items(again), Items(doc));
}

// Bulleted paragraphs inside a table cell form one list, also the cell's
// last one (ended by the cell mark, by a row mark alone or by the end of
// the text).
TEST(RtfListTable, BulletsInATableCellFormOneList) {
    // This \pntext group with a Symbol font character is the visible bullet text; only the first
    // item also carries the \pn definition, and the next two items carry only this text.
    const std::string bullet = "{\\pntext\\f1\\'B7\\tab}";
    const std::string item = "\\pard\\intbl" + bullet + "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 ";
    // One table row of two cells; the first cell holds "a" and the bulleted paragraphs go into the
    // second.
    const std::string head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}\\trowd\\cellx4500\\cellx9000"
                             "\\pard\\intbl a\\cell ";
    for (const std::string& tail :
         {std::string("\\cell\\row\\pard\\par}"), std::string("\\row\\pard\\par}"), std::string("}")}) {
        QTextDocument doc;
        ASSERT_TRUE(Load(head + item + "Eins\\par " + bullet + "Zwei\\par " + bullet + "Drei" + tail, doc)) << tail;
        std::vector<QTextList*> lists;
        // Each item's QTextList is collected; all three must be the same non-null list, whichever
        // tail ends the cell.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            if (b.text().startsWith(QStringLiteral("Eins")) || b.text() == QStringLiteral("Zwei") ||
                b.text() == QStringLiteral("Drei"))
                lists.push_back(b.textList());
        ASSERT_EQ(lists.size(), 3u) << tail;
        EXPECT_NE(lists[0], nullptr) << tail;
        EXPECT_EQ(lists[1], lists[0]) << tail;
        EXPECT_EQ(lists[2], lists[0]) << tail;
        // And written so that it reads back the same.
        const std::string once = WriteRtf(doc);
        QTextDocument again;
        ASSERT_TRUE(Load(once, again));
        // Only the write-read-write fixed point is checked here, not the content of the output.
        EXPECT_EQ(WriteRtf(again), once) << tail;
    }
}

TEST(RtfHiddenText, KeptOutOfTheVisibleTextAndWrittenBack) {
    // Each case gives the body after the font table, the expected plain text with hidden text
    // removed, and pieces that the written RTF must contain.
    struct Case {
        const char* name;
        const char* body;
        const char* plain;
        std::vector<const char*> written;
    };
    // Hidden text is dropped from the plain text wherever it stands; a hidden \par does not split
    // the paragraph, so "a{\v x\par y}b" reads "ab", and a paragraph holding only hidden text
    // stays as an empty line.
    const std::vector<Case> cases = {
        {"inside a paragraph", "a{\\v verborgen}b\\par}", "ab", {"a{\\v verborgen}b"}},
        {"switched off by \\v0", "a\\v x\\v0 b\\par}", "ab", {"{\\v x}"}},
        {"at the end of a paragraph", "a{\\v Ende}\\par b\\par}", "a\nb", {"a{\\v Ende}"}},
        {"a paragraph of hidden text only", "a\\par{\\v nur}\\par b\\par}", "a\n\nb", {"{\\v nur}"}},
        {"the last paragraph, of hidden text only", "a\\par{\\v nur}\\par}", "a\n", {"{\\v nur}"}},
        {"a hidden paragraph mark", "a{\\v x\\par y}b\\par}", "ab", {"{\\v x\\par y}b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        ASSERT_TRUE(Load(std::string("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 ") + c.body, doc));
        EXPECT_EQ(doc.toPlainText().toStdString(), c.plain);
        const std::string w = WriteRtf(doc);
        for (const char* part : c.written) EXPECT_NE(w.find(part), std::string::npos) << part << " in " << w;
        QTextDocument again;
        ASSERT_TRUE(Load(w, again));
        EXPECT_EQ(again.toPlainText().toStdString(), c.plain);
        EXPECT_EQ(WriteRtf(again), w);
    }
}

TEST(RtfHiddenText, TypingAfterTheCarrierWritesItOnce) {
    QTextDocument doc;
    ASSERT_TRUE(Load("{\\rtf1\\ansi a{\\v H}bc\\par}", doc));
    QTextCursor c(&doc);
    c.setPosition(2);  // after the b that carries the hidden text
    c.insertText(QStringLiteral("XY"));
    const std::string w = WriteRtf(doc);
    // The typed text lands after b and the hidden group stays in front of b, so the written order
    // is a, the hidden H, then bXY, then c.
    EXPECT_NE(w.find("a{\\v H}bXYc"), std::string::npos) << w;
    // A second search that starts just past the first {\v H} must fail, so the hidden text is
    // written once and not again around the typed characters.
    EXPECT_EQ(w.find("{\\v H}", w.find("{\\v H}") + 1), std::string::npos) << w;
}

TEST(RtfStyles, StylesheetAndStyleNumbersSurviveTheRoundTrip) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f3 Times New Roman;}}"
        "{\\stylesheet{\\fs24\\snext0 Normal;}{\\s1\\sbasedon0\\snext2\\b\\fs36\\f3\\keepn Heading 1;}"
        "{\\s2\\sbasedon0\\snext2\\sa120 Text body;}{\\*\\cs15\\additive\\ul\\cf2 Internet Link;}"
        "{\\*\\ts11\\tsrowd Table Normal;}{\\s3 \\'dcberschrift\\u8364?;}}"
        "\\pard\\s1\\b\\fs36 Titel\\par\\pard\\s2\\sa120 Text {\\cs15\\ul Link} weiter\\par}";
    QTextDocument doc;
    ASSERT_TRUE(Load(rtf, doc));
    // Style numbers are kept on the block formats: 1 for the heading paragraph and 2 for the body
    // paragraph.
    EXPECT_EQ(doc.begin().blockFormat().intProperty(kParaStyleProperty), 1);
    EXPECT_EQ(doc.begin().next().blockFormat().intProperty(kParaStyleProperty), 2);
    const std::string w = WriteRtf(doc);
    for (const char* part : {"{\\stylesheet", "{\\fs24\\snext0 Normal;}", "{\\s1\\b\\fs36\\keepn\\f1\\sbasedon0\\snext2 Heading 1;}",
                             "{\\*\\cs15\\additive\\ul Internet Link;}", "\\'dcberschrift\\u8364?;}", "\\pard\\s1",
                             "\\pard\\s2", "\\cs15"})
        EXPECT_NE(w.find(part), std::string::npos) << part << " in " << w;
    // The table style is not written back, and the stylesheet's font Times New Roman becomes font
    // 1 of the written font table.
    EXPECT_EQ(w.find("Table Normal"), std::string::npos) << w;
    EXPECT_NE(w.find("{\\f1\\fnil\\fcharset0 Times New Roman;}"), std::string::npos) << w;
    QTextDocument again;
    ASSERT_TRUE(Load(w, again));
    EXPECT_EQ(WriteRtf(again), w);
    // A document loaded afterwards has no styles of the one before.
    QTextDocument plain;
    // Loading a second RTF into the same document must reset the stylesheet read from the first
    // one.
    ASSERT_TRUE(Load(rtf, plain));
    ASSERT_TRUE(LoadRtf("{\\rtf1\\ansi x\\par}", plain));
    EXPECT_EQ(WriteRtf(plain).find("\\stylesheet"), std::string::npos);
}

TEST(RtfListTable, HostileListTablesStayBounded) {
    std::vector<std::pair<std::string, std::string>> inputs;
    std::string many = "{\\rtf1{\\*\\listtable";
    // 3000 lists and 5000 overrides; overrides past 3000 reuse list ids through i % 3000, and the
    // text refers to \ls4999 and \ls2500.
    for (int i = 0; i < 3000; ++i) many += "{\\list{\\listlevel\\levelnfc0}\\listid" + std::to_string(i) + "}";
    many += "}{\\*\\listoverridetable";
    for (int i = 0; i < 5000; ++i)
        many += "{\\listoverride\\listid" + std::to_string(i % 3000) + "\\ls" + std::to_string(i + 1) + "}";
    many += "}\\ls4999 x\\par\\ls2500 y\\par}";
    inputs.emplace_back("many lists and overrides", many);
    std::string levels = "{\\rtf1{\\*\\listtable{\\list";
    // Fifty levels with a negative start and odd level text, used with a level number of
    // 2147483647, the largest int.
    for (int i = 0; i < 50; ++i) levels += "{\\listlevel\\levelnfc2\\levelstartat-5{\\leveltext\\'ff\\'00\\'09;}}";
    levels += "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl2147483647 x\\par}";
    inputs.emplace_back("fifty levels, absurd level and text", levels);
    std::string deep = "{\\rtf1{\\*\\listtable{\\list";
    // 390 listlevel groups are nested inside each other and then closed.
    for (int i = 0; i < 390; ++i) deep += "{\\listlevel";
    deep += "\\levelnfc0";
    for (int i = 0; i < 390; ++i) deep += "}";
    deep += "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1 x\\par}";
    inputs.emplace_back("deep listlevel nesting", deep);
    // 2000 open braces with only two closing ones; the next two inputs are tables that end inside
    // a group.
    inputs.emplace_back("too deep", "{\\rtf1{\\*\\listtable" + std::string(2000, '{') + "}}");
    inputs.emplace_back("truncated list table", "{\\rtf1{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'05");
    inputs.emplace_back("truncated override", "{\\rtf1{\\*\\listoverridetable{\\listoverride\\listid1\\ls");
    // Negative and largest-int list and level numbers that match no override.
    inputs.emplace_back("ls pointing nowhere", "{\\rtf1\\ls-7\\ilvl-3 a\\par\\ls2147483647 b\\par}");
    std::string hidden = "{\\rtf1 a{\\v ";
    // 3 << 20 gives 3,145,728 hidden characters, close to the 4 MiB bound checked below.
    hidden += std::string(3 << 20, 'h');
    hidden += "}b\\par}";
    inputs.emplace_back("a lot of hidden text", hidden);
    std::string styles = "{\\rtf1{\\stylesheet";
    // 5000 styles with repeated bold and 300-character names, followed by a style number that no
    // style has.
    for (int i = 0; i < 5000; ++i) styles += "{\\s" + std::to_string(i) + "\\b\\b\\b\\b " + std::string(300, 'n') + ";}";
    styles += "}\\s2147483647 x\\par}";
    inputs.emplace_back("huge stylesheet", styles);
    for (const auto& [name, rtf] : inputs) {
        SCOPED_TRACE(name);
        QTextDocument doc;
        std::string error;
        // Refusing the input is allowed; any input that is accepted must produce output that reads
        // back and writes again unchanged.
        if (!Load(rtf, doc)) continue;  // refused with an error is fine
        const std::string w = WriteRtf(doc);
        // 4u << 20 is 4,194,304 bytes, so the written text must stay under that bound even with
        // the 3 MiB of hidden text kept.
        EXPECT_LT(w.size(), 4u << 20);
        QTextDocument again;
        EXPECT_TRUE(Load(w, again));
        EXPECT_EQ(WriteRtf(again), w);
    }
}

} // namespace
} // namespace zt::textqt
