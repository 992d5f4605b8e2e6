// SPDX-License-Identifier: GPL-3.0-or-later
// The document's file while the program shows it: watched (the file and its
// directory, as synchronisation tools replace files by renaming), reloaded
// quietly when another program changed it and nothing here is unsaved, or
// offered for merging in a bar above the text ("Die Datei wurde außerhalb von
// Zettrix geändert." with "Zusammenführen" and "Später") when something is;
// the save merges at the latest. "Datei > Zusammenführen mit..." merges any
// other copy of the document. Conflict copies that merges made are marked in
// the tree until they are edited or deleted.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "core/pagetree.h"

class CZTDocument;
class QFileSystemWatcher;
class QTimer;

namespace zt {
class Prompter;
struct MergeReport;
struct FileMerge;
} // namespace zt

namespace zt::ui {

class CZTMessageBar;
class CZTPageTreeModel;

class CZTFileSync : public QObject, private CZTPageTreeListener {
    Q_OBJECT
public:
    // What the window lends: narrow hooks instead of the window itself.
    struct Hooks {
        // The document's file; empty when it has none (or is no local file).
        std::function<QString()> path;
        // Whether the document may be changed at all (not read-only).
        std::function<bool()> editable;
        // The text view's edits go into the page.
        std::function<void()> storeText;
        // A page's stored text changed under the view (shown again when it is the page shown).
        std::function<void(int32_t ident)> pageTextChanged;
        // A note in the status bar.
        std::function<void(const QString&)> status;
        // The document changed as a whole (title, commands, reminders, background).
        std::function<void()> documentChanged;
        // Opens the file again (an unrelated document was put in its place
        // and nothing here was unsaved).
        std::function<void(const QString& path)> reopen;
        // Chooses the file of "Zusammenführen mit..." (empty: cancelled).
        std::function<QString()> chooseFile;
    };

    CZTFileSync(CZTDocument& doc, CZTPageTreeModel& model, Hooks hooks, QObject* parent = nullptr);
    ~CZTFileSync() override;

    // The bar above the text; the window places it.
    CZTMessageBar* Bar() const;

    // Another document, or the same saved under another name, is shown:
    // watch its file.
    void DocumentReplaced();
    // Around a save: while it runs the watcher waits; afterwards marks and
    // views follow what its merge did and the new file is watched.
    void SaveStarting();
    void Saved(bool ok);
    // Looks at the file now (the watcher calls it a moment after the last
    // change it saw, so that a writer is done).
    void Check();
    // "Zusammenführen" of the bar: the file merged into the document now.
    bool MergeNow();
    // Merges another copy of the document into it.
    bool MergeWith(const QString& path);

    // ---- the command "Zusammenführen mit..."
    bool Handles(int id) const;
    bool IsEnabled(int id) const;
    void Execute(int id);

    // How long the watcher waits after the last change before it looks.
    int settleMs = 400;

private:
    void Rewatch();
    void ShowBar();
    void HideBar();
    void QuietReload(const QString& path);
    // The results of a merge: views, marks, the document's state.
    void Apply(const MergeReport& report);
    // Merges `path` (the document's own file: it counts as read afterwards).
    bool Merge(const QString& path, bool ownFile);
    // Offers the merge without common revision; false when it is declined.
    bool AskWithoutBase(FileMerge& merged, const QString& path, bool takeState);
    void Remember(int32_t ident);
    void Unmark(int32_t ident);

    void PageChanged(CZTPageNode* page, CZTPageChange what) override;
    void PageRemoved(const CZTPageNode* parent, size_t row, int32_t ident) override;
    void TreeCleared() override;

    struct Signature {
        std::string title;
        int32_t length = 0;
        uint32_t crc = 0;
        bool operator==(const Signature&) const = default;
    };
    Signature SignatureOf(int32_t ident) const;

    CZTDocument& doc_;
    CZTPageTreeModel& model_;
    Hooks hooks_;
    QPointer<CZTMessageBar> bar_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* settle_ = nullptr;
    QString watched_;
    bool busy_ = false;
    bool saving_ = false;
    std::map<int32_t, Signature> marked_;
};

} // namespace zt::ui
