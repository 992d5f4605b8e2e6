// SPDX-License-Identifier: GPL-3.0-or-later
// The paragraphs a selection touches and a change applied to each of them.
#include <gtest/gtest.h>

#include <QTextBlock>

#include <algorithm>
#include <QTextCursor>
#include <QTextDocument>

#include "text/qt/blockformat.h"

namespace tq = zt::textqt;

TEST(BlockFormat, TheParagraphsFromStartToEndChangeAsOneStep) {
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("eins\nzwei\ndrei\nvier"));
    struct Case {
        int from, to;
        std::vector<int> blocks; // the paragraphs that change
    } cases[] = {
        {1, 1, {0}},          // the caret alone: its paragraph
        {2, 7, {0, 1}},       // from inside the first into the second
        {5, 14, {1, 2}},      // starts at a paragraph's start, ends at one's end
        {0, 19, {0, 1, 2, 3}} // everything
    };
    for (const Case& k : cases) {
        doc.setPlainText(QStringLiteral("eins\nzwei\ndrei\nvier"));
        QTextCursor c(&doc);
        c.setPosition(k.from);
        c.setPosition(k.to, QTextCursor::KeepAnchor);
        std::vector<int> selected;
        for (const QTextBlock& b : tq::SelectedBlocks(c)) selected.push_back(b.blockNumber());
        EXPECT_EQ(selected, k.blocks) << k.from << "-" << k.to;
        tq::ModifySelectedBlocks(c, [](QTextBlockFormat& bf) { bf.setAlignment(Qt::AlignRight); });
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const bool changed = std::find(k.blocks.begin(), k.blocks.end(), b.blockNumber()) != k.blocks.end();
            EXPECT_EQ(b.blockFormat().alignment() == Qt::AlignRight, changed) << k.from << "-" << k.to;
        }
        doc.undo();
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            EXPECT_NE(b.blockFormat().alignment(), Qt::AlignRight) << "one undo step";
    }
}
