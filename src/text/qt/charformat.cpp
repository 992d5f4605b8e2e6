// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/qt/charformat.h"

#include "text/qt/rtfdocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace zt::textqt {

// Each fragment of each touched block is clipped to [s, e). Fragments outside the selection give
// fs >= fe and are dropped. For example, selection 5 to 12 and fragment 0 to 8 give the piece 5 to
// 8.
std::vector<FormatPiece> SelectionPieces(const QTextCursor& cursor) {
    std::vector<FormatPiece> pieces;
    const int s = cursor.selectionStart(), e = cursor.selectionEnd();
    if (s == e) return pieces;
    const QTextDocument* doc = cursor.document();
    for (QTextBlock b = doc->findBlock(s); b.isValid() && b.position() <= e; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int fs = std::max(s, f.position()), fe = std::min(e, f.position() + f.length());
            if (fs < fe) pieces.push_back({fs, fe, f.charFormat()});
        }
    }
    return pieces;
}

// Without a selection, only the cursor's insertion format changes; nothing in the document is
// touched.
void ModifySelectionChars(QTextCursor& cursor, const std::function<void(QTextCharFormat&)>& change) {
    if (!cursor.hasSelection()) {
        QTextCharFormat f = cursor.charFormat();
        change(f);
        f.setProperty(kProtectedProperty, true);
        cursor.setCharFormat(f);
        return;
    }
    // The pieces are collected before any change, because setCharFormat can split or merge the
    // fragments being walked. A second cursor applies them, so the caller's selection stays, while
    // the caller's edit block groups all changes as one undo step.
    const std::vector<FormatPiece> pieces = SelectionPieces(cursor);
    QTextCursor c(cursor.document());
    cursor.beginEditBlock();
    for (const FormatPiece& p : pieces) {
        QTextCharFormat f = p.format;
        change(f);
        f.setProperty(kProtectedProperty, true);
        c.setPosition(p.start);
        c.setPosition(p.end, QTextCursor::KeepAnchor);
        c.setCharFormat(f);
    }
    cursor.endEditBlock();
}

// The first family is used. An empty list or empty name falls back to the document's default face,
// and a null document gives an empty string.
QString FaceOf(const QTextCharFormat& f, const QTextDocument* doc) {
    const QStringList fam = f.fontFamilies().toStringList();
    if (!fam.isEmpty() && !fam.front().isEmpty()) return fam.front();
    return doc ? doc->defaultFont().family() : QString();
}

double PointsOf(const QTextCharFormat& f, const QTextDocument* doc) {
    // Without an explicit size, the document's default is used, or 12 points when there is no
    // document.
    if (f.hasProperty(QTextFormat::FontPointSize)) return f.fontPointSize();
    return doc ? doc->defaultFont().pointSizeF() : 12.0;
}

bool EffectOf(const QTextCharFormat& f, CharEffect e) {
    switch (e) {
    // Any weight at or above Bold counts as bold, while SetEffect writes exactly Bold or Normal.
    case CharEffect::Bold: return f.fontWeight() >= QFont::Bold;
    case CharEffect::Italic: return f.fontItalic();
    case CharEffect::Underline: return f.fontUnderline();
    case CharEffect::StrikeOut: return f.fontStrikeOut();
    }
    return false;
}

void SetEffect(QTextCharFormat& f, CharEffect e, bool on) {
    switch (e) {
    case CharEffect::Bold: f.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
    case CharEffect::Italic: f.setFontItalic(on); break;
    case CharEffect::Underline: f.setFontUnderline(on); break;
    case CharEffect::StrikeOut: f.setFontStrikeOut(on); break;
    }
}

} // namespace zt::textqt
