// SPDX-License-Identifier: GPL-3.0-or-later
// HTML pasted from a browser into the text view: its heading, bold text,
// list and table arrive as such (not as the plain text beside it) and are
// stored with the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "core/document.h"
#include "support/scripted_prompter.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"

using namespace zt::ui;

// Two root pages are added so that the view can later leave page A for B, which is when A's text
// is written back to the document.
TEST(PastedHtml, ABrowsersTableListAndFormatsArriveAndAreStored) {
    zt::test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    doc.New();
    CZTPageNode* a = doc.AddPage(nullptr, "A");
    CZTPageNode* b = doc.AddPage(nullptr, "B");
    CZTPreferences prefs;
    CZettrixView view(doc, prefs);
    view.SetActive(true);
    view.ShowPage(a);

    // The clipboard takes ownership of the QMimeData passed to setMimeData, so it is allocated
    // with new and never deleted here.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral(
        "<html><body><h2>Reisebericht</h2><p>Ein Satz mit <b>fett</b> und <i>kursiv</i>.</p>"
        "<ul><li>Erster Punkt</li><li>Zweiter Punkt</li></ul>"
        "<table border=\"1\"><tr><th>Stadt</th><th>N\u00e4chte</th></tr><tr><td>Rom</td><td>3</td></tr></table>"
        "<p>Ende</p></body></html>"));
    // The plain-text alternative differs from the HTML on purpose: finding "nur der Text" in the
    // view would show that the paste took text/plain and not the HTML.
    data->setText(QStringLiteral("nur der Text"));
    QApplication::clipboard()->setMimeData(data);
    view.Execute(ID_EDIT_PASTE);

    QTextDocument* d = view.document();
    const QString plain = d->toPlainText();
    EXPECT_FALSE(plain.contains(QStringLiteral("nur der Text")));
    for (const char* word : {"Reisebericht", "fett", "Erster Punkt", "Rom", "Ende"})
        EXPECT_TRUE(plain.contains(QString::fromUtf8(word))) << word << "\n" << plain.toStdString();
    // A pasted table is a child frame of the root frame; the loop keeps the last table it finds,
    // and the HTML holds just one.
    QTextTable* table = nullptr;
    for (QTextFrame* f : d->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
    ASSERT_NE(table, nullptr) << "no table";
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    // Row 1, column 0 is the first data cell below the "Stadt" header, so finding "Rom" there
    // shows the header row became row 0 of the same 2 by 2 table.
    EXPECT_EQ(table->cellAt(1, 0).firstCursorPosition().block().text(), QStringLiteral("Rom"));
    bool listed = false, bold = false;
    // Every block is walked: a list item shows as a block with a QTextList attached, and bold text
    // as a fragment whose weight is at least QFont::Bold.
    for (QTextBlock blk = d->begin(); blk.isValid(); blk = blk.next()) {
        if (blk.text() == QStringLiteral("Erster Punkt") && blk.textList()) listed = true;
        for (auto it = blk.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(QStringLiteral("fett")) &&
                it.fragment().charFormat().fontWeight() >= QFont::Bold)
                bold = true;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(bold);

    // Stored with the page on leaving it.
    view.ShowPage(b);
    // ShowPage(b) leaves page A, and A's stored text is read back as RTF; \trowd is the RTF
    // control word that begins a table row, so finding it shows the table was stored as a table.
    const std::string stored = doc.PageText(a);
    EXPECT_NE(stored.find("\\trowd"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Reisebericht"), std::string::npos);
    EXPECT_EQ(stored.find("nur der Text"), std::string::npos);
}
