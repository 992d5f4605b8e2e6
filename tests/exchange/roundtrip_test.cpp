// SPDX-License-Identifier: GPL-3.0-or-later
// Exports read back: {directory, zip} x {page, subtree, document} x {RTF
// texts, text files} give the same tree (order, titles), the same texts
// (RTF byte for byte with its formatting, table and picture; text files
// their text), the same attached files with their times, and page times.
#include "base/cp1252.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/exchange.h"
#include "exchange/exportmanifest.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "exchange/zip.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "text/pagertf.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using zt::test::TempDir;

namespace {

// A 1x1 PNG.
const std::string kPngHex =
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301010018dd"
    "8db40000000049454e44ae426082";

std::string PageRtf(const std::string& words) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 {\\b Fett} " + words +
           " \\'e4\\u8364?\\par\\trowd\\cellx2000\\cellx4000 A1\\cell B1\\cell\\row "
           "{\\pict\\pngblip\\picw1\\pich1 " + kPngHex + "}\\par}";
}

// Bundles a prompter with a new document bound to it. defaultAnswer is set so that any question
// raised during export or import is answered without a script.
struct Doc {
    zt::test::ScriptedPrompter prompter;
    // Must stay declared after prompter, because doc is constructed with a reference to it.
    CZTDocument doc{prompter};
    Doc() {
        doc.New();
        prompter.defaultAnswer = true;
    }
    // Adds a page, sets its RTF and then rewrites its record with the given mtime. Because the
    // time is written last, Same can compare it against a known value.
    CZTPageNode* Page(CZTPageNode* parent, const std::string& title, const std::string& words, int32_t mtime) {
        CZTPageNode* p = doc.AddPage(parent, title);
        doc.SetPageText(p, PageRtf(words));
        CZTPageRecord r = doc.Archive().GetPage(p->Ident());
        r.mtime = mtime;
        doc.Archive().PutPage(p->Ident(), std::move(r));
        return p;
    }
};

// Used for text-file exports, where only the text comes back. Both sides go through TextToPageRtf
// and UTF-8 text, and trailing newlines, CRs and spaces are dropped so that line ends added by the
// export do not count.
std::string Plain(const std::string& rtf) {
    std::string text;
    zt::RtfToText(zt::TextToPageRtf(rtf, 10, false), zt::RtfTextMode::Utf8, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// Compares page `b` (imported) with page `a` (the original) and, unless
// `alone`, their children, in order.
void Same(CZTDocument& da, const CZTPageNode* a, CZTDocument& db, const CZTPageNode* b, bool rtf, bool alone,
          const std::string& where) {
    // Titles are compared in UTF-8 so failure messages are readable. at collects the path of
    // titles so that a failure deep in the tree names its page.
    const std::string at = where + "/" + zt::Cp1252ToUtf8(a->Title());
    ASSERT_EQ(zt::Cp1252ToUtf8(b->Title()), zt::Cp1252ToUtf8(a->Title())) << where;
    // RTF exports must return the identical text; text-file exports are compared only as plain
    // text.
    if (rtf) EXPECT_EQ(db.PageText(b), da.PageText(a)) << at;
    else EXPECT_EQ(Plain(db.PageText(b)), Plain(da.PageText(a))) << at;
    EXPECT_EQ(db.Archive().GetPage(b->Ident()).mtime, da.Archive().GetPage(a->Ident()).mtime) << at;
    ASSERT_EQ(db.Archive().FileCount(b->Ident()), da.Archive().FileCount(a->Ident())) << at;
    int32_t pa = 0, pb = 0;
    // FileName advances each position cursor. The loop stops once a's cursor goes negative, and
    // since the counts were asserted equal just before, b's list is walked in the same steps.
    for (std::string na = da.Archive().FileName(a->Ident(), pa), nb = db.Archive().FileName(b->Ident(), pb); pa >= 0;
         na = da.Archive().FileName(a->Ident(), pa), nb = db.Archive().FileName(b->Ident(), pb)) {
        EXPECT_EQ(nb, na) << at;
        CZTFileRecord fa = da.Archive().GetFile(a->Ident(), na), fb = db.Archive().GetFile(b->Ident(), nb);
        EXPECT_EQ(fb.mtime, fa.mtime) << at << " " << na;
        const std::string* ba = fa.GetText();
        const std::string* bb = fb.GetText();
        // A file without text compares as empty on either side, so the check covers binary and
        // empty files alike.
        EXPECT_EQ(bb ? *bb : std::string(), ba ? *ba : std::string()) << at << " " << na;
    }
    // A single-page export must come back without children, even though the original page has
    // some.
    if (alone) {
        EXPECT_FALSE(b->HasChildren()) << at;
        return;
    }
    // Children must match in number and order. The recursion carries at so that messages name the
    // full path.
    ASSERT_EQ(b->Children().size(), a->Children().size()) << at;
    for (size_t i = 0; i < a->Children().size(); ++i)
        Same(da, a->Children()[i], db, b->Children()[i], rtf, false, at);
}

} // namespace

// Runs all twelve combinations of directory or zip, page, subtree or document, and RTF or text
// files. Each export goes into its own temporary directory and is imported into a fresh document.
TEST(RoundTrip, DirectoryAndZipForEveryScopeAndTextForm) {
    Doc d;
    // Titles in no sorted order, with names the disk cannot hold as they
    // are, duplicates that differ in case, and the list's own name.
    CZTPageNode* zeta = d.Page(nullptr, "Zeta", "eins", 1600000001);
    CZTPageNode* chapter = d.Page(nullptr, "Kapitel 10", "zwei", 1600000003);
    d.Page(chapter, "a/b:c", "drei", 1600000005);
    d.Page(chapter, "Notes", "vier", 1600000007);
    CZTPageNode* notes = d.Page(chapter, "notes", "f\xfcnf", 1600000009);
    d.Page(notes, "CON", "sechs", 1600000011);
    d.Page(chapter, ".zettrix-export", "sieben", 1600000013);
    d.Page(nullptr, "Kapitel 2", "acht", 1600000015);
    d.Page(nullptr, "\xc4rger \x80", "neun", 1600000017);
    // Attached files: one named like the text file of chapter's own page, an empty one, a binary
    // one with NUL and high bytes of about 40000 bytes, and one whose name has a code-page byte.
    // Each has its own mtime to compare.
    ASSERT_TRUE(zt::StoreFile(d.doc, chapter, "Kapitel 10.rtf", "clash with the page's text file", 1500000001));
    ASSERT_TRUE(zt::StoreFile(d.doc, chapter, "leer", "", 1500000003));
    ASSERT_TRUE(zt::StoreFile(d.doc, notes, "bild.bin", std::string("\x00\x01\xff", 3) + std::string(40000, 'b'),
                              1500000005));
    ASSERT_TRUE(zt::StoreFile(d.doc, zeta, "\xfc" "ber.txt", "Datei", 1500000007));

    struct Scope {
        zt::ExportWhat what;
        CZTPageNode* page;
        const char* name;
    };
    const Scope scopes[] = {{zt::ExportWhat::Page, chapter, "page"},
                            {zt::ExportWhat::Subtree, chapter, "subtree"},
                            {zt::ExportWhat::Document, nullptr, "document"}};
    for (bool zip : {false, true}) {
        for (const Scope& scope : scopes) {
            for (int format : {zt::kFormatRtf, zt::kFormatText}) {
                const std::string name = std::string(zip ? "zip" : "directory") + " " + scope.name + " " +
                                         (format == zt::kFormatRtf ? "rtf" : "txt");
                SCOPED_TRACE(name);
                TempDir t;
                zt::ExportOptions o;
                o.what = scope.what;
                o.page = scope.page;
                o.format = format;
                // out.written gives the actual path the export produced, and the import below
                // reads exactly that path.
                const zt::ExportOutcome out = zip ? zt::ExportToZip(d.doc, t / "export.zip", o, d.prompter)
                                                  : zt::ExportToDirectory(d.doc, t / "ziel", o, d.prompter);
                ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
                EXPECT_TRUE(out.failures.empty());
                Doc e;
                // The matching importers are used: a zip is read as a document, and a folder is
                // inserted as children with binary files kept as attached files.
                const zt::ImportOutcome in =
                    zip ? zt::ImportZipAsDocument(e.doc, {out.written}, e.prompter)
                        : zt::ImportDirectoryAsDocument(e.doc, out.written, zt::InsertMode::Children,
                                                        zt::BinaryChoice::AsFiles, e.prompter);
                ASSERT_EQ(in.result, zt::ExchangeResult::Ok);
                const auto& roots = e.doc.Tree().RootPages();
                const bool rtf = format == zt::kFormatRtf;
                // A document export must return every root page in its order. Page and subtree
                // exports return exactly one root, the chosen chapter.
                if (scope.what == zt::ExportWhat::Document) {
                    ASSERT_EQ(roots.size(), d.doc.Tree().RootPages().size());
                    for (size_t i = 0; i < roots.size(); ++i)
                        Same(d.doc, d.doc.Tree().RootPages()[i], e.doc, roots[i], rtf, false, "");
                } else {
                    ASSERT_EQ(roots.size(), 1u);
                    Same(d.doc, scope.page, e.doc, roots[0], rtf, scope.what == zt::ExportWhat::Page, "");
                }
            }
        }
    }
}

// Exports a small tree to a folder, then changes that folder: first a file is added, then the list
// is damaged in several ways. Each import must still succeed.
TEST(RoundTrip, TheListIsUntrustedAndOtherFilesStillComeIn) {
    TempDir t;
    Doc d;
    CZTPageNode* a = d.Page(nullptr, "A", "a", 1600000001);
    d.Page(a, "B", "b", 1600000003);
    zt::ExportOptions o;
    o.format = zt::kFormatRtf;
    auto out = zt::ExportToDirectory(d.doc, t / "x", o, d.prompter);
    ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
    // A file the user put beside the exported pages comes in by the rules
    // for folders from elsewhere.
    zt::test::WriteFile(out.written + "/A/neu.txt", "dazu");
    Doc e;
    ASSERT_EQ(zt::ImportDirectoryAsDocument(e.doc, out.written, zt::InsertMode::Children, zt::BinaryChoice::AsFiles,
                                            e.prompter)
                  .result,
              zt::ExchangeResult::Ok);
    const CZTPageNode* a2 = e.doc.Tree().FirstRootPage();
    // The added file becomes a second child of A, after B, which the list describes.
    ASSERT_EQ(a2->Children().size(), 2u);
    EXPECT_EQ(a2->Children()[1]->Title(), "neu.txt");
    // A damaged list (a path that climbs out, a depth that jumps) is told and
    // the folder read without it.
    for (const char* bad : {"Zettrix-Export 1\npage\t0\t1\t1\t../..\t\tX\n", "Zettrix-Export 1\npage\t3\t1\t1\t\t\tX\n",
                            "Zettrix-Export 9\n"}) {
        // Each damaged list replaces the file named kManifestName in the export folder. The third
        // differs from the first two in the number after the header word and has no page lines.
        zt::test::WriteFile(out.written + "/" + zt::kManifestName, bad);
        Doc f;
        ASSERT_EQ(zt::ImportDirectoryAsDocument(f.doc, out.written, zt::InsertMode::Children, zt::BinaryChoice::AsFiles,
                                                f.prompter)
                      .result,
                  zt::ExchangeResult::Ok)
            << bad;
        ASSERT_FALSE(f.prompter.messages.empty());
        // The first message must tell that the list is damaged; its German text contains
        // "beschädigt".
        EXPECT_NE(f.prompter.messages.front().find("beschädigt"), std::string::npos) << bad;
        // Without the list, the folder is read like any other folder, so the root page gets the
        // title Unbenannt instead of A.
        EXPECT_EQ(f.doc.Tree().FirstRootPage()->Title(), "Unbenannt") << "read as a folder from elsewhere";
    }
}
