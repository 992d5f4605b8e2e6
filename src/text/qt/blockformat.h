// SPDX-License-Identifier: GPL-3.0-or-later
// Paragraph formats over a selection of a text document: the paragraphs the
// selection touches and a change applied to each of them, as the editing
// commands of the text view and the script text objects use them.
#pragma once

#include <QTextBlock>

#include <functional>
#include <vector>

class QTextBlockFormat;
class QTextCursor;

namespace zt::textqt {

// The paragraphs from the one holding the selection's start to the one
// holding its end (the caret's paragraph without a selection).
std::vector<QTextBlock> SelectedBlocks(const QTextCursor& cursor);

// Changes the block format of every paragraph of SelectedBlocks with
// `change`, as one undoable step.
void ModifySelectedBlocks(const QTextCursor& cursor, const std::function<void(QTextBlockFormat&)>& change);

} // namespace zt::textqt
