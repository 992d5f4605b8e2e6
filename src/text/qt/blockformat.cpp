// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/qt/blockformat.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace zt::textqt {

// The walk goes from the block holding the selection start to the block holding its end, ending
// early if the document runs out.
std::vector<QTextBlock> SelectedBlocks(const QTextCursor& cursor) {
    std::vector<QTextBlock> blocks;
    const QTextDocument* doc = cursor.document();
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    for (QTextBlock b = doc->findBlock(cursor.selectionStart()); b.isValid(); b = b.next()) {
        blocks.push_back(b);
        if (b == last) break;
    }
    return blocks;
}

// A separate cursor is used, so the caller's cursor keeps its position and selection.
// setBlockFormat changes the block at c's position, and the edit block makes the whole loop one
// undo step.
void ModifySelectedBlocks(const QTextCursor& cursor, const std::function<void(QTextBlockFormat&)>& change) {
    QTextCursor c(cursor.document());
    c.beginEditBlock();
    for (const QTextBlock& b : SelectedBlocks(cursor)) {
        c.setPosition(b.position());
        QTextBlockFormat bf = b.blockFormat();
        change(bf);
        c.setBlockFormat(bf);
    }
    c.endEditBlock();
}

} // namespace zt::textqt
