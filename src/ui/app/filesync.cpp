// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/filesync.h"
#include "ui/host/uimessages.h"
#include "core/coremessages.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPushButton>
#include <QTimer>

#include "base/messages.h"
#include "base/names.h"
#include "core/document.h"
#include "core/fileidentity.h"
#include "core/savemerge.h"
#include "ui/host/commands.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/widgets/messagebar.h"

namespace zt::ui {

namespace {

// Encodes the path into the local 8-bit file name encoding used for the core's std::string paths.
std::string Path8(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Passes the size explicitly, because a string_view need not be null-terminated.
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

CZTFileSync::CZTFileSync(CZTDocument& doc, CZTPageTreeModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), doc_(doc), model_(model), hooks_(std::move(hooks)) {
    // The bar has no parent until the window places it. The destructor deletes it only if it is
    // still unparented, and the QPointer turns null if its owner deletes it first.
    bar_ = new CZTMessageBar();
    bar_->setObjectName(QStringLiteral("fileChangedBar"));
    bar_->SetText(Text(MessageText(UiMsg::FileChangedOutside)));
    connect(bar_->AddButton(QStringLiteral("Zusammenführen"), QStringLiteral("mergeNow")), &QPushButton::clicked, this,
            [this] { MergeNow(); });
    connect(bar_->AddButton(QStringLiteral("Später"), QStringLiteral("mergeLater")), &QPushButton::clicked, this,
            [this] { HideBar(); });
    watcher_ = new QFileSystemWatcher(this);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    connect(settle_, &QTimer::timeout, this, &CZTFileSync::Check);
    // Each watcher event restarts the single-shot timer. A burst of writes therefore leads to one
    // Check(), settleMs after the last event.
    auto changed = [this] { settle_->start(settleMs); };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    // The model asks about conflicts through this callback. The destructor resets it to nullptr,
    // so the model never calls into a destroyed object.
    model_.isConflict = [this](int32_t ident) { return doc_.conflictPages.count(ident) != 0; };
    doc_.Tree().AddListener(this);
}

CZTFileSync::~CZTFileSync() {
    doc_.Tree().RemoveListener(this);
    model_.isConflict = nullptr;
    if (bar_ && !bar_->parent()) delete bar_.data();
}

CZTMessageBar* CZTFileSync::Bar() const { return bar_.data(); }

// ---- watching

void CZTFileSync::Rewatch() {
    const QString path = hooks_.path();
    // The file watch is dropped every time and added again below, so a file that now exists at the
    // path is watched afresh. The directory watch is dropped only when the directory differs from
    // the new one, or when the path is empty.
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    const QString dir = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    if (!watcher_->directories().isEmpty() && watcher_->directories() != QStringList{dir})
        watcher_->removePaths(watcher_->directories());
    watched_ = path;
    if (path.isEmpty()) return;
    // The file (writes in place) and its directory (a new file renamed over it).
    if (QFileInfo::exists(path)) watcher_->addPath(path);
    // If the path is empty, the early return above leaves nothing watched at all.
    if (watcher_->directories().isEmpty()) watcher_->addPath(dir);
}

void CZTFileSync::DocumentReplaced() {
    HideBar();
    // Stops a pending Check() for the old file, so that no change seen for it is judged against
    // the new document.
    settle_->stop();
    Rewatch();
}

void CZTFileSync::SaveStarting() { saving_ = true; }

void CZTFileSync::Saved(bool ok) {
    saving_ = false;
    if (ok) {
        // A successful save may have merged the file on disk. Its conflict marks and changed pages
        // are applied here, the same way an explicit merge's are.
        if (const auto& merged = doc_.LastMerge()) Apply(*merged);
        HideBar();
    }
    // Rewatch runs even after a failed save, because the save may have replaced the file.
    Rewatch();
}

void CZTFileSync::Check() {
    // Not in the middle of a save or a question: a moment later.
    if (busy_ || saving_ || QApplication::activeModalWidget()) {
        settle_->start(settleMs);
        return;
    }
    const QString path = hooks_.path();
    // If the document's file changed since the last Rewatch, this pass only moves the watches;
    // comparing identities would be wrong.
    if (path.isEmpty() || path != watched_) {
        Rewatch();
        return;
    }
    const FileIdentity now = FileIdentity::Of(Path8(path));
    Rewatch();
    // Gone for the moment (being replaced): the directory tells when it is back.
    if (!now.Exists() || now == doc_.Archive().Disk().identity) return;
    // The text view's edits are stored first, so that IsModified() also counts unsaved typing in
    // the view.
    hooks_.storeText();
    // An encrypted document would ask for the credentials out of the blue.
    if (!doc_.IsModified() && !doc_.Archive().IsEncrypted()) QuietReload(path);
    else ShowBar();
}

void CZTFileSync::ShowBar() {
    if (!bar_->isVisible()) bar_->Show();
}

void CZTFileSync::HideBar() { bar_->setVisible(false); }

void CZTFileSync::QuietReload(const QString& path) {
    // busy_ makes a Check() that fires during the merge wait instead of starting a second merge.
    busy_ = true;
    auto merged = MergeFileInto(doc_, Path8(path), MergeBase::Common, true);
    busy_ = false;
    if (!merged) return; // the reader told why
    // Reopening is only safe here because QuietReload is reached only when nothing is unsaved.
    if (merged->outcome == FileMerge::Outcome::NoCommonRevision) {
        // Another document in its place, and nothing unsaved here: it is shown.
        hooks_.reopen(path);
    } else {
        // After merging in the file while nothing here was unsaved, the document matches its file
        // again.
        doc_.Archive().SetModified(false);
        Apply(merged->report);
    }
    Rewatch();
    hooks_.status(Text(MessageText(UiMsg::FileReloaded)));
}

// ---- merging

bool CZTFileSync::AskWithoutBase(FileMerge& merged, const QString& path, bool takeState) {
    // Answer 0 is the merge without base and 1 is cancel; any answer other than 0 declines.
    const std::vector<std::string> choices{MessageText(CoreMsg::ChoiceMergeWithoutBase), MessageText(CoreMsg::ChoiceCancel)};
    const std::string question = FormatMessage(UiMsg::MergeWithoutBaseQuestion, {FileNamePart(Path8(path))});
    if (doc_.Prompter().AskChoice(question, choices, 1) != 0) return false;
    // merged.other is moved into a second merge with MergeBase::None. Its result replaces `merged`
    // for the caller.
    merged = MergeDocumentInto(doc_, std::move(merged.other), Path8(path), MergeBase::None, takeState);
    return true;
}

bool CZTFileSync::Merge(const QString& path, bool ownFile) {
    if (path.isEmpty() || !hooks_.editable()) return false;
    hooks_.storeText();
    busy_ = true;
    // With ownFile, the merge takes the file's state, so the file counts as read afterwards. A
    // merge with another copy does not.
    auto merged = MergeFileInto(doc_, Path8(path), MergeBase::Common, ownFile);
    bool done = bool(merged);
    if (done && merged->outcome == FileMerge::Outcome::NoCommonRevision) done = AskWithoutBase(*merged, path, ownFile);
    busy_ = false;
    if (!done) return false;
    // The bar is hidden only when the document's own file was merged. After merging another copy,
    // a pending outside change is still unresolved.
    if (ownFile) HideBar();
    Apply(merged->report);
    doc_.Prompter().Message(merged->report.Text(), Prompter::Icon::Information);
    Rewatch();
    return true;
}

bool CZTFileSync::MergeNow() { return Merge(hooks_.path(), true); }

bool CZTFileSync::MergeWith(const QString& path) { return Merge(path, false); }

void CZTFileSync::Apply(const MergeReport& report) {
    // Each conflict page gets its signature recorded right after the merge. Later edits to it are
    // detected by comparing against this signature.
    for (int32_t ident : report.conflictPages) {
        doc_.conflictPages.insert(ident);
        Remember(ident);
        model_.RefreshPage(doc_.Tree().FindPage(ident));
    }
    for (int32_t ident : report.textChanged) hooks_.pageTextChanged(ident);
    hooks_.documentChanged();
}

// ---- the command

bool CZTFileSync::Handles(int id) const { return id == ID_MERGE_WITH; }

bool CZTFileSync::IsEnabled(int id) const { return id == ID_MERGE_WITH && hooks_.editable(); }

void CZTFileSync::Execute(int id) {
    // Checks again, because Execute can be called without the menu having checked IsEnabled.
    if (id != ID_MERGE_WITH || !IsEnabled(id)) return;
    const QString path = hooks_.chooseFile();
    if (!path.isEmpty()) MergeWith(path);
}

// ---- conflict marks

CZTFileSync::Signature CZTFileSync::SignatureOf(int32_t ident) const {
    // A page missing from the tree keeps an empty title; a missing core node keeps length and crc
    // at zero.
    Signature s;
    if (const CZTPageNode* node = doc_.Tree().FindPage(ident)) s.title = node->Title();
    if (const CZTNode* n = doc_.Archive().Core().Node(ident)) {
        s.length = n->uncompressedLength;
        s.crc = n->crc;
    }
    return s;
}

void CZTFileSync::Remember(int32_t ident) { marked_[ident] = SignatureOf(ident); }

void CZTFileSync::Unmark(int32_t ident) {
    marked_.erase(ident);
    doc_.conflictPages.erase(ident);
    model_.RefreshPage(doc_.Tree().FindPage(ident));
}

void CZTFileSync::PageChanged(CZTPageNode* page, CZTPageChange what) {
    // Expanding a page changes neither its title nor its text, so its mark stays.
    if (what == CZTPageChange::Expanded) return;
    const auto it = marked_.find(page->Ident());
    // Edited: the title or the stored text is no longer what the merge left.
    if (it != marked_.end() && SignatureOf(page->Ident()) != it->second) Unmark(page->Ident());
}

// No RefreshPage call, since the page has already left the tree.
void CZTFileSync::PageRemoved(const CZTPageNode*, size_t, int32_t ident) {
    marked_.erase(ident);
    doc_.conflictPages.erase(ident);
}

void CZTFileSync::TreeCleared() {
    marked_.clear();
    doc_.conflictPages.clear();
}

} // namespace zt::ui
