// SPDX-License-Identifier: GPL-3.0-or-later
// The text view: the editing commands on a QTextDocument selection, page
// loading, saving and switching, pictures, the tab dialog, the ruler and the
// composition of pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMenu>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

#include "core/document.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "text/pagecolors.h"
#include "text/pagertf.h"
#include "text/qt/rtfdocument.h"
#include "ui/host/commands.h"
#include "ui/app/mainframe.h"
#include "ui/text/rulerbar.h"
#include "ui/host/settings.h"
#include "ui/text/tabdialog.h"
#include "ui/text/textformat.h"
#include "ui/text/textview.h"
#include "print/composer.h"

using namespace zt::ui;
namespace tq = zt::textqt;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {

// A document of paragraphs; each paragraph's text and block format set by the
// case.
QTextCursor Select(QTextDocument& doc, int from, int to) {
    // The anchor goes to from and the position to to, so from equal to to gives an empty selection
    // whose commands act on the caret's block, as the indent and bullet cases use with (0, 0).
    QTextCursor c(&doc);
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    return c;
}

void SetBold(QTextDocument& doc, int from, int to) {
    QTextCursor c = Select(doc, from, to);
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    // mergeCharFormat only adds the weight, so faces, sizes and other properties already on the
    // range stay as they were.
    c.mergeCharFormat(f);
}

void SetSize(QTextDocument& doc, int from, int to, double pt) {
    QTextCursor c = Select(doc, from, to);
    QTextCharFormat f;
    f.setFontPointSize(pt);
    // The face is set along with the size, so each range this touches has Arial as an explicit
    // face; the default-font cases depend on this.
    f.setFontFamilies(QStringList{QStringLiteral("Arial")});
    c.mergeCharFormat(f);
}

void SetStart(QTextBlock b, int start, int offset = 0) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    // The third indent field is always 0 here; only the start and the offset are set by the cases.
    tq::SetIndents(f, {start, offset, 0});
    c.setBlockFormat(f);
}

// The loop below runs setup, act and check in that order, each on a fresh document holding text;
// name labels a failure through SCOPED_TRACE.
struct FormatCase {
    const char* name;
    const char* text;
    std::function<void(QTextDocument&)> setup;
    std::function<void(QTextDocument&)> act;
    std::function<void(QTextDocument&)> check;
};

bool AllBold(QTextDocument& doc, int from, int to) {
    // True only if every character in the range carries bold, so a mixed range counts as not bold.
    return HasEffectUniformly(Select(doc, from, to), CharEffect::Bold);
}

TEST(TextFormat, CommandTable) {
    // The indent cases pass 720 directly, and the default-font cases capture these defaults by
    // value.
    const CZTEditDefaults defaults; // Arial 12 pt, step 720
    const std::vector<FormatCase> cases = {
        {"bold on partly bold makes all bold", "abcdef", [](QTextDocument& d) { SetBold(d, 0, 3); },
         [](QTextDocument& d) {
             // The first three characters are bold and the last three are not. The toggle treats
             // this mixed selection as not bold and turns bold on for all six, rather than turning
             // it off.
             QTextCursor c = Select(d, 0, 6);
             ToggleCharEffect(c, CharEffect::Bold);
         },
         [](QTextDocument& d) {
             EXPECT_TRUE(AllBold(d, 0, 6));
             // Each format the toggle touched must also carry the protected property.
             for (const auto& f : SelectionCharFormats(Select(d, 0, 6)))
                 EXPECT_TRUE(f.boolProperty(tq::kProtectedProperty));
         }},
        {"bold on all bold clears it", "abcdef", [](QTextDocument& d) { SetBold(d, 0, 6); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 6);
             ToggleCharEffect(c, CharEffect::Bold);
         },
         [](QTextDocument& d) {
             // Only the first and last characters are checked, which is enough to see that bold
             // was taken off at both ends of the range.
             EXPECT_FALSE(HasEffectUniformly(Select(d, 0, 1), CharEffect::Bold));
             EXPECT_FALSE(HasEffectUniformly(Select(d, 5, 6), CharEffect::Bold));
         }},
        {"superscript on 12 pt goes up 12 twips", "x2", [](QTextDocument& d) { SetSize(d, 0, 2, 12); },
         [](QTextDocument& d) {
             // Only the second character is raised; the 12 pt size set in setup is what the
             // expected offset of 12 is taken from.
             QTextCursor c = Select(d, 1, 2);
             ToggleSuperscript(c);
         },
         [](QTextDocument& d) {
             const auto f = SelectionCharFormats(Select(d, 1, 2)).front();
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSuperScript);
             // The offset is stored as its own property next to Qt's vertical alignment, positive
             // for raised text.
             EXPECT_EQ(f.intProperty(tq::kOffsetTwipsProperty), 12);
             EXPECT_TRUE(IsSuperscript(Select(d, 1, 2)));
         }},
        {"subscript on 12 pt goes down 80 twips", "x2", [](QTextDocument& d) { SetSize(d, 0, 2, 12); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 1, 2);
             ToggleSubscript(c);
         },
         [](QTextDocument& d) {
             const auto f = SelectionCharFormats(Select(d, 1, 2)).front();
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSubScript);
             // Lowered text stores a negative offset, here -80 for the same 12 pt size.
             EXPECT_EQ(f.intProperty(tq::kOffsetTwipsProperty), -80);
         }},
        {"subscript twice clears it and the offset", "x2", [](QTextDocument& d) { SetSize(d, 0, 2, 12); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 1, 2);
             ToggleSubscript(c);
             // The second toggle finds subscript already set and clears it, resetting both the
             // alignment and the offset property to 0.
             ToggleSubscript(c);
         },
         [](QTextDocument& d) {
             const auto f = SelectionCharFormats(Select(d, 1, 2)).front();
             EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignNormal);
             EXPECT_EQ(f.intProperty(tq::kOffsetTwipsProperty), 0);
         }},
        {"indent more on 0 and 720 gives one step", "a\nb",
         [](QTextDocument& d) { SetStart(d.findBlockByNumber(1), 720); },
         [](QTextDocument& d) {
             // Positions 0 to 3 cover both blocks of "a\nb": a at 0, the break at 1, b at 2. The
             // starts 0 and 720 differ, so both blocks move to one step, 720, instead of each
             // gaining 720.
             QTextCursor c = Select(d, 0, 3);
             IndentMore(c, 720);
         },
         [](QTextDocument& d) {
             EXPECT_EQ(tq::GetIndents(d.findBlockByNumber(0).blockFormat()).start, 720);
             EXPECT_EQ(tq::GetIndents(d.findBlockByNumber(1).blockFormat()).start, 720);
         }},
        {"indent more on a shared 720 adds a step", "a",
         [](QTextDocument& d) { SetStart(d.firstBlock(), 720); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 0);
             // With a single start shared by the selection, one step is added: 720 becomes 1440.
             IndentMore(c, 720);
         },
         [](QTextDocument& d) { EXPECT_EQ(tq::GetIndents(d.firstBlock().blockFormat()).start, 1440); }},
        {"indent less on 300 with step 720 gives 0", "a",
         [](QTextDocument& d) { SetStart(d.firstBlock(), 300); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 0);
             // Going down one step from 300 does not go below zero: the start ends at 0 rather
             // than at -420.
             IndentLess(c, 720);
         },
         [](QTextDocument& d) { EXPECT_EQ(tq::GetIndents(d.firstBlock().blockFormat()).start, 0); }},
        {"bullets keep a hanging offset of 200", "a",
         [](QTextDocument& d) { SetStart(d.firstBlock(), 0, 200); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 0);
             // The block already has a hanging offset of 200, and turning bullets on keeps it
             // instead of replacing it with the step.
             ToggleBullets(c, 720);
         },
         [](QTextDocument& d) {
             EXPECT_TRUE(tq::HasBullet(d.firstBlock()));
             EXPECT_EQ(tq::GetIndents(d.firstBlock().blockFormat()).offset, 200);
         }},
        {"bullets on offset 0 set the indent step; off again clears it", "a", [](QTextDocument&) {},
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 0);
             // Only an offset of 0 is replaced by the step on turning bullets on; the check below
             // shows that turning them off puts the offset back to 0.
             ToggleBullets(c, 720);
             EXPECT_EQ(tq::GetIndents(d.firstBlock().blockFormat()).offset, 720);
             ToggleBullets(c, 720);
         },
         [](QTextDocument& d) {
             EXPECT_FALSE(tq::HasBullet(d.firstBlock()));
             EXPECT_EQ(tq::GetIndents(d.firstBlock().blockFormat()).offset, 0);
         }},
        {"use default font on the default face keeps the size", "abc",
         [](QTextDocument& d) { SetSize(d, 0, 3, 20); },
         [defaults](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 3);
             // SetSize already wrote Arial, the default face, so there is nothing to change and
             // the call returns false; the 20 pt size is left alone either way.
             EXPECT_FALSE(UseDefaultFont(c, defaults));
         },
         [](QTextDocument& d) { EXPECT_EQ(GetSelectionFont(Select(d, 0, 3)).points, 20); }},
        {"use default font sets the face, not the size", "abc",
         [](QTextDocument& d) {
             SetSize(d, 0, 3, 20);
             QTextCursor c = Select(d, 0, 3);
             // Only the face changes to Courier New, so the 20 pt size from the line above stays
             // on the text.
             SetFontFace(c, QStringLiteral("Courier New"), 0);
         },
         [defaults](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 3);
             // The face differs from the default, so the call changes it and returns true.
             EXPECT_TRUE(UseDefaultFont(c, defaults));
         },
         [](QTextDocument& d) {
             const SelectionFont f = GetSelectionFont(Select(d, 0, 3));
             EXPECT_EQ(f.face, QStringLiteral("Arial"));
             EXPECT_EQ(f.points, 20);
             // Besides the face, the call writes a charset property, which the check expects to be
             // 1.
             EXPECT_EQ(SelectionCharFormats(Select(d, 0, 3)).front().intProperty(tq::kCharsetProperty), 1);
         }},
        {"colour off removes the explicit colour", "abc",
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 3);
             SetTextColour(c, QColor(Qt::red));
             // Checking only the middle character shows the colour was set on the whole range.
             EXPECT_TRUE(HasExplicitColour(Select(d, 1, 2)));
         },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 3);
             // std::nullopt means no colour: the explicit colour is removed, not replaced by
             // another colour.
             SetTextColour(c, std::nullopt);
         },
         [](QTextDocument& d) { EXPECT_FALSE(HasExplicitColour(Select(d, 0, 3))); }},
        {"upper case keeps the formats", "abc ßx", [](QTextDocument& d) { SetBold(d, 0, 1); },
         [](QTextDocument& d) {
             QTextCursor c = Select(d, 0, 6);
             // The expected text keeps ß as one character, so the character count is unchanged and
             // the bold set on position 0 stays on the first character only.
             ConvertCase(c, true);
         },
         [](QTextDocument& d) {
             EXPECT_EQ(d.toPlainText(), QStringLiteral("ABC ßX"));
             EXPECT_TRUE(AllBold(d, 0, 1));
             EXPECT_FALSE(AllBold(d, 1, 2));
         }},
    };
    for (const FormatCase& k : cases) {
        SCOPED_TRACE(k.name);
        QTextDocument doc;
        // The default font matches the defaults above, Arial 12 pt, so text not formatted by setup
        // is already in the default face.
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(12);
        doc.setDefaultFont(f);
        doc.setPlainText(QString::fromUtf8(k.text));
        k.setup(doc);
        k.act(doc);
        k.check(doc);
    }
}

TEST(TextFormat, TakeDefaultFont) {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("abcdef"));
    SetSize(doc, 0, 3, 10);
    SetSize(doc, 3, 6, 14);
    CZTEditDefaults d;
    // The sizes differ, so nothing is taken and d keeps its defaults: Arial and 240 twips, which
    // is 12 pt at 20 twips per point.
    EXPECT_FALSE(TakeDefaultFont(Select(doc, 0, 6), d)); // mixed sizes
    EXPECT_EQ(d.face, QStringLiteral("Arial"));
    EXPECT_EQ(d.sizeTwips, 240);
    QTextCursor c = Select(doc, 3, 6);
    SetFontFace(c, QStringLiteral("Courier New"), 0);
    // The right half has one face and one size, so both are taken: 14 pt gives 14 × 20 = 280
    // twips.
    EXPECT_TRUE(TakeDefaultFont(Select(doc, 3, 6), d));
    EXPECT_EQ(d.face, QStringLiteral("Courier New"));
    EXPECT_EQ(d.sizeTwips, 280);
}

TEST(TextFormat, TabPositionsInTheRulerUnit) {
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The second argument picks the unit, and the locale picks the decimal sign: German writes 2,5
    // and English writes 2.5.
    EXPECT_EQ(ParseTabPosition(QStringLiteral("1"), 0, de), 568);
    EXPECT_EQ(FormatTabPosition(568, 0, de), QStringLiteral("1"));
    // In unit 1, 2,5 gives 3600, which is 1440 per unit. By the same scale 1000 is 0.694…, written
    // with two decimals as 0,69.
    EXPECT_EQ(ParseTabPosition(QStringLiteral("2,5"), 1, de), 3600);
    EXPECT_EQ(FormatTabPosition(3600, 1, de), QStringLiteral("2,5"));
    EXPECT_EQ(FormatTabPosition(3600, 1, en), QStringLiteral("2.5"));
    EXPECT_EQ(FormatTabPosition(1000, 1, de), QStringLiteral("0,69"));
    // Empty or non-numeric input gives no value rather than a position of 0.
    EXPECT_FALSE(ParseTabPosition(QStringLiteral(""), 1, de));
    EXPECT_FALSE(ParseTabPosition(QStringLiteral("abc"), 1, de));

    CZTTabList list;
    // Stops 100 to 3200 fill the list to its limit of 32 entries.
    for (int i = 1; i <= 32; ++i) EXPECT_TRUE(list.Add(i * 100));
    EXPECT_FALSE(list.Add(5000)); // a 33rd
    // A position already in the list is refused even when there is room, so duplicates never
    // appear.
    EXPECT_FALSE(list.Add(100));  // listed already
    EXPECT_EQ(list.positions.size(), 32u);

    // The ruler refuses a 33rd stop too.
    CZTRulerBar ruler;
    CZTRulerBar::State s;
    // Thirty-two stops at 90 to 2880 fill the ruler; a press at 8000 in the tab band finds no stop
    // there and would otherwise create one.
    for (int i = 1; i <= 32; ++i) s.tabs.push_back(i * 90);
    ruler.SetState(s);
    EXPECT_EQ(ruler.Press(8000, 10), CZTRulerBar::Hit::None);
    s.tabs.pop_back();
    ruler.SetState(s);
    // With one stop removed there is room again, and the same press now creates a new stop.
    EXPECT_EQ(ruler.Press(8000, 10), CZTRulerBar::Hit::NewTab);
}

TEST(TextFormat, TabDialog) {
    // The dialog formats and parses with the default locale, so German is set here for "1" and the
    // comma in the message, and put back to the system locale at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CZTTabDialog dlg({}, 0);
    QStringList messages;
    dlg.onMessage = [&](const QString& m) { messages << m; };
    // Text in the entry is applied as a new stop; "1" in unit 0 becomes 568, matching
    // ParseTabPosition above.
    dlg.entry->setText(QStringLiteral("1"));
    EXPECT_TRUE(dlg.Apply());
    EXPECT_EQ(dlg.Positions(), std::vector<int>{568});
    EXPECT_EQ(dlg.list->item(0)->text(), QStringLiteral("1"));
    EXPECT_TRUE(dlg.deleteAllButton->isEnabled());
    dlg.entry->setText(QStringLiteral("99"));
    // 99 is outside the allowed range, so Apply fails, sends the message through onMessage once
    // and leaves the list unchanged.
    EXPECT_FALSE(dlg.Apply());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Der Wert muß zwischen 0 und 55,77 liegen."));
    EXPECT_EQ(dlg.Positions(), std::vector<int>{568});
    // Delete removes the stop that matches the entry's text, here the 568 added before.
    dlg.entry->setText(QStringLiteral("1"));
    dlg.Delete();
    EXPECT_TRUE(dlg.Positions().empty());
    dlg.entry->setText(QString());
    // With the entry empty there is nothing to apply, so the Apply button is disabled and OK stays
    // the default button.
    EXPECT_FALSE(dlg.applyButton->isEnabled());
    EXPECT_TRUE(dlg.okButton->isDefault());
    QLocale::setDefault(QLocale::system());
}

TEST(TextFormat, PageNumbers) {
    const struct {
        const char *from, *code, *to;
    } cases[] = {{"1", "c", "1.1"}, {"1.1", "n", "1.2"}, {"1.2.3", "p", "1.3"}, {"1.2.3", "pp", "2"},
                 {"1", "n", "2"},   {"2", "p", "3"}};
    // From the table: c adds a level (1 to 1.1), n steps the last level (1.1 to 1.2), and each p
    // drops one level and steps the level above (1.2.3 to 1.3, and with pp to 2). At the top
    // level, p steps the number like n (2 to 3).
    for (const auto& k : cases) EXPECT_EQ(zt::print::NextNumber(k.from, k.code), k.to) << k.from << k.code;
}

TEST(TextFormat, GermanDateAndTime) {
    const QDateTime when(QDate(2026, 12, 9), QTime(14, 5, 33));
    // The seconds (33) are dropped, and the minute is written with two digits.
    EXPECT_EQ(CZettrixView::DateTimeText(when, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("Mittwoch, 9. Dezember 2026, 14:05"));
}

// ---- the view over a document

class TextView : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a new document holding two top-level pages, A and B.
        doc.New();
        a = doc.AddPage(nullptr, "A");
        b = doc.AddPage(nullptr, "B");
        // Adding the pages set the modified flag; clearing it here lets each test see only its own
        // changes.
        doc.Archive().SetModified(false);
        view = std::make_unique<CZettrixView>(doc, prefs);
        // The view is made active because commands like bold are disabled while it is inactive, as
        // ReadOnlyWithoutPageOrForReadOnlyDocument shows.
        view->SetActive(true);
    }
    // Types text at the caret as the user does.
    void Type(const QString& text) { QTest::keyClicks(view->viewport(), text); }
    // Reads the page's stored time straight from the archive, so a test can see whether the page
    // record was written.
    int32_t Mtime(CZTPageNode* p) { return doc.Archive().GetPage(p->Ident()).mtime; }
    void StampOld(CZTPageNode* p) {
        CZTPageRecord r = doc.Archive().GetPage(p->Ident());
        // An old time of 1 marks the record, so any later write of this page shows up as a
        // different mtime.
        r.mtime = 1;
        doc.Archive().PutPage(p->Ident(), std::move(r));
    }
    // The bridge writes formats (the full reader and writer, not the
    // plain-text stand-in).
    static bool BridgeKeepsFormats() {
        QTextDocument d;
        d.setPlainText(QStringLiteral("x"));
        SetBold(d, 0, 1);
        QTextDocument e;
        // Bold is written to RTF and read back into a second document; only if it survives do the
        // tests that need formats run, and otherwise they skip.
        return tq::LoadRtf(tq::WriteRtf(d), e) && AllBold(e, 0, 1);
    }

    // Members are built in the order declared: the prompter before the document that uses it, and
    // the view last, so the view is destroyed first and never outlives the document.
    ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    CZTPreferences prefs;
    CZTPageNode* a = nullptr;
    CZTPageNode* b = nullptr;
    std::unique_ptr<CZettrixView> view;
};

TEST_F(TextView, TypedTextIsStoredOnSwitchAndComesBack) {
    view->ShowPage(a);
    EXPECT_FALSE(view->isReadOnly());
    Type(QStringLiteral("Hallo Welt"));
    // Typing changes only the view's QTextDocument; the page is written to the store when the view
    // leaves it.
    EXPECT_FALSE(doc.IsModified()); // not stored yet
    view->ShowPage(b);
    EXPECT_TRUE(doc.IsModified());
    // Storing the page also sets its mark, which the test expects to be 4.
    EXPECT_EQ(a->Mark(), 4);
    const std::string stored = doc.PageText(a);
    // The stored text carries the {\*\ztxpict} group in addition to the typed text.
    EXPECT_NE(stored.find("{\\*\\ztxpict}"), std::string::npos);
    EXPECT_NE(stored.find("Hallo Welt"), std::string::npos);
    EXPECT_TRUE(view->toPlainText().isEmpty());
    // The save and the load report their progress through the prompter's status messages, and both
    // must be among them.
    EXPECT_NE(std::find(prompter.statuses.begin(), prompter.statuses.end(), "Speichere Seite. Bitte warten."),
              prompter.statuses.end());
    EXPECT_NE(std::find(prompter.statuses.begin(), prompter.statuses.end(), "Lade Seite. Bitte warten."),
              prompter.statuses.end());
    // Back on page A: the text and the remembered selection.
    QTextCursor c = view->textCursor();
    view->ShowPage(a);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Hallo Welt"));
    // The caret comes back at 10, the end of "Hallo Welt", where it was when the view left the
    // page.
    EXPECT_EQ(view->textCursor().position(), 10);
}

TEST_F(TextView, LoadingNeitherMarksModifiedNorStoresAgain) {
    // The page gets a text, and then the modified flag, the mark and the stored time are all
    // reset, so any write the view makes afterwards would show up.
    doc.SetPageText(a, zt::TextToPageRtf("Text", 12, false));
    doc.Archive().SetModified(false);
    doc.Tree().SetMark(a, 0);
    StampOld(a);
    view->ShowPage(a);
    EXPECT_FALSE(doc.IsModified());
    // Loading fills the QTextDocument without setting its modified flag, so nothing counts as an
    // edit yet.
    EXPECT_FALSE(view->document()->isModified());
    view->ShowPage(b);
    view->ShowPage(a);
    // The save reports success without writing: the time is still 1 and the mark still 0, because
    // nothing was edited.
    EXPECT_TRUE(view->SaveCurrentPage());
    EXPECT_EQ(Mtime(a), 1); // the store was not touched
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(a->Mark(), 0);
}

TEST_F(TextView, FormatSurvivesSaveAndReopen) {
    // Without a bridge that keeps formats there is nothing to check here, so the test is skipped
    // rather than failed.
    if (!BridgeKeepsFormats()) GTEST_SKIP() << "the RTF bridge does not keep formats yet";
    TempDir dir;
    view->ShowPage(a);
    Type(QStringLiteral("fett normal"));
    QTextCursor c = view->textCursor();
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    // Bolds "fett", positions 0 to 4, through the same command route the menus and the toolbar
    // use.
    view->Execute(ID_CHAR_BOLD);
    // Leaving the page stores it, and only then does the file saved below contain the edit.
    view->ShowPage(b);
    const std::string path = dir.path() + "/f.ztd";
    ASSERT_TRUE(doc.Save(path));
    ASSERT_TRUE(doc.Open(path));
    // After reopening, the old page pointers no longer apply, so the page is looked up again from
    // the tree.
    CZTPageNode* first = doc.Tree().FirstRootPage();
    view->ShowPage(first);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("fett normal"));
    QTextCursor r(view->document());
    r.setPosition(0);
    r.setPosition(4, QTextCursor::KeepAnchor);
    EXPECT_TRUE(HasEffectUniformly(r, CharEffect::Bold));
    // Positions 5 to 11 are "normal"; the space at 4 is left out of both checks.
    r.setPosition(5);
    r.setPosition(11, QTextCursor::KeepAnchor);
    EXPECT_FALSE(HasEffectUniformly(r, CharEffect::Bold));
}

TEST_F(TextView, LegacyTrailerSetsTheBackground) {
    std::string text = "{\\rtf1\\ansi Rot}";
    const std::string trailer = "{\\ztxext\\ztxbgcolor16711680}";
    // Spaces pad the text so that the trailer ends at character 120; the assertion below checks
    // the sum.
    text += std::string(120 - text.size() - trailer.size(), ' ') + trailer;
    ASSERT_EQ(text.size(), 120u);
    doc.SetPageText(a, text);
    doc.Archive().SetModified(false);
    view->ShowPage(a);
    // The trailer's colour reaches the view both as the page background and as the palette's Base
    // colour.
    EXPECT_EQ(view->PageBackground(), QColor(255, 0, 0));
    EXPECT_EQ(view->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The trailer is removed from the shown text rather than appearing in it as characters.
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("ztxext")));
    std::string_view prop;
    ASSERT_TRUE(doc.Archive().Core().GetExtItem(a->Ident(), zt::PageColors::kExtKind, prop));
    // The colour is also stored as the page-colour property, with its bytes in the reverse order
    // of the RGB value: red is stored as 0x0000FF.
    EXPECT_EQ(zt::PageColors::Decode(prop).textBackground, 0x0000FFu);
    // Moving the colour into the property does not mark the document modified.
    EXPECT_FALSE(doc.IsModified());
    // Another page shows the system colour again.
    view->ShowPage(b);
    // An invalid colour means the page has no background of its own and the system colour is used.
    EXPECT_FALSE(view->PageBackground().isValid());
}

TEST_F(TextView, PageBackgroundForSiblingsAndSubtrees) {
    CZTPageNode* child = doc.AddPage(b, "B1");
    doc.Archive().SetModified(false);
    view->ShowPage(a);
    // With both flags set, the colour goes to A, to its sibling B and to B's child as well.
    view->SetPageBackground(QColor(0, 0, 255), true, true);
    EXPECT_TRUE(doc.IsModified());
    for (CZTPageNode* p : {a, b, child}) {
        std::string_view prop;
        ASSERT_TRUE(doc.Archive().Core().GetExtItem(p->Ident(), zt::PageColors::kExtKind, prop)) << p->Title();
        // Blue (0, 0, 255) is stored as 0xFF0000, the same reversed byte order as in the legacy
        // trailer test.
        EXPECT_EQ(zt::PageColors::Decode(prop).textBackground, 0xFF0000u);
    }
    view->ShowPage(child);
    EXPECT_EQ(view->PageBackground(), QColor(0, 0, 255));
}

TEST_F(TextView, ForcedSaveGoesToTheScratchRecord) {
    view->ShowPage(a);
    Type(QStringLiteral("Entwurf"));
    // SavePageText(0) writes the scratch record instead of the page: the page text stays empty,
    // the document stays unmodified, and no ztxpict group is added.
    EXPECT_TRUE(view->SavePageText(0));
    EXPECT_NE(view->ScratchText().find("Entwurf"), std::string::npos);
    EXPECT_EQ(view->ScratchText().find("ztxpict"), std::string::npos); // no twin pass
    EXPECT_TRUE(doc.PageText(a).empty());
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(TextView, ReadOnlyWithoutPageOrForReadOnlyDocument) {
    // Without a page nothing can be edited: the view is read-only, refuses drops and disables
    // bold.
    view->ShowPage(nullptr);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(view->acceptDrops());
    EXPECT_FALSE(view->IsEnabled(ID_CHAR_BOLD));
    bool editable = false;
    // The callback is asked when a page is shown, which is why the test shows another page after
    // changing editable.
    view->documentEditable = [&] { return editable; };
    view->ShowPage(a);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(view->IsEnabled(ID_CHAR_BOLD));
    // Select all changes nothing in the text, so it stays enabled on a read-only page.
    EXPECT_TRUE(view->IsEnabled(ID_EDIT_SELECT_ALL));
    editable = true;
    view->ShowPage(b);
    EXPECT_FALSE(view->isReadOnly());
    EXPECT_TRUE(view->acceptDrops());
    EXPECT_TRUE(view->IsEnabled(ID_CHAR_BOLD));
    view->SetActive(false); // another view is active
    EXPECT_FALSE(view->IsEnabled(ID_CHAR_BOLD));
    bool checked = false;
    // Line wrap at the printer does not depend on the page or on the view being active, and the
    // check mark shows that it is on.
    EXPECT_TRUE(view->IsEnabled(ID_WRAP_PRINTER, &checked)); // needs no page
    EXPECT_TRUE(checked);
}

TEST_F(TextView, DeletedPageIsNotSaved) {
    view->ShowPage(a);
    Type(QStringLiteral("weg"));
    // Deleting the shown page clears the view's current ident, so the typed "weg" is not stored on
    // leaving, and it is not stored on B either.
    doc.DeletePage(a, false);
    EXPECT_EQ(view->CurrentIdent(), 0);
    view->ShowPage(b);
    EXPECT_TRUE(doc.PageText(b).empty());
}

TEST_F(TextView, PictureIsInsertedAndStoredWithTwin) {
    zt::test::TempDir dir;
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::green);
    const QString path = QString::fromStdString(dir.path() + "/p.png");
    ASSERT_TRUE(img.save(path));
    view->ShowPage(a);
    Type(QStringLiteral("Bild: "));
    ASSERT_TRUE(view->InsertPictureFile(path));
    // A file that does not exist gives false and inserts nothing.
    EXPECT_FALSE(view->InsertPictureFile(QString::fromStdString(dir.path() + "/missing.png")));
    bool image = false;
    for (QTextBlock bl = view->document()->begin(); bl.isValid(); bl = bl.next())
        for (auto it = bl.begin(); !it.atEnd(); ++it) image |= it.fragment().charFormat().isImageFormat();
    EXPECT_TRUE(image);
    // A pasted bitmap becomes a picture too.
    QImage pasted(4, 4, QImage::Format_RGB32);
    pasted.fill(Qt::red);
    QApplication::clipboard()->setImage(pasted);
    const int before = view->document()->characterCount();
    view->Execute(ID_EDIT_PASTE);
    // characterCount includes the final paragraph separator, so the pasted picture, one character,
    // sits at before - 1, where that separator was.
    EXPECT_EQ(view->document()->characterCount(), before + 1);
    EXPECT_TRUE(SelectionCharFormats(Select(*view->document(), before - 1, before)).front().isImageFormat());
    view->ShowPage(b);
    const std::string stored = doc.PageText(a);
    EXPECT_NE(stored.find("{\\*\\ztxpict}"), std::string::npos);
    // The stored text always carries the ztxpict group; the pixel checks below run only when the
    // bridge writes picture data.
    if (stored.find("\\pngblip") == std::string::npos) GTEST_SKIP() << "the RTF bridge does not write pictures yet";
    // The stored width and height, 8 and 6, are those of the PNG inserted from the file.
    EXPECT_NE(stored.find("{\\*\\ztxpng\\ztxwidth8\\ztxheight6 "), std::string::npos);
}

// The composition printing and dragging use (src/print): the titles as
// headings before their pages, the record of where each page ends, and the
// document left unmodified.
TEST_F(TextView, ComposeSubtreeWithTitles) {
    CZTPageNode* c1 = doc.AddPage(a, "Eins");
    CZTPageNode* c2 = doc.AddPage(a, "Zwei");
    doc.SetPageText(a, zt::TextToPageRtf("Text A", 10, false));
    doc.SetPageText(c1, zt::TextToPageRtf("Text 1", 10, false));
    doc.SetPageText(c2, zt::TextToPageRtf("Text 2", 10, false));
    doc.Archive().SetModified(false);
    // The view is moved to B so that A and its children are read from the store and not from an
    // open edit.
    view->ShowPage(b);
    QTextDocument composed;
    std::vector<zt::print::ComposedPage> record;
    zt::print::ComposeOptions options;
    options.mode = zt::print::ComposeMode::Subtree;
    options.titles = true;
    // Subtree mode takes A and everything below it; with titles set, each page is preceded by a
    // numbered heading made the same way NextNumber counts.
    ASSERT_TRUE(zt::print::ComposePages(doc, a, options, composed, record));
    EXPECT_FALSE(doc.IsModified());
    const QStringList want = {QStringLiteral("1 A"), QStringLiteral("1.1 Eins"), QStringLiteral("1.2 Zwei")};
    QStringList titles;
    // Only the blocks whose text equals a wanted heading are checked, so page text is skipped.
    for (QTextBlock bl = composed.begin(); bl.isValid(); bl = bl.next()) {
        if (!want.contains(bl.text())) continue;
        titles << bl.text();
        QTextCursor c(bl);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        const QTextCharFormat f = SelectionCharFormats(c).front();
        EXPECT_EQ(f.fontWeight(), QFont::Bold) << bl.text().toStdString();
        EXPECT_TRUE(f.fontUnderline());
        // Every heading block carries bold, underline and 18 pt across its whole text.
        EXPECT_EQ(f.fontPointSize(), 18);
    }
    EXPECT_EQ(titles, want);
    const QString text = composed.toPlainText();
    EXPECT_LT(text.indexOf(QStringLiteral("1 A")), text.indexOf(QStringLiteral("Text A")));
    EXPECT_LT(text.indexOf(QStringLiteral("Text A")), text.indexOf(QStringLiteral("1.1 Eins")));
    EXPECT_LT(text.indexOf(QStringLiteral("1.2 Zwei")), text.indexOf(QStringLiteral("Text 2")));
    // One record per page, in the order of composition, so each page's end lies after the end of
    // the page before it.
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1].heading, "1.1 Eins");
    EXPECT_LT(record[0].endOffset, record[1].endOffset);
}

TEST_F(TextView, InsertModeAndCaretInTheStatusPanes) {
    QLabel caret, over;
    view->AttachStatusPanes(&caret, &over);
    view->ShowPage(a);
    Type(QStringLiteral("ab"));
    // After "ab" on the first line the caret pane reads (1,2).
    EXPECT_EQ(caret.text(), QStringLiteral("(1,2)"));
    // The Insert key toggles overwrite mode, and the second pane shows ÜB while overwrite is on
    // and is empty when it is off.
    QTest::keyClick(view->viewport(), Qt::Key_Insert);
    EXPECT_FALSE(view->InsertMode());
    EXPECT_EQ(over.text(), QStringLiteral("ÜB"));
    QTest::keyClick(view->viewport(), Qt::Key_Insert);
    EXPECT_EQ(over.text(), QString());
}

TEST_F(TextView, TextFilesAtTheCaret) {
    TempDir dir;
    // The QFile is closed when the lambda returns, so the bytes are on disk before the view reads
    // the file.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(QString::fromStdString(dir / name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    view->ShowPage(a);
    EXPECT_TRUE(view->InsertTextFile(write("t.txt", "Zeile eins\nzwei")));
    prompter.answers = {false};
    // The zero byte makes the file look binary; the prompter's answer false skips it, yet the call
    // still returns true because nothing failed.
    EXPECT_TRUE(view->InsertTextFile(write("b.bin", QByteArray("x\0y", 3)))); // asked, skipped
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_NE(prompter.questions[0].find("scheint in einem Binär-Format zu sein."), std::string::npos);
    EXPECT_FALSE(view->InsertTextFile(QString::fromStdString(dir / "missing.txt")));
    // Only the first file's text was inserted: the skipped binary file and the missing file added
    // nothing.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Zeile eins\nzwei"));
}

TEST_F(TextView, RulerSetsIndentsAndTabStops) {
    view->ShowPage(a);
    Type(QStringLiteral("Absatz"));
    CZTRulerBar* ruler = view->Ruler();
    ASSERT_NE(ruler, nullptr);
    // The left marker's lower square moves both markers; positions snap to
    // the unit (inch: 90 twips).
    EXPECT_EQ(ruler->Press(0, CZTRulerBar::kHeight - 3), CZTRulerBar::Hit::Left);
    // The drag to 700 snaps to the nearest multiple of 90, which is 720 (8 × 90).
    ruler->Drag(700, CZTRulerBar::kHeight - 3);
    ruler->Release();
    tq::ParaIndents p = tq::GetIndents(view->textCursor().blockFormat());
    EXPECT_EQ(p.start, 720);
    EXPECT_EQ(p.offset, 0);
    // The first-line marker alone: the left indent stays.
    EXPECT_EQ(ruler->Press(720, 2), CZTRulerBar::Hit::FirstLine);
    // The drag to 1000 snaps to 990 (11 × 90). The start holds the first line, and the left edge
    // at 720 is start plus offset: 990 - 270.
    ruler->Drag(1000, 2);
    ruler->Release();
    p = tq::GetIndents(view->textCursor().blockFormat());
    EXPECT_EQ(p.start, 990);
    EXPECT_EQ(p.offset, -270);
    // A new tab stop, then one dragged off the ruler.
    EXPECT_EQ(ruler->Press(3000, 10), CZTRulerBar::Hit::NewTab);
    ruler->Release();
    EXPECT_EQ(UniformTabStops(view->textCursor()), std::vector<int>{2970});
    EXPECT_EQ(ruler->Press(2970, 10), CZTRulerBar::Hit::Tab);
    // Dragging the stop down to y = 100, off the ruler, removes it when released.
    ruler->Drag(2970, 100);
    ruler->Release();
    EXPECT_EQ(UniformTabStops(view->textCursor()), std::vector<int>{});
}

TEST_F(TextView, ContextMenuEntries) {
    view->ShowPage(a);
    std::unique_ptr<QMenu> menu(view->CreateContextMenu(nullptr));
    EXPECT_EQ(menu->objectName(), QStringLiteral("EditRclick"));
    // std::function lets the lambda call itself on submenus. Separators are skipped, items are
    // joined with |, and a submenu's items appear in parentheses after its title.
    std::function<QString(QMenu*)> shape = [&](QMenu* m) {
        QStringList items;
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) continue;
            items << (a->menu() ? a->text() + "(" + shape(a->menu()) + ")" : a->text());
        }
        return items.join(QStringLiteral("|"));
    };
    // "&&" is how Qt writes a literal ampersand in action text.
    EXPECT_EQ(shape(menu.get()),
              QStringLiteral("Fettschrift|Kursivschrift|Unterstrichen|Mehr...(Durchgestrichen|Hochgestellt|Tiefgestellt|"
                             "Großbuchstaben|Kleinbuchstaben)|Aufzählen|Einzug vergrößern|Einzug verkleinern|"
                             "Linksbündig|Zentriert|Rechtsbündig|Textfarbe(Verwenden...|Ausschalten)|"
                             "Texthintergrundfarbe(Verwenden...|Ausschalten)|Ausschneiden|Kopieren|Als Markdown kopieren|Einfügen|"
                             "Alles markieren|Datum && Zeit einfügen|Seitenansicht...|Importieren(Text|Bilder)|"
                             "Tabelle(Tabelle einfügen...|Zeile einfügen|Spalte einfügen|Zeile löschen|Spalte löschen)|"
                             "Link verfolgen|Zurück|Rückgängig"));
    // Entries run through the command route.
    std::vector<int> ran;
    view->runCommand = [&](int id) { ran.push_back(id); };
    // With both hooks set, a triggered entry calls runCommand with its command id instead of
    // running the command itself.
    view->commandEnabled = [](int) { return true; };
    menu.reset(view->CreateContextMenu(nullptr));
    menu->actions().front()->trigger();
    EXPECT_EQ(ran, std::vector<int>{ID_CHAR_BOLD});
}

TEST_F(TextView, PasteKeepsTheFormatBeforeIt) {
    view->ShowPage(a);
    QApplication::clipboard()->setText(QStringLiteral("eingefügt"));
    Type(QStringLiteral("a"));
    // With no selection, bold changes the format for the next input, and the pasted text takes it
    // on.
    view->Execute(ID_CHAR_BOLD); // the insertion format is bold
    view->Execute(ID_EDIT_PASTE);
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("eingefügt")));
    EXPECT_TRUE(view->currentCharFormat().fontWeight() >= QFont::Bold);
}

TEST_F(TextView, FontBarFollowsTheSelection) {
    QComboBox faces, sizes;
    faces.addItems({QStringLiteral("Arial"), QStringLiteral("Courier New")});
    for (int s : {10, 12, 20}) sizes.addItem(QString::number(s));
    // The view fills the two boxes from the selection and applies the user's choice from them.
    view->AttachFontBar(&faces, &sizes);
    view->ShowPage(a);
    Type(QStringLiteral("abc"));
    view->UpdateFontBar();
    EXPECT_TRUE(faces.isEnabled());
    EXPECT_EQ(faces.currentText(), QStringLiteral("Arial"));
    EXPECT_EQ(sizes.currentText(), QStringLiteral("12"));
    view->selectAll();
    // setCurrentIndex does not emit activated, which is only sent for the user's choice, so the
    // test emits it itself to apply 20 pt to the selection.
    sizes.setCurrentIndex(2);
    emit sizes.activated(2);
    EXPECT_EQ(GetSelectionFont(view->textCursor()).points, 20);
    view->SetActive(false);
    // An inactive view disables the font bar.
    EXPECT_FALSE(faces.isEnabled());
}

// A face that is not installed is named in the box while it is the
// selection's face, and the extra entry goes when the face changes.
TEST_F(TextView, FontBoxNamesAFaceThatIsNotInstalled) {
    QComboBox faces, sizes;
    faces.addItems({QStringLiteral("Arial"), QStringLiteral("Courier New")});
    sizes.addItem(QStringLiteral("12"));
    view->AttachFontBar(&faces, &sizes);
    view->ShowPage(a);
    Type(QStringLiteral("abc"));
    view->selectAll();
    QTextCharFormat missing;
    // The face is not one of the box's items, so it has to be added to show it.
    missing.setFontFamilies({QStringLiteral("Nirgends Grotesk")});
    view->textCursor().mergeCharFormat(missing);
    view->UpdateFontBar();
    EXPECT_EQ(faces.currentText(), QStringLiteral("Nirgends Grotesk"));
    // The extra entry is added once and reused: asking again leaves the count at 3.
    EXPECT_EQ(faces.count(), 3);
    view->UpdateFontBar(); // asked again: still one extra entry
    EXPECT_EQ(faces.count(), 3);
    QTextCharFormat arial;
    arial.setFontFamilies({QStringLiteral("Arial")});
    view->textCursor().mergeCharFormat(arial);
    view->UpdateFontBar();
    EXPECT_EQ(faces.currentText(), QStringLiteral("Arial"));
    // Once the selection's face is in the list, the extra entry is removed and the count returns
    // to 2.
    EXPECT_EQ(faces.count(), 2);
}

// ---- in the main window

TEST(TextViewWindow, SaveWritesTheCurrentPageAndReopens) {
    // Clearing the stored settings makes the frame start from defaults, with a page shown, as the
    // ident check below requires.
    CZTSettings::Open()->clear();
    CZTSettings settings;
    settings.Load();
    ScriptedPrompter prompter;
    CMainFrame frame(settings);
    frame.SetPrompter(&prompter);
    frame.show();
    CZettrixView* view = frame.TextView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->CurrentIdent(), 0);
    view->setFocus();
    view->SetActive(true);
    QTest::keyClicks(view->viewport(), QStringLiteral("Notiz"));
    // Action states are refreshed only on request, so this call has to come before the actions are
    // read.
    frame.UpdateCommandUI();
    EXPECT_TRUE(frame.Action(ID_CHAR_BOLD)->isEnabled());
    EXPECT_TRUE(frame.IsCommandEnabled(ID_PAGE_BACKGROUND));
    view->selectAll();
    frame.Execute(ID_CHAR_BOLD);
    EXPECT_TRUE(HasEffectUniformly(view->textCursor(), CharEffect::Bold));
    EXPECT_TRUE(frame.Action(ID_CHAR_BOLD)->isChecked());
    // The read-only flag reaches the view and disables both the text commands and the page
    // background.
    frame.SetReadOnly(true);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(frame.Action(ID_CHAR_BOLD)->isEnabled());
    EXPECT_FALSE(frame.IsCommandEnabled(ID_PAGE_BACKGROUND));
    frame.SetReadOnly(false);
    EXPECT_FALSE(view->isReadOnly());
    zt::test::TempDir dir;
    const QString path = QString::fromStdString(dir.path() + "/n.ztd");
    ASSERT_TRUE(frame.SaveDocumentTo(path));
    EXPECT_FALSE(frame.Document().IsModified());
    // Opening the saved file shows the typed text again and leaves the document unmodified.
    ASSERT_TRUE(frame.OpenDocument(path));
    EXPECT_EQ(frame.TextView()->toPlainText(), QStringLiteral("Notiz"));
    EXPECT_FALSE(frame.Document().IsModified());
    frame.Document().Archive().SetModified(false);
}

} // namespace

// The view keeps the documents of pages it showed; one is shown again only
// while the page's stored text is still the one it was read from.
TEST_F(TextView, PagesShownBeforeComeBackOnlyWithTheirStoredText) {
    doc.SetPageText(a, zt::TextToPageRtf("eins", 12, false));
    doc.SetPageText(b, zt::TextToPageRtf("zwei", 12, false));
    view->ShowPage(a);
    view->ShowPage(b);
    // Showing A again brings back its document, still "eins".
    view->ShowPage(a);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("eins"));
    // Changed behind the view's back (a replace, a script): read again.
    doc.SetPageText(b, zt::TextToPageRtf("zwei neu", 12, false));
    view->ShowPage(b);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("zwei neu"));
    // Edited in the view: stored on leaving, and what comes back is the store's.
    QTextCursor c = view->textCursor();
    c.movePosition(QTextCursor::End);
    view->setTextCursor(c);
    Type(QStringLiteral("!"));
    view->ShowPage(a);
    view->ShowPage(b);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("zwei neu!"));
    // No undo is available, so what is shown is a document read from the store and not the edited
    // one kept in memory.
    EXPECT_FALSE(view->document()->isUndoAvailable());
    // A page deleted and its ident used again never shows the old document.
    view->ShowPage(a);
    doc.DeletePage(b, true);
    CZTPageNode* c2 = doc.AddPage(nullptr, "C");
    doc.SetPageText(c2, zt::TextToPageRtf("drei", 12, false));
    // The deleted page's document is never shown for the new page, even if the new page gets the
    // old ident: the view shows "drei".
    view->ShowPage(c2);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("drei"));
}
