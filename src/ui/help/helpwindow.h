// SPDX-License-Identifier: GPL-3.0-or-later
// The manual in the program: a help window with the contents, the pages in a
// QTextBrowser, back and forward, and a search over all pages; F1 opens it,
// in a dialog at the section that describes the dialog.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QTextBrowser;
class QTreeWidget;
class QToolButton;

namespace zt::ui {

// The folder of the manual's HTML pages: $ZT_MANUAL_DIR, the installed
// share/doc/zettrix/manual beside the program, or the build tree's; empty
// when none holds index.html.
QString ManualDirectory();

// The sections of the manual that describe the dialogs: the dialog's class
// name (without its namespace) and "page.html#anchor".
const std::vector<std::pair<const char*, const char*>>& DialogHelpTopics();
// The topic of a window: the entry of its class, else of the classes it
// derives from; empty when the manual does not describe it.
QString HelpTopicOf(const QWidget* window);

class CZTHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CZTHelpWindow(QWidget* parent = nullptr);

    // Shows the manual at `topic` ("page.html#anchor"; empty: the contents).
    // From a modal dialog a window of its own opens over the dialog, so that
    // both can be used; otherwise the program's one help window comes up.
    static CZTHelpWindow* ShowTopic(const QString& topic, QWidget* from = nullptr);

    void Open(const QString& topic);
    QTextBrowser* Browser() const { return browser_; }
    // Searches every page for the text; the pages that hold it are listed.
    int Search(const QString& text);
    QListWidget* Results() const { return results_; }

private:
    void FillContents();
    void SyncContents();

    QString dir_;
    QTextBrowser* browser_;
    QTreeWidget* contents_;
    QListWidget* results_;
    QLineEdit* searchField_;
    QToolButton *back_, *forward_;
    QString lastSearch_;
};

// F1 anywhere in the program: in a window the manual describes, its section;
// elsewhere the contents. Installed once on the application.
void InstallHelpKey();

} // namespace zt::ui
