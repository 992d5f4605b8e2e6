// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/messagebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace zt::ui {

// The bar starts hidden and only appears through Show. Its own palette fixes a pale background and
// dark text whatever the desktop theme is, and autoFillBackground is needed for that background to
// be painted at all.
CZTMessageBar::CZTMessageBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("messageBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE)); // a pale yellow, as notices are shown
    pal.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(pal);
    icon_ = new QLabel(this);
    // The icon is scaled to the style's small icon size, so it follows the current style rather
    // than a fixed pixel size.
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("messageBarText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(6, 3, 6, 3);
    layout_->addWidget(icon_);
    // Stretch 1 gives the text all spare width, so buttons added later by AddButton line up at the
    // right end.
    layout_->addWidget(text_, 1);
    setVisible(false);
}

void CZTMessageBar::SetText(const QString& text) {
    text_->setText(text);
    // The frame's accessible name follows the text, so assistive tools read the notice as the
    // bar's name.
    setAccessibleName(text);
}

QString CZTMessageBar::Text() const { return text_->text(); }

QPushButton* CZTMessageBar::AddButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // With autoDefault off, the button does not turn into the default button of a surrounding
    // dialog when it gets the focus, so Enter does not press it.
    button->setAutoDefault(false);
    layout_->addWidget(button);
    return button;
}

void CZTMessageBar::Show(bool focus) {
    setVisible(true);
    if (!focus) return;
    // findChild takes the first matching child, which is the first button AddButton created. With
    // no buttons, nothing receives the focus.
    if (auto* first = findChild<QPushButton*>()) first->setFocus();
}

} // namespace zt::ui
