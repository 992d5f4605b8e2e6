// SPDX-License-Identifier: GPL-3.0-or-later
// "Seitenliste als CSV": fields quoted as RFC 4180 says, titles in UTF-8,
// and the rows of a subtree in tree order, written through the registry.
#include "exchange/csv/pagelistcsv.h"

#include "core/document.h"
#include "exchange/formats.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace zt;

// CsvField quotes a field only when it holds a comma, a double quote, CR or LF, and doubles every
// quote inside. Semicolons and leading or trailing spaces leave a field unquoted, and an empty
// field stays empty.
TEST(PageListCsv, QuotesFieldsAsRfc4180Says) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"", ""},
        {"Plain Titel", "Plain Titel"},
        {"a,b", "\"a,b\""},
        {"Er sagte \"ja\"", "\"Er sagte \"\"ja\"\"\""},
        {"\"", "\"\"\"\""},
        {"zwei\r\nZeilen", "\"zwei\r\nZeilen\""},
        {"nur\nLF", "\"nur\nLF\""},
        {"Semikolon; bleibt", "Semikolon; bleibt"},
        {" Leerzeichen ", " Leerzeichen "},
    };
    for (const auto& c : kCases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

TEST(PageListCsv, ASubtreeIsListedInTreeOrderWithUmlautsDatesAndSizes) {
    // Fixing TZ to UTC and calling tzset makes the time columns give the same text on every
    // machine, since the expected row below spells them out.
    setenv("TZ", "UTC", 1);
    tzset();
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    CZTPageNode* top = doc.AddPage(nullptr, "Oben");
    CZTPageNode* other = doc.AddPage(nullptr, "Andere");
    // Windows-1252 titles: "Übersicht, \"neu\"" and "Maß".
    CZTPageNode* a = doc.AddPage(top, "\xDC" "bersicht, \"neu\"");
    CZTPageNode* b = doc.AddPage(a, "Ma\xDF");
    ASSERT_TRUE(top && other && a && b);
    ASSERT_TRUE(doc.SetPageText(a, "{\\rtf1 Hallo}"));
    // The five-byte attached file makes b's Dateien column 1 and its Dateigröße 5 in the expected
    // row.
    CZTFileRecord f = CZTFileRecord::New("liste.txt", "u");
    ASSERT_TRUE(f.SetContent("12345", "u"));
    ASSERT_NE(doc.AttachFile(b, f), 0);
    // The times are set on the archive's core node directly. mtime is ctime plus 3600, so the
    // Geändert column reads exactly one hour after Erstellt.
    CZTNode* n = doc.Archive().Core().Node(b->Ident());
    ASSERT_NE(n, nullptr);
    n->ctime = 1700000000; // 2023-11-14 22:13:20 UTC
    n->mtime = 1700003600;

    test::TempDir dir;
    // The writer is looked up in the global registry under the name "csv" and run through
    // RunFormat, so the registry entry is exercised along with the writer.
    const FormatEntry* csv = FormatRegistry::Global().Find(FormatDirection::Export, "csv");
    ASSERT_NE(csv, nullptr);
    FormatJob job(doc, prompter);
    job.paths = {dir / "liste.csv"};
    job.what = ExportWhat::Subtree;
    job.page = a;
    auto report = RunFormat(*csv, job);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->written, dir / "liste.csv");
    const std::string text = test::ReadFile(dir / "liste.csv");
    // a's text size is read back from its core node instead of being written as a constant,
    // because the stored length depends on how SetPageText stored the RTF.
    const std::string textSize = std::to_string(doc.Archive().Core().Node(a->Ident())->uncompressedLength);
    // Header, then a and its child; "Oben" and "Andere" are not in the subtree.
    const size_t firstEnd = text.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(text.substr(0, firstEnd), "Pfad,Titel,Erstellt,Geändert,Textgröße,Dateien,Dateigröße");
    // a's title holds a comma and quotes, so both its path and its title field are quoted with
    // every inner quote doubled. The titles are stored in code page 1252 but must come out in
    // UTF-8.
    EXPECT_NE(text.find("\r\n\"/Oben/Übersicht, \"\"neu\"\"\",\"Übersicht, \"\"neu\"\"\","), std::string::npos) << text;
    // a has text but no attached files, so its row ends with its text size and two zeros.
    EXPECT_NE(text.find("," + textSize + ",0,0\r\n"), std::string::npos) << text;
    // As a title, Maß needs no quoting, but its path contains a's title and therefore takes over
    // the comma and quotes and must be quoted.
    EXPECT_NE(text.find("\r\n\"/Oben/Übersicht, \"\"neu\"\"/Maß\",Maß,2023-11-14 22:13:20,2023-11-14 23:13:20,0,1,5\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Andere"), std::string::npos);
    size_t records = 0;
    // Counts CRLF sequences. The header plus two rows give three only if no field held a line
    // break of its own.
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++records;
    EXPECT_EQ(records, 3u); // the title of a holds no line break

    // The whole document: every page, in tree order.
    FormatJob all(doc, prompter);
    all.paths = {dir / "alle.csv"};
    ASSERT_TRUE(RunFormat(*csv, all));
    const std::string whole = test::ReadFile(dir / "alle.csv");
    // Comparing the positions of the rows checks tree order: a parent before its children, and
    // root pages in the order they were added, so Andere comes after all of Oben's subtree.
    const size_t oben = whole.find("\r\n/Oben,Oben,"), ueber = whole.find("\r\n\"/Oben/Übersicht"),
                 mass = whole.find("/Maß\","), andere = whole.find("\r\n/Andere,Andere,");
    ASSERT_NE(andere, std::string::npos) << whole;
    EXPECT_LT(oben, ueber);
    EXPECT_LT(ueber, mass);
    EXPECT_LT(mass, andere);
}

TEST(PageListCsv, AStoppedExportWritesNothing) {
    test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.AddPage(nullptr, "A");
    doc.AddPage(nullptr, "B");
    // A progress callback that refuses every step stops the export at its first step.
    struct Stop : ExchangeProgress {
        bool Step(uint64_t, uint64_t) override { return false; }
    } stop;
    test::TempDir dir;
    FormatJob job(doc, prompter);
    job.paths = {dir / "x.csv"};
    job.progress = &stop;
    auto report = RunFormat(*FormatRegistry::Global().Find(FormatDirection::Export, "csv"), job);
    ASSERT_TRUE(report);
    // A stopped export still returns a report rather than an error, with cancelled set, and leaves
    // no partial file on disk.
    EXPECT_TRUE(report->cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
}
