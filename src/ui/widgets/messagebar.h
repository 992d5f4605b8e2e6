// SPDX-License-Identifier: GPL-3.0-or-later
// A bar above a view that tells something without stopping the user: an
// icon, a text and buttons; it stays until one of the buttons is pressed or
// the program hides it.
#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace zt::ui {

class CZTMessageBar : public QFrame {
    Q_OBJECT
public:
    explicit CZTMessageBar(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const;
    // Adds a button after the others; its objectName is `name`.
    QPushButton* AddButton(const QString& text, const QString& name);
    // Shows the bar and gives its first button the focus when `focus`.
    void Show(bool focus = false);

private:
    QLabel* icon_;
    QLabel* text_;
    QHBoxLayout* layout_;
};

} // namespace zt::ui
