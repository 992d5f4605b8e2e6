// SPDX-License-Identifier: GPL-3.0-or-later
// The search commands of the window: "Suchen und Ersetzen im Dokument" (the
// search dialog, at most one per window) and find, replace and find again
// inside the current page (one find or replace dialog at a time). The dialogs
// follow the document: saved texts, renamed files and the editability.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>

namespace zt::ui {

class Host;
class CZTSearchDialog;
class CZTFindDialog;

class CZTSearchCommands : public QObject {
    Q_OBJECT
public:
    explicit CZTSearchCommands(Host& host);
    ~CZTSearchCommands() override;

    // The search dialog while it is open, and the find or replace dialog.
    CZTSearchDialog* SearchDialog() const { return search_; }
    CZTFindDialog* FindDialog() const { return find_; }
    // Opens the search dialog, or brings it to the front.
    CZTSearchDialog* OpenSearchDialog();
    // Opens the page's find (false) or replace (true) dialog.
    CZTFindDialog* OpenFindDialog(bool replace);

    // The attached files of the page changed (renamed, moved, removed).
    void PageFilesChanged(int32_t ident);
    // The document's editability changed.
    void RefreshEditable();

private:
    bool IsEnabled(int id) const;
    void Execute(int id);

    Host& host_;
    QPointer<CZTSearchDialog> search_;
    QPointer<CZTFindDialog> find_;
};

} // namespace zt::ui
