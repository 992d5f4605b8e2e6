// SPDX-License-Identifier: GPL-3.0-or-later
// Drag and drop of pages, texts and files, driven with synthesized drop
// events on the real views: subtrees moved and copied within the tree (never
// into themselves), handed to a second main window as another instance sees
// them (bytes only), dragged out as document files, file lists and texts
// dropped on the tree and the files list, and the questions asked; what the
// tree shows while a drag is over it (target, scrolling, opening), and files
// dragged out of the files list as temporary copies or onto the own tree,
// where they are stored, moved or imported as pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <deque>
#include <fstream>

#include "base/cp1252.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "support/pageshape.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/tree/leftview.h"
#include "ui/files/listview.h"
#include "ui/app/mainframe.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/host/settings.h"
#include "ui/files/filesdrag.h"
#include "ui/tree/treedrag.h"
#include "ui/tree/treedropfeedback.h"

using namespace zt::ui;
using zt::test::ScriptedPrompter;
using zt::test::TempDir;

namespace {

using zt::test::Shape;

// Walks the page list in its order and resolves each ident back to its node, so the first page
// with an exactly equal title wins. It returns null when no title matches, and the callers check
// that with ASSERT_NE before they use the page.
CZTPageNode* Find(CZTDocument& doc, const std::string& title) {
    for (const auto& e : doc.Tree().BuildPageList()) {
        CZTPageNode* n = doc.Tree().FindPage(e.ident);
        if (n && n->Title() == title) return n;
    }
    return nullptr;
}

std::string FileText(CZTDocument& doc, CZTPageNode* page, const std::string& name) {
    const CZTFileRecord r = doc.Archive().GetFile(page->Ident(), name);
    const std::string* t = r.valid ? r.GetText() : nullptr;
    return t ? *t : std::string("<none>");
}

// What another program sees of a drag: the bytes of every offered format.
std::unique_ptr<QMimeData> AsBytes(const QMimeData& data) {
    // The copy is a plain QMimeData, so a qobject_cast to the application's own mime data subclass
    // fails on it. Only the raw bytes of each format reach the receiver.
    auto copy = std::make_unique<QMimeData>();
    for (const QString& f : data.formats())
        if (f != QLatin1String(kMimeUriList)) copy->setData(f, data.data(f));
    return copy;
}

// One main window with its own settings, sharing the fixture's prompter. The questions a drop asks
// are logged and answered from a script.
struct Window {
    explicit Window(ScriptedPrompter& prompter) {
        // The settings are loaded before the frame is constructed from them.
        settings.Load();
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->resize(900, 900); // room below the tree's entries
        frame->show();
        // Logs each question as "title|label|options joined by commas|preset". For example a move
        // question with preset 1 is logged as "Verschieben|Einfügen der Seite
        // als|&Kindseite,&Nachbarseite,&Datei|1". It then returns the next scripted answer, an
        // index into the options.
        frame->DragDrop()->answerQuestion = [this](CZTDropQuestion& q) {
            asked.push_back(q.title + QLatin1Char('|') + q.label + QLatin1Char('|') + q.options.join(QLatin1Char(',')) +
                            QLatin1Char('|') + QString::number(q.preset));
            // When the script is used up it answers -1, which the tests treat as a cancel: nothing
            // changes and the drop is not accepted.
            if (answers.empty()) return -1;
            const int a = answers.front();
            // Answers are used front first, so a drop that asks two questions takes the first two
            // entries in order.
            answers.erase(answers.begin());
            // The check boxes are overwritten only when `checks` is non-empty; otherwise the
            // question keeps its own box states. The format is always written.
            if (!checks.empty()) q.checked = checks;
            q.format = format;
            return a;
        };
    }
    ~Window() {
        // The modified flag is cleared before the frame is destroyed, so the frame goes away as
        // with an unchanged document.
        frame->Document().Archive().SetModified(false);
        frame.reset();
    }
    CZTDocument& Doc() { return frame->Document(); }
    CZTTreeDragDrop& D() { return *frame->DragDrop(); }
    // Sends a drop onto the tree entry of `target` (null: below the entries).
    bool DropOnTree(const QMimeData& data, CZTPageNode* target, Qt::KeyboardModifiers keys = Qt::NoModifier,
                    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
        // All entries are expanded so that pages inside subtrees have a visible rectangle to aim
        // at. processEvents lets the layout settle before visualRect is read.
        CLeftView* tree = frame->TreeView();
        tree->expandAll();
        QApplication::processEvents();
        // The default point is 5 pixels in and 3 pixels above the bottom of the viewport. With the
        // 900-pixel window this is below the last entry, so a null target hits empty space.
        QPoint at(5, tree->viewport()->height() - 3);
        if (target) at = tree->visualRect(tree->PageModel()->IndexOf(target)).center();
        // The page's centre replaces the default only when a target is given.
        return Drop(tree->viewport(), at, data, actions, keys);
    }
    bool DropOnFiles(const QMimeData& data) {
        // A files-list drop always goes to the middle of the viewport and offers only a copy.
        QWidget* vp = frame->FilesView()->viewport();
        return Drop(vp, vp->rect().center(), data, Qt::CopyAction, Qt::NoModifier);
    }
    // A drag entering the widget, moving to the point and dropped there, as
    // the platform delivers it.
    static bool Drop(QWidget* w, QPoint at, const QMimeData& data, Qt::DropActions actions,
                     Qt::KeyboardModifiers keys) {
        // The drag enters, moves and is dropped at the same point. Only the drop's acceptance is
        // reported; the enter and move results are not checked.
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(w, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(w, &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(w, &drop);
        // A refused drop or a cancelled question leaves the event unaccepted and yields false.
        return drop.isAccepted();
    }
    // Describes the whole tree from its root pages. As the expected strings show, each title is
    // followed by its children in parentheses and siblings are separated by spaces.
    std::string TreeShape() { return Shape(Doc().Tree().RootPages()); }

    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
    // The scripted answers, used front first by answerQuestion.
    std::vector<int> answers;
    // The box states written into a question when non-empty.
    std::vector<bool> checks;
    // The format index written into every question answered.
    int format = 0;
    // Every question asked, in the logged form, in order.
    QStringList asked;
};

// A fixture that opens window `a` with the tree "Projekte(Memo Unter(Enkel)) S1 S2". Memo carries
// an RTF text and a 5000-byte file, and S1 is selected. Window `b` is created only on demand.
class TreeDrag : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared so that each window starts from the defaults, whatever an
        // earlier test saved.
        CZTSettings::Open()->clear();
        a = std::make_unique<Window>(prompter);
        // Waits until the window is exposed, so that visual rectangles, mouse events and grabs
        // work on a real on-screen view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(a->frame.get()));
        CZTDocument& doc = a->Doc();
        // The new document's first root page is reused and renamed rather than a new page being
        // added.
        projekte = doc.Tree().FirstRootPage();
        doc.RenamePage(projekte, "Projekte");
        memo = doc.AddPage(projekte, "Memo");
        // The umlauts are RTF hex escapes of Windows-1252 bytes; the copy checks below search for
        // the same escaped text.
        doc.SetPageText(memo, "{\\rtf1\\ansi Gr\\'fc\\'dfe vom Memo\\par}");
        // 5000 bytes of 'd', compared byte for byte in every copy and export later.
        zt::StoreFile(doc, memo, "daten.bin", std::string(5000, 'd'), 1700000000);
        unter = doc.AddPage(projekte, "Unter");
        enkel = doc.AddPage(unter, "Enkel");
        s1 = doc.AddPage(nullptr, "S1");
        s2 = doc.AddPage(nullptr, "S2");
        // S1 becomes the current page, so drops on the files list land in S1's files.
        a->frame->TreeView()->SelectPage(s1);
    }
    void TearDown() override {
        // The second window is destroyed before the first.
        b.reset();
        a.reset();
    }
    void SecondWindow() {
        // The second window uses the same prompter, so messages from either window end up in
        // `prompter.messages`.
        b = std::make_unique<Window>(prompter);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b->frame.get()));
        // Gives the second window the tree "Ziel Zweites", with the first root page renamed and
        // one root page added.
        b->Doc().RenamePage(b->Doc().Tree().FirstRootPage(), "Ziel");
        b->Doc().AddPage(nullptr, "Zweites");
    }

    // Shared by both windows. Its `messages` collect the errors shown, for example the
    // damaged-data message.
    ScriptedPrompter prompter;
    std::unique_ptr<Window> a, b;
    // A temporary directory for files written to disk during a test.
    TempDir t;
    CZTPageNode *projekte = nullptr, *memo = nullptr, *unter = nullptr, *enkel = nullptr, *s1 = nullptr,
                *s2 = nullptr;
};

TEST_F(TreeDrag, SubtreesMoveAndCopyWithinTheTreeButNeverIntoThemselves) {
    const std::string start = "Projekte(Memo Unter(Enkel)) S1 S2";
    ASSERT_EQ(a->TreeShape(), start);
    // Onto its own grandchild, and onto itself: a beep, no question, nothing changed.
    for (CZTPageNode* target : {enkel, projekte}) {
        // The drag data is built anew for each target. Both drops are of Projekte: one onto its
        // grandchild Enkel and one onto itself.
        std::unique_ptr<QMimeData> data(a->D().CreateDragData(projekte));
        // An answer is scripted but never used, which is how `asked` staying empty shows that no
        // question was asked.
        a->answers = {1};
        EXPECT_FALSE(a->DropOnTree(*data, target));
    }
    // One beep for each of the two refused drops.
    EXPECT_EQ(a->D().beeps, 2);
    EXPECT_TRUE(a->asked.isEmpty());
    EXPECT_EQ(a->TreeShape(), start);

    struct Case {
        const char* source;
        const char* target;
        Qt::KeyboardModifiers keys;
        // The answer indexes the question's options: 0 is "&Kindseite", 1 is "&Nachbarseite".
        int answer; // 0 child, 1 neighbour
        const char* shape;
    } cases[] = {
        // "Zettrix" data without keys moves; the subtree goes along.
        {"Projekte", "S1", Qt::NoModifier, 1, "S1 Projekte(Memo Unter(Enkel)) S2"},
        {"Unter", "S2", Qt::NoModifier, 0, "S1 Projekte(Memo) S2(Unter(Enkel))"},
        // Ctrl copies, with the texts and files.
        {"Memo", "Enkel", Qt::ControlModifier, 0, "S1 Projekte(Memo) S2(Unter(Enkel(Memo)))"},
    };
    // The cases run in order on the tree the previous case left. Pages are found by title each
    // time because their places change.
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> data(a->D().CreateDragData(Find(a->Doc(), c.source)));
        a->answers = {c.answer};
        EXPECT_TRUE(a->DropOnTree(*data, Find(a->Doc(), c.target), c.keys)) << c.source;
        EXPECT_EQ(a->TreeShape(), c.shape) << c.source;
    }
    // The first case logs "Verschieben" because it is a move without keys. The third logs
    // "Kopieren" because Ctrl makes it a copy. Both have preset 1.
    EXPECT_EQ(a->asked[0], "Verschieben|Einfügen der Seite als|&Kindseite,&Nachbarseite,&Datei|1");
    EXPECT_EQ(a->asked[2], "Kopieren|Einfügen der Seite als|&Kindseite,&Nachbarseite,&Datei|1");
    // The copy of Memo became Enkel's only child. It must be a new node, not the original moved.
    CZTPageNode* copy = Find(a->Doc(), "Enkel")->FirstChild();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, memo);
    // The copied text keeps the RTF escapes, and the copied file keeps all 5000 bytes.
    EXPECT_NE(a->Doc().PageText(copy).find("Gr\\'fc\\'dfe vom Memo"), std::string::npos);
    EXPECT_EQ(FileText(a->Doc(), copy, "daten.bin"), std::string(5000, 'd'));
    EXPECT_TRUE(a->Doc().IsModified());
    // Cancelled: nothing changes.
    std::unique_ptr<QMimeData> data(a->D().CreateDragData(s1));
    a->answers = {};
    EXPECT_FALSE(a->DropOnTree(*data, s2));
    EXPECT_EQ(a->TreeShape(), "S1 Projekte(Memo) S2(Unter(Enkel(Memo)))");
}

TEST_F(TreeDrag, SubtreeArrivesInASecondInstanceWithTextsAndFilesAndLeavesOnAMove) {
    SecondWindow();
    CZTPageNode* ziel = b->Doc().Tree().FirstRootPage();
    b->answers = {0}; // "&Kindseite"
    // Stands in for the platform drag loop. Inside it, window `b` receives the bytes and handles
    // the drop. The returned effect is what `a` is told the target did.
    a->D().runDrag = [&](QDrag& drag, Qt::DropActions allowed) {
        EXPECT_EQ(allowed, Qt::CopyAction | Qt::MoveAction);
        // The other instance gets bytes, never our objects.
        std::unique_ptr<QMimeData> seen = AsBytes(*drag.mimeData());
        EXPECT_TRUE(b->DropOnTree(*seen, ziel));
        return Qt::MoveAction;
    };
    // BeginTreeDrag returns the effect that the drag loop reported.
    EXPECT_EQ(a->D().BeginTreeDrag(projekte), Qt::MoveAction);
    EXPECT_EQ(b->TreeShape(), "Ziel(Projekte(Memo Unter(Enkel))) Zweites");
    CZTPageNode* arrived = Find(b->Doc(), "Memo");
    ASSERT_NE(arrived, nullptr);
    EXPECT_NE(b->Doc().PageText(arrived).find("Gr\\'fc\\'dfe vom Memo"), std::string::npos);
    EXPECT_EQ(FileText(b->Doc(), arrived, "daten.bin"), std::string(5000, 'd'));
    // The arrived subtree's root becomes the current page of the receiving window.
    EXPECT_EQ(b->frame->TreeView()->CurrentPage(), Find(b->Doc(), "Projekte"));
    EXPECT_TRUE(b->Doc().IsModified());
    // Moved out: gone from the first window.
    EXPECT_EQ(a->TreeShape(), "S1 S2");
    // The whole exchange runs without a message.
    EXPECT_TRUE(prompter.messages.empty());

    // A copy stays.
    b->answers = {1};
    // The second drag reports a copy. It is dropped with Ctrl below `b`'s entries, where the
    // answer 1, neighbour, appends S1 after the last root page.
    a->D().runDrag = [&](QDrag& drag, Qt::DropActions) {
        std::unique_ptr<QMimeData> seen = AsBytes(*drag.mimeData());
        EXPECT_TRUE(b->DropOnTree(*seen, nullptr, Qt::ControlModifier));
        return Qt::CopyAction;
    };
    a->D().BeginTreeDrag(s1);
    // With the copy effect the source tree keeps S1.
    EXPECT_EQ(a->TreeShape(), "S1 S2");
    EXPECT_EQ(b->TreeShape(), "Ziel(Projekte(Memo Unter(Enkel))) Zweites S1");
}

TEST_F(TreeDrag, DamagedZettrixDataIsRefusedWithTheMessage) {
    SecondWindow();
    const std::string before = b->TreeShape();
    std::unique_ptr<QMimeData> good(a->D().CreateDragData(projekte));
    // The valid bytes of a whole subtree. The damaged cases below are cut from it or appended to
    // it.
    const QByteArray whole = good->data(QString::fromLatin1(kMimeZettrix));
    const QByteArray cases[] = {
        QByteArray("XXXX\x05Titel", 9),            // another tag
        whole.left(4),                             // ends before the title
        whole.left(whole.size() / 2),              // a document cut short
        whole.left(14) + QByteArray(200, '\x7f'),  // garbage after the title
    };
    // Each case sends only the damaged bytes under the Zettrix format, with a neighbour answer
    // ready. Exactly one message must start with the damage text.
    for (int i = 0; i < 4; ++i) {
        const QByteArray& bytes = cases[i];
        prompter.messages.clear();
        QMimeData data;
        data.setData(QString::fromLatin1(kMimeZettrix), bytes);
        b->answers = {1};
        EXPECT_FALSE(b->DropOnTree(data, b->Doc().Tree().FirstRootPage()));
        EXPECT_EQ(b->TreeShape(), before);
        ASSERT_EQ(prompter.messages.size(), 1u) << i;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the text.
        EXPECT_EQ(prompter.messages[0].rfind("Datei ist zerstört. Unleserlich.", 0), 0u) << i << prompter.messages[0];
    }
    // The tag and the title are checked before anything is asked.
    EXPECT_EQ(b->asked.size(), 2);
}

TEST_F(TreeDrag, PageDraggedOutIsOneDocumentFileNamedAfterItsTitle) {
    std::vector<QUrl> urls;
    int32_t size = 0;
    // Records the offered URLs and the advertised size. The size is read only if it is exactly
    // four bytes, copied in host byte order into an int32_t.
    a->D().runDrag = [&](QDrag& drag, Qt::DropActions) {
        const QList<QUrl> list = drag.mimeData()->urls();
        urls.assign(list.begin(), list.end());
        const QByteArray s = drag.mimeData()->data(QString::fromLatin1(kMimeFileSize));
        if (s.size() == 4) std::memcpy(&size, s.constData(), 4);
        return Qt::CopyAction;
    };
    // The copy effect reported by the hook leaves the source alone.
    a->D().BeginTreeDrag(projekte);
    ASSERT_EQ(urls.size(), 1u);
    const QString path = urls[0].toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Projekte.ztd"));
    // The advertised size must equal the size of the file written for the drag.
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(a->TreeShape(), "Projekte(Memo Unter(Enkel)) S1 S2"); // a copy leaves the tree alone
    ScriptedPrompter quiet;
    CZTDocument read(quiet);
    // The path is encoded with the local file name encoding before the document opens it.
    ASSERT_TRUE(read.Open(QFile::encodeName(path).toStdString()));
    EXPECT_EQ(Shape(read.Tree().RootPages()), "Projekte(Memo Unter(Enkel))");
    EXPECT_EQ(FileText(read, Find(read, "Memo"), "daten.bin"), std::string(5000, 'd'));
    // The file goes with the document.
    a->frame->NewDocument();
    EXPECT_FALSE(QFileInfo::exists(path));

    // With the move effect the subtree leaves the tree.
    CZTPageNode* page = a->Doc().Tree().FirstRootPage();
    a->Doc().AddPage(nullptr, "Bleibt");
    a->D().runDrag = [&](QDrag& drag, Qt::DropActions) {
        EXPECT_EQ(drag.mimeData()->urls().size(), 1);
        // Reporting a move makes the source remove the dragged page, leaving only Bleibt.
        return Qt::MoveAction;
    };
    a->D().BeginTreeDrag(page);
    EXPECT_EQ(a->TreeShape(), "Bleibt");
}

TEST_F(TreeDrag, FileListsOnTheFilesListAndOnTheTree) {
    // Two small text files on disk, offered together as a local URL list.
    const std::string one = t / "eins.txt", two = t / "zwei.txt";
    std::ofstream(one) << "erste Datei\n";
    std::ofstream(two) << "zweite Datei\n";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(one)), QUrl::fromLocalFile(QString::fromStdString(two))});
    // Onto the files list of the current page.
    EXPECT_TRUE(a->DropOnFiles(files));
    EXPECT_EQ(a->frame->FilesView()->Names(), (QStringList{"eins.txt", "zwei.txt"}));
    EXPECT_EQ(FileText(a->Doc(), s1, "zwei.txt"), "zweite Datei\n");
    // Onto the tree as neighbour pages: in the order of the list.
    a->answers = {1, 1};
    EXPECT_TRUE(a->DropOnTree(files, projekte));
    // The neighbour pages follow Projekte in the order of the URL list, ahead of S1 and S2.
    EXPECT_EQ(a->TreeShape(), "Projekte(Memo Unter(Enkel)) eins.txt zwei.txt S1 S2");
    ASSERT_EQ(a->asked.size(), 2);
    EXPECT_EQ(a->asked[0], "Verschieben / Kopieren|Einfügen der Dateien in die Baumansicht als|&Kindseiten,"
                           "&Nachbarseiten,Einfügen als &Dateien in die Dateienansicht.|1");
    EXPECT_EQ(a->asked[1], "Frage...|Auch Dateien im Binär-Format öffnen?|&Alle,&Einzeln erfragen,&Keine,"
                           "Alle als &Datei aufnehmen|1");
    // The file's content became the new page's text.
    EXPECT_NE(a->Doc().PageText(Find(a->Doc(), "zwei.txt")).find("zweite Datei"), std::string::npos);
    // The first page created becomes the current page.
    EXPECT_EQ(a->frame->TreeView()->CurrentPage(), Find(a->Doc(), "eins.txt"));
    // As files into the page under the pointer; below the entries into a new page.
    a->answers = {2};
    EXPECT_TRUE(a->DropOnTree(files, s2));
    EXPECT_EQ(FileText(a->Doc(), s2, "eins.txt"), "erste Datei\n");
    a->answers = {2};
    // Option 2 below all entries first adds a root page titled "Neuer Eintrag" at the end of the
    // root list.
    EXPECT_TRUE(a->DropOnTree(files, nullptr));
    CZTPageNode* last = a->Doc().Tree().RootPages().back();
    EXPECT_EQ(last->Title(), "Neuer Eintrag");
    EXPECT_EQ(a->frame->FilesView()->Names(), (QStringList{"eins.txt", "zwei.txt"}));
}

TEST_F(TreeDrag, TextOnTheTreeBecomesANewPage) {
    QMimeData text;
    // "Ü" is outside ASCII; it must arrive as the Windows-1252 byte 0xDC.
    text.setText(QStringLiteral("Hallo Welt mit Ümlaut"));
    a->answers = {0};
    // Only a copy is offered, so the question is titled "Kopieren". Its preset for a text is 2.
    EXPECT_TRUE(a->DropOnTree(text, s1, Qt::NoModifier, Qt::CopyAction));
    EXPECT_EQ(a->asked[0], "Kopieren|Einfügen der Seite als|&Kindseite,&Nachbarseite,&Datei|2");
    CZTPageNode* page = s1->FirstChild();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), "Neuer Eintrag");
    const std::string rtf = a->Doc().PageText(page);
    // The text is stored as RTF in Courier New at size \fs20, with "Ü" as the escape \'dc.
    EXPECT_NE(rtf.find("Courier New"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\fs20"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("Hallo Welt mit \\'dcmlaut"), std::string::npos) << rtf;
    // The new page's title editor is open after the drop.
    EXPECT_NE(a->frame->TreeView()->TitleEditor(), nullptr); // the title opens for editing
    // "&Datei": the text becomes a file of the page under the pointer.
    QApplication::processEvents();
    a->answers = {2};
    EXPECT_TRUE(a->DropOnTree(text, s2, Qt::NoModifier, Qt::CopyAction));
    // The file holds the Windows-1252 bytes of the text, with 0xDC for "Ü".
    EXPECT_EQ(FileText(a->Doc(), s2, "Neue Datei.txt"), "Hallo Welt mit \xDCmlaut");
}

TEST_F(TreeDrag, PageOnTheFilesListAsDocumentOrAsText) {
    // S2 becomes current, so the files list drops below go into S2.
    a->frame->TreeView()->SelectPage(s2);
    std::unique_ptr<QMimeData> data(a->D().CreateDragData(projekte));
    // Answer 1 picks "&Text Inhalt". Both boxes are checked, and format 1 is written into the
    // question.
    a->answers = {1};
    a->checks = {true, true};
    a->format = 1; // text
    EXPECT_TRUE(a->DropOnFiles(*data));
    ASSERT_EQ(a->asked.size(), 1);
    // On the files list a page is offered as a document or as text, with preset 0.
    EXPECT_EQ(a->asked[0], "Verschieben / Kopieren|Datei einfügen als|Zettrix &Dokument,&Text Inhalt|0");
    const std::string text = FileText(a->Doc(), s2, "Neue Datei.txt");
    // With both boxes checked, the text holds the whole subtree with numbered titles such as
    // "1.2.1 Enkel", and the bodies are in Windows-1252.
    for (const char* part : {"1 Projekte", "1.1 Memo", "Gr\xFC\xDF" "e vom Memo", "1.2 Unter", "1.2.1 Enkel"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // Without the boxes: the page alone, no titles.
    std::unique_ptr<QMimeData> again(a->D().CreateDragData(memo));
    a->answers = {1};
    a->checks = {false, false};
    EXPECT_TRUE(a->DropOnFiles(*again));
    // "Neue Datei.txt" is taken, so the second text file is stored as "Neue Datei (#1).txt".
    const std::string alone = FileText(a->Doc(), s2, "Neue Datei (#1).txt");
    // With both boxes unchecked, the file starts with Memo's body and has no numbered title line.
    EXPECT_EQ(alone.rfind("Gr\xFC\xDF" "e vom Memo", 0), 0u) << alone;
    EXPECT_EQ(alone.find("Memo\n1"), std::string::npos);
    // As a document: the subtree in a file named after the title.
    std::unique_ptr<QMimeData> doc(a->D().CreateDragData(projekte));
    a->answers = {0};
    // Answer 0 stores the subtree as a document file named after its title. Its bytes are written
    // back to disk so that they can be opened as a document.
    EXPECT_TRUE(a->DropOnFiles(*doc));
    const std::string bytes = FileText(a->Doc(), s2, "Projekte.ztd");
    ScriptedPrompter quiet;
    CZTDocument read(quiet);
    const std::string path = t / "back.ztd";
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_TRUE(read.Open(path));
    EXPECT_EQ(Shape(read.Tree().RootPages()), "Projekte(Memo Unter(Enkel))");
    // Dropping onto the list is no move: the tree keeps the page.
    EXPECT_EQ(a->TreeShape(), "Projekte(Memo Unter(Enkel)) S1 S2");
}

TEST_F(TreeDrag, PressingAndMovingTheMouseOnAnEntryStartsItsDrag) {
    std::vector<int32_t> dragged;
    Qt::DropActions offered;
    // Records the ident of each drag's source page and the actions offered. Returning IgnoreAction
    // leaves the tree unchanged.
    a->D().runDrag = [&](QDrag& drag, Qt::DropActions allowed) {
        if (auto* d = qobject_cast<CZTTreeMimeData*>(drag.mimeData())) dragged.push_back(d->SourceIdent());
        offered = allowed;
        return Qt::IgnoreAction;
    };
    CLeftView* tree = a->frame->TreeView();
    tree->expandAll();
    QApplication::processEvents();
    const QPoint at = tree->visualRect(tree->PageModel()->IndexOf(unter)).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(tree->viewport(), at + QPoint(1, 1)); // not far enough yet
    EXPECT_TRUE(dragged.empty());
    // Moving by more than startDragDistance from the press starts the drag of the entry under the
    // press.
    QTest::mouseMove(tree->viewport(), at + QPoint(QApplication::startDragDistance() + 5, 0));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Exactly one drag started, the one for Unter.
    EXPECT_EQ(dragged, std::vector<int32_t>{unter->Ident()});
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction);
    // A read-only document offers copies only.
    a->frame->SetReadOnly(true);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(tree->viewport(), at + QPoint(QApplication::startDragDistance() + 5, 0));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The second gesture also started a drag; only the offered actions differ.
    ASSERT_EQ(dragged.size(), 2u);
    EXPECT_EQ(offered, Qt::CopyAction);
    EXPECT_EQ(a->TreeShape(), "Projekte(Memo Unter(Enkel)) S1 S2");
}

TEST_F(TreeDrag, DragOverEffectsFollowTheKeysAndTheDocument) {
    std::unique_ptr<QMimeData> page(a->D().CreateDragData(s1));
    QMimeData text;
    text.setText(QStringLiteral("x"));
    QMimeData other;
    other.setData(QStringLiteral("application/octet-stream"), "x");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    struct Case {
        const QMimeData* data;
        Qt::KeyboardModifiers keys;
        Qt::DropAction effect;
    } cases[] = {
        {page.get(), Qt::NoModifier, Qt::MoveAction},
        {page.get(), Qt::ControlModifier, Qt::CopyAction},
        {page.get(), Qt::ControlModifier | Qt::ShiftModifier, Qt::IgnoreAction},
        {&text, Qt::NoModifier, Qt::CopyAction},
        {&text, Qt::AltModifier, Qt::MoveAction},
        {&other, Qt::NoModifier, Qt::IgnoreAction},
    };
    // TreeDragOver maps data, keys and the allowed actions to the effect shown. A page moves
    // without keys, copies with Ctrl and is refused with Ctrl+Shift. A text copies without keys
    // and moves with Alt. An unknown format is refused. The keys are printed when a case fails.
    for (const Case& c : cases) EXPECT_EQ(a->D().TreeDragOver(c.data, c.keys, both), c.effect) << int(c.keys);
    // A copy-only source is never moved.
    EXPECT_EQ(a->D().TreeDragOver(page.get(), Qt::NoModifier, Qt::CopyAction), Qt::CopyAction);
    // In a read-only document even a copy of a page is refused. A dropped text is turned away
    // without a question.
    a->frame->SetReadOnly(true);
    EXPECT_EQ(a->D().TreeDragOver(page.get(), Qt::ControlModifier, both), Qt::IgnoreAction);
    EXPECT_FALSE(a->DropOnTree(text, s1));
    EXPECT_TRUE(a->asked.isEmpty());
}

TEST_F(TreeDrag, DragOverShowsTheTargetScrollsAtTheEdgesAndOpensARestingEntry) {
    CZTDocument& doc = a->Doc();
    // 80 more root pages make the list taller than the viewport, so there is room to scroll.
    for (int i = 0; i < 80; ++i) doc.AddPage(nullptr, "Weitere " + std::to_string(i));
    CLeftView* tree = a->frame->TreeView();
    QWidget* vp = tree->viewport();
    const CZTPageTreeModel* model = tree->PageModel();
    // Everything is collapsed and scrolled to the top, so Projekte starts closed and the scroll
    // bar starts at 0.
    tree->collapseAll();
    tree->scrollToTop();
    QApplication::processEvents();
    CZTTreeDropFeedback& feedback = *a->D().Feedback();
    std::unique_ptr<QMimeData> page(a->D().CreateDragData(s1));
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // Sends one drag event at a point, a move by default or an enter when asked, offering both
    // actions without keys.
    auto over = [&](QPoint at, const QMimeData& data, QEvent::Type type = QEvent::DragMove) {
        QDragMoveEvent e(at, both, &data, Qt::LeftButton, Qt::NoModifier, type);
        QApplication::sendEvent(vp, &e);
    };
    // The centre of a page's entry in viewport coordinates.
    auto center = [&](CZTPageNode* n) { return tree->visualRect(model->IndexOf(n)).center(); };

    // The entry under the pointer is the target and is drawn as selected.
    const QModelIndex projIndex = model->IndexOf(projekte);
    // Samples one pixel 4 pixels from the viewport's right edge at the entry's vertical centre. A
    // highlight there differs from the palette's base colour.
    auto painted = [&](CZTPageNode* n) {
        const QRect r = tree->visualRect(model->IndexOf(n));
        return vp->grab().toImage().pixelColor(vp->width() - 4, r.center().y()) !=
               tree->palette().color(QPalette::Base);
    };
    // Before the drag, Projekte is not drawn highlighted.
    ASSERT_FALSE(painted(projekte));
    over(center(projekte), *page, QEvent::DragEnter);
    EXPECT_EQ(feedback.Target(), projIndex);
    EXPECT_EQ(tree->DropTarget(), projIndex);
    EXPECT_TRUE(painted(projekte));
    EXPECT_FALSE(tree->isExpanded(projIndex)); // not yet: the pointer has to rest
    // Resting on the collapsed entry opens it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->isExpanded(projIndex); }, 30000));
    EXPECT_TRUE(tree->isExpanded(projIndex));
    // The target follows the pointer.
    over(center(memo), *page);
    EXPECT_EQ(feedback.Target(), model->IndexOf(memo));
    // Data the tree does not take shows no target.
    QMimeData other;
    other.setData(QStringLiteral("application/octet-stream"), "x");
    // A format the tree does not take clears both the feedback's target and the view's.
    over(center(memo), other);
    EXPECT_FALSE(feedback.Target().isValid());
    EXPECT_FALSE(tree->DropTarget().isValid());

    // Resting at the bottom edge scrolls down, at the top edge up again.
    QScrollBar* bar = tree->verticalScrollBar();
    // The extra pages give the bar a range, and nothing has scrolled yet.
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    // The pointer rests 2 pixels above the bottom edge.
    over(QPoint(40, vp->height() - 2), *page);
    // Waits until the view has scrolled at least two single steps.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 2 * bar->singleStep(); }, 30000)) << bar->value();
    // The target is the entry under the pointer after scrolling.
    EXPECT_EQ(feedback.Target(), tree->indexAt(QPoint(40, vp->height() - 2)));
    const int down = bar->value();
    // At 1 pixel from the top, scrolling goes back up from the value reached.
    over(QPoint(40, 1), *page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() < down; }, 30000));
    // Leaving ends it: no target, no more scrolling.
    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    EXPECT_FALSE(feedback.Target().isValid());
    tree->scrollToTop();
    EXPECT_FALSE(painted(projekte));
    // After three scroll steps' time the bar is still at 0, so no scrolling continues after the
    // leave.
    QTest::qWait(3 * CZTTreeDropFeedback::kStepMs);
    EXPECT_EQ(bar->value(), 0);

    // In the middle nothing scrolls; the drop removes the target before it asks.
    const int middle = vp->height() / 2;
    // The middle of the viewport is far from both edges, so entering there sets a target but
    // scrolls nothing in two steps.
    over(QPoint(40, middle), *page, QEvent::DragEnter);
    EXPECT_TRUE(feedback.Target().isValid());
    QTest::qWait(2 * CZTTreeDropFeedback::kStepMs);
    EXPECT_EQ(bar->value(), 0);
    bool targetShownWhileAsking = true;
    // Records whether any target is still shown while the question is open, then cancels.
    a->D().answerQuestion = [&](CZTDropQuestion&) {
        targetShownWhileAsking = feedback.Target().isValid() || tree->DropTarget().isValid();
        return -1;
    };
    // The drop is sent straight after the enter, without a move event.
    QDropEvent drop(QPointF(40, middle), both, page.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    EXPECT_FALSE(targetShownWhileAsking);
    EXPECT_FALSE(feedback.Target().isValid());
}

TEST_F(TreeDrag, FilesDraggedOutOfTheListAreTemporaryCopiesThatGoWithTheDocument) {
    CZTDocument& doc = a->Doc();
    // Stored as Windows-1252 bytes; the drag must hand out exactly these bytes.
    const std::string notiz = "Notiz f\xFCr dich\n"; // Windows-1252, as stored
    zt::StoreFile(doc, memo, "notiz.txt", notiz, 1700000000);
    a->frame->TreeView()->SelectPage(memo);
    CZTListView* list = a->frame->FilesView();
    ASSERT_EQ(list->Names(), (QStringList{"daten.bin", "notiz.txt"}));
    CZTFilesDrag& drag = *a->D().FilesDrag();
    std::vector<QUrl> urls;
    Qt::DropActions offered;
    std::unique_ptr<QMimeData> seen;
    // Records the offered actions and the URLs. It keeps only the uri-list bytes as `seen`,
    // overwriting them on every drag, and reports a copy.
    drag.runDrag = [&](QDrag& d, Qt::DropActions allowed) {
        offered = allowed;
        const QList<QUrl> list = d.mimeData()->urls();
        urls.assign(list.begin(), list.end());
        // What another program gets: the list's bytes.
        seen = std::make_unique<QMimeData>();
        seen->setData(QString::fromLatin1(kMimeUriList), d.mimeData()->data(QString::fromLatin1(kMimeUriList)));
        return Qt::CopyAction;
    };
    // Both selected, a press on one of them and a move: both go.
    list->selectAll();
    const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(list->viewport(), at + QPoint(0, 1)); // not far enough yet
    EXPECT_TRUE(urls.empty());
    QTest::mouseMove(list->viewport(), at + QPoint(0, QApplication::startDragDistance() + 5));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // One URL for each selected file.
    ASSERT_EQ(urls.size(), 2u);
    // A move is offered for this program's own tree; the files stay in the
    // document whatever another program does.
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction);
    // The directory that holds the temporary copies.
    const QString dir = QString::fromStdString(drag.TempFiles().Directory(false));
    ASSERT_FALSE(dir.isEmpty());
    const std::string expected[] = {std::string(5000, 'd'), notiz};
    const char* names[] = {"daten.bin", "notiz.txt"};
    // Each URL is a local file in that directory, named as in the list and holding the stored
    // bytes without conversion.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(urls[i].isLocalFile());
        const QFileInfo info(urls[i].toLocalFile());
        EXPECT_EQ(info.fileName(), QString::fromLatin1(names[i]));
        EXPECT_EQ(info.absolutePath(), dir);
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), expected[i]) << names[i];
    }
    // The directory must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A second drag of the same file keeps its name and leaves no stray copy.
    list->SelectFile(QStringLiteral("notiz.txt"));
    urls.clear();
    EXPECT_EQ(drag.BeginDrag(), Qt::CopyAction);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("notiz.txt"));
    // The temporary copy of notiz.txt is reused, so there are still only two paths.
    EXPECT_EQ(drag.TempFiles().Paths().size(), 2u);

    // Not back onto its own list; another window takes the file.
    std::unique_ptr<QMimeData> own(drag.CreateDragData());
    // Data from this list is refused on the same list, and the list is unchanged.
    EXPECT_FALSE(a->DropOnFiles(*own));
    EXPECT_EQ(list->Names(), (QStringList{"daten.bin", "notiz.txt"}));
    SecondWindow();
    // `seen` holds the second drag's URL list, so `b` stores only notiz.txt in its current page,
    // Ziel.
    EXPECT_TRUE(b->DropOnFiles(*seen));
    CZTPageNode* ziel = b->Doc().Tree().FirstRootPage();
    EXPECT_EQ(FileText(b->Doc(), ziel, "notiz.txt"), notiz); // the second drag's one file
    EXPECT_EQ(b->frame->FilesView()->Names(), QStringList{"notiz.txt"});

    // The copies go with the document.
    a->frame->NewDocument();
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(drag.TempFiles().Paths().empty());
}

// Answers name conflicts from a script; out of answers it cancels.
class ConflictScript : public zt::ConflictAsker {
public:
    // The answers in the order they are given out.
    std::deque<zt::ConflictAnswer> script;
    // How many times a conflict was asked about, counting the cancel given when the script is
    // empty.
    int asked = 0;
    // Ignores the name arguments. It returns Cancel once the script is used up, otherwise the next
    // scripted answer.
    zt::ConflictAnswer Ask(std::string&, const std::string&) override {
        ++asked;
        if (script.empty()) return zt::ConflictAnswer::Cancel;
        const zt::ConflictAnswer a = script.front();
        script.pop_front();
        return a;
    }
};

TEST_F(TreeDrag, FilesFromTheOwnListDroppedOnTheTreeAsFilesOrAsPages) {
    const std::string notiz = "Notiz f\xFCr dich\n";
    const QString question = QStringLiteral("|Einfügen der Seite als|&Kindseite,&Nachbarseite,&Datei|");
    struct Case {
        const char* what;
        const char* target;                // title of the page dropped on
        std::vector<std::string> dragged;  // selected in Memo's list
        Qt::KeyboardModifiers keys;        // Shift moves
        std::vector<int> answers;          // to the questions, in turn
        std::deque<zt::ConflictAnswer> conflicts;
        bool done;
        const char* asked;                 // title and preset of the first question
        const char* memoFiles;             // afterwards
        const char* targetFiles;
        const char* tree;
        bool modified;
    };
    // Each case starts from a fresh fixture. The answers pick options of "Kindseite, Nachbarseite,
    // Datei" by index. An empty tree string means the tree must stay as it was.
    const Case cases[] = {
        {"copy as file onto another page", "S2", {"daten.bin", "notiz.txt"}, Qt::NoModifier, {2}, {}, true,
         "Kopieren|2", "daten.bin notiz.txt", "alt.txt daten.bin notiz.txt", "", true},
        {"move as file onto another page", "S2", {"daten.bin", "notiz.txt"}, Qt::ShiftModifier, {2}, {}, true,
         "Verschieben|2", "", "alt.txt daten.bin notiz.txt", "", true},
        {"on the current page the preset is the neighbour; cancel", "Memo", {"notiz.txt"}, Qt::ShiftModifier, {},
         {}, false, "Verschieben|1", "daten.bin notiz.txt", "daten.bin notiz.txt", "", false},
        {"cancel on another page", "S2", {"notiz.txt"}, Qt::NoModifier, {}, {zt::ConflictAnswer::Cancel}, false, "Kopieren|2",
         "daten.bin notiz.txt", "alt.txt notiz.txt", "", false},
        {"as file onto its own page does nothing", "Memo", {"notiz.txt"}, Qt::ShiftModifier, {2}, {}, false,
         "Verschieben|1", "daten.bin notiz.txt", "daten.bin notiz.txt", "", false},
        {"neighbour pages in the order of the list", "S2", {"daten.bin", "notiz.txt"}, Qt::NoModifier, {1, 0}, {},
         true, "Kopieren|2", "daten.bin notiz.txt", "", "Projekte(Memo Unter(Enkel)) S1 S2 daten.bin notiz.txt",
         true},
        {"a child page first", "Unter", {"notiz.txt"}, Qt::ShiftModifier, {0}, {}, true, "Verschieben|2",
         "daten.bin notiz.txt", "", "Projekte(Memo Unter(notiz.txt Enkel)) S1 S2", true},
        {"a taken name made unique", "S2", {"notiz.txt"}, Qt::NoModifier, {2}, {zt::ConflictAnswer::Unique}, true,
         "Kopieren|2", "daten.bin notiz.txt", "alt.txt notiz (#1).txt notiz.txt", "", true},
        {"a skipped name stays in the source on a move", "S2", {"daten.bin", "notiz.txt"}, Qt::ShiftModifier, {2},
         {zt::ConflictAnswer::Skip}, true, "Verschieben|2", "notiz.txt", "alt.txt daten.bin notiz.txt", "", true},
        {"cancel at the conflict moves nothing", "S2", {"notiz.txt"}, Qt::ShiftModifier, {2},
         {zt::ConflictAnswer::Cancel}, false, "Verschieben|2", "daten.bin notiz.txt", "alt.txt notiz.txt", "",
         false},
    };
    // TearDown and SetUp rebuild both windows and the tree, so no case sees another's files or
    // marks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        CZTDocument& doc = a->Doc();
        // Memo holds daten.bin and notiz.txt before each case.
        zt::StoreFile(doc, memo, "notiz.txt", notiz, 1700000000);
        CZTPageNode* target = Find(doc, c.target);
        ASSERT_NE(target, nullptr);
        // A target other than Memo gets alt.txt. When conflicts are scripted it also gets a
        // notiz.txt with other content, so storing notiz.txt there meets a taken name.
        if (target != memo) {
            zt::StoreFile(doc, target, "alt.txt", "alt", 1700000000);
            if (!c.conflicts.empty()) // a file of the same name is there
                zt::StoreFile(doc, target, "notiz.txt", "schon da", 1700000000);
        }
        // Marks and the modified flag are reset, so what is seen afterwards comes from the drop
        // alone.
        doc.Tree().SetMark(memo, 0);
        doc.Tree().SetMark(target, 0);
        doc.Archive().SetModified(false);
        ConflictScript asker;
        asker.script = c.conflicts;
        CZTListView* list = a->frame->FilesView();
        // The list's conflict questions go to the script for this case.
        list->conflictAsker = &asker;
        a->frame->TreeView()->SelectPage(memo);
        list->clearSelection();
        for (const std::string& n : c.dragged) {
            // Each dragged name must match exactly one entry in Memo's list.
            const QList<QTreeWidgetItem*> items = list->findItems(QString::fromStdString(n), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1) << n;
            items.front()->setSelected(true);
        }
        // The drag data is built from the list's current selection.
        std::unique_ptr<CZTFilesMimeData> data(a->D().FilesDrag()->CreateDragData());
        ASSERT_TRUE(data);
        const std::string before = a->TreeShape();
        a->answers = c.answers;
        EXPECT_EQ(a->DropOnTree(*data, target, c.keys), c.done);
        ASSERT_FALSE(a->asked.empty());
        // The case's "title|preset" is split in two and joined around the fixed label and options.
        // For example "Kopieren|2" expects "Kopieren|Einfügen der Seite
        // als|&Kindseite,&Nachbarseite,&Datei|2".
        const QString title = QString::fromUtf8(c.asked).section(QLatin1Char('|'), 0, 0);
        const QString preset = QString::fromUtf8(c.asked).section(QLatin1Char('|'), 1, 1);
        EXPECT_EQ(a->asked.front(), title + question + preset);
        EXPECT_EQ(doc.IsModified(), c.modified);
        EXPECT_EQ(a->TreeShape(), *c.tree ? std::string(c.tree) : before);
        // The target's files are shown, and compared, only when the case names them.
        if (*c.targetFiles) {
            a->frame->TreeView()->SelectPage(target);
            EXPECT_EQ(list->Names().join(QLatin1Char(' ')).toStdString(), c.targetFiles);
        }
        a->frame->TreeView()->SelectPage(memo);
        EXPECT_EQ(list->Names().join(QLatin1Char(' ')).toStdString(), c.memoFiles);
        // Only completed drops stored as files reach this block. Every such case has answers, so
        // front() is safe, and the cases without answers all have `done` false. The target's mark
        // becomes 2. Memo's becomes 2 only on a Shift move. A conflicted name keeps the target's
        // old content.
        if (c.done && c.answers.front() == 2) {
            // Both pages show the change of their files.
            EXPECT_EQ(target->Mark(), 2);
            EXPECT_EQ(memo->Mark(), c.keys & Qt::ShiftModifier ? 2 : 0);
            EXPECT_EQ(FileText(doc, target, "notiz.txt"), c.conflicts.empty() ? notiz : "schon da");
        }
        // When pages were made, the last dragged file's page has the file's text, and the
        // temporary copies read for it are gone.
        if (*c.tree) { // the new page's text is the file's; the copies read are gone
            EXPECT_NE(doc.PageText(Find(doc, c.dragged.back())).find("Notiz f"), std::string::npos);
            EXPECT_TRUE(a->D().FilesDrag()->TempFiles().Paths().empty());
        }
        // The asker lives only in this iteration, so the list must not keep pointing at it.
        list->conflictAsker = nullptr;
    }
}

TEST_F(TreeDrag, FilesFromTheOwnListMayMoveButAnotherProgramOnlyGetsCopies) {
    CZTListView* list = a->frame->FilesView();
    a->frame->TreeView()->SelectPage(memo);
    list->selectAll();
    CZTFilesDrag& drag = *a->D().FilesDrag();
    Qt::DropActions offered;
    // Reports a move, as if another program had taken the files that way.
    drag.runDrag = [&](QDrag& d, Qt::DropActions allowed) {
        offered = allowed;
        EXPECT_EQ(d.mimeData()->urls().size(), 1);
        return Qt::MoveAction; // another program took them as a move
    };
    // The move is reported back, yet the files list and the stored bytes stay as they were. Memo
    // has only daten.bin in this test.
    EXPECT_EQ(drag.BeginDrag(), Qt::MoveAction);
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(list->Names(), QStringList{"daten.bin"});
    EXPECT_EQ(FileText(a->Doc(), memo, "daten.bin"), std::string(5000, 'd'));
    // Over the tree Shift moves, else the files are copied.
    std::unique_ptr<CZTFilesMimeData> data(drag.CreateDragData());
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // Over the own tree only Shift moves the files. Ctrl and no keys copy, and a copy-only source
    // copies even with Shift.
    EXPECT_EQ(a->D().TreeDragOver(data.get(), Qt::NoModifier, both), Qt::CopyAction);
    EXPECT_EQ(a->D().TreeDragOver(data.get(), Qt::ShiftModifier, both), Qt::MoveAction);
    EXPECT_EQ(a->D().TreeDragOver(data.get(), Qt::ControlModifier, both), Qt::CopyAction);
    EXPECT_EQ(a->D().TreeDragOver(data.get(), Qt::ShiftModifier, Qt::CopyAction), Qt::CopyAction);
    // A read-only document offers copies only.
    const std::function<bool()> editable = list->isEditable;
    list->isEditable = [] { return false; };
    EXPECT_EQ(drag.BeginDrag(), Qt::MoveAction);
    EXPECT_EQ(offered, Qt::CopyAction);
    list->isEditable = editable;
}

} // namespace
