// SPDX-License-Identifier: GPL-3.0-or-later
// The files list in the real main window: import with name conflicts and
// directory trees, rename, delete, new file, export, opening with a stand-in
// program (waiting and watching), temporary copies, the program lookup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QPushButton>
#include <QSettings>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "base/cp1252.h"
#include "core/archive.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "text/pagecolors.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "ui/widgets/backgrounddialog.h"
#include "ui/text/textview.h"
#include "ui/host/commands.h"
#include "ui/files/filedialogs.h"
#include "ui/tree/leftview.h"
#include "ui/files/listview.h"
#include "ui/app/mainframe.h"
#include "ui/files/openwith.h"
#include "ui/host/settings.h"

using namespace zt::ui;
using zt::test::ReadFile;
using zt::test::OnNextModal;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;
using zt::test::WriteFile;

namespace {


// Searches every push button below the dialog for one whose text matches exactly, mnemonic
// ampersand included, and clicks only the first match. A missing button is a non-fatal failure, so
// the dialog stays open and the test goes on.
void Click(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Answers the "Frage..." dialog with "&Öffnen", the program replaced when given.
void OpenWith(const QString& program = {}) {
    // Arms a handler for the next CZTOpenFileDialog that is shown modally. The lambda copies the
    // program string, so it stays valid after OpenWith returns. An empty program leaves the
    // dialog's own proposal in programEdit.
    OnNextModal<CZTOpenFileDialog>([program](CZTOpenFileDialog* d) {
        if (!program.isEmpty()) d->programEdit->setText(program);
        Click(d, QStringLiteral("&Öffnen"));
    });
}

// Prepends a shell shebang line to the body, then sets the mode to 0700 so the owner can run the
// file as a program.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
}

// A fake desktop: `xdg-mime` first on PATH names zt-fake.desktop, whose Exec
// runs `script` on the file.
class FakeDesktop {
public:
    // bin_ is declared before the other members and is built before this body runs, so its path is
    // ready here. PATH is saved first so the destructor can restore it. The desktop file has a
    // second group with its own Exec line; the lookup must take the command only from the [Desktop
    // Entry] group, and FakeDesktopFileIsFound checks this.
    FakeDesktop(const std::string& script) {
        oldPath_ = qEnvironmentVariable("PATH");
        WriteScript(bin_ / "xdg-mime", "echo zt-fake.desktop\n");
        const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(apps);
        desktop_ = apps + QStringLiteral("/zt-fake.desktop");
        WriteFile(desktop_.toStdString(),
                  "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + script + " --edit %f\n[Other]\nExec=wrong\n");
        // Puts the temporary bin directory first on PATH, so its xdg-mime wins over the system one
        // for as long as this object lives.
        qputenv("PATH", QString::fromStdString(bin_.path() + ":").toUtf8() + oldPath_.toUtf8());
    }
    // Restores PATH exactly as it was found and removes the desktop file, so later tests see no
    // trace of the fake association.
    ~FakeDesktop() {
        qputenv("PATH", oldPath_.toUtf8());
        QFile::remove(desktop_);
    }

private:
    TempDir bin_;
    QString oldPath_, desktop_;
};

// Hands out the scripted answers in order. Once the script runs out, every further question gets
// Cancel; asked counts every call, the Cancel ones included.
class ScriptedAsker : public zt::ConflictAsker {
public:
    std::deque<zt::ConflictAnswer> script;
    int asked = 0;
    zt::ConflictAnswer Ask(std::string&, const std::string&) override {
        ++asked;
        if (script.empty()) return zt::ConflictAnswer::Cancel;
        auto a = script.front();
        script.pop_front();
        return a;
    }
};

// Each test gets a fresh main window built from cleared settings. Its prompter records every
// message and question and answers from a script. list and page point into the frame; dir is an
// empty temporary directory.
class FilesView : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the stored settings before Load, so a test never inherits window state or choices
        // that an earlier test left behind.
        CZTSettings::Open()->clear();
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        QTest::qWaitForWindowExposed(frame.get());
        list = frame->FilesView();
        page = frame->TreeView()->CurrentPage();
        // Every helper below works on this page, so a frame without a current page stops the test
        // at once.
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        // The frame is destroyed with an unmodified document, whatever the test left behind.
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    CZTDocument& Doc() { return frame->Document(); }
    std::string Content(CZTPageNode* p, const std::string& name) {
        CZTFileRecord r = Doc().Archive().GetFile(p->Ident(), name);
        const std::string* t = r.valid ? r.GetText() : nullptr;
        return t ? *t : "<none>";
    }
    void SelectAll() { list->selectAll(); }
    void Add(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(zt::StoreFile(Doc(), page, name, bytes, 100));
        // StoreFile writes to the archive only; Refresh is needed before Names and the item rows
        // show the new file.
        list->Refresh();
    }

    CZTSettings settings;
    ScriptedPrompter prompter;
    std::unique_ptr<CMainFrame> frame;
    CZTListView* list = nullptr;
    CZTPageNode* page = nullptr;
    TempDir dir;
};

} // namespace

TEST_F(FilesView, ColumnsAndSorting) {
    ASSERT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Dateiname"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Größe"));
    // The widths grow with the font and never clip a date or a column title.
    EXPECT_GE(list->columnWidth(0), 120);
    EXPECT_GE(list->columnWidth(1), 60);
    const QFontMetrics fm(list->font());
    for (int c : {CZTListView::ModifiedColumn, CZTListView::CreatedColumn}) {
        // Each date column must be wider than a full date and time in the list font, and wider
        // than its own title in the header font.
        EXPECT_GT(list->columnWidth(c), fm.horizontalAdvance(QStringLiteral("10.12.2026 00:00:00"))) << c;
        EXPECT_GT(list->columnWidth(c), QFontMetrics(list->header()->font()).horizontalAdvance(
                                            list->headerItem()->text(c))) << c;
    }
    EXPECT_TRUE(list->header()->stretchLastSection());
    Add("b.txt", "12345");
    Add("B.txt", "1");
    Add("a.txt", std::string(100, 'x'));
    // Byte order: upper case before lower case.
    EXPECT_EQ(list->Names(), (QStringList{"B.txt", "a.txt", "b.txt"}));
    list->sortByColumn(CZTListView::SizeColumn, Qt::AscendingOrder);
    // Sizes 1, 5 and 100 give B.txt, b.txt and a.txt; descending reverses that, and row 0 then
    // shows 100 in the size column.
    EXPECT_EQ(list->Names(), (QStringList{"B.txt", "b.txt", "a.txt"}));
    list->sortByColumn(CZTListView::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(list->Names(), (QStringList{"a.txt", "b.txt", "B.txt"}));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("100"));
}

TEST_F(FilesView, ImportTwiceThroughTheConflictDialog) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / n, std::string("first ") + n);
    const QStringList paths{QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "b.txt"),
                            QString::fromStdString(dir / "c.txt")};
    // The first import meets no conflict, so no dialog opens and the return value counts all three
    // files.
    EXPECT_EQ(list->ImportPaths(paths), 3);
    EXPECT_EQ(list->Names(), (QStringList{"a.txt", "b.txt", "c.txt"}));

    for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / n, std::string("second ") + n);
    int dialogs = 0;
    // The handler for the second dialog is armed inside the first one, before the click: the b.txt
    // dialog opens while the a.txt answer is being handled, so it must already be waiting.
    OnNextModal<CZTFileConflictDialog>([&](CZTFileConflictDialog* d) {
        ++dialogs;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Datei existiert bereits"));
        EXPECT_EQ(d->Name(), QStringLiteral("a.txt"));
        OnNextModal<CZTFileConflictDialog>([&](CZTFileConflictDialog* d2) {
            ++dialogs;
            EXPECT_EQ(d2->Name(), QStringLiteral("b.txt"));
            Click(d2, QStringLiteral("Alle übers&chreiben"));
        });
        Click(d, QStringLiteral("&Eindeutig"));
    });
    // a.txt gets "Eindeutig": the new copy is stored as "a (#1).txt" and the old a.txt keeps its
    // first content. b.txt gets "Alle überschreiben", which also covers c.txt, so only two dialogs
    // open. The count is 3 either way.
    EXPECT_EQ(list->ImportPaths(paths), 3);
    EXPECT_EQ(dialogs, 2); // c.txt is overwritten without asking
    EXPECT_EQ(list->Names(), (QStringList{"a (#1).txt", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Content(page, "a.txt"), "first a.txt");
    EXPECT_EQ(Content(page, "a (#1).txt"), "second a.txt");
    EXPECT_EQ(Content(page, "c.txt"), "second c.txt");
}

TEST_F(FilesView, ImportADirectoryTreeAsPages) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "Ordner/Eins");
    fs::create_directories(dir / "Ordner/Zwei");
    WriteFile(dir / "Ordner/Eins/e.txt", "e");
    WriteFile(dir / "Ordner/Zwei/z1.txt", "z1");
    WriteFile(dir / "Ordner/Zwei/z2.txt", "z2");
    // A directory becomes a page below the current page, named after the directory; its
    // subdirectories become child pages, and each file goes to the page of its own directory.
    list->ImportPaths({QString::fromStdString(dir / "Ordner")});
    ASSERT_EQ(page->ChildCount(), 1u);
    CZTPageNode* folder = page->FirstChild();
    EXPECT_EQ(folder->Title(), "Ordner");
    ASSERT_EQ(folder->ChildCount(), 2u);
    EXPECT_EQ(folder->Child(0)->Title(), "Eins");
    // Child(1) is the page from "Zwei", the second subdirectory.
    EXPECT_EQ(Content(folder->Child(1), "z2.txt"), "z2");
    EXPECT_TRUE(list->Names().isEmpty()); // the current page got no files
    EXPECT_TRUE(Doc().IsModified());
}

TEST_F(FilesView, RenameInPlaceAndRefusals) {
    Add("a.txt", "A");
    Add("b.txt", "B");
    list->SelectFile(QStringLiteral("a.txt"));
    // A name already in use and a name that is only blanks are both refused. Each refusal returns
    // false and leaves one message, in the order the calls were made.
    EXPECT_FALSE(list->RenameFile("a.txt", QStringLiteral("b.txt")));
    EXPECT_FALSE(list->RenameFile("a.txt", QStringLiteral("   ")));
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[0], "Der Name wird bereits verwendet.");
    EXPECT_EQ(prompter.messages[1], "Der gewählte Name ist leer.");
    EXPECT_EQ(Content(page, "a.txt"), "A");

    // The editor of the list, with blanks around the new name.
    list->setFocus();
    // With the list focused, the rename command opens the list's own line editor on the selected
    // file.
    frame->Execute(ID_FILES_RENAME);
    auto* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("  Übersicht.txt "));
    QTest::keyClick(editor, Qt::Key_Return);
    // The new name is applied when the editor commits, after the key press has been handled, so
    // the test waits up to 30 seconds for the list to change. The blanks around the typed name are
    // gone in the result.
    QTest::qWaitFor([&] { return list->Names() == QStringList{"b.txt", "Übersicht.txt"}; }, 30000);
    EXPECT_EQ(list->Names(), (QStringList{"b.txt", "Übersicht.txt"}));
    // The archive and SelectedFiles use the byte form of the name, not the UTF-8 string that the
    // list shows.
    EXPECT_EQ(Content(page, "\xDC" "bersicht.txt"), "A");
    EXPECT_EQ(list->SelectedFiles(), std::vector<std::string>{"\xDC" "bersicht.txt"});
}

TEST_F(FilesView, DeleteNewFileAndReadOnly) {
    frame->Execute(ID_FILES_NEW);
    frame->Execute(ID_FILES_NEW);
    // A second new file gets " (#1)" before the extension. It sorts first because a space (0x20)
    // comes before a dot (0x2E) after "Neue Datei".
    EXPECT_EQ(list->Names(), (QStringList{"Neue Datei (#1).txt", "Neue Datei.txt"}));
    EXPECT_EQ(Content(page, "Neue Datei.txt"), "");

    SelectAll();
    // The first delete is answered with no and keeps both files; the second is answered with yes
    // and removes both. Each attempt asks one question.
    prompter.answers = {false};
    frame->Execute(ID_FILES_DELETE);
    EXPECT_EQ(list->Names().size(), 2);
    prompter.answers = {true};
    frame->Execute(ID_FILES_DELETE);
    EXPECT_TRUE(list->Names().isEmpty());
    ASSERT_EQ(prompter.questions.size(), 2u);
    EXPECT_EQ(prompter.questions[1], "Sind Sie sicher, die Datei(en) zu löschen ?");

    Add("x.txt", "x");
    list->SelectFile(QStringLiteral("x.txt"));
    // In a read-only document, commands that change the files are off, while commands that only
    // read them stay on.
    frame->SetReadOnly(true);
    for (int id : {ID_FILES_NEW, ID_FILES_IMPORT, ID_FILES_DELETE, ID_FILES_RENAME})
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
    for (int id : {ID_FILES_OPEN, ID_FILES_EXPORT, ID_FILES_PROPERTIES, ID_FILES_SELECT_ALL})
        EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILES_INSERT_TEXT)); // the text cannot change
}

TEST_F(FilesView, ExportSeveralIntoAFolderWithConflicts) {
    Add("a.txt", "A");
    Add("b.txt", "B");
    Add("c:d.txt", "CD");
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    WriteFile(out + "/a.txt", "old");
    WriteFile(out + "/b.txt", "old");
    ScriptedAsker asker;
    // a.txt and b.txt already exist in out and are asked about in that order: a.txt gets Unique
    // and is written as "a (#1).txt", b.txt is skipped and keeps "old". c:d.txt meets no conflict,
    // so it is not asked about; the colon in its name becomes a hyphen.
    asker.script = {zt::ConflictAnswer::Unique, zt::ConflictAnswer::Skip};
    list->conflictAsker = &asker;
    // chooseFolder and chooseSavePath stand in for the file dialogs. Several selected files are
    // exported into one folder, a single file through a save path.
    list->chooseFolder = [&] { return QString::fromStdString(out); };
    SelectAll();
    frame->Execute(ID_FILES_EXPORT);
    EXPECT_EQ(asker.asked, 2);
    EXPECT_EQ(ReadFile(out + "/a.txt"), "old");
    EXPECT_EQ(ReadFile(out + "/a (#1).txt"), "A");
    EXPECT_EQ(ReadFile(out + "/b.txt"), "old");
    EXPECT_EQ(ReadFile(out + "/c-d.txt"), "CD");

    // One file: the save dialog proposes the safe name.
    QString proposed;
    // The save hook records the name that the list proposes, and returns a path that does not
    // follow that name. This shows that the hook's path decides where the file is written.
    list->chooseSavePath = [&](const QString& s) {
        proposed = s;
        return QString::fromStdString(out + "/single.bin");
    };
    list->SelectFile(QStringLiteral("c:d.txt"));
    frame->Execute(ID_FILES_EXPORT);
    EXPECT_EQ(proposed, QStringLiteral("c-d.txt"));
    EXPECT_EQ(ReadFile(out + "/single.bin"), "CD");
}

TEST_F(FilesView, DoubleClickWaitsAndReadsTheChangeBack) {
    const std::string editor = dir / "editor.sh";
    // The script exits with 3 unless its first argument is --edit, and writes "edited" over the
    // file named in its second argument. It receives these from the Exec line "--edit %f".
    WriteScript(editor, "[ \"$1\" = --edit ] || exit 3\nprintf 'edited' > \"$2\"\n");
    FakeDesktop desktop(editor);
    Add("notiz.txt", "original");
    // The page's mark is reset first, so the mark checked later comes from reading the file back
    // alone.
    Doc().Tree().ApplyMark(page, CZTMarkEvent::Reset);
    QTreeWidgetItem* item = list->topLevelItem(0);

    // Cancel keeps the old content.
    prompter.answers = {false};
    OpenWith();
    emit list->itemDoubleClicked(item, 0);
    EXPECT_EQ(Content(page, "notiz.txt"), "original");
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], "Soll die veränderte Datei wieder eingelesen werden ?");
    EXPECT_TRUE(list->TempFiles().Paths().empty());

    prompter.answers = {true};
    OpenWith();
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(Content(page, "notiz.txt"), "edited");
    // Reading the edited file back replaces its content and changes the page's mark to 2.
    EXPECT_EQ(page->Mark(), 2);
    EXPECT_TRUE(list->TempFiles().Paths().empty()); // the copy is gone

    // A read-only document is never asked to read a file back.
    frame->SetReadOnly(true);
    // With the document read-only and the modified flag cleared, a further double-click must
    // neither ask a question nor modify the document. The count of questions stays at 2.
    Doc().Archive().SetModified(false);
    OpenWith();
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_FALSE(Doc().IsModified());
    EXPECT_TRUE(list->TempFiles().Paths().empty());
}

TEST_F(FilesView, AProgramThatReturnsAtOnceIsWatched) {
    const std::string editor = dir / "handoff.sh";
    // Hands the file to "another instance" that writes it a moment later.
    WriteScript(editor, "(sleep 0.3; printf 'later' > \"$2\") >/dev/null 2>&1 &\nexit 0\n");
    FakeDesktop desktop(editor);
    Add("notiz.txt", "original");
    prompter.answers = {true};
    OpenWith();
    // The program returns before the file changes, so no question is asked yet. Instead the copy
    // goes on the watch list, and the question comes when the watched file changes.
    ASSERT_TRUE(list->OpenFile("notiz.txt", true));
    EXPECT_TRUE(prompter.questions.empty());
    ASSERT_EQ(list->WatchedFiles().size(), 1u);
    // The path is saved now because the watch list is empty after the document closes, and the
    // file must still be checked for.
    const std::string copy = list->WatchedFiles()[0];
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter.questions.empty(); }, 30000));
    EXPECT_EQ(Content(page, "notiz.txt"), "later");

    // Closing the document deletes the copy.
    frame->NewDocument();
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(list->WatchedFiles().empty());
}

TEST_F(FilesView, SameNamedFilesGetTheirOwnCopies) {
    CZTPageNode* other = Doc().AddPage(nullptr, "Andere");
    // The same file name on two pages, each with different content, checks that temporary copies
    // do not overwrite each other.
    ASSERT_TRUE(zt::StoreFile(Doc(), page, "same.txt", "one", 5));
    ASSERT_TRUE(zt::StoreFile(Doc(), other, "same.txt", "two", 5));
    list->ShowPage(page);
    // The program "true" exits at once. Opening with false, as from the menu, keeps the copies
    // until the document closes instead of watching them.
    OpenWith(QStringLiteral("true"));
    ASSERT_TRUE(list->OpenFile("same.txt", false));
    list->ShowPage(other);
    OpenWith(QStringLiteral("true"));
    ASSERT_TRUE(list->OpenFile("same.txt", false));
    const auto paths = list->TempFiles().Paths();
    ASSERT_EQ(paths.size(), 2u); // from the menu the copies stay until the document closes
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(ReadFile(paths[0]), "one");
    EXPECT_EQ(ReadFile(paths[1]), "two");
    EXPECT_FALSE(list->TempFiles().Directory(false).empty());
}

TEST_F(FilesView, EncryptedDocumentsCopyIntoAPrivateRuntimeDirectory) {
    // Once the archive is encrypted, copies of its files must not go to the shared temporary
    // directory.
    ASSERT_TRUE(Doc().Archive().KeyRing().CreateEncryption(CredentialsFromUtf8("ich", "geheim")));
    ASSERT_TRUE(Doc().Archive().IsEncrypted());
    Add("geheim.txt", "secret");
    OpenWith(QStringLiteral("true"));
    ASSERT_TRUE(list->OpenFile("geheim.txt", false));
    ASSERT_EQ(list->TempFiles().Paths().size(), 1u);
    const std::string path = list->TempFiles().Paths()[0];
    const std::string privateDir = list->TempFiles().Directory(true);
    // rfind with position 0 finds only a match at the start, so this checks that the copy lies
    // below XDG_RUNTIME_DIR.
    EXPECT_EQ(path.rfind(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(privateDir.c_str(), &st), 0);
    // The private directory allows only its owner to read, write or enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // DocumentClosing removes the copy and the private directory that held it.
    list->DocumentClosing();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(privateDir));
}

TEST_F(FilesView, SaveInsteadOfOpening) {
    Add("a.txt", "A");
    list->chooseSavePath = [&](const QString&) { return QString::fromStdString(dir / "saved.txt"); };
    // The "Speichern" button writes the file to the path chosen through chooseSavePath instead of
    // starting a program. No temporary copy is made.
    OnNextModal<CZTOpenFileDialog>([](CZTOpenFileDialog* d) { Click(d, QStringLiteral("&Speichern")); });
    EXPECT_TRUE(list->OpenFile("a.txt", false));
    EXPECT_EQ(ReadFile(dir / "saved.txt"), "A");
    EXPECT_TRUE(list->TempFiles().Paths().empty());
    // A name that the page does not have makes OpenFile return false and leaves a message that
    // names the file.
    EXPECT_FALSE(list->OpenFile("missing.txt", false));
    EXPECT_EQ(prompter.messages.back(), "Datei 'missing.txt' nicht gefunden.");
}

TEST_F(FilesView, InsertIntoTheText) {
    // Target records every insertion, together with its RTF flag, so the test can check what the
    // list hands to the text and in which order.
    struct Target : ITextInsertTarget {
        std::vector<std::pair<std::string, bool>> texts;
        std::vector<QByteArray> pictures;
        bool InsertText(const std::string& b, bool rtf) override {
            texts.emplace_back(b, rtf);
            return true;
        }
        bool InsertPicture(const QByteArray& b, std::string* = nullptr) override {
            pictures.push_back(b);
            return true;
        }
    } target;
    list->SetInsertTarget(&target);
    Add("a.rtf", "{\\rtf1 x}");
    // The two bytes 0 and 1 make b.bin look binary, so inserting it as text needs a question
    // first.
    Add("b.bin", std::string("\0\1", 2));
    Add("c.txt", "Gr\xC3\xBC\xC3\x9F" "e");
    SelectAll();
    prompter.answers = {false};
    // The files go in the order of the list: a.rtf as RTF (flag true), then b.bin, whose question
    // is answered no and which is skipped, then c.txt as plain UTF-8 text.
    frame->Execute(ID_FILES_INSERT_TEXT);
    ASSERT_EQ(target.texts.size(), 2u);
    EXPECT_EQ(target.texts[0], std::make_pair(std::string("{\\rtf1 x}"), true));
    EXPECT_EQ(target.texts[1], std::make_pair(std::string("Gr\xC3\xBC\xC3\x9F" "e"), false));
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], "Die Datei\nb.bin\nscheint in einem Binär-Format zu sein.\nTrotzdem öffnen ?");
    list->SelectFile(QStringLiteral("b.bin"));
    // Inserting a picture hands over the raw bytes of the file as they are stored. The binary
    // check only applies to inserting text.
    frame->Execute(ID_FILES_INSERT_PICTURE);
    ASSERT_EQ(target.pictures.size(), 1u);
    EXPECT_EQ(target.pictures[0], QByteArray("\0\1", 2));
    EXPECT_TRUE(list->TempFiles().Paths().empty());
    list->SetInsertTarget(nullptr);
}

TEST_F(FilesView, DroppedTextBecomesANewFile) {
    QMimeData text;
    text.setText(QStringLiteral("Hallo Welt"));
    // Dropped text becomes a new file with the default name. The second drop gets " (#1)", as with
    // the new-file command.
    EXPECT_TRUE(list->TakeMimeData(&text));
    EXPECT_TRUE(list->TakeMimeData(&text));
    EXPECT_EQ(list->Names(), (QStringList{"Neue Datei (#1).txt", "Neue Datei.txt"}));
    EXPECT_EQ(Content(page, "Neue Datei.txt"), "Hallo Welt");

    WriteFile(dir / "dropped.txt", "d");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped.txt"))});
    // A dropped file URL is imported under the name of the file.
    EXPECT_TRUE(list->TakeMimeData(&files));
    EXPECT_EQ(Content(page, "dropped.txt"), "d");
}

TEST(ProgramLookup, ExecFieldCodesAndQuoting) {
    // The field codes %U, %f, %i, %c, %k and %F are dropped, and %% becomes a single %. A quoted
    // first word keeps its blank and loses its quotes.
    EXPECT_EQ(ExecArguments(QStringLiteral("gedit %U")), QStringList{"gedit"});
    EXPECT_EQ(ExecArguments(QStringLiteral("\"/opt/my app/run\" --new-window %f")),
              (QStringList{"/opt/my app/run", "--new-window"}));
    EXPECT_EQ(ExecArguments(QStringLiteral("prog --icon %i %c %k --rate=100%% %F")),
              (QStringList{"prog", "--icon", "--rate=100%"}));
    // In the file a quote inside quotes is written with two backslashes.
    EXPECT_EQ(ExecArguments(QString::fromUtf8(R"(sh -c "echo \\"x\\"")")), (QStringList{"sh", "-c", "echo \"x\""}));
    const QStringList words{"/opt/my app/run", "a\"b", "plain"};
    // JoinCommand must quote words with blanks and quote characters so that QProcess::splitCommand
    // gives the same list back.
    EXPECT_EQ(QProcess::splitCommand(JoinCommand(words)), words);
}

TEST(ProgramLookup, FakeDesktopFileIsFound) {
    TempDir d;
    const std::string script = d / "viewer";
    WriteScript(script, "exit 0\n");
    FakeDesktop desktop(script);
    WriteFile(d / "x.txt", "hello");
    // The fake xdg-mime names the fake desktop file, so the command is the Exec line of its
    // [Desktop Entry] group with %f removed. The Exec line of the [Other] group is not used.
    const CZTAssociation a = FindAssociation(QString::fromStdString(d / "x.txt"));
    EXPECT_EQ(a.mimeType, QStringLiteral("text/plain"));
    EXPECT_FALSE(a.executable);
    EXPECT_EQ(a.command, QString::fromStdString(script + " --edit"));
    // run.sh gets no chmod here, only a shebang line, and is still reported as executable.
    WriteFile(d / "run.sh", "#!/bin/sh\necho hi\n");
    EXPECT_TRUE(FindAssociation(QString::fromStdString(d / "run.sh")).executable);
}

TEST_F(FilesView, PasteAFileListFromTheClipboard) {
    WriteFile(dir / "p.txt", "pasted");
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "p.txt"))});
    QApplication::clipboard()->setMimeData(data);
    list->setFocus();
    // The paste command acts on the files list only while the list has the focus, so the test
    // waits for the focus before checking the command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 30000));
    EXPECT_TRUE(frame->IsCommandEnabled(ID_EDIT_PASTE));
    frame->Execute(ID_EDIT_PASTE);
    EXPECT_EQ(Content(page, "p.txt"), "pasted");
    const QMimeData* left = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!left || !left->hasUrls()); // emptied afterwards
    list->SelectFile(QStringLiteral("p.txt"));
    // Paste of files stays on only while no file is selected.
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_PASTE)); // only with nothing selected
}

TEST_F(FilesView, PropertiesOfOneAndOfSeveralFiles) {
    Add("a.txt", "12345");
    Add("b.txt", "123");
    std::map<QString, QString> shown;
    // Collects every line edit of the dialog by object name, then accepts it so the modal loop
    // ends.
    auto read = [&](CZTFilePropertiesDialog* d) {
        shown.clear();
        for (QLineEdit* e : d->findChildren<QLineEdit*>()) shown[e->objectName()] = e->text();
        d->accept();
    };
    list->SelectFile(QStringLiteral("a.txt"));
    OnNextModal<CZTFilePropertiesDialog>(read);
    frame->Execute(ID_FILES_PROPERTIES);
    EXPECT_EQ(shown["Dateiname"], QStringLiteral("a.txt"));
    // The long name is the page path converted from CP1252 to UTF-8, followed by "/" and the file
    // name.
    EXPECT_EQ(shown["Langer Name"], QString::fromStdString(zt::Cp1252ToUtf8(zt::PagePath(page))) + "/a.txt");
    EXPECT_TRUE(shown["Größe der Datei"].startsWith(QStringLiteral("5 Bytes (komprimiert ")));
    SelectAll();
    OnNextModal<CZTFilePropertiesDialog>(read);
    frame->Execute(ID_FILES_PROPERTIES);
    EXPECT_TRUE(shown["Dateiname"].isEmpty());
    // With both files selected, the name field is empty and the size is the sum, 5 + 3 = 8 bytes.
    EXPECT_TRUE(shown["Größe der Datei"].startsWith(QStringLiteral("8 Bytes (komprimiert ")));
}

TEST_F(FilesView, BackgroundColourForThePageAndItsSiblings) {
    CZTPageNode* sibling = Doc().AddPage(page->Parent(), "Nachbar");
    // The siblings check box applies the colour to every page under the same parent, here the
    // current page and "Nachbar".
    OnNextModal<CZTBackgroundDialog>([](CZTBackgroundDialog* d) {
        d->SetColour(QColor(0x10, 0x20, 0x30));
        d->siblings->setChecked(true);
        d->accept();
    });
    frame->Execute(ID_FILES_BACKGROUND);
    for (CZTPageNode* p : {page, sibling}) {
        std::string_view data;
        ASSERT_TRUE(Doc().Archive().GetExtItem(p->Ident(), zt::PageColors::kExtKind, data));
        // QColor(0x10, 0x20, 0x30) is stored as 0x302010: red goes in the lowest byte and blue in
        // the third.
        EXPECT_EQ(zt::PageColors::Decode(data).filesBackground, 0x302010u);
    }
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    frame->TreeView()->SelectPage(sibling);
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    Doc().AddPage(nullptr, "Ohne");
    frame->TreeView()->SelectPage(Doc().Tree().RootPages().back());
    // The new root page "Ohne" has no stored colour, so the list falls back to white.
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(Qt::white));
}

// The files list and the text view together: a text file of the page goes
// into the page text at the caret and is stored with the page.
TEST_F(FilesView, InsertATextFileIntoThePageText) {
    // Without a call to SetInsertTarget, the list inserts into the main window's text view.
    ASSERT_EQ(list->InsertTarget(), static_cast<ITextInsertTarget*>(frame->TextView()));
    Add("gruss.txt", "Gr\xC3\xBC\xC3\x9F" "e aus der Datei\r\nZeile zwei");
    Doc().Archive().SetModified(false);
    list->SelectFile(QStringLiteral("gruss.txt"));
    ASSERT_TRUE(frame->IsCommandEnabled(ID_FILES_INSERT_TEXT));
    frame->Execute(ID_FILES_INSERT_TEXT);
    // The CR LF in the file shows as a single line break in the text view.
    EXPECT_TRUE(frame->TextView()->toPlainText().contains(QStringLiteral("Grüße aus der Datei\nZeile zwei")));
    EXPECT_TRUE(Doc().Archive().IsModified());
    std::string text;
    // The page text is stored as RTF, so it is converted to UTF-8 plain text before searching for
    // the inserted words.
    zt::RtfToText(Doc().PageText(page), zt::RtfTextMode::Utf8, text);
    EXPECT_NE(text.find("Grüße aus der Datei"), std::string::npos) << text;

    // A file that is no picture is reported and the text stays as it is.
    list->SelectFile(QStringLiteral("gruss.txt"));
    const QString before = frame->TextView()->toPlainText();
    prompter.messages.clear();
    // A text file is no picture: the command reports it with one message and leaves the page text
    // as it was.
    frame->Execute(ID_FILES_INSERT_PICTURE);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0],
              "Das Bild kann nicht gelesen werden: gruss.txt (unbekanntes oder beschädigtes Bildformat)");
    EXPECT_EQ(frame->TextView()->toPlainText(), before);
}
