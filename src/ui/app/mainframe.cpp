// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/mainframe.h"

#include "ui/exchange/formatcommands.h"

#include <QUrl>
#include <QDesktopServices>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>

#include <unistd.h>

#include "base/cp1252.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "core/links.h"
#include "core/pagepaths.h"
#include "core/savemerge.h"
#include "core/visithistory.h"
#include "ui/app/bars.h"
#include "ui/host/uimessages.h"
#ifdef ZT_HAVE_SCRIPT
#include "ui/script/scriptconsole.h"
#include "ui/script/scriptlinks.h"
#endif
#include "ui/host/commands.h"
#include "ui/security/encryptiondialog.h"
#include "ui/app/docdialogs.h"
#include "ui/app/filesync.h"
#include "ui/widgets/messagebar.h"
#include "ui/search/finddialog.h"
#include "ui/search/searchcommands.h"
#include "ui/search/searchdialog.h"
#include "ui/server/servercommands.h"
#include "ui/app/handover.h"
#include "ui/app/historydialog.h"
#include "ui/reminders/remindercenter.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "core/pagepaths.h"
#include "ui/widgets/icons.h"
#include "ui/app/instances.h"
#include "ui/exchange/exchangeui.h"
#include "ui/tree/leftview.h"
#include "ui/files/listview.h"
#include "ui/widgets/optionsdialog.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/print/printui.h"
#include "ui/tree/treedrag.h"
#include "ui/widgets/viewframe.h"
#include "ui/app/qtprompter.h"

#include "ui/host/settings.h"
#include "ui/text/textview.h"

namespace zt::ui {

namespace {

// The document keeps one prompter for its life; this one passes everything
// on to the prompter in use, which tests may replace.
class CZTForwardingPrompter : public Prompter {
public:
    // The target is asked on every call, so a prompter set later through SetPrompter takes effect
    // for the document at once.
    explicit CZTForwardingPrompter(std::function<Prompter&()> target) : target_(std::move(target)) {}
    void Message(std::string_view text, Icon icon) override { target_().Message(text, icon); }
    bool AskYesNo(std::string_view text) override { return target_().AskYesNo(text); }
    bool AskOkCancel(std::string_view text) override { return target_().AskOkCancel(text); }
    Answer AskYesNoCancel(std::string_view text) override { return target_().AskYesNoCancel(text); }
    int AskChoice(std::string_view text, const std::vector<std::string>& choices, int cancel) override {
        return target_().AskChoice(text, choices, cancel);
    }
    void Status(std::string_view text) override { target_().Status(text); }
    bool AskCredentials(const CredentialsQuestion& q, std::string& name, std::string& password) override {
        return target_().AskCredentials(q, name, password);
    }
    CZtKeyObject* ChosenKeyObject() override { return target_().ChosenKeyObject(); }

private:
    std::function<Prompter&()> target_;
};

// The file name in the local 8-bit encoding, as the document's file functions take it.
std::string Path8(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Saving writes a new file beside the old one and renames it over the old:
// that needs the directory to be writable, and the file itself so that the
// user's protection of it is kept.
bool CanReplaceFile(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // A file that does not exist fails the first access() check as well, so it counts as not
    // replaceable.
    return ::access(file.constData(), W_OK) == 0 && ::access(dir.constData(), W_OK | X_OK) == 0;
}

// The open document's revisions for the history dialog.
class CZTDocumentRevisions : public CZTRevisionSource {
public:
    // Holds the history by reference; it must not outlive the document's archive.
    explicit CZTDocumentRevisions(CZTHistory& history) : history_(history) {}
    std::vector<CZTRevisionKey> List() override {
        std::vector<CZTRevisionKey> keys;
        history_.ListRevisions(keys);
        return keys;
    }
    bool Body(const CZTRevisionKey& key, std::string& body) override {
        // The visibility goes with the time, as the history needs both to find the body.
        return history_.GetRevisionBody(key.time, key.visible, body);
    }
    bool Change(const CZTRevisionKey& key, int action) override { return history_.ChangeRevision(key, action); }

private:
    CZTHistory& history_;
};

} // namespace

// ---- construction

CMainFrame::CMainFrame(CZTSettings& settings, QWidget* parent) : QMainWindow(parent), settings_(settings) {
    setObjectName(QStringLiteral("ZettrixClass"));
    setWindowIcon(AppIcon());
    ownPrompter_ = std::make_unique<CZTQtPrompter>(this);
    // An empty text clears the status bar; any other text is shown until the next message.
    ownPrompter_->statusSink = [this](const QString& text) {
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    };
    // The own prompter is in use until SetPrompter names another.
    prompter_ = ownPrompter_.get();
    forward_ = std::make_unique<CZTForwardingPrompter>([this]() -> Prompter& { return *prompter_; });
    // The document gets the forwarding prompter, not the one in use, so replacing the prompter
    // later still reaches it.
    doc_ = std::make_unique<CZTDocument>(*forward_);
    visits_ = std::make_unique<CZTVisitHistory>();

    // The registered formats bring commands of their own into the table.
    AddCommands(FormatCommandInfos());
    // The creation steps run in this order: views before reminders, menus, bars and the status
    // bar, and the commands registered after them.
    CreateActions();
    CreateViews();
    CreateReminders();
    CreateMenus();
    CreateBars();
    CreateStatusBar();
    RegisterCommands();
    // The parts register their commands' handlers themselves.
    searchCommands_ = new CZTSearchCommands(*this);
    exchange_ = new CZTExchangeUi(*this);
    encryption_ = std::make_unique<CZTEncryptionUi>(*this);
    server_ = std::make_unique<CZTServerSession>(*this);
    print_ = new CZTPrintUi(*this);
    dragDrop_ = new CZTTreeDragDrop(*this);
    // Needs the tree's page model and the text frame, so it comes after CreateViews.
    CreateFileSync();
    // The boxes are found by object name; a font bar without them gives null pointers here.
    text_->AttachFontBar(fontBar_->findChild<QComboBox*>(QStringLiteral("fontNameBox")),
                         fontBar_->findChild<QComboBox*>(QStringLiteral("fontSizeBox")));
    text_->AttachStatusPanes(panes_[0], panes_[3]);
    resize(763, 400);

    autoSaveTimer_ = new QTimer(this);
    // 300000 ms is five minutes between automatic saves.
    autoSaveTimer_->setInterval(300000);
    connect(autoSaveTimer_, &QTimer::timeout, this, &CMainFrame::AutoSave);
    // Commands follow the state of the document and the focus, as the menus
    // and bars of the framework do when the program is idle.
    idleTimer_ = new QTimer(this);
    // Every 400 ms the commands' state and the status panes are brought up to date.
    idleTimer_->setInterval(400);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        UpdateCommandUI();
        UpdateStatus();
    });
    idleTimer_->start();
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateCommandUI(); });

    // The window starts with a new document holding one page.
    NewDocument();
}

// The order matters: updates stop first, then the parts that use views and document go, the views
// inside the splitter are deleted, and the document goes before the forwarding prompter it holds a
// reference to.
CMainFrame::~CMainFrame() {
    // Nothing updates the commands any more; the views let go of the
    // document before it goes.
    disconnect(qApp, nullptr, this, nullptr);
    idleTimer_->stop();
    delete searchCommands_;
    searchCommands_ = nullptr;
    sync_.reset();
    server_.reset();
    tree_ = nullptr;
    delete vsplit_;
    vsplit_ = nullptr;
    doc_.reset();
    forward_.reset();
}

// A null pointer goes back to the window's own prompter.
void CMainFrame::SetPrompter(Prompter* prompter) { prompter_ = prompter ? prompter : ownPrompter_.get(); }
Prompter& CMainFrame::CurrentPrompter() { return *prompter_; }

void CMainFrame::CreateViews() {
    // The tree and file views get the forwarding prompter, like the document.
    tree_ = new CLeftView(*doc_, *forward_);
    text_ = new CZettrixView(*doc_, settings_.prefs);
    text_->documentEditable = [this] { return IsEditable(); };
    text_->runCommand = [this](int id) { Execute(id); };
    text_->commandEnabled = [this](int id) { return IsCommandEnabled(id); };
    files_ = new CZTListView(*doc_, *forward_);
    files_->isEditable = [this] { return IsEditable(); };
    // The file view inserts into the text view.
    files_->SetInsertTarget(text_);
    treeFrame_ = new CZTViewFrame(QStringLiteral("Baumansicht"), tree_);
    textFrame_ = new CZTViewFrame(QStringLiteral("Textansicht"), text_);
    filesFrame_ = new CZTViewFrame(QStringLiteral("Dateienansicht"), files_);
    // The outer splitter puts the tree on the left and the inner one on the right, with text above
    // files.
    vsplit_ = new QSplitter(Qt::Horizontal, this);
    vsplit_->setObjectName(QStringLiteral("mainSplitter"));
    hsplit_ = new QSplitter(Qt::Vertical, vsplit_);
    hsplit_->setObjectName(QStringLiteral("rightSplitter"));
    vsplit_->addWidget(treeFrame_);
    vsplit_->addWidget(hsplit_);
    hsplit_->addWidget(textFrame_);
    hsplit_->addWidget(filesFrame_);
    // Only the right side and the text pane grow when the window does.
    vsplit_->setStretchFactor(1, 1);
    hsplit_->setStretchFactor(0, 1);
    // 150 + 613 matches the window width of 763 set in the constructor.
    vsplit_->setSizes({150, 613});
    hsplit_->setSizes({170, 100});
    setCentralWidget(vsplit_);
    // The view commands' check marks follow the panes at once.
    connect(vsplit_, &QSplitter::splitterMoved, this, [this] { UpdateCommandUI(); });
    connect(hsplit_, &QSplitter::splitterMoved, this, [this] { UpdateCommandUI(); });

    tree_->runCommand = [this](int id) { Execute(id); };
    tree_->commandEnabled = [this](int id) { return IsCommandEnabled(id); };
    connect(tree_, &CLeftView::currentPageChanged, this, &CMainFrame::OnCurrentPage);
    connect(tree_, &CLeftView::treeChanged, this, [this] {
        UpdateCommandUI();
        UpdateStatus();
        // The page list follows the current page after every tree change.
        if (CZTPageNode* p = tree_->CurrentPage()) pageList_->ShowPage(p);
    });
    connect(tree_, &CLeftView::textFocusRequested, this, [this] { text_->setFocus(); });
    connect(text_, &CZettrixView::linkActivated, this, &CMainFrame::FollowLink);
    connect(files_, &CZTListView::filesChanged, this, [this] {
        UpdateCommandUI();
        UpdateStatus();
    });
}

CZTSearchDialog* CMainFrame::SearchDialog() const { return searchCommands_->SearchDialog(); }
CZTFindDialog* CMainFrame::FindDialog() const { return searchCommands_->FindDialog(); }
CZTSearchDialog* CMainFrame::OpenSearchDialog() { return searchCommands_->OpenSearchDialog(); }
CZTFindDialog* CMainFrame::OpenFindDialog(bool replace) { return searchCommands_->OpenFindDialog(replace); }

// ---- document state

QString CMainFrame::DocumentPath() const { return QFile::decodeName(doc_->Archive().FilePath().c_str()); }

// The override (revisions and server documents) wins; else "Untitled" for an unnamed document,
// else the file name without its last suffix: "notes.v2.ztd" gives "notes.v2".
QString CMainFrame::DocumentTitle() const {
    if (!titleOverride_.isEmpty()) return titleOverride_;
    const QString path = DocumentPath();
    if (path.isEmpty()) return QString::fromUtf8(MessageText(CoreMsg::Untitled));
    return QFileInfo(path).completeBaseName();
}

void CMainFrame::SetDocumentTitle(const QString& title) {
    titleOverride_ = title;
    UpdateTitle();
}

bool CMainFrame::IsEditable() const { return !readOnly_; }

void CMainFrame::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    tree_->SetEditable(!readOnly);
    text_->RefreshEditable();
    if (searchCommands_) searchCommands_->RefreshEditable();
    UpdateCommandUI();
    UpdateStatus();
}

bool CMainFrame::ConfirmRemindersClose() { return reminders_->ConfirmClose(); }

void CMainFrame::PageFilesChanged(int32_t ident) {
    if (searchCommands_) searchCommands_->PageFilesChanged(ident);
}

void CMainFrame::WhenDocumentReplaced(QObject* receiver, std::function<void()> f) {
    connect(this, &CMainFrame::documentChanged, receiver, std::move(f));
}

void CMainFrame::UpdateTitle() {
    QString title = DocumentTitle();
    if (readOnlyFile_) title += QStringLiteral(" [") + QString::fromUtf8(MessageText(UiMsg::ReadOnlyMark)) + QLatin1Char(']');
    title += QStringLiteral(" - Zettrix");
    setWindowTitle(title);
    if (tray_) tray_->setToolTip(title);
}

void CMainFrame::UpdateStatus() {
    // Until the status bar has its seven panes there is nothing to update.
    if (panes_.size() < 7) return;
    panes_[4]->setText(doc_->IsModified() ? QStringLiteral("ÄND") : QString());
    panes_[5]->setText(IsEditable() ? QStringLiteral("SRB") : QStringLiteral("LES"));
    // Without a server session the pane shows "Getrennt".
    panes_[6]->setText(server_ ? server_->StatusText() : QStringLiteral("Getrennt   "));
}

// The file view and the visit history let go of the old document before the first page is
// selected.
void CMainFrame::OnDocumentReplaced() {
    files_->DocumentClosing();
    visits_->Clear();
    pageList_->Reset();
    tree_->SetEditable(IsEditable());
    tree_->SetToggleOnClick(settings_.prefs.treeItemToggleOnClick != 0);
    CZTPageNode* first = doc_->Tree().FirstRootPage();
    tree_->SelectPage(first);
    // With no page at all the views are emptied through OnCurrentPage directly.
    if (!first) OnCurrentPage(nullptr);
    UpdateTitle();
    UpdateCommandUI();
    UpdateStatus();
    if (sync_) sync_->DocumentReplaced();
    emit documentChanged();
}

void CMainFrame::OnCurrentPage(CZTPageNode* page) {
    text_->ShowPage(page);
    files_->ShowPage(page);
    pageList_->ShowPage(page);
    // While navigating_ is set, showing a page is not counted as a new visit.
    if (page && !navigating_) visits_->Visit(page->Ident());
    UpdateCommandUI();
}

void CMainFrame::AddToArchives(const QString& path) {
    // Opening a document lists it whether or not "Autom. Hinzufügen" is set.
    settings_.archives.Add(QFileInfo(path).absoluteFilePath());
}

// ---- flows

void CMainFrame::RememberDocumentView() {
    const QString path = DocumentPath();
    // Unnamed documents and ones shown under an override title keep no view in the settings.
    if (path.isEmpty() || !titleOverride_.isEmpty()) return;
    CZTSettings::DocumentView view;
    // The link paths are page titles: an encrypted document's stay out of
    // the settings file (an entry from before it was encrypted goes).
    if (doc_->Archive().IsEncrypted()) return CZTSettings::SaveDocumentView(path, view);
    view.expanded = tree_->ExpandedPaths();
    if (CZTPageNode* p = tree_->CurrentPage()) view.selected = QString::fromLatin1(zt::LinkPath(p));
    CZTSettings::SaveDocumentView(path, view);
}

void CMainFrame::RestoreDocumentView() {
    const CZTSettings::DocumentView view = CZTSettings::LoadDocumentView(DocumentPath());
    tree_->ExpandPaths(view.expanded);
    if (view.selected.isEmpty()) return;
    // The stored path is Latin-1; a path that no longer resolves leaves the selection as it is.
    const QByteArray bytes = view.selected.toLatin1();
    if (CZTPageNode* p = zt::ResolvePath(doc_->Tree(), nullptr, std::string_view(bytes.constData(), size_t(bytes.size()))))
        tree_->SelectPage(p);
}

void CMainFrame::NewDocument() {
    if (server_) server_->Disconnect();
    // The old document's view is stored before the document is cleared.
    RememberDocumentView();
    reminders_->DocumentCleared();
    // The tree is told to expect a reload around each change of the whole document.
    tree_->BeginReload();
    doc_->New();
    tree_->EndReload();
    titleOverride_.clear();
    readOnly_ = false;
    readOnlyFile_ = false;
    CZTPageNode* page = doc_->InsertPage(nullptr, CZTPageTree::Placement::AsChild, CZTPageTree::NewEntryTitle());
    // The first page does not count as a change, so closing an untouched new document asks
    // nothing.
    doc_->Archive().SetModified(false);
    OnDocumentReplaced();
    if (page) {
        tree_->SelectPage(page);
        // Editing the title starts only when the window is visible, not while it is being built.
        if (isVisible()) tree_->EditCurrentTitle();
    }
}

bool CMainFrame::OpenDocument(const QString& path, bool askOthers) {
    const QString full = QFileInfo(path).absoluteFilePath();
    // When another instance takes the document, this window keeps what it has and reports success.
    if (askOthers && SendOpenToRunningInstance(full, ownInstanceSocket)) return true;
    RememberDocumentView();
    // Kept to return to this page when opening fails.
    CZTPageNode* current = tree_->CurrentPage();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tree_->BeginReload();
    const bool ok = doc_->Open(Path8(full));
    // The key file or token of the credentials prompt is let go.
    ownPrompter_->ReleaseKeySource();
    tree_->EndReload();
    QApplication::restoreOverrideCursor();
    if (!ok) {
        if (settings_.archives.autoRemove) settings_.archives.Remove(full);
        settings_.RemoveRecentFile(full);
        // The reader's own words go to the log; the user saw the message.
        qWarning("zettrix: %s: %s", qPrintable(full), doc_->Archive().lastError.c_str());
        // The document that was open stays, at the page it showed.
        CZTPageNode* back = current ? doc_->Tree().FindPage(current->Ident()) : nullptr;
        tree_->SelectPage(back ? back : doc_->Tree().FirstRootPage());
        UpdateTitle();
        UpdateCommandUI();
        UpdateStatus();
        return false;
    }
    if (server_) server_->Disconnect();
    titleOverride_.clear();
    // A file the user may not replace opens for reading only: saving would
    // fail at the end, after the work was done.
    readOnlyFile_ = !(canReplaceFile ? canReplaceFile(full) : CanReplaceFile(full));
    readOnly_ = readOnlyFile_;
    AddToArchives(full);
    settings_.AddRecentFile(full);
    OnDocumentReplaced();
    RestoreDocumentView();
    reminders_->DocumentOpened();
    if (readOnlyFile_) {
        // SetReadOnly passes the state on to the tree, the text and the search parts.
        SetReadOnly(true);
        statusBar()->showMessage(QString::fromUtf8(FormatMessage(UiMsg::DocumentOpenedReadOnly, {full.toStdString()})));
    }
    return true;
}

// A body that cannot be loaded leaves a new empty document; the title goes to the document in
// CP-1252 and stays as the window's override title.
bool CMainFrame::OpenRevision(const std::string& body, const QString& title) {
    reminders_->DocumentCleared();
    tree_->BeginReload();
    const bool ok = doc_->OpenRevisionBody(body, zt::Utf8ToCp1252(title.toStdString()));
    tree_->EndReload();
    if (!ok) {
        NewDocument();
        return false;
    }
    if (server_) server_->Disconnect();
    readOnly_ = false;
    readOnlyFile_ = false;
    titleOverride_ = title;
    OnDocumentReplaced();
    return true;
}

bool CMainFrame::RestoreRevision(int32_t time) {
    const QString path = DocumentPath();
    // Only a saved file of this window that may be written, not a revision, a server document or a
    // read-only file, can be restored.
    if (path.isEmpty() || doc_->Archive().NeverSaved() || !titleOverride_.isEmpty() || readOnlyFile_ ||
        !IsEditable() || (server_ && server_->Active())) {
        prompter_->Message(MessageText(UiMsg::RestoreNotPossible));
        return false;
    }
    text_->SaveCurrentPage();
    // The state now stays in the history as a revision of its own.
    if (doc_->IsModified() && !SaveDocumentTo(path)) return false;
    // The current page is found again by ident after the history's state is loaded.
    const int32_t current = tree_->CurrentPage() ? tree_->CurrentPage()->Ident() : 0;
    tree_->BeginReload();
    const zt::Status restored = doc_->RestoreRevision(time);
    tree_->EndReload();
    if (!restored) {
        prompter_->Message(restored.error().text);
        return false;
    }
    OnDocumentReplaced();
    reminders_->Reload();
    CZTPageNode* page = current ? doc_->Tree().FindPage(current) : nullptr;
    tree_->SelectPage(page ? page : doc_->Tree().FirstRootPage());
    // The restored state is saved at once, which makes it the newest revision.
    return SaveDocumentTo(path);
}

void CMainFrame::ShowServerDocument(const std::function<bool(CZTDocument&)>& build, const QString& title) {
    RememberDocumentView();
    reminders_->DocumentCleared();
    tree_->BeginReload();
    // The result of build is not checked; the document is shown as it is afterwards.
    build(*doc_);
    tree_->EndReload();
    readOnly_ = false;
    readOnlyFile_ = false;
    titleOverride_ = title;
    OnDocumentReplaced();
    reminders_->DocumentOpened();
}

void CMainFrame::CreateFileSync() {
    CZTFileSync::Hooks hooks;
    hooks.path = [this] {
        // Server documents and revisions shown have no file of their own.
        if ((server_ && server_->Active()) || !titleOverride_.isEmpty() || doc_->Archive().NeverSaved()) return QString();
        return DocumentPath();
    };
    hooks.editable = [this] { return IsEditable() && !(server_ && server_->Active()); };
    hooks.storeText = [this] {
        text_->SaveCurrentPage();
        reminders_->StoreReminders();
    };
    hooks.pageTextChanged = [this](int32_t ident) {
        if (text_->CurrentIdent() == ident) text_->SwitchPage(0); // shown again, not stored over
    };
    hooks.status = [this](const QString& text) { statusBar()->showMessage(text); };
    hooks.documentChanged = [this] {
        reminders_->Reload();
        tree_->ApplyBackground();
        UpdateTitle();
        UpdateCommandUI();
        UpdateStatus();
    };
    hooks.reopen = [this](const QString& path) { OpenDocument(path); };
    hooks.chooseFile = [this] { return ChooseFile(false, QFileInfo(DocumentPath()).absolutePath()); };
    sync_ = std::make_unique<CZTFileSync>(*doc_, *tree_->PageModel(), std::move(hooks));
    textFrame_->SetBar(sync_->Bar());
    // The sync part answers its commands' state and runs them through these two functions.
    commands_.Register(Part::Sync, {[this](int id, bool*) { return sync_->IsEnabled(id); },
                                    [this](int id) { sync_->Execute(id); }});
}

QString CMainFrame::ChooseFile(bool save, const QString& suggestion) {
    // The chooseFile callback, when set, replaces the file dialogs.
    if (chooseFile) return chooseFile(save, suggestion);
    const QString filter = QStringLiteral("Zettrix Dateien (*.ztd);;Alle Dateien (*)");
    if (save)
        return QFileDialog::getSaveFileName(this, QStringLiteral("Speichern unter"), suggestion, filter);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Öffnen"), suggestion, filter);
}

bool CMainFrame::SaveDocument() {
    if (server_->Active()) {
        reminders_->StoreReminders(); // the reminders go into their pages first, as for a file
        return server_->Save();
    }
    const QString path = DocumentPath();
    // A document without a file, never saved, or opened read-only is saved under a new name.
    if (path.isEmpty() || doc_->Archive().NeverSaved() || readOnlyFile_) return SaveDocumentAs();
    return SaveDocumentTo(path);
}

bool CMainFrame::SaveDocumentAs() {
    // A document in directory form is saved as an ordinary single file.
    if (doc_->Archive().Core().directoryForm &&
        !prompter_->AskOkCancel(MessageText(UiMsg::ConvertSpecialDirectory)))
        return false;
    QString suggestion = DocumentPath();
    // With no path the title becomes the name, with '/' and ':' made '-': "a/b: c" suggests "a-b-
    // c.ztd".
    if (suggestion.isEmpty()) suggestion = DocumentTitle().replace(QRegularExpression(QStringLiteral("[/:]")), QStringLiteral("-")) + QStringLiteral(".ztd");
    QString file = ChooseFile(true, suggestion);
    if (file.isEmpty()) return false;
    // The suffix is added only when the chosen name has none: "notes" becomes "notes.ztd",
    // "notes.txt" stays.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".ztd");
    return SaveDocumentTo(file);
}

bool CMainFrame::SaveDocumentTo(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    text_->SaveCurrentPage(); // the text goes into the page before the document is written
    statusBar()->showMessage(QStringLiteral("Speichern: %1").arg(full));
    reminders_->StoreReminders(); // the reminders go into their pages first
    // SaveStarting and Saved bracket the write for the file sync.
    sync_->SaveStarting();
    const bool ok = doc_->Save(Path8(full));
    QApplication::restoreOverrideCursor();
    statusBar()->clearMessage();
    // What another program wrote meanwhile was merged in: views and marks follow.
    sync_->Saved(ok);
    // When the document refuses to be written under this name, the user is asked for another.
    if (!ok && doc_->LastSaveRefusal() == kSaveUnderOtherName) return SaveDocumentAs();
    if (ok) {
        // A server document saved under a file name is that file from now on.
        server_->Detach();
        // Only a document that now lives at the saved path loses its override title.
        if (DocumentPath() == full) titleOverride_.clear();
        if (readOnlyFile_ && DocumentPath() == full) {
            // Saved under a name of its own: the document can change again.
            readOnlyFile_ = false;
            SetReadOnly(false);
        }
        settings_.AddRecentFile(full);
        UpdateTitle();
    }
    UpdateCommandUI();
    UpdateStatus();
    tree_->viewport()->update();
    return ok;
}

// True lets the caller go on: nothing changed, the user said No, or the save worked; Cancel or a
// failed save give false.
bool CMainFrame::SaveModified() {
    text_->SaveCurrentPage();
    if (!doc_->IsModified()) return true;
    Prompter::Answer a =
        prompter_->AskYesNoCancel(FormatMessage(UiMsg::SaveChangesQuestion, {DocumentTitle().toStdString()}));
    if (a == Prompter::Answer::Cancel) return false;
    if (a == Prompter::Answer::No) return true;
    return SaveDocument();
}

void CMainFrame::AutoSave() {
    text_->SaveCurrentPage();
    // Automatic saves skip documents that cannot or may not be written.
    if (!doc_->IsModified() || !IsEditable() || readOnlyFile_) return;
    if (DocumentPath().isEmpty() || doc_->Archive().NeverSaved()) return; // no name to save under yet
    SaveDocumentTo(DocumentPath());
}

// ---- commands

void CMainFrame::FollowLink(const QString& text) {
#ifdef ZT_HAVE_SCRIPT
    // A link that a script takes is not followed as an ordinary link.
    if (RunScriptLink(*this, text)) return;
#endif
    zt::LinkContext ctx;
    ctx.tree = &doc_->Tree();
    ctx.current = tree_->CurrentPage();
    ctx.archive = &doc_->Archive();
    // Forced, so a link to the page shown already stores and shows it again.
    ctx.selectPage = [this](CZTPageNode* page) { SelectPageForced(page); };
    ctx.openFile = [this](CZTPageNode* page, const std::string& name) {
        SelectPageForced(page);
        files_->SelectFile(QString::fromStdString(zt::Cp1252ToUtf8(name)));
        files_->OpenFile(name, false);
    };
    ctx.openExternal = [this](const std::string& address) {
        const QUrl url = QUrl::fromUserInput(QString::fromStdString(address));
        // The openUrl callback, when set, replaces the desktop services.
        if (!(openUrl ? openUrl(url) : QDesktopServices::openUrl(url)))
            forward_->Message(FormatMessage(UiMsg::AddressOpenFailed, {address}), zt::Prompter::Icon::Warning);
    };
    ctx.message = [this](const std::string& m) { forward_->Message(m, zt::Prompter::Icon::Warning); };
    zt::FollowLink(text.toStdString(), ctx);
}

void CMainFrame::CreateReminders() {
    reminders_ = std::make_unique<CZTReminderCenter>(*doc_, settings_, [this]() -> Prompter& { return *prompter_; },
                                                     this);
    reminders_->showPage = [this](int32_t ident) {
        if (hiddenToTray_ || !isVisible()) ShowFromTray();
        raise();
        activateWindow();
        if (CZTPageNode* page = doc_->Tree().FindPage(ident)) SelectPageForced(page);
    };
    reminders_->currentPage = [this]() -> int32_t {
        CZTPageNode* page = tree_->CurrentPage();
        return page ? page->Ident() : 0;
    };
    // Mail bodies: the plain text of the page, or of the page and its
    // subtree, with numbered titles when "caption" is on.
    reminders_->composeBody = [this](CZTPageNode* page, bool subtree) {
        text_->SaveCurrentPage();
        std::string out;
        std::vector<const CZTPageNode*> pages{page};
        if (subtree) {
            pages.clear();
            for (const auto& e : doc_->Tree().BuildPageList(page)) pages.push_back(doc_->Tree().FindPage(e.ident));
        }
        int n = 0;
        for (const CZTPageNode* p : pages) {
            if (!p) continue;
            if (settings_.prefs.caption || subtree) {
                out += (settings_.prefs.caption ? std::to_string(++n) + ". " : std::string()) +
                       zt::Cp1252ToUtf8(p->Title()) + "\n\n";
            }
            std::string text;
            if (zt::RtfToText(doc_->PageText(p), zt::RtfTextMode::Utf8, text)) out += text;
            out += "\n";
        }
        return out;
    };
}

// Selecting the page shown already would change nothing, so its text is switched to again instead.
void CMainFrame::SelectPageForced(CZTPageNode* page) {
    if (page == tree_->CurrentPage())
        text_->SwitchPage(page->Ident()); // stored and shown again
    else
        tree_->SelectPage(page);
}

void CMainFrame::PageChosen(int ident, const QString& file) {
    CZTPageNode* page = doc_->Tree().FindPage(ident);
    if (!page) return;
    if (page != tree_->CurrentPage()) tree_->SelectPage(page);
    if (!file.isEmpty()) {
        ToggleFilesPane(false);
        files_->SelectFile(file);
        files_->setFocus();
    } else {
        text_->setFocus();
    }
}

// programPath, when set, replaces this program's own file.
QString CMainFrame::Program() const {
    return programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
}

void CMainFrame::StartInstance(const QString& option) {
    // The new instance is not a child of this one.
    QProcess::startDetached(Program(), {option});
}

void CMainFrame::DocProperties() {
    CZTDocPropertiesDialog dlg(*doc_, IsEditable(), this);
    dlg.exec();
}

void CMainFrame::Archives() {
    CZTArchivesDialog dlg(settings_.archives, this);
    if (dlg.exec() == QDialog::Accepted && !dlg.chosen.isEmpty()) {
        // The document is opened only when the current one is saved or given up, and another
        // instance may take it.
        if (SaveModified()) OpenDocument(dlg.chosen, true);
    }
}

void CMainFrame::ShowOptions() {
    CZTOptionsDialog::Capabilities caps;
    CZTOptionsDialog dlg(settings_.prefs, caps, [this](const CZTPreferences& before) { ApplyPreferences(before); },
                         this, reminders_->MailOptionsPage());
    dlg.exec();
}

void CMainFrame::ShowHistory() {
    // The source and the dialog live in this scope together, so the dialog never outlives it.
    CZTDocumentRevisions source(doc_->Archive().Core().history);
    CZTHistoryDialog dlg(&source, *prompter_, this);
    // Changing the history marks the document as modified.
    dlg.changed = [this] { doc_->SetModified(); };
    dlg.restore = [this](const CZTRevisionKey& key) { return RestoreRevision(key.time); };
    dlg.show = [this](const QString& label, const std::string& body) {
        // T: the window title up to the blank before its last "-".
        QString title = windowTitle();
        // For "notes - Zettrix" the last '-' is at 6 and left(5) gives "notes"; a read-only mark
        // stays in the title.
        const qsizetype dash = title.lastIndexOf(QLatin1Char('-'));
        if (dash > 0) title = title.left(dash - 1);
        // Label and title are L and T of the hand-over; the receiver needs the same pair to open
        // the message.
        const std::string l = label.toStdString(), t = title.toStdString();
        std::string message = SealRevision(body, l, t);
        if (message.empty()) {
            prompter_->Message(MessageText(UiMsg::RevisionWriteFailed));
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The program path goes to the hand-over in the local 8-bit encoding.
        HandOverResult r = SendRevision(QFile::encodeName(Program()).toStdString(), l, t, message);
        QApplication::restoreOverrideCursor();
        if (r == HandOverResult::Timeout)
            prompter_->Message(MessageText(UiMsg::TimeoutExceeded));
        else if (r != HandOverResult::Done)
            prompter_->Message(MessageText(UiMsg::RevisionWriteFailed));
    };
    dlg.exec();
}

void CMainFrame::RemoveHistory() {
    if (!prompter_->AskYesNo(MessageText(UiMsg::ConfirmRemoveHistory))) return;
    // The document is marked modified only when the history was removed.
    if (doc_->Archive().Core().history.RemoveHistory()) doc_->SetModified();
}

} // namespace zt::ui
