// SPDX-License-Identifier: GPL-3.0-or-later
// "Aus anderem Programm importieren": the program whose notes are read
// (Markdown, CherryTree, Joplin, Zim), the file or folder they are in, and
// where they go (below the current page, at the end of the tree, or as a new
// document). The source is chosen with the file or folder dialog the format
// takes; OK stays off until a source is named.
#pragma once

#include "exchange/import/importers.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zt::ui {

class CZTForeignImportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Target { BelowPage = 0, AtRoot = 1, NewDocument = 2 };

    // `pagePath`: the current page's path, empty when no page is selected.
    CZTForeignImportDialog(QWidget* parent, const QString& pagePath);

    zt::import::ForeignFormat Format() const;
    void SetFormat(zt::import::ForeignFormat format);
    QString Source() const;
    void SetSource(const QString& source);
    Target Where() const;
    void SetWhere(Target target);

    // Test hook: answers the file or folder chooser (`folder` tells which).
    std::function<QString(bool folder)> choose;

private:
    void Browse(bool folder);
    void Update();

    QComboBox* format_;
    QLineEdit* source_;
    QPushButton* file_;
    QPushButton* folder_;
    QRadioButton* below_;
    QRadioButton* root_;
    QRadioButton* fresh_;
    QPushButton* ok_;
};

} // namespace zt::ui
