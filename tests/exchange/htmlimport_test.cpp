// SPDX-License-Identifier: GPL-3.0-or-later
// A web page saved by a browser imports as a formatted page: the DOM that
// headless Chromium writes out (--dump-dom) of a local page with a heading,
// a table and a picture keeps its table and its picture.
#include "core/document.h"
#include "exchange/exchange.h"
#include "exchange/textfiles.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using zt::test::TempDir;

namespace {

// A 1x1 PNG.
std::string Png() {
    const char* hex = "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc000000301"
                      "010018dd8db40000000049454e44ae426082";
    std::string out;
    // Each pair of hex digits becomes one byte; the loop stops as soon as fewer than two digits
    // remain.
    for (const char* p = hex; p[0] && p[1]; p += 2) out += char(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

// Looks each name up with the shell's command -v and returns the first one found, or an empty
// string so the test can skip.
std::string Browser() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0) return name;
    }
    return {};
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The page must hold converted RTF, not the HTML source as text: no "<table" tag, but a table row,
// a PNG picture and bold.
void ExpectFormattedPage(const std::string& rtf) {
    EXPECT_EQ(rtf.find("<table"), std::string::npos) << "not the source text";
    EXPECT_NE(rtf.find("\\trowd"), std::string::npos) << "the table";
    EXPECT_NE(rtf.find("A1"), std::string::npos);
    EXPECT_NE(rtf.find("B2"), std::string::npos);
    EXPECT_NE(rtf.find("\\pict"), std::string::npos) << "the picture";
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos);
    EXPECT_NE(rtf.find("\\b"), std::string::npos) << "bold";
}

// The script adds its paragraph only when it runs, so "Vom Skript" in a file shows that the file
// is the browser's DOM and not this source.
const char* kPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Test</title></head><body>"
                    "<h1>Überschrift</h1><p>Ein <b>fetter</b> Satz.</p>"
                    "<table border=\"1\"><tr><td>A1</td><td>B1</td></tr><tr><td>A2</td><td>B2</td></tr></table>"
                    "<p><img src=\"bild.png\" alt=\"Bild\"></p>"
                    "<script>document.body.insertAdjacentHTML('beforeend', '<p>Vom Skript</p>');</script>"
                    "</body></html>";

} // namespace

TEST(HtmlImport, PageSavedByChromiumKeepsTableAndPicture) {
    const std::string browser = Browser();
    // Without a browser there is no DOM to import, so the test is skipped rather than failed.
    if (browser.empty()) GTEST_SKIP() << "chromium missing (scripts/setup.sh installs it)";
    TempDir t;
    zt::test::WriteFile(t / "bild.png", Png());
    zt::test::WriteFile(t / "quelle.html", kPage);
    // A private profile, no network, bounded in time.
    const std::string command = "timeout 120 " + browser +
                                " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions"
                                " --user-data-dir='" + t / "profil" + "' --dump-dom 'file://" + t / "quelle.html" +
                                "' > '" + t / "seite.html" + "' 2>/dev/null";
    // A failed start, a crash and the timeout ending the browser all give a non-zero status here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string dom = Read(t / "seite.html");
    ASSERT_NE(dom.find("Vom Skript"), std::string::npos) << "the DOM as the browser made it";

    zt::test::ScriptedPrompter prompter;
    CZTDocument doc(prompter);
    doc.New();
    // The .html file goes through the text file import, which must recognise the HTML and convert
    // it to a formatted page.
    const zt::ImportOutcome out = zt::ImportTextFiles(doc, {t / "seite.html"}, nullptr, zt::BinaryChoice::All, prompter);
    ASSERT_EQ(out.result, zt::ExchangeResult::Ok);
    ASSERT_NE(out.last, nullptr);
    const std::string rtf = doc.PageText(out.last);
    ExpectFormattedPage(rtf);
    EXPECT_NE(rtf.find("Vom Skript"), std::string::npos);
    EXPECT_EQ(doc.Archive().FileCount(out.last->Ident()), 0) << "a page, not an attached file";

    // The text file reader (ztd add --text-file, the text import) takes the same path.
    std::string text, error;
    ASSERT_TRUE(zt::ReadTextForPage(t / "seite.html", text, error)) << error;
    ExpectFormattedPage(text);
}
