// SPDX-License-Identifier: GPL-3.0-or-later
// Notebooks of other programs read into pages: CherryTree (XML, SQLite and
// the protected 7-Zip form, fixtures saved by CherryTree itself), Zim (a
// notebook written by Zim's own library) and Joplin (a JEX archive and RAW
// folder written by hand from Joplin's documented export format, since
// Joplin is not in Debian), and damaged or hostile notebooks.
#include "core/attachedfiles.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/import/importers.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"
#include "exchange/import/sevenzip.h"
#include "exchange/import/tar.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zt::test::ReadFile;
using zt::test::TempDir;
using zt::test::WriteFile;
using namespace zt::import;
using zt::Result;

namespace {

// The same data root as the Markdown tests; the notebook fixtures sit in one folder per format
// below it.
const std::string kData = std::string(ZT_TEST_DATA) + "/import";

// Converts RTF to UTF-8 text. A failed conversion fails the test but still returns whatever text
// was produced.
std::string PlainText(const std::string& rtf) {
    std::string text;
    EXPECT_TRUE(zt::RtfToText(rtf, zt::RtfTextMode::Utf8, text));
    return text;
}

// The same layout as the Markdown tests: page A with files x and y and children B and C, followed
// by D, gives "A[x,y](B C) D".
std::string Shape(const std::vector<ImportedPage>& pages) {
    std::string s;
    for (const ImportedPage& p : pages) {
        if (!s.empty()) s += ' ';
        s += p.title;
        if (!p.files.empty()) {
            s += '[';
            for (size_t i = 0; i < p.files.size(); ++i) s += (i ? "," : "") + p.files[i].name;
            s += ']';
        }
        if (!p.children.empty()) s += "(" + Shape(p.children) + ")";
    }
    return s;
}

// Pre-order search by title that returns the first match, or nullptr when no page has the title.
const ImportedPage* Find(const std::vector<ImportedPage>& pages, const std::string& title) {
    for (const ImportedPage& p : pages) {
        if (p.title == title) return &p;
        if (const ImportedPage* c = Find(p.children, title)) return c;
    }
    return nullptr;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The font number in force at `pos` of builder RTF (the last "\fN" before it).
int FontAt(const std::string& rtf, size_t pos) {
    // Walks back over the occurrences of "\f" and takes the first one followed by a digit, so
    // words such as "\fs32" or "\fldrslt" are passed over. In "\f1 code\f0 x", asked at the x, it
    // finds "\f0" and returns 0. Only one digit is read, and -1 comes back when nothing is found
    // after index 0.
    for (size_t at = rtf.rfind("\\f", pos); at != std::string::npos && at > 0; at = rtf.rfind("\\f", at - 1))
        if (at + 2 < rtf.size() && rtf[at + 2] >= '0' && rtf[at + 2] <= '9') return rtf[at + 2] - '0';
    return -1;
}

struct Doc {
    // The prompter is declared first because members are built in declaration order and the
    // document is constructed with a reference to it; New gives each test an empty document.
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    Doc() { doc.New(); }
};

} // namespace

// ---- CherryTree

class CherryTree : public ::testing::TestWithParam<const char*> {};

TEST_P(CherryTree, NotebookSavedByCherryTreeBecomesThePageTree) {
    // The same expectations run for both saved forms named in the instantiation below.
    ReadContext context;
    Result<ImportedTree> tree = ReadCherryTree(kData + "/cherrytree/" + GetParam(), context);
    ASSERT_TRUE(tree) << tree.error().text;
    EXPECT_EQ(tree->title, "notizbuch");
    // The tree is named after the file without its extension. Kapitel A (with its own child) and
    // Skript are children of Startseite, which carries the one attached file.
    EXPECT_EQ(Shape(tree->pages), "Startseite[notiz.txt](Kapitel A(Unterkapitel A.1) Skript) Zweite Wurzel");
    const ImportedPage* start = Find(tree->pages, "Startseite");
    EXPECT_EQ(start->ctime, 1700000000);
    EXPECT_EQ(start->mtime, 1700003600);
    EXPECT_EQ(start->pictures, 1u);
    EXPECT_EQ(start->files[0].bytes, "Hallo Anhang\n");
    EXPECT_EQ(start->files[0].mtime, 1700000500);
    const std::string& rtf = start->rtf;
    // Each kind of formatting in the notebook must reach the RTF. That covers a sized bold heading
    // whose first byte is escaped, bold, italic, underline and strike, and two colours in the
    // colour table. It also covers centring, web, file and attachment links, the table with its
    // bold header, code in font 1 and a PNG picture.
    for (const char* part : {"\\fs32\\b \\'dcberschrift eins", "\\b fett\\b0", "\\i kursiv\\i0", "\\ul unterstrichen",
                             "\\strike durchgestrichen", "\\red255\\green0\\blue0", "\\red255\\green255\\blue0",
                             "\\qc Zentrierter Text", "HYPERLINK \"https://example.org/seite\"",
                             "HYPERLINK \"file:///tmp/ctseed/bild.png\"", "HYPERLINK \"ztf:notiz.txt\"",
                             "\\trowd", "\\b Obst", "\\f1 def gruss(name):", "\\pngblip"})
        EXPECT_TRUE(Has(rtf, part)) << part << "\n" << rtf;
    // The header row, stored last, comes first.
    EXPECT_LT(rtf.find("Obst"), rtf.find("Apfel"));
    const std::string text = PlainText(rtf);
    // The label comes before the table, the table before the code label, and the code label before
    // the code.
    EXPECT_LT(text.find("Tabelle:"), text.find("Obst"));
    EXPECT_LT(text.find("Obst"), text.find("Code:"));
    EXPECT_LT(text.find("Code:"), text.find("def gruss"));
    // The code text keeps its quotes and its "<" as written.
    EXPECT_TRUE(Has(text, "return \"Hallo \" + name < 3"));
    const ImportedPage* kapitel = Find(tree->pages, "Kapitel A");
    const ImportedPage* unter = Find(tree->pages, "Unterkapitel A.1");
    // Links to other nodes become page placeholders by id, the link to a grandchild included.
    EXPECT_TRUE(Has(rtf, "HYPERLINK \"" + PageLinkPlaceholder(kapitel->id)));
    EXPECT_TRUE(Has(rtf, "HYPERLINK \"" + PageLinkPlaceholder(unter->id)));
    EXPECT_TRUE(Has(kapitel->rtf, "\\f1 Festbreite") && Has(kapitel->rtf, "\\super hoch"));
    EXPECT_TRUE(Has(Find(tree->pages, "Skript")->rtf, "\\f1 #!/bin/sh"));
    EXPECT_EQ(start->notes.size(), 1u) << "the anchor of the link is dropped";
}

INSTANTIATE_TEST_SUITE_P(Forms, CherryTree, ::testing::Values("notizbuch.ctd", "notizbuch.ctb"));

TEST(CherryTreeImport, XmlAndSqliteFormsGiveTheSamePages) {
    ReadContext a, b;
    Result<ImportedTree> xml = ReadCherryTree(kData + "/cherrytree/notizbuch.ctd", a);
    Result<ImportedTree> db = ReadCherryTree(kData + "/cherrytree/notizbuch.ctb", b);
    ASSERT_TRUE(xml && db);
    // std::function lets the lambda call itself. ASSERT_EQ on the sizes leaves only the current
    // call, so a mismatch at one level still lets the caller go on to compare the remaining
    // siblings.
    std::function<void(const std::vector<ImportedPage>&, const std::vector<ImportedPage>&)> same =
        [&](const std::vector<ImportedPage>& x, const std::vector<ImportedPage>& y) {
            ASSERT_EQ(x.size(), y.size());
            for (size_t i = 0; i < x.size(); ++i) {
                EXPECT_EQ(x[i].title, y[i].title);
                // The RTF must match byte for byte, so both readers must build identical text from
                // the same notebook.
                EXPECT_EQ(x[i].rtf, y[i].rtf) << x[i].title;
                EXPECT_EQ(x[i].ctime, y[i].ctime);
                same(x[i].children, y[i].children);
            }
        };
    same(xml->pages, db->pages);
}

TEST(CherryTreeImport, InsertedWithWorkingLinks) {
    Doc d;
    Result<ImportReport> report =
        ImportFromProgram(d.doc, ForeignFormat::CherryTree, kData + "/cherrytree/notizbuch.ctd", {}, d.prompter);
    ASSERT_TRUE(report) << report.error().text;
    // Six pages: the notebook's own page and the five nodes.
    EXPECT_EQ(report->pages, 6u);
    EXPECT_EQ(report->files, 1u);
    EXPECT_EQ(report->pictures, 1u);
    CZTPageNode* start = zt::ResolvePath(d.doc.Tree(), nullptr, "/notizbuch/Startseite");
    ASSERT_TRUE(start);
    const std::string rtf = d.doc.PageText(start);
    // Placeholders are resolved against the inserted location, with a space written as "+" and the
    // dot in "A.1" as "%2E".
    EXPECT_TRUE(Has(rtf, "HYPERLINK \"zt:/notizbuch/Startseite/Kapitel+A\""));
    EXPECT_TRUE(Has(rtf, "HYPERLINK \"zt:/notizbuch/Startseite/Kapitel+A/Unterkapitel+A%2E1\""));
    EXPECT_TRUE(Has(rtf, "{\\*\\ztxpict}"));
    EXPECT_EQ(d.doc.Archive().GetFile(start->Ident(), "notiz.txt").valid, true);
    EXPECT_EQ(d.doc.Archive().GetPage(start->Ident()).ctime, 1700000000);
    EXPECT_EQ(d.doc.Archive().GetPage(start->Ident()).mtime, 1700003600);
    // Saved and opened again: the same pages, texts and files.
    TempDir tmp;
    ASSERT_TRUE(d.doc.Save(tmp / "umzug.ztd"));
    Doc e;
    ASSERT_TRUE(e.doc.Open(tmp / "umzug.ztd"));
    CZTPageNode* again = zt::ResolvePath(e.doc.Tree(), nullptr, "/notizbuch/Startseite");
    ASSERT_TRUE(again);
    EXPECT_EQ(e.doc.PageText(again), rtf);
    EXPECT_EQ(e.doc.Tree().BuildPageList().size(), 6u);
    std::string bytes;
    ASSERT_TRUE(zt::FileContent(e.doc, again->Ident(), "notiz.txt", bytes, e.prompter));
    EXPECT_EQ(bytes, "Hallo Anhang\n");
}

TEST(CherryTreeImport, ProtectedNotebookOpensWith7z) {
    if (SevenZipCommand().empty()) GTEST_SKIP() << "7z is not installed";
    Doc d;
    // Two answers are queued: a wrong password, then the right one. The first attempt fails and
    // the second succeeds, so exactly two questions are asked, the second numbered as attempt 2.
    d.prompter.credentials.push_back(std::make_pair(std::string(), std::string("falsch")));
    d.prompter.credentials.push_back(std::make_pair(std::string(), std::string("geheim")));
    Result<ImportReport> report =
        ImportFromProgram(d.doc, ForeignFormat::CherryTree, kData + "/cherrytree/geheim.ctz", {}, d.prompter);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->pages, 6u);
    ASSERT_EQ(d.prompter.credentialQuestions.size(), 2u);
    EXPECT_EQ(d.prompter.credentialQuestions[1].attempt, 2);
    // Cancelled at the question: nothing changes.
    Doc e;
    Result<ImportReport> cancelled =
        ImportFromProgram(e.doc, ForeignFormat::CherryTree, kData + "/cherrytree/geheim.ctz", {}, e.prompter);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(zt::IsCancelled(cancelled.error()));
    EXPECT_TRUE(e.doc.Tree().RootPages().empty());
}

TEST(CherryTreeImport, ProtectedNotebookWithout7zIsRefusedClearly) {
    // PATH is pointed at a folder that does not exist so no 7z can be found. It is restored before
    // any ASSERT can end the test early, so later tests see the real PATH again.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent", 1);
    Doc d;
    Result<ImportReport> report =
        ImportFromProgram(d.doc, ForeignFormat::CherryTree, kData + "/cherrytree/geheim.ctz", {}, d.prompter);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(report);
    EXPECT_TRUE(Has(report.error().text, "7z ist nicht installiert")) << report.error().text;
    EXPECT_TRUE(d.doc.Tree().RootPages().empty());
}

TEST(CherryTreeImport, DamagedNotebooksChangeNothing) {
    TempDir tmp;
    const std::string xml = ReadFile(kData + "/cherrytree/notizbuch.ctd");
    const std::string db = ReadFile(kData + "/cherrytree/notizbuch.ctb");
    // Each case writes damaged bytes and expects a refusal whose message contains the given part.
    // The cases are XML cut in half, XML with a foreign root, an empty file, and 100000 "<" after
    // the root. The last two are a database whose bytes after the first 4096 are overwritten with
    // one repeated byte, and only the first 100 bytes of the database.
    struct Case {
        std::string name, bytes, message;
    } cases[] = {
        {"abgeschnitten.ctd", xml.substr(0, xml.size() / 2), "ist beschädigt (die Datei endet vorzeitig)"},
        {"fremd.ctd", "<?xml version=\"1.0\"?><html></html>", "ist kein Notizbuch im Format CherryTree"},
        {"leer.ctd", "", "ist kein Notizbuch"},
        {"tief.ctd", "<cherrytree>" + std::string(100000, '<') + "node>", "ist beschädigt"},
        {"kaputt.ctb", db.substr(0, 4096) + std::string(db.size() - 4096, '\x55'), "ist beschädigt"},
        {"kopf.ctb", db.substr(0, 100), "ist beschädigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(tmp / c.name, c.bytes);
        Doc d;
        // A page is added and the modified flag cleared, so one page and an unmodified document
        // afterwards show that the refused import changed nothing.
        CZTPageNode* keep = d.doc.AddPage(nullptr, "Bleibt");
        d.doc.Archive().SetModified(false);
        ForeignImportOptions options;
        options.parent = keep;
        Result<ImportReport> report = ImportFromProgram(d.doc, ForeignFormat::CherryTree, tmp / c.name, options, d.prompter);
        ASSERT_FALSE(report);
        EXPECT_TRUE(Has(report.error().text, c.message)) << report.error().text;
        EXPECT_EQ(d.doc.Tree().BuildPageList().size(), 1u);
        EXPECT_FALSE(d.doc.IsModified());
    }
}

// Names and links that a hand-made notebook may hold: an embedded file
// named with folders keeps its name alone, a link to a node that is not
// there stays text and is reported, objects past the text's end come last.
TEST(CherryTreeImport, HandMadeNotebookIsReadSafely) {
    const std::string xml =
        "<?xml version=\"1.0\"?><cherrytree><node name=\"A\" unique_id=\"7\" prog_lang=\"custom-colors\">"
        "<rich_text link=\"node 99\">weg</rich_text><rich_text>\n\u00e4</rich_text>"
        "<encoded_png char_offset=\"1000\" filename=\"../../etc/x.txt\" time=\"5\">eA==</encoded_png>"
        "<encoded_png char_offset=\"0\" filename=\"b.txt\">%%%</encoded_png>"
        "</node></cherrytree>";
    ReadContext context;
    // The XML reader is called on the text directly, with a file name that is used in messages.
    Result<ImportedTree> tree = ReadCherryTreeXml(xml, "hand.ctd", context);
    ASSERT_TRUE(tree) << tree.error().text;
    ASSERT_EQ(tree->pages.size(), 1u);
    const ImportedPage& a = tree->pages[0];
    ASSERT_EQ(a.files.size(), 1u);
    // The folder parts of the embedded filename are dropped, leaving only x.txt.
    EXPECT_EQ(a.files[0].name, "x.txt");
    EXPECT_EQ(a.files[0].bytes, "x");
    // The link to node 99, which does not exist, gives no placeholder hyperlink.
    EXPECT_FALSE(Has(a.rtf, "HYPERLINK \"\x01"));
    // The file at offset 1000, beyond the text's length, is placed after the text's last
    // character.
    EXPECT_LT(a.rtf.find("\\'e4"), a.rtf.find("ztf:x.txt"));
    EXPECT_EQ(a.notes.size(), 2u); // the link, the unreadable file
}

// A hostile SQLite notebook: the tables are views that would never end, the
// tree has a loop, a node its own father.
TEST(CherryTreeImport, HostileDatabaseIsBounded) {
    TempDir tmp;
    const std::string path = tmp / "boese.ctb";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Node 1 is a root (father 0), while nodes 2 and 3 are each other's father. The image table is
    // replaced by a recursive view that yields rows without end.
    const char* sql =
        "CREATE TABLE node (node_id INTEGER UNIQUE,name TEXT,txt TEXT,syntax TEXT,tags TEXT,is_ro INTEGER,"
        "is_richtxt INTEGER,has_codebox INTEGER,has_table INTEGER,has_image INTEGER,level INTEGER,"
        "ts_creation INTEGER,ts_lastsave INTEGER);"
        "CREATE TABLE children (node_id INTEGER UNIQUE,father_id INTEGER,sequence INTEGER);"
        "INSERT INTO node VALUES (1,'Eins','<node><rich_text>a</rich_text></node>','custom-colors','',0,1,0,0,0,0,1,2);"
        "INSERT INTO node VALUES (2,'Zwei','x','plain-text','',0,0,0,0,0,0,1,2);"
        "INSERT INTO node VALUES (3,'Drei','x','plain-text','',0,0,0,0,0,0,1,2);"
        "INSERT INTO children VALUES (1,0,1);INSERT INTO children VALUES (2,3,1);INSERT INTO children VALUES (3,2,1);"
        "CREATE VIEW image AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) "
        "SELECT n AS node_id, 0 AS offset, '' AS justification, '' AS anchor, x'00' AS png, '' AS filename, "
        "'' AS link, 0 AS time FROM r;";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ReadContext context;
    // The read must finish within 20 seconds despite the endless view.
    const auto begin = std::chrono::steady_clock::now();
    Result<ImportedTree> tree = ReadCherryTree(path, context);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    ASSERT_TRUE(tree) << tree.error().text; // the view is no table: no pictures
    EXPECT_EQ(Shape(tree->pages), "Eins");
    ASSERT_EQ(tree->notes.size(), 1u) << "two nodes in a loop have no place";
}

// ---- Joplin

class Joplin : public ::testing::TestWithParam<const char*> {};

TEST_P(Joplin, ExportBecomesPagesWithLinksPicturesAndFiles) {
    // The fixture is written by hand from Joplin's export format
    // (tests/data/import/joplin/make_jex.py): Joplin is not in Debian.
    ReadContext context;
    // The parameter is either the archive or the raw folder, both holding the same export.
    Result<ImportedTree> tree = ReadJoplin(kData + "/joplin/" + GetParam(), context);
    ASSERT_TRUE(tree) << tree.error().text;
    // Reisen holds Italien (with Rom below it), Koffer kaufen and Packliste, and the PDF attaches
    // to Packliste.
    EXPECT_EQ(Shape(tree->pages), "Reisen(Italien(Rom) Koffer kaufen Packliste[fahrplan.pdf])");
    const ImportedPage* pack = Find(tree->pages, "Packliste");
    EXPECT_EQ(pack->ctime, 1675240200);
    EXPECT_EQ(pack->mtime, 1675331100);
    EXPECT_EQ(pack->author, "Anna");
    EXPECT_EQ(pack->pictures, 1u);
    EXPECT_EQ(pack->files[0].bytes, "%PDF-1.4\n% Fahrplan\n%%EOF\n");
    const ImportedPage* rom = Find(tree->pages, "Rom");
    EXPECT_TRUE(Has(pack->rtf, "HYPERLINK \"" + PageLinkPlaceholder(rom->id)));
    EXPECT_TRUE(Has(pack->rtf, "HYPERLINK \"ztf:fahrplan.pdf\""));
    EXPECT_TRUE(Has(pack->rtf, "\\pngblip"));
    EXPECT_TRUE(Has(PlainText(pack->rtf), "#urlaub"));
    // A checked task becomes the checked-box character followed by a tab, then the task's text.
    EXPECT_TRUE(Has(PlainText(pack->rtf), "\xE2\x98\x91\tPass"));
    EXPECT_TRUE(Has(rom->rtf, "\\b Kolosseum") && Has(rom->rtf, "\\trowd"));
    EXPECT_TRUE(Has(PlainText(Find(tree->pages, "Koffer kaufen")->rtf), "\xE2\x98\x91\tKoffer kaufen"));
}

INSTANTIATE_TEST_SUITE_P(Forms, Joplin, ::testing::Values("testbuch.jex", "raw"));

// Tar members are checked as zip members are: a name that climbs out, an
// absolute one or a drive refuses the archive whole.
TEST(JoplinImport, UnsafeAndDamagedArchivesAreRefused) {
    // Builds one ustar member with the name at 0, mode at 100, size as eleven octal digits at 124,
    // mtime at 136, type at 156, and magic and version at 257 and 263. The checksum field is
    // filled with spaces before all 512 bytes are summed, then gets six octal digits and a NUL.
    // The data is padded to whole blocks: the 63-byte note takes one 512-byte block, and its size
    // field reads "00000000077".
    auto header = [](const std::string& name, const std::string& data, char type = '0') {
        std::string h(512, '\0');
        h.replace(0, name.size(), name);
        h.replace(100, 7, "0000644");
        char size[12];
        std::snprintf(size, sizeof size, "%011o", unsigned(data.size()));
        h.replace(124, 11, size);
        h.replace(136, 11, "14000000000");
        h[156] = type;
        h.replace(257, 6, std::string("ustar\0", 6));
        h.replace(263, 2, "00");
        h.replace(148, 8, "        ");
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        char chk[8];
        std::snprintf(chk, sizeof chk, "%06o", sum);
        h.replace(148, 7, std::string(chk, 6) + '\0');
        std::string padded = data;
        padded.resize((data.size() + 511) / 512 * 512, '\0');
        return h + padded;
    };
    // A minimal note: title, body, then metadata with a 32-character id, an empty parent and type
    // 1.
    const std::string note = "T\n\nB\n\nid: " + std::string(32, 'a') + "\nparent_id: \ntype_: 1";
    // Two zero blocks end the archive.
    const std::string end(1024, '\0');
    EXPECT_TRUE(ReadTar(header(std::string(32, 'a') + ".md", note) + end, "x"));
    // A name that climbs out, an absolute one, one with a drive, or one that climbs after a
    // folder: each refuses the archive whole.
    for (const std::string bad : std::vector<std::string>{"../" + std::string(32, 'a') + ".md", "/etc/passwd", "C:/x.md", "a/../../b.md"}) {
        Result<std::vector<TarMember>> r = ReadTar(header(bad, note) + end, "x");
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(Has(r.error().text, "unzulässigen Namen")) << r.error().text;
    }
    // A symbolic link member is never followed nor returned.
    Result<std::vector<TarMember>> links = ReadTar(header("link", "", '2') + end, "x");
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->empty());
    const std::string good = header(std::string(32, 'a') + ".md", note);
    std::string bad = good;
    // Flipping a bit in the first name byte leaves the stored checksum wrong.
    bad[0] ^= 1;
    EXPECT_FALSE(ReadTar(good + bad + end, "x"));                     // checksum
    // 520 bytes: the header and only 8 bytes of its data block.
    EXPECT_FALSE(ReadTar(good.substr(0, 520), "x"));                  // data cut
    EXPECT_FALSE(ReadTar(std::string(2048, 'x'), "x"));              // no tar
    std::string huge = header("big.md", "");
    // The size field is set to eleven octal sevens, 8589934591 bytes, far beyond the data that is
    // present.
    huge.replace(124, 11, "77777777777");
    EXPECT_FALSE(ReadTar(huge + end, "x"));
    Doc d;
    TempDir tmp;
    // Through ImportFromProgram, the refusal leaves the document without pages.
    WriteFile(tmp / "boese.jex", header("../boese.md", note) + end);
    Result<ImportReport> report = ImportFromProgram(d.doc, ForeignFormat::Joplin, tmp / "boese.jex", {}, d.prompter);
    ASSERT_FALSE(report);
    EXPECT_TRUE(d.doc.Tree().RootPages().empty());
}

// ---- Zim

TEST(ZimImport, NotebookWrittenByZimBecomesThePageTree) {
    ReadContext context;
    Result<ImportedTree> tree = ReadZim(kData + "/zim/Testbuch", context);
    ASSERT_TRUE(tree) << tree.error().text;
    EXPECT_EQ(Shape(tree->pages), "Home[notiz.txt] Projekte(Alpha(Beta) Gamma)");
    const ImportedPage* home = Find(tree->pages, "Home");
    const std::string& rtf = home->rtf;
    // The three checkbox states map to three different unicode escapes, and the code block text
    // and the tag must appear as well.
    for (const char* part : {"\\b fett", "\\i kursiv", "\\strike durchgestrichen", "\\highlight", "\\f1 w\\'f6rtlich",
                             "\\super 2", "\\sub i", "\\pnlvlblt", "\\pndec", "\\u9744?", "\\u9745?", "\\u9746?",
                             "HYPERLINK \"https://example.org/\"", "HYPERLINK \"ztf:notiz.txt\"", "\\pngblip",
                             "def f(x):", "@etikett"})
        EXPECT_TRUE(Has(rtf, part)) << part << "\n" << rtf;
    EXPECT_EQ(home->pictures, 1u);
    EXPECT_EQ(FontAt(rtf, rtf.find("def f(x):")), 1) << "verbatim in Courier New";
    // The tag stays in font 0, unlike the verbatim text.
    EXPECT_EQ(FontAt(rtf, rtf.find("@etikett")), 0);
    const ImportedPage* alpha = Find(tree->pages, "Alpha");
    const ImportedPage* beta = Find(tree->pages, "Beta");
    const ImportedPage* gamma = Find(tree->pages, "Gamma");
    const ImportedPage* projekte = Find(tree->pages, "Projekte");
    EXPECT_TRUE(Has(rtf, PageLinkPlaceholder(alpha->id)));
    EXPECT_TRUE(Has(rtf, PageLinkPlaceholder(projekte->id)));
    EXPECT_TRUE(Has(alpha->rtf, PageLinkPlaceholder(home->id)));
    EXPECT_TRUE(Has(alpha->rtf, PageLinkPlaceholder(beta->id)));  // "+Beta"
    EXPECT_TRUE(Has(beta->rtf, PageLinkPlaceholder(gamma->id)));  // found upwards
    EXPECT_GT(home->ctime, 0);
    // The message after EXPECT is only evaluated on failure, that is when notes is not empty, so
    // notes[0] exists whenever it is read.
    EXPECT_TRUE(home->notes.empty()) << home->notes[0];
}

TEST(ZimImport, NoNotebookAndPathsOutsideAreRefused) {
    TempDir tmp;
    ReadContext context;
    // A folder without notebook.zim is refused.
    Result<ImportedTree> none = ReadZim(tmp.path(), context);
    ASSERT_FALSE(none);
    EXPECT_TRUE(Has(none.error().text, "kein Notizbuch im Format Zim"));
    fs::create_directories(tmp / "nb");
    WriteFile(tmp / "nb/notebook.zim", "[Notebook]\nversion=0.4\n");
    WriteFile(tmp / "geheim.png", ReadFile(kData + "/markdown/bild.png"));
    // A picture and a link that climb two levels up, and a picture that starts at the root and
    // then climbs. None of them may embed or attach the PNG outside the notebook.
    WriteFile(tmp / "nb/Seite.txt", "Content-Type: text/x-zim-wiki\nWiki-Format: zim 0.6\n\n"
                                    "{{../../geheim.png}} [[../../geheim.png]] {{/../geheim.png}}\n");
    Result<ImportedTree> tree = ReadZim(tmp / "nb", context);
    ASSERT_TRUE(tree) << tree.error().text;
    ASSERT_EQ(tree->pages.size(), 1u);
    EXPECT_EQ(tree->pages[0].pictures, 0u);
    EXPECT_TRUE(tree->pages[0].files.empty());
    EXPECT_FALSE(Has(tree->pages[0].rtf, "\\pngblip"));
}

TEST(ForeignImport, FormatNamesAndUnknownSources) {
    ForeignFormat f;
    // Name lookup succeeds for a known format and fails for an unknown one.
    EXPECT_TRUE(ForeignFormatFromName("CherryTree", f));
    EXPECT_EQ(f, ForeignFormat::CherryTree);
    EXPECT_FALSE(ForeignFormatFromName("evernote", f));
    // Every format is tried on a missing source, and each error must name the path.
    for (ForeignFormat format : ForeignFormats()) {
        Doc d;
        Result<ImportReport> r = ImportFromProgram(d.doc, format, "/nonexistent/quelle", {}, d.prompter);
        ASSERT_FALSE(r);
        EXPECT_TRUE(Has(r.error().text, "/nonexistent/quelle")) << r.error().text;
    }
}
