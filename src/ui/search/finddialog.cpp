// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/search/finddialog.h"

#include "base/prompter.h"
#include "ui/text/textview.h"
#include "ui/host/uimessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// The last search's text and options, kept for the program's run; every find or replace dialog and
// Repeat share this one copy, and a new dialog's check boxes start from it.
struct LastSearch {
    QString text;
    bool matchCase = false, wholeWord = false;
};
LastSearch& Last() {
    static LastSearch l;
    return l;
}

QTextDocument::FindFlags Flags(bool matchCase, bool wholeWord) {
    QTextDocument::FindFlags f;
    if (matchCase) f |= QTextDocument::FindCaseSensitively;
    if (wholeWord) f |= QTextDocument::FindWholeWords;
    return f;
}

// One search from the selection on, wrapping once up to `origin`.
bool Search(CZettrixView& view, const QString& text, QTextDocument::FindFlags flags, int& origin, bool& wrapped) {
    // With no positive view ident or an empty text nothing is searched, and origin and wrapped
    // keep their values.
    if (view.CurrentIdent() <= 0 || text.isEmpty()) return false;
    QTextDocument* doc = view.document();
    const QTextCursor c = view.textCursor();
    // Starting one past the selection's start skips the hit that is still selected, yet
    // overlapping hits are each found: "aa" in "aaa" is found at 0, then at 1.
    const int start = c.hasSelection() ? c.selectionStart() + 1 : c.position();
    if (origin < 0) {
        origin = start;
        wrapped = false;
    }
    QTextCursor f = doc->find(text, start, flags);
    // Example, "abc" in "abcabc" with the caret at 2: origin becomes 2 and the hit at 3 is taken;
    // the next call finds nothing from 4, wraps and takes the hit at 0; the next one finds 3
    // again, at or past origin after wrapping, so the round ends with false.
    if (!f.isNull() && wrapped && f.selectionStart() >= origin) f = QTextCursor();
    // Only the first miss of a round wraps, and that search from 0 keeps only hits that lie before
    // origin.
    if (f.isNull() && !wrapped) {
        wrapped = true;
        f = doc->find(text, 0, flags);
        if (!f.isNull() && f.selectionStart() >= origin) f = QTextCursor();
    }
    // Resetting both values lets the next call start a new round at the caret.
    if (f.isNull()) {
        origin = -1;
        wrapped = false;
        return false;
    }
    view.setTextCursor(f);
    view.ensureCursorVisible();
    return true;
}

} // namespace

CZTFindDialog::CZTFindDialog(CZettrixView& view, Prompter& prompter, bool replace, QWidget* parent)
    : QDialog(parent), view_(view), prompter_(prompter), replace_(replace) {
    setWindowTitle(replace ? QStringLiteral("Ersetzen") : QStringLiteral("Suchen"));
    setObjectName(replace ? QStringLiteral("replaceDialog") : QStringLiteral("findDialog"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    find_ = new QLineEdit;
    case_ = new QCheckBox(QStringLiteral("Groß-/Kleinschreibung &beachten"));
    word_ = new QCheckBox(QStringLiteral("Nur ganzes &Wort suchen"));
    case_->setChecked(Last().matchCase);
    word_->setChecked(Last().wholeWord);
    auto* grid = new QGridLayout;
    auto* l1 = new QLabel(QStringLiteral("Suchen &nach:"));
    l1->setBuddy(find_);
    grid->addWidget(l1, 0, 0);
    grid->addWidget(find_, 0, 1);
    // with_ exists only in a replace dialog; ReplaceOne and ReplaceAll treat a null with_ as an
    // empty replacement.
    if (replace_) {
        with_ = new QLineEdit;
        auto* l2 = new QLabel(QStringLiteral("Ersetzen &durch:"));
        l2->setBuddy(with_);
        grid->addWidget(l2, 1, 0);
        grid->addWidget(with_, 1, 1);
    }
    grid->addWidget(word_, 2, 1);
    grid->addWidget(case_, 3, 1);
    auto* next = new QPushButton(QStringLiteral("&Weitersuchen"));
    next->setDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(next);
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    if (replace_) {
        auto* one = new QPushButton(QStringLiteral("&Ersetzen"));
        auto* all = new QPushButton(QStringLiteral("&Alle ersetzen"));
        one->setAutoDefault(false);
        all->setAutoDefault(false);
        buttons->addWidget(one);
        buttons->addWidget(all);
        connect(one, &QPushButton::clicked, this, [this] { ReplaceOne(); });
        connect(all, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    }
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch();
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    auto* main = new QHBoxLayout(this);
    main->addLayout(grid, 1);
    main->addLayout(buttons);
    TakeSelection();
}

void CZTFindDialog::TakeSelection() {
    const QString sel = view_.textCursor().selectedText();
    // QTextCursor reports paragraph breaks as U+2029 and line breaks as U+2028; a selection
    // holding any break, or no selection at all, opens with the last search text instead.
    const bool oneLine = !sel.isEmpty() && !sel.contains(QChar(0x2029)) && !sel.contains(QChar(0x2028)) &&
                         !sel.contains(QLatin1Char('\n'));
    find_->setText(oneLine ? sel : Last().text);
    find_->selectAll();
}

bool CZTFindDialog::FindNext() {
    // Stored before searching so that Repeat finds the same text with the same options after the
    // dialog closes.
    Last() = {find_->text(), case_->isChecked(), word_->isChecked()};
    if (Search(view_, find_->text(), Flags(case_->isChecked(), word_->isChecked()), origin_, wrapped_)) return true;
    prompter_.Message(MessageText(UiMsg::TextNotFound), Prompter::Icon::Information);
    return false;
}

bool CZTFindDialog::Matches(const QString& selected) const {
    // Only the case option applies here; whole words are left to the search that selected the
    // text.
    return selected.compare(find_->text(), case_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

bool CZTFindDialog::ReplaceOne() {
    QTextCursor c = view_.textCursor();
    // A selection that is not the search text is left alone, so the first click just finds; after
    // an insert the caret sits at the replacement's end and FindNext goes on from there.
    if (!view_.isReadOnly() && c.hasSelection() && Matches(c.selectedText())) {
        c.insertText(with_ ? with_->text() : QString());
        view_.setTextCursor(c);
    }
    return FindNext();
}

int CZTFindDialog::ReplaceAll() {
    Last() = {find_->text(), case_->isChecked(), word_->isChecked()};
    int n = 0;
    if (view_.CurrentIdent() > 0 && !view_.isReadOnly() && !find_->text().isEmpty()) {
        QTextDocument* doc = view_.document();
        const QTextDocument::FindFlags flags = Flags(case_->isChecked(), word_->isChecked());
        QTextCursor edit(doc);
        // The edit block makes all the replacements one undo step.
        edit.beginEditBlock();
        int pos = 0;
        for (QTextCursor f = doc->find(find_->text(), pos, flags); !f.isNull(); f = doc->find(find_->text(), pos, flags)) {
            f.insertText(with_ ? with_->text() : QString());
            // Going on after the inserted text keeps a replacement that contains the search text,
            // such as "a" replaced by "aa", from being matched again, so the loop ends.
            pos = f.position();
            ++n;
        }
        edit.endEditBlock();
    }
    origin_ = -1;
    wrapped_ = false;
    prompter_.Message(MessageText(UiMsg::TextNotFound), Prompter::Icon::Information);
    return n;
}

bool CZTFindDialog::Repeat(CZettrixView& view, Prompter& prompter) {
    // Statics keep Repeat's round between calls, apart from any dialog's origin_ and wrapped_.
    static int origin = -1;
    static bool wrapped = false;
    const LastSearch& l = Last();
    if (Search(view, l.text, Flags(l.matchCase, l.wholeWord), origin, wrapped)) return true;
    prompter.Message(MessageText(UiMsg::TextNotFound), Prompter::Icon::Information);
    return false;
}

} // namespace zt::ui
