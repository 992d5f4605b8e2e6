// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/dropquestion.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/host/uimessages.h"

namespace zt::ui {

// The dialog keeps a reference to `question`, so the question must outlive it; only accept writes
// the check box states and the format index back into it.
CZTDropQuestionDialog::CZTDropQuestionDialog(CZTDropQuestion& question, QWidget* parent)
    : QDialog(parent), q_(question), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("dropQuestionDialog"));
    setWindowTitle(q_.title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(q_.label, this));
    // Each option's position in `options` becomes its button id in the group, which Choice
    // returns; a preset that matches no index leaves every button unchecked, and Choice then gives
    // -1 even after Ok.
    for (int i = 0; i < q_.options.size(); ++i) {
        auto* b = new QRadioButton(q_.options[i], this);
        group_->addButton(b, i);
        layout->addWidget(b);
        if (i == q_.preset) b->setChecked(true);
    }
    if (!q_.formats.isEmpty()) {
        formats_ = new QComboBox(this);
        formats_->addItems(q_.formats);
        formats_->setCurrentIndex(q_.format);
        layout->addWidget(formats_);
    }
    if (!q_.note.isEmpty()) layout->addWidget(new QLabel(q_.note, this));
    // `checked` is resized to one entry per check box, with new entries false, so the loop below
    // and accept can index it by the box's position.
    q_.checked.resize(size_t(q_.checks.size()), false);
    for (int i = 0; i < q_.checks.size(); ++i) {
        auto* c = new QCheckBox(q_.checks[i], this);
        c->setChecked(q_.checked[size_t(i)]);
        checks_.push_back(c);
        layout->addWidget(c);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(MessageText(UiMsg::DropCancel)));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// A rejected dialog always gives -1, whatever button is checked.
int CZTDropQuestionDialog::Choice() const { return result() == QDialog::Accepted ? group_->checkedId() : -1; }

void CZTDropQuestionDialog::accept() {
    // On Abbrechen nothing is copied, so the question keeps the check states and format it came in
    // with.
    for (size_t i = 0; i < checks_.size(); ++i) q_.checked[i] = checks_[i]->isChecked();
    if (formats_) q_.format = formats_->currentIndex();
    QDialog::accept();
}

} // namespace zt::ui
