// SPDX-License-Identifier: GPL-3.0-or-later
// Printing from the main window: the options dialog and its settings, the
// preview window and its hand-over to printing, PDF files printed through the
// printer and through "Als PDF drucken", read back with pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QBuffer>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "core/document.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/host/commands.h"
#include "ui/tree/leftview.h"
#include "ui/app/mainframe.h"
#include "ui/print/printui.h"
#include "print/composer.h"
#include "print/sheets.h"
#include "ui/exchange/exchangeui.h"
#include "ui/exchange/formatcommands.h"
#include "exchange/formats.h"
#include "ui/host/settings.h"

using namespace zt::ui;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {

// The text of each sheet of a PDF file (pdftotext separates sheets by form
// feeds); empty when the tool is missing.
QStringList Sheets(const QString& pdf) {
    QProcess p;
    // -layout keeps the text's columns in place, and "-" as the output file sends the text to
    // standard output, which is read below.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A missing tool, a run longer than 30 seconds or a non-zero exit code all give an empty list.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    while (text.endsWith(QLatin1Char('\f')) || text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text.split(QLatin1Char('\f'));
}

// Tests that read PDF text back are skipped when no pdftotext is found on the search path.
bool HavePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

// A long text: enough paragraphs for more than one sheet.
std::string LongRtf(const std::string& word, int paragraphs) {
    // An RTF header with one font table entry; each paragraph ends in \par, so LongRtf("Lang", 90)
    // gives the lines "Lang Zeile 1" to "Lang Zeile 90".
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ";
    for (int i = 1; i <= paragraphs; ++i) rtf += word + " Zeile " + std::to_string(i) + "\\par ";
    return rtf + "}";
}

// A main window over cleared settings holding four pages (first, its long child, second, third),
// with the options and printer dialogs replaced by hooks that record what they were shown and
// answer from `answer`.
class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        // The stored settings are cleared before they are loaded, so each test starts from the
        // defaults and not from what an earlier test saved.
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        CZTDocument& doc = frame->Document();
        first = doc.Tree().FirstRootPage();
        doc.RenamePage(first, "\xC4pfel");             // "Äpfel"
        // The RTF escapes encode the umlauts that the PDF tests later look for as "Grüße aus
        // München".
        doc.SetPageText(first, "{\\rtf1\\ansi Gr\\'fc\\'dfe aus M\\'fcnchen\\par}");
        // The long child sits under the first page; its 90 paragraphs are meant to need more than
        // one sheet, which the subtree tests count on.
        child = doc.AddPage(first, "Lange Seite");
        doc.SetPageText(child, LongRtf("Lang", 90));
        second = doc.AddPage(nullptr, "Zweite");
        doc.SetPageText(second, "{\\rtf1 kurz zwei\\par}");
        third = doc.AddPage(nullptr, "Dritte");
        doc.SetPageText(third, "{\\rtf1 kurz drei\\par}");
        // The second root page is selected by default; tests that print the first page or its
        // subtree select it themselves.
        frame->TreeView()->SelectPage(second);
        // Runs in place of the options dialog: it records the first box's text, enabled state and
        // check and the titles and header checks as the dialog opened, then returns false (cancel)
        // when `answer` is empty, or sets the boxes from it and returns true.
        P().runOptions = [this](CZTPrintOptionsDialog& d) {
            seenOptions = {d.subtreeBox->text(), d.subtreeBox->isEnabled(), d.subtreeBox->isChecked(),
                           d.titlesBox->isChecked(), d.headerBox->isChecked()};
            if (!answer) return false;
            // A disabled first box is left as the command set it, so an answer's subtree choice
            // only applies where the box can be changed.
            if (d.subtreeBox->isEnabled()) d.subtreeBox->setChecked(answer->subtree);
            d.titlesBox->setChecked(answer->titles);
            d.headerBox->setChecked(answer->header);
            return true;
        };
        // Runs in place of the printer dialog: it records the highest sheet the caller offered and
        // sends all pages as PDF to `printed` in the temporary folder.
        P().runPrinterDialog = [this](QPrinter& printer, int maxSheet) {
            offeredMax.push_back(maxSheet);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setPrintRange(QPrinter::AllPages);
            return true;
        };
    }
    void TearDown() override {
        // The modified flag is cleared before the window is destroyed, so the document is closed
        // with no unsaved changes pending.
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    CZTPrintUi& P() { return *frame->Printing(); }
    // Command states are updated first, as before a menu is shown, and events are processed after
    // the command so that work it posts to the event loop is done before the test checks.
    void Run(int id) {
        frame->UpdateCommandUI();
        frame->Execute(id);
        QApplication::processEvents();
    }

    // What the options dialog showed when it opened, before the hook changed anything.
    struct Seen {
        QString firstText;
        bool firstEnabled = false, subtree = false, titles = false, header = false;
    };
    // The choices the options hook makes when it confirms.
    struct Answer {
        bool subtree = false, titles = false, header = false;
    };
    // Defaults to confirming with every box off; answer.reset() makes the hook cancel.
    std::optional<Answer> answer = Answer{};
    Seen seenOptions;
    // One entry per printer-dialog call, holding the highest sheet offered; the direct page print
    // below expects -1, the print after a preview the preview's count.
    std::vector<int> offeredMax;
    ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    TempDir t;
    // Members are initialised in the order they are declared, and t is declared above, so t.path()
    // is ready here.
    QString printed = QString::fromStdString(t.path() + "/gedruckt.pdf");
    CZTPageNode *first = nullptr, *child = nullptr, *second = nullptr, *third = nullptr;
};

TEST_F(Printing, OptionsDialogStartsFromTheSettingsAndKeepsOnlyTheHeaderChoice) {
    // drag, caption and header are the settings written before each command; firstText,
    // firstEnabled and subtree are what the first box must show.
    struct Case {
        int id, drag, caption, header;
        const char* firstText;
        bool firstEnabled, subtree;
    } cases[] = {
        {ID_FILE_PRINT, 1, 0, 1, "&Dokument", false, true},
        {ID_FILE_PRINT_PREVIEW, 0, 1, 0, "&Dokument", false, true},
        {ID_PAGE_PRINT, 1, 0, 0, "&Unterbaum", true, false},
        {ID_PAGE_PREVIEW, 0, 1, 1, "&Unterbaum", true, true},
    };
    answer.reset(); // Abbrechen: nothing printed, no setting changed
    // Each command starts from its row's settings: the titles and header boxes follow caption and
    // header, the first box reads "&Dokument" and is disabled for the file commands, "&Unterbaum"
    // and enabled for the page commands, and for the page commands it is checked in the row with
    // drag 0 and unchecked in the row with drag 1.
    for (const Case& c : cases) {
        settings.prefs.drag = c.drag;
        settings.prefs.caption = c.caption;
        settings.prefs.header = c.header;
        Run(c.id);
        EXPECT_EQ(seenOptions.firstText, QString::fromLatin1(c.firstText)) << c.id;
        EXPECT_EQ(seenOptions.firstEnabled, c.firstEnabled) << c.id;
        EXPECT_EQ(seenOptions.subtree, c.subtree) << c.id;
        EXPECT_EQ(seenOptions.titles, c.caption != 0) << c.id;
        EXPECT_EQ(seenOptions.header, c.header != 0) << c.id;
        // A cancelled dialog leaves the stored header setting as it was.
        EXPECT_EQ(settings.prefs.header, c.header) << c.id;
    }
    // Every dialog was cancelled, so no command reached the printer dialog and no file was
    // written.
    EXPECT_TRUE(offeredMax.empty());
    EXPECT_FALSE(QFileInfo::exists(printed));
    // Confirmed: the header choice is stored, the titles choice is not.
    answer = Answer{false, true, false};
    // Starting from header 1 and caption 0, the answer turns titles on and header off: afterwards
    // header is stored as 0 and caption is still 0.
    settings.prefs.header = 1;
    settings.prefs.caption = 0;
    Run(ID_PAGE_PRINT);
    EXPECT_EQ(settings.prefs.header, 0);
    EXPECT_EQ(settings.prefs.caption, 0);
    // The direct page print reaches the printer dialog once, with -1 as the highest sheet since no
    // preview counted the sheets.
    EXPECT_EQ(offeredMax, std::vector<int>{-1});
}

TEST_F(Printing, PreviewCountsOneSheetPerComposedPageAndHandsOverToPrinting) {
    // Only the three short root pages: "Äpfel" alone is one sheet, its long
    // child two or more.
    frame->Document().DeletePage(child, true);
    // Titles and header lines on, subtree off, so each of the three root pages is composed on its
    // own sheet.
    answer = Answer{false, true, true};
    int shown = -1;
    // The preview must open on sheet 1 with its back button disabled; Page Down moves to sheet 2,
    // then the print button hands the job over.
    P().runPreview = [&](CZTPrintPreviewDialog& d) {
        shown = d.SheetCount();
        EXPECT_EQ(d.CurrentSheet(), 1);
        EXPECT_FALSE(d.previousButton->isEnabled());
        QTest::keyClick(&d, Qt::Key_PageDown);
        EXPECT_EQ(d.CurrentSheet(), 2);
        d.printButton->click();
    };
    Run(ID_FILE_PRINT_PREVIEW);
    // Three root pages, one sheet each.
    EXPECT_EQ(shown, 3);
    // The main window prints with the preview's options on the next turn,
    // offering the sheets the preview found, once.
    QApplication::processEvents();
    // Exactly one printer-dialog call after the hand-over, offering the 3 sheets the preview
    // counted.
    ASSERT_EQ(offeredMax, std::vector<int>{3});
    // The count taken over from the preview is back at -1 after the print.
    EXPECT_EQ(P().KnownPageCount(), -1);
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
    const QStringList sheets = Sheets(printed);
    ASSERT_EQ(sheets.size(), 3) << sheets.join(QStringLiteral("|")).toStdString();
    // With titles on, the root pages are printed with numbered headings, "1 Äpfel" on the first
    // sheet and "2 Zweite" on the second.
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("1 Äpfel"))) << sheets[0].toStdString();
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Grüße aus München")));
    EXPECT_TRUE(sheets[1].contains(QStringLiteral("2 Zweite")));
    EXPECT_TRUE(sheets[2].contains(QStringLiteral("kurz drei")));
    // With header lines on, sheet n carries "Seite n".
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(sheets[n].contains(QStringLiteral("Seite %1").arg(n + 1))) << n;
}

TEST_F(Printing, PreviewOfOnePageAndOfItsSubtree) {
    frame->TreeView()->SelectPage(first);
    int shown = -1;
    P().runPreview = [&](CZTPrintPreviewDialog& d) { shown = d.SheetCount(); };
    // Subtree off: only the selected first page, whose short text fits on one sheet.
    answer = Answer{false, false, false};
    Run(ID_PAGE_PREVIEW);
    EXPECT_EQ(shown, 1);
    answer = Answer{true, false, false};
    Run(ID_PAGE_PREVIEW);
    EXPECT_GE(shown, 3); // the page, then its long child on two sheets or more
    // The preview keeps the job it showed, here in subtree mode.
    EXPECT_EQ(P().PreviewJob().mode, zt::print::ComposeMode::Subtree);
    // Closed without printing: nothing is printed afterwards.
    QApplication::processEvents();
    EXPECT_TRUE(offeredMax.empty());
}

TEST_F(Printing, PreviewThatCannotBeMadeSaysSo) {
    // With the preview made impossible, the command reports exactly one general failure message
    // through the prompter.
    P().previewPossible = [] { return false; };
    Run(ID_FILE_PRINT_PREVIEW);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0], "Befehl fehlgeschlagen.");
}

TEST_F(Printing, SubtreeOnThePrinterWithHeadersFootersAndPageNumbers) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
    frame->TreeView()->SelectPage(first);
    // Subtree, titles and header all on, printed from the selected first page.
    answer = Answer{true, true, true};
    Run(ID_PAGE_PRINT);
    const QStringList sheets = Sheets(printed);
    ASSERT_GE(sheets.size(), 3) << sheets.join(QStringLiteral("|")).toStdString();
    // The first composed page alone on sheet 1, the long child from sheet 2
    // on: its heading above every one of its sheets, the sheet numbers below.
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Grüße aus München")));
    // The long child starts on a new sheet, not below the first page's text.
    EXPECT_FALSE(sheets[0].contains(QStringLiteral("Lang Zeile")));
    EXPECT_TRUE(sheets[1].contains(QStringLiteral("Lang Zeile 1")));
    for (int n = 0; n < sheets.size(); ++n) {
        const QString heading = n == 0 ? QStringLiteral("1 Äpfel") : QStringLiteral("1.1 Lange Seite");
        // The first non-empty line of each sheet is its header line, which carries the heading of
        // the page printed on that sheet: "1 Äpfel" on sheet 0, "1.1 Lange Seite" on every later
        // one.
        const QString firstLine = sheets[n].section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty);
        EXPECT_TRUE(firstLine.contains(heading)) << n << ": " << firstLine.toStdString();
        EXPECT_TRUE(sheets[n].contains(QStringLiteral("Seite %1").arg(n + 1))) << n;
        // The document title also appears on every sheet.
        EXPECT_TRUE(sheets[n].contains(frame->DocumentTitle())) << n;
    }
    // The second root page is outside the first page's subtree and must not be printed.
    EXPECT_FALSE(sheets.join(QString()).contains(QStringLiteral("Zweite")));
}

TEST_F(Printing, AlsPdfDruckenWritesTheWholeDocument) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
    // No extension is given here: the file written is this name plus ".pdf", which is the path
    // read back below.
    const QString pdf = QString::fromStdString(t.path() + "/dokument");
    QString suggested;
    // Records the name suggested to the user and answers with the path without extension.
    P().choosePdfFile = [&](const QString& suggestion) {
        suggested = suggestion;
        return pdf;
    };
    answer = Answer{false, false, false};
    Run(ID_FILE_PRINT_PDF);
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".pdf")));
    const QStringList sheets = Sheets(pdf + QStringLiteral(".pdf"));
    // At least five sheets: one for the first page, two or more for its long child, and one each
    // for the two short root pages.
    ASSERT_GE(sheets.size(), 5) << sheets.join(QStringLiteral("|")).toStdString();
    // Without titles and header lines: only the texts, each page on new sheets.
    EXPECT_TRUE(sheets[0].contains(QStringLiteral("Grüße aus München")));
    // Header lines are off, so no sheet number is printed anywhere.
    EXPECT_FALSE(sheets.join(QString()).contains(QStringLiteral("Seite 1")));
    // The second condition also accepts the line when -layout puts blanks before it.
    EXPECT_TRUE(sheets[1].startsWith(QStringLiteral("Lang Zeile 1")) || sheets[1].trimmed().startsWith(QStringLiteral("Lang Zeile 1")));
    // The two short root pages fill the last two sheets, in tree order.
    EXPECT_EQ(sheets[sheets.size() - 2].trimmed(), QStringLiteral("kurz zwei"));
    EXPECT_EQ(sheets.last().trimmed(), QStringLiteral("kurz drei"));
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(Printing, AlsPdfDruckenIntoAnUnwritablePlaceReportsAndLeavesNothing) {
    // The folder "fehlt" does not exist in the temporary folder, so the file cannot be created.
    P().choosePdfFile = [&](const QString&) { return QString::fromStdString(t.path() + "/fehlt/x.pdf"); };
    Run(ID_FILE_PRINT_PDF);
    // Exactly one message reports the failure, and no file is left behind.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(t.path() + "/fehlt/x.pdf")));
}

// Exports and PDF files are written unencrypted: an encrypted document asks
// first, and No writes nothing and shows no further dialog. A plain
// document is not asked.
TEST_F(Printing, EncryptedDocumentsAskBeforeEveryPlainExport) {
    CZTExchangeUi& x = *frame->Exchange();
    int dialogs = 0;
    // Every hook counts its call and then cancels, so each command stops at its first dialog and
    // writes nothing.
    P().choosePdfFile = [&](const QString&) {
        ++dialogs;
        return QString();
    };
    x.chooseTextExport = [&](bool, TextExportChoice&) {
        ++dialogs;
        return false;
    };
    x.runHtmlDialog = [&](CZTHtmlExportDialog&) {
        ++dialogs;
        return false;
    };
    x.chooseFolder = [&](const QString&) {
        ++dialogs;
        return QString();
    };
    x.chooseSaveFile = [&](const zt::FormatEntry&) {
        ++dialogs;
        return QString();
    };
    // Each of these six commands opens one of the hooked dialogs, which the count below checks.
    const int commands[] = {ID_FILE_PRINT_PDF, ID_EXPORT_TEXT,  ID_EXPORT_TEXT_PAGES,
                            ID_EXPORT_HTML,    ID_EXPORT_SPECIAL_DIRECTORY, ID_FORMAT_EXPORT};
    const std::string question = "Die Ausgabe ist nicht verschlüsselt. Trotzdem exportieren?";
    for (int id : commands) {
        SCOPED_TRACE(id);
        prompter.questions.clear();
        Run(id);
        EXPECT_TRUE(prompter.questions.empty()); // a plain document is not asked
    }
    const int plainDialogs = dialogs;
    // Unencrypted, each command reaches its dialog once, six calls in all, without any question.
    EXPECT_EQ(plainDialogs, int(std::size(commands)));
    // Encrypts the document under a name and password; from here on each command must ask the
    // question first.
    ASSERT_TRUE(frame->Document().Archive().KeyRing().CreateEncryption(CredentialsFromUtf8("ich", "geheim")));
    for (int id : commands) {
        SCOPED_TRACE(id);
        prompter.questions.clear();
        // Answered with No: the question is asked exactly once and no dialog opens, so the count
        // stays at plainDialogs.
        prompter.answers = {false};
        Run(id);
        ASSERT_EQ(prompter.questions.size(), 1u);
        EXPECT_EQ(prompter.questions[0], question);
        EXPECT_EQ(dialogs, plainDialogs); // No: nothing chosen, nothing written
        // Answered with Yes: the command goes on to its dialog, one call more.
        prompter.answers = {true};
        Run(id);
        EXPECT_EQ(dialogs, plainDialogs + 1);
        // The count is reset so the next command starts from plainDialogs again.
        dialogs = plainDialogs;
    }
    // The directory and zip export ask before their dialog opens.
    prompter.questions.clear();
    prompter.answers = {false};
    // The directory export is not hooked; with No its dialog must never open, so no modal widget
    // is active afterwards.
    Run(ID_EXPORT_DIRECTORY);
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// On paper as on screen: indented paragraphs and list items keep their
// indents (in the device's units), and a table wider than the text area is
// narrowed to it; a narrow one keeps its widths. Laid out twice (preview,
// then print) the indents are not scaled twice.
TEST_F(Printing, IndentsAndTablesStayInsideTheMargins) {
    CZTDocument& doc = frame->Document();
    // A paragraph indented 1440 twips (one inch); a bullet item at 720 twips with a -360
    // first-line indent; a three-column table with cell edges at 6000, 12000 and 18000 twips,
    // wider than A4's text area; then a two-column table ending at 3000 twips.
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}}\\f0\\fs24 "
        "\\pard\\li1440 Eingerueckt\\par "
        "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}\\fi-360\\li720 Punkt\\par "
        "\\pard\\trowd\\cellx6000\\cellx12000\\cellx18000 \\intbl breit\\cell eins\\cell zwei\\cell\\row "
        "\\pard Mitte\\par "
        "\\pard\\trowd\\cellx1500\\cellx3000 \\intbl schmal\\cell x\\cell\\row "
        "\\pard Ende\\par}";
    doc.SetPageText(third, rtf);
    zt::print::ComposeOptions options;
    options.mode = zt::print::ComposeMode::Page;
    QTextDocument composed;
    std::vector<zt::print::ComposedPage> record;
    // Composes the third page alone into `composed`; `record` receives the composed pages, which
    // LayOutSheets takes alongside.
    ASSERT_TRUE(zt::print::ComposePages(doc, third, options, composed, record));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    // At 600 dots per inch one inch is 600 device units, which the expected values below use.
    pdf.setResolution(600);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    zt::print::SheetOptions sheets; // margins of one inch
    // The same composed document is laid out twice; the second pass must give the same positions,
    // which fails if indents are converted to device units again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(zt::print::LayOutSheets(composed, record, sheets, pdf).ok);
        // The A4 width in points, divided by 72 and multiplied by 600, gives device units, less
        // two one-inch margins: 595 / 72 × 600 ≈ 4958, minus 1200 ≈ 3758.
        const double textWidth = QPageSize(QPageSize::A4).sizePoints().width() / 72.0 * 600 - 2 * 600;
        // The x of the first line of the first block containing the text, found as the block's x
        // plus that line's offset; -1 when no such block has a laid-out line.
        auto lineX = [&](const QString& text) {
            for (QTextBlock b = composed.begin(); b.isValid(); b = b.next())
                if (b.text().contains(text) && b.layout()->lineCount() > 0)
                    return composed.documentLayout()->blockBoundingRect(b).x() + b.layout()->lineAt(0).x();
            return -1.0;
        };
        EXPECT_NEAR(lineX(QStringLiteral("Eingerueckt")), 600, 15); // one inch
        EXPECT_GT(lineX(QStringLiteral("Punkt")), 150);              // half an inch, less its bullet
        std::vector<QTextTable*> tables;
        for (QTextFrame* f : composed.rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(f)) tables.push_back(t);
        ASSERT_EQ(tables.size(), 2u);
        // The wide table's right edge must stay within the text width, with 3 units to spare, yet
        // fill more than 90% of it, so it is narrowed to the text area and not shrunk further.
        const QRectF wide = composed.documentLayout()->frameBoundingRect(tables[0]);
        EXPECT_LE(wide.right(), textWidth + 3);
        EXPECT_GT(wide.width(), textWidth * 0.9);
        EXPECT_EQ(tables[0]->columns(), 3);
        // 3000 twips of columns: about 2.1 inches, as given.
        const QRectF narrow = composed.documentLayout()->frameBoundingRect(tables[1]);
        // 3000 / 1440 × 600 = 1250 device units, within 80.
        EXPECT_NEAR(narrow.width(), 3000.0 / 1440 * 600, 80);
    }
}

} // namespace
