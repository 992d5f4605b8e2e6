// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/viewframe.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zt::ui {

// The title label and the view share a vertical layout with no margins or spacing. The view gets
// stretch 1, so it takes all the height the title does not need, and it is reparented to this
// frame.
CZTViewFrame::CZTViewFrame(const QString& title, QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
    title_ = new QLabel(title, this);
    title_->setAutoFillBackground(true);
    QPalette pal = title_->palette();
    // The filled title background is the palette's highlight colour, lightened by a factor of 170,
    // i.e. 70% brighter.
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight).lighter(170));
    title_->setPalette(pal);
    title_->setContentsMargins(4, 1, 4, 1);
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(title_);
    view->setParent(this);
    l->addWidget(view, 1);
}

void CZTViewFrame::SetTitleVisible(bool visible) { title_->setVisible(visible); }

// The layout is the QVBoxLayout the constructor made. Index 1 lies between the title (0) and the
// view, and a later bar would again go to index 1, above an earlier one.
void CZTViewFrame::SetBar(QWidget* bar) {
    auto* l = static_cast<QVBoxLayout*>(layout());
    bar->setParent(this);
    l->insertWidget(1, bar);
}

} // namespace zt::ui
