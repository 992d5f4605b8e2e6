// SPDX-License-Identifier: GPL-3.0-or-later
// The directory and zip commands of the main window: the export dialog, the
// imports, and cancelling through the status bar's progress bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include <filesystem>

#include "base/cp1252.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/exchange.h"
#include "exchange/zip.h"
#include "support/pageshape.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/host/commands.h"
#include "ui/exchange/exchangeui.h"
#include "ui/exchange/foreignimportdialog.h"
#include "ui/tree/leftview.h"
#include "ui/app/mainframe.h"
#include "ui/host/settings.h"

using namespace zt::ui;
using zt::test::OnNextModal;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;
namespace fs = std::filesystem;

namespace {

using zt::test::Shape;

// Fixture shared by the tests. Each test starts from cleared stored settings and a shown main
// window whose prompts go to a scripted prompter. Its tree is "Projekte" with the child "Memo"
// (RTF text and a 5000-byte attached file "daten.bin"), followed by the root pages S0 to S4.
// Projekte is selected, so the page commands and imports below work from it.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        // Wiping the stored settings before Load means each test sees the defaults, whatever an
        // earlier test or run stored.
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        // Every message and question of the commands goes to `prompter`. The tests read its
        // `messages` and `questions` and feed it `answers`, so it must be installed before any
        // command runs.
        frame->SetPrompter(&prompter);
        frame->show();
        // The checks on the progress bar's visibility only mean something in an exposed window.
        // ASSERT here ends the test early instead of running against a hidden frame.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        CZTDocument& doc = frame->Document();
        CZTPageNode* first = doc.Tree().FirstRootPage();
        doc.RenamePage(first, "Projekte");
        CZTPageNode* memo = doc.AddPage(first, "Memo");
        doc.SetPageText(memo, "{\\rtf1 Hallo}");
        zt::StoreFile(doc, memo, "daten.bin", std::string(5000, 'd'), 1700000000);
        // With a null parent the pages become roots after Projekte, which gives the starting shape
        // "Projekte(Memo) S0 S1 S2 S3 S4".
        for (int i = 0; i < 5; ++i) doc.AddPage(nullptr, "S" + std::to_string(i));
        // The selected page decides the "what" preset in the page export dialog and where page
        // imports are inserted, for example "a.zip" lands right after Projekte.
        frame->TreeView()->SelectPage(first);
    }
    void TearDown() override {
        // The document is left unmodified before the frame is destroyed. SetUp's additions and the
        // imports mark it modified, and no scripted answer is left at that point for a save
        // question.
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    // Shape renders each root's title followed by its children in parentheses, with siblings
    // separated by spaces. The fixture tree renders as "Projekte(Memo) S0 S1 S2 S3 S4".
    std::string TreeShape() { return Shape(frame->Document().Tree().RootPages()); }
    CZTExchangeUi& X() { return *frame->Exchange(); }
    // UpdateCommandUI runs first so the command's enabled state matches the current selection
    // before Execute. processEvents afterwards lets queued UI work, such as hiding the progress
    // bar, finish before the checks.
    void Run(int id) {
        frame->UpdateCommandUI();
        frame->Execute(id);
        QApplication::processEvents();
    }

    // Declared before `frame`, so the prompter outlives the frame that holds its address even if
    // TearDown did not reset the frame.
    ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    // `t / "name"` yields a path string inside a fresh temporary directory. The tests pass it
    // straight to Qt, the prompter checks and the filesystem calls.
    TempDir t;
};

} // namespace

TEST_F(Exchange, ExportDialogWritesZipAndDirectory) {
    // An empty target keeps the dialog open with the message; then the zip.
    bool sawEmpty = false;
    OnNextModal<CZTExportDialog>([&](CZTExportDialog* d) {
        EXPECT_TRUE(d->whatButtons[0]->isChecked());
        // The default kind is the directory (kindButtons[0]), so the third content choice starts
        // disabled. Choosing zip on the next line enables it.
        EXPECT_FALSE(d->contentButtons[2]->isEnabled()) << "zip comments only for zip";
        d->kindButtons[1]->setChecked(true);
        EXPECT_TRUE(d->contentButtons[2]->isEnabled());
        d->accept();
        // Read right after the first accept. With the target still empty, the dialog must not have
        // closed.
        sawEmpty = d->isVisible();
        d->target->setText(QString::fromStdString(t / "out.zip"));
        d->contentButtons[2]->setChecked(true);
        d->accept();
    });
    // Whole-document export, because whatButtons[0] was left checked.
    Run(ID_EXPORT_DIRECTORY);
    EXPECT_TRUE(sawEmpty);
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(prompter.messages.front(), "Sie müssen zuerst einen Dateinamen auswählen.");
    zt::ZipArchive z;
    ASSERT_TRUE(z.Open(t / "out.zip", zt::ZipArchive::kReadOnDemand));
    // The zip starts directly with the first page's folder, with a trailing slash marking a
    // directory entry. This differs from a whole-document directory export, which creates an
    // "Unbenannt" folder first, as the other tests check.
    EXPECT_EQ(z.Entry(0).name, "Projekte/");
    EXPECT_EQ(z.EntryCount(), 9u); // 7 directory entries, one file and the list of pages
    // The page list is the last of the nine entries, index 8.
    EXPECT_EQ(z.EntryNameUtf8(8), ".zettrix-export");
    // The exchange UI remembers the last content and kind. The second dialog below is preset from
    // these values.
    EXPECT_EQ(X().lastContent, 2);
    EXPECT_TRUE(X().lastZip);
    EXPECT_FALSE(X().ProgressBar()->isVisible());

    // The tree's command for the selected page: choices preset from the last export.
    settings.prefs.drag = 0;
    OnNextModal<CZTExportDialog>([&](CZTExportDialog* d) {
        // The command from the tree presets "what" to the selected pages (index 1) and "kind" to
        // zip, as remembered from the first export.
        EXPECT_TRUE(d->whatButtons[1]->isChecked());
        EXPECT_TRUE(d->kindButtons[1]->isChecked());
        d->kindButtons[0]->setChecked(true);
        EXPECT_TRUE(d->contentButtons[1]->isChecked()) << "directory turns zip comments into files only";
        d->contentButtons[0]->setChecked(true);
        // The temp folder already holds out.zip, so the target is not empty and the command asks
        // first.
        d->target->setText(QString::fromStdString(t.path()));
        d->accept();
    });
    prompter.questions.clear();
    prompter.answers = {true}; // the folder holds the archive: write there all the same
    Run(ID_EXPORT_DIRECTORY_PAGES);
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_NE(prompter.questions[0].find("ist nicht leer"), std::string::npos);
    // Content choice 0 with the default format writes the page text as "<title>.txt" in the page's
    // own folder, with the attached file beside it. No "Unbenannt" level appears because only the
    // selected pages are exported.
    EXPECT_TRUE(fs::exists(t / "Projekte/Memo/Memo.txt"));
    EXPECT_TRUE(fs::exists(t / "Projekte/Memo/daten.bin"));
}

TEST_F(Exchange, CancelledExportIsMarkedAndTold) {
    // The hook runs during the export, so the bar must already be visible. The click cancels at
    // the first progress report.
    X().onProgress = [&](uint64_t, uint64_t) {
        EXPECT_TRUE(X().ProgressBar()->isVisible());
        QTest::mouseClick(X().CancelButton(), Qt::LeftButton);
    };
    OnNextModal<CZTExportDialog>([&](CZTExportDialog* d) {
        d->kindButtons[0]->setChecked(true);
        d->target->setText(QString::fromStdString(t.path()));
        d->accept();
    });
    Run(ID_EXPORT_DIRECTORY);
    // A cancelled whole-document export keeps what it wrote, in a folder named after the document
    // with "(unvollständig)" appended.
    EXPECT_TRUE(fs::is_directory(t / "Unbenannt (unvollständig)"));
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_NE(prompter.messages.back().find("abgebrochen"), std::string::npos);
    EXPECT_FALSE(X().ProgressBar()->isVisible());
}

TEST_F(Exchange, ImportCommands) {
    // A zip archive as new pages after the selected page.
    {
        // The writer lives in its own block and is closed before the import reads the file.
        zt::ZipArchive w;
        ASSERT_TRUE(w.Open(t / "a.zip", zt::ZipArchive::kCreate));
        w.AddEntry("x/y.txt", "y");
        ASSERT_TRUE(w.Close());
    }
    // The hook stands in for the file dialog and returns the single archive.
    X().chooseFiles = [&](const QString&) { return QStringList{QString::fromStdString(t / "a.zip")}; };
    Run(ID_IMPORT_ZIP_PAGES);
    // The archive becomes one page titled with its file name, inserted after the selected
    // Projekte. Its folder "x" becomes a child page.
    EXPECT_EQ(TreeShape(), "Projekte(Memo) a.zip(x) S0 S1 S2 S3 S4");
    // Page titles are held in CP1252, so they are converted before being compared with UTF-8
    // literals.
    EXPECT_EQ(zt::Cp1252ToUtf8(frame->TreeView()->CurrentPage()->Title()), "a.zip");
    EXPECT_TRUE(frame->Document().IsModified());

    // A directory as new pages: the insertion and binary questions answered
    // (the binary question because the folder holds a binary file).
    fs::create_directories(t / "dir/sub");
    zt::test::WriteFile(t / "dir/sub/t.txt", "text");
    zt::test::WriteFile(t / "dir/sub/b.bin", std::string("\x00\x01\x02", 3));
    X().chooseFolder = [&](const QString& caption) {
        EXPECT_EQ(caption, "Verzeichnis importieren");
        return QString::fromStdString(t / "dir");
    };
    std::vector<int> asked;
    // Question 0 is the insertion question and question 1 the binary one. The call order is
    // recorded to check that both came, in that order.
    X().answerChoice = [&](int q) {
        asked.push_back(q);
        return q == 0 ? 0 : 3; // as child pages, binary files as files
    };
    Run(ID_IMPORT_DIRECTORY_PAGES);
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    // The import went into the current page a.zip as children, placed before its existing child x.
    // "dir" holds "sub", which holds the text page.
    EXPECT_EQ(TreeShape(), "Projekte(Memo) a.zip(dir(sub(t.txt)) x) S0 S1 S2 S3 S4");
    // Root 1 is a.zip, its child 0 is "dir" and that page's child 0 is "sub".
    const CZTPageNode* sub = frame->Document().Tree().RootPages()[1]->Children()[0]->Children()[0];
    // Answer 3 to the binary question attaches b.bin to "sub" instead of making it a page.
    EXPECT_EQ(frame->Document().Archive().FileCount(sub->Ident()), 1) << "b.bin as a file";

    // A broken archive changes nothing and says so.
    zt::test::WriteFile(t / "bad.zip", "PK\x05\x06 broken");
    // The file is not a readable archive. The shape check afterwards shows the tree untouched.
    X().chooseFiles = [&](const QString&) { return QStringList{QString::fromStdString(t / "bad.zip")}; };
    prompter.messages.clear();
    Run(ID_IMPORT_ZIP_PAGES);
    EXPECT_EQ(TreeShape(), "Projekte(Memo) a.zip(dir(sub(t.txt)) x) S0 S1 S2 S3 S4");
    EXPECT_FALSE(prompter.messages.empty());

    // A zip archive as the whole document: a fresh document titled after it.
    X().chooseFiles = [&](const QString&) { return QStringList{QString::fromStdString(t / "a.zip")}; };
    prompter.answers = {false}; // do not save the changes
    // The whole-document import replaces the document. Clearing the flag here keeps the earlier
    // imports' changes from affecting that replacement.
    frame->Document().Archive().SetModified(false);
    Run(ID_IMPORT_ZIP);
    EXPECT_EQ(TreeShape(), "a.zip(x)");
    // The new document's title is the archive's file name without ".zip".
    EXPECT_EQ(frame->Document().Archive().Header().title, "a");
}

TEST_F(Exchange, DirectoryImportOrderAndItsQuestion) {
    // Years and months as a file manager shows them; no binary files, so no
    // question about them; the question has the import's own title.
    for (const char* y : {"2025", "2023", "2024"}) {
        const std::string year = t / (std::string("Jahre/") + y);
        fs::create_directories(year);
        zt::test::WriteFile(year + "/Februar " + y + ".txt", "Februar");
        zt::test::WriteFile(year + "/Januar " + y + ".txt", "Januar");
    }
    // "Kapitel 10" and "kapitel 2" differ in case and digit count. The expected order puts
    // "kapitel 2.txt" first: the numbers compare by value (2 before 10), and case does not
    // override that.
    zt::test::WriteFile(t / "Jahre/Kapitel 10.txt", "10");
    zt::test::WriteFile(t / "Jahre/kapitel 2.txt", "2");
    X().chooseFolder = [&](const QString&) { return QString::fromStdString(t / "Jahre"); };
    QString title;
    // No answerChoice hook is set in this test, so the real choice dialog opens. The first radio
    // button is "as child pages".
    OnNextModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        d->findChildren<QRadioButton*>()[0]->setChecked(true); // as child pages
        d->accept();
    });
    // SetUp's added pages leave the document modified, so replacing it asks to save first.
    prompter.answers = {false}; // do not save the changes
    Run(ID_IMPORT_DIRECTORY);
    EXPECT_EQ(title, "Verzeichnis importieren");
    // Folders come before files. Within a year, "Februar" precedes "Januar" by name, not by
    // calendar month.
    EXPECT_EQ(TreeShape(), "Jahre(2023(Februar 2023.txt Januar 2023.txt) 2024(Februar 2024.txt Januar 2024.txt) "
                           "2025(Februar 2025.txt Januar 2025.txt) kapitel 2.txt Kapitel 10.txt)");
}

TEST_F(Exchange, ExportTargetsAndTheRoundTrip) {
    CZTDocument& doc = frame->Document();
    // Added in this order, "Kapitel 10" stays before "Kapitel 2". A plain folder import would sort
    // them the other way (see the previous test), so the final equality shows the exported order
    // survives.
    doc.AddPage(nullptr, "Kapitel 10");
    doc.AddPage(nullptr, "Kapitel 2");
    const std::string shape = TreeShape();
    // A target that does not exist yet is made with its parents.
    auto exportTo = [&](const std::string& target) {
        OnNextModal<CZTExportDialog>([&, target](CZTExportDialog* d) {
            d->whatButtons[0]->setChecked(true);
            d->kindButtons[0]->setChecked(true);
            d->contentButtons[0]->setChecked(true);
            // RTF makes the page files end in ".rtf", as checked below.
            d->formats->setCurrentIndex(d->formats->findData(zt::kFormatRtf));
            d->target->setText(QString::fromStdString(target));
            d->accept();
        });
        Run(ID_EXPORT_DIRECTORY);
    };
    exportTo(t / "neu/tief");
    // The untitled document's export lands in an "Unbenannt" folder inside the new target.
    ASSERT_TRUE(fs::is_directory(t / "neu/tief/Unbenannt"));
    EXPECT_TRUE(fs::exists(t / "neu/tief/Unbenannt/Projekte/Memo/Memo.rtf"));

    // A folder that holds something is asked about first; no: nothing written.
    fs::create_directories(t / "voll");
    zt::test::WriteFile(t / "voll/etwas.txt", "x");
    prompter.questions.clear();
    prompter.answers = {false};
    exportTo(t / "voll");
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_NE(prompter.questions[0].find("ist nicht leer"), std::string::npos);
    // Only the one file written before remains, so the answer "no" created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "voll"), fs::directory_iterator()), 1);

    // Imported back as the document: the same tree in the same order.
    X().chooseFolder = [&](const QString&) { return QString::fromStdString(t / "neu/tief/Unbenannt"); };
    // Answering 0 to every choice question imports the exported folder as pages.
    X().answerChoice = [](int) { return 0; };
    prompter.answers = {false}; // do not save the changes
    Run(ID_IMPORT_DIRECTORY);
    EXPECT_EQ(TreeShape(), shape);
    CZTDocument& back = frame->Document();
    ASSERT_FALSE(back.Tree().FirstRootPage()->Children().empty());
    const CZTPageNode* memo = back.Tree().FirstRootPage()->Children()[0];
    EXPECT_EQ(memo->Title(), "Memo");
    EXPECT_NE(back.PageText(memo).find("Hallo"), std::string::npos);
    // The exported "Memo.rtf" is read back as the page text, so only daten.bin remains attached.
    EXPECT_EQ(back.Archive().FileCount(memo->Ident()), 1) << "daten.bin, not the page's text file";
}

TEST_F(Exchange, SpecialDirectoryIsOfferedAsADocument) {
    // With the document unmodified, replacing it raises no save question. The only question is the
    // one about the special directory.
    frame->Document().Archive().SetModified(false);
    // The helper returns the folder it wrote, and an empty string is treated as a failure here.
    const std::string dir = zt::ExportSpecialDirectory(frame->Document(), t / "spezial", prompter);
    const std::string shape = TreeShape();
    ASSERT_FALSE(dir.empty());
    X().chooseFolder = [&](const QString&) { return QString::fromStdString(dir); };
    int choices = 0;
    // The comma operator counts the call and still answers 0.
    X().answerChoice = [&](int) { return ++choices, 0; };
    // No: its pages are imported as the document.
    prompter.threeWayAnswers = {zt::Prompter::Answer::No};
    prompter.questions.clear();
    Run(ID_IMPORT_DIRECTORY);
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_NE(prompter.questions[0].find("ZT-Verzeichnis"), std::string::npos);
    EXPECT_EQ(choices, 0) << "no question about how to insert files";
    // With "No", the special directory is imported like any folder. Its own name becomes the one
    // root page, and the old tree appears under it.
    EXPECT_EQ(TreeShape(), "Unbenannt.ztd(" + shape + ")");
    // Cancel: nothing changes.
    prompter.threeWayAnswers = {zt::Prompter::Answer::Cancel};
    frame->Document().Archive().SetModified(false);
    const std::string before = TreeShape();
    // The page command with Cancel must leave the tree and the modified flag exactly as they were.
    Run(ID_IMPORT_DIRECTORY_PAGES);
    EXPECT_EQ(TreeShape(), before);
    EXPECT_FALSE(frame->Document().IsModified());
}

// "Aus anderem Programm...": the dialog's choices, the import below the
// current page with its report, a damaged notebook that changes nothing, and
// a notebook as a new document.
TEST_F(Exchange, ImportFromOtherProgram) {
    fs::create_directories(t / "vault/Ordner");
    // The wiki link and the missing image give the report below something to say about page Eins.
    zt::test::WriteFile(t / "vault/Eins.md", "# Eins\n\nZu [[Zwei]] und ![](fehlt.png).");
    zt::test::WriteFile(t / "vault/Ordner/Zwei.md", "**fett**");
    bool shown = false;
    // The hook replaces running the dialog. Its return value of true stands for OK.
    X().runForeignDialog = [&](CZTForeignImportDialog& d) {
        shown = true;
        // The preset target is below the current page.
        EXPECT_EQ(d.Where(), CZTForeignImportDialog::Target::BelowPage);
        d.SetFormat(zt::import::ForeignFormat::Zim);
        QPushButton* file = nullptr;
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->accessibleName() == "Datei wählen") file = b;
        EXPECT_TRUE(file && !file->isEnabled()) << "a Zim notebook is a folder";
        d.SetFormat(zt::import::ForeignFormat::Markdown);
        // The chooser hook answers only the folder request, so the "Ordner wählen" click sets the
        // source.
        d.choose = [&](bool folder) { return folder ? QString::fromStdString(t / "vault") : QString(); };
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->accessibleName() == "Ordner wählen") b->click();
        EXPECT_EQ(d.Source().toStdString(), t / "vault");
        return true;
    };
    prompter.messages.clear();
    Run(ID_IMPORT_FOREIGN);
    EXPECT_TRUE(shown);
    // "Below the page" means as the last child of Projekte, after Memo.
    EXPECT_EQ(TreeShape(), "Projekte(Memo vault(Eins Ordner(Zwei))) S0 S1 S2 S3 S4");
    EXPECT_EQ(zt::Cp1252ToUtf8(frame->TreeView()->CurrentPage()->Title()), "vault");
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Four pages: vault, Eins, Ordner and Zwei. Nothing was attached and the missing image was not
    // imported, so files and images both count 0.
    EXPECT_NE(prompter.messages[0].find("4 Seiten, 0 Dateien und 0 Bilder importiert."), std::string::npos);
    EXPECT_NE(prompter.messages[0].find("Seite /Projekte/vault/Eins:"), std::string::npos) << prompter.messages[0];
    EXPECT_NE(prompter.messages[0].find("fehlt.png"), std::string::npos);

    // A damaged notebook: its message, and the tree stays.
    zt::test::WriteFile(t / "kaputt.ctd", "<cherrytree><node name=\"x\"");
    X().runForeignDialog = [&](CZTForeignImportDialog& d) {
        d.SetFormat(zt::import::ForeignFormat::CherryTree);
        d.SetSource(QString::fromStdString(t / "kaputt.ctd"));
        // Even with the target at the root, the damaged file must leave the tree unchanged.
        d.SetWhere(CZTForeignImportDialog::Target::AtRoot);
        return true;
    };
    prompter.messages.clear();
    Run(ID_IMPORT_FOREIGN);
    EXPECT_EQ(TreeShape(), "Projekte(Memo vault(Eins Ordner(Zwei))) S0 S1 S2 S3 S4");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].find("ist beschädigt"), std::string::npos) << prompter.messages[0];

    // A CherryTree notebook as a new document, titled after it.
    X().runForeignDialog = [&](CZTForeignImportDialog& d) {
        d.SetFormat(zt::import::ForeignFormat::CherryTree);
        // ZT_TEST_DATA is the test data folder given to the build.
        d.SetSource(QString::fromStdString(std::string(ZT_TEST_DATA) + "/import/cherrytree/notizbuch.ctd"));
        d.SetWhere(CZTForeignImportDialog::Target::NewDocument);
        return true;
    };
    prompter.answers = {false}; // do not save the changes
    frame->Document().Archive().SetModified(false);
    Run(ID_IMPORT_FOREIGN);
    EXPECT_EQ(TreeShape(), "Startseite(Kapitel A(Unterkapitel A.1) Skript) Zweite Wurzel");
    // The title is the notebook's file name without its extension.
    EXPECT_EQ(frame->Document().Archive().Header().title, "notizbuch");
}
