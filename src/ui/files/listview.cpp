// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/files/listview.h"

#include <algorithm>

#include "ui/widgets/backgrounddialog.h"

#include <QCheckBox>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <memory>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QFontMetrics>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "text/pagecolors.h"
#include "ui/files/filedialogs.h"
#include "ui/files/openwith.h"
#include "ui/host/commands.h"
#include "ui/widgets/sizes.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

namespace {

// The raw Windows-1252 bytes of the name are kept beside the displayed UTF-8 text. Sorting,
// lookups and every command work on these bytes, so they match the names the document holds.
constexpr int kNameRole = Qt::UserRole;      // the name's Windows-1252 bytes
// Sizes and times are stored as numbers so that they sort numerically, with 9 before 10, and not
// by their display text.
constexpr int kNumberRole = Qt::UserRole + 1; // size or time for sorting

// U turns a document name into display text and B turns it back. Local encodes a Qt path for the
// local file system before it is handed to the core calls.
QString U(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }
std::string B(const QString& text) { return Utf8ToCp1252(text.toStdString()); }
std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Names sort byte-wise and case-sensitively, sizes and times as numbers.
class FileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // In the name column the raw bytes are compared, so the order is case-sensitive: "B" (0x42)
    // sorts before "a" (0x61). The other columns compare the stored numbers as 64-bit values, and
    // an item without a number counts as 0.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == CZTListView::NameColumn)
            return data(0, kNameRole).toByteArray() < other.data(0, kNameRole).toByteArray();
        return data(column, kNumberRole).toLongLong() < other.data(column, kNumberRole).toLongLong();
    }
};

// mtime is in nanoseconds. A size of -1 means the stat call failed, which callers test with size
// >= 0.
struct FileTimes {
    qint64 mtime = 0;
    qint64 size = -1;
};
// A failed stat returns the defaults, so a missing file reads as size -1 and mtime 0.
FileTimes Stat(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    // The seconds and nanoseconds are joined into one nanosecond count. Example: 100 s and 5 ns
    // give 100000000005.
    return {qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

} // namespace

// Grid lines between the cells, and renaming in place through RenameFile.
class CZTFileNameDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps the view so that a finished edit can be handed to RenameFile.
    explicit CZTFileNameDelegate(CZTListView* view) : QStyledItemDelegate(view), view_(view) {}
    // After the default painting, a line is drawn along the right and bottom edge of each cell in
    // the palette's Mid colour, which gives the grid. save and restore keep the pen change out of
    // later painting.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        p->save();
        p->setPen(option.palette.color(QPalette::Mid));
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
    }
    // The model is never written here. The old name comes from the stored bytes, and if the view
    // rejects the rename, the item simply keeps its old text.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (!edit) return;
        const std::string old = index.data(kNameRole).toByteArray().toStdString();
        const QString text = edit->text();
        // Renaming rebuilds the list, which the editor must not see.
        QTimer::singleShot(0, view_, [v = view_, old, text] { v->RenameFile(old, text); });
    }

private:
    CZTListView* view_;
};

// The view is a flat four-column list sorted by name. Clicks never start an editor, and drops are
// accepted while drags are left to the startFileDrag hook. A file system watcher follows the
// copies opened with programs.
CZTListView::CZTListView(CZTDocument& doc, Prompter& prompter, QWidget* parent)
    : QTreeWidget(parent), doc_(doc), prompter_(prompter) {
    setObjectName(QStringLiteral("filesView"));
    setAccessibleName(QStringLiteral("Angehängte Dateien"));
    setAccessibleDescription(QStringLiteral("Die Dateien der gewählten Seite; Eingabe öffnet, F2 benennt um, Entf löscht."));
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without edit triggers a double-click opens the file. Renaming starts only through editItem
    // in Execute.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setHeaderLabels({QStringLiteral("Dateiname"), QStringLiteral("Größe"), QStringLiteral("Zuletzt geändert"),
                     QStringLiteral("Erstellt am")});
    headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    headerItem()->setTextAlignment(ModifiedColumn, Qt::AlignCenter);
    headerItem()->setTextAlignment(CreatedColumn, Qt::AlignCenter);
    // The widths were made for a small dialog font: they grow with the font
    // in use, and the date columns always hold a whole stamp and their title.
    const QFontMetrics fm(font());
    // The scale is never below 1. Example: an average character width of 7 px gives 1.4, so the
    // name column becomes 168 px.
    const double scale = std::max(1.0, fm.averageCharWidth() / 5.0);
    // The padding adds the header margin on both sides plus 16 pixels.
    const int pad = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
    const int stamp = fm.horizontalAdvance(QStringLiteral("88.88.8888 88:88:88")) + pad;
    const QFontMetrics hm(header()->font());
    setColumnWidth(NameColumn, int(120 * scale));
    setColumnWidth(SizeColumn, std::max(int(60 * scale), hm.horizontalAdvance(QStringLiteral("Größe")) + pad));
    setColumnWidth(ModifiedColumn,
                   std::max({int(100 * scale), stamp, hm.horizontalAdvance(QStringLiteral("Zuletzt geändert")) + pad}));
    setColumnWidth(CreatedColumn,
                   std::max({int(100 * scale), stamp, hm.horizontalAdvance(QStringLiteral("Erstellt am")) + pad}));
    header()->setStretchLastSection(true);
    header()->setSortIndicatorShown(true);
    setSortingEnabled(true);
    sortByColumn(NameColumn, Qt::AscendingOrder);
    setItemDelegate(new CZTFileNameDelegate(this));
    setAcceptDrops(true);
    // DropOnly lets the view accept drops. Dragging out goes through the startDrag override.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAutoFillBackground(true);
    // A double-click opens the file and waits for the program; see OnDoubleClick.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDoubleClick(item); });
    // File and directory signals both go to OnWatchedChange. Because that method compares stat
    // values, a signal that reflects no real change is harmless.
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { OnWatchedChange(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { OnWatchedChange(); });
}

// Destroying the view drops the watches and temporary copies the same way closing the document
// does.
CZTListView::~CZTListView() { DocumentClosing(); }

// The page is looked up by ident on every call instead of being kept as a pointer, so a page that
// has since been deleted gives null. An ident of 0 means no page is shown.
CZTPageNode* CZTListView::Page() const { return ident_ > 0 ? doc_.Tree().FindPage(ident_) : nullptr; }

// Without an isEditable hook the view counts as editable.
bool CZTListView::Editable() const { return isEditable ? isEditable() : true; }

// ---- the list

void CZTListView::ShowPage(CZTPageNode* page) {
    // The list is rebuilt from the core node's file entries. Sorting is off while the rows are
    // filled and is turned back on afterwards, which sorts the rows once by the current column.
    clear();
    // With no page the ident becomes 0, so Page() returns null and every operation returns early.
    ident_ = page ? page->Ident() : 0;
    if (page) {
        const CZTNode* node = doc_.Archive().Core().Node(page->Ident());
        setSortingEnabled(false);
        if (node) {
            for (const CZTFileEntry& f : node->files) {
                auto* item = new FileItem(this);
                // ItemIsEditable lets editItem open an editor for the rename command, while
                // NoEditTriggers stops clicks from starting one.
                item->setFlags(item->flags() | Qt::ItemIsEditable);
                item->setText(NameColumn, U(f.name));
                item->setData(NameColumn, kNameRole, QByteArray::fromStdString(f.name));
                item->setText(SizeColumn, QString::number(f.uncompressedLength));
                item->setData(SizeColumn, kNumberRole, qlonglong(f.uncompressedLength));
                item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
                // A time of 0 or less is replaced by 1 in both the text and the sort key, so such
                // files sort at the start of the date columns.
                const int32_t times[2] = {f.mtime > 0 ? f.mtime : 1, f.ctime > 0 ? f.ctime : 1};
                for (int c : {ModifiedColumn, CreatedColumn}) {
                    // The index c - ModifiedColumn is 0 or 1 only while CreatedColumn directly
                    // follows ModifiedColumn.
                    const int32_t t = times[c - ModifiedColumn];
                    item->setText(c, FormatStamp(t));
                    item->setData(c, kNumberRole, qlonglong(t));
                    item->setTextAlignment(c, Qt::AlignCenter);
                }
            }
        }
        setSortingEnabled(true);
    }
    // The colour belongs to each page, so it is applied again for every page shown.
    ApplyBackground();
}

// The selection is remembered by name and the sort column and order from the header, and both are
// restored after the rebuild. A selected name that no longer exists is dropped quietly.
void CZTListView::Refresh() {
    const std::vector<std::string> selected = SelectedFiles();
    const int column = sortColumn();
    const Qt::SortOrder order = header()->sortIndicatorOrder();
    ShowPage(Page());
    sortByColumn(column, order);
    for (const std::string& n : selected)
        if (QTreeWidgetItem* item = FindItem(n)) item->setSelected(true);
}

// The display name is converted back to bytes before the lookup. If no item matches, the current
// selection stays as it was.
void CZTListView::SelectFile(const QString& name) {
    QTreeWidgetItem* item = FindItem(B(name));
    if (!item) return;
    clearSelection();
    setCurrentItem(item);
    item->setSelected(true);
}

// A null item gives an empty name.
std::string CZTListView::ItemName(const QTreeWidgetItem* item) const {
    return item ? item->data(NameColumn, kNameRole).toByteArray().toStdString() : std::string();
}

// This is a linear scan that returns the first item whose stored bytes match.
QTreeWidgetItem* CZTListView::FindItem(const std::string& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (ItemName(topLevelItem(i)) == name) return topLevelItem(i);
    return nullptr;
}

// The names come in the list's current sort order, not in the order the rows were clicked.
std::vector<std::string> CZTListView::SelectedFiles() const {
    std::vector<std::string> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) out.push_back(ItemName(topLevelItem(i)));
    return out;
}

QStringList CZTListView::Names() const {
    QStringList out;
    for (int i = 0; i < topLevelItemCount(); ++i) out << topLevelItem(i)->text(NameColumn);
    return out;
}

// The list is rebuilt first, so listeners that react to filesChanged already see the new rows.
void CZTListView::Changed() {
    Refresh();
    emit filesChanged();
}

// The page colour is stored with red in the low byte, then green, then blue. Example: 0x0080FF
// gives red 255, green 128 and blue 0. The list stays white when there is no page, no colour item
// or no files colour.
void CZTListView::ApplyBackground() {
    QColor color(Qt::white);
    std::string_view data;
    if (CZTPageNode* p = Page(); p && doc_.Archive().GetExtItem(p->Ident(), PageColors::kExtKind, data)) {
        if (auto c = PageColors::Decode(data).filesBackground)
            color = QColor(int(*c & 0xFF), int((*c >> 8) & 0xFF), int((*c >> 16) & 0xFF));
    }
    QPalette pal = palette();
    // Base is the role the view paints behind its rows. setAutoFillBackground in the constructor
    // makes the whole view use it.
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
}

// ---- commands

bool CZTListView::Handles(int id) const {
    // All file commands are always claimed. Paste is claimed only while the list has focus, so a
    // paste elsewhere goes to another handler.
    switch (id) {
    case ID_FILES_NEW:
    case ID_FILES_SELECT_ALL:
    case ID_FILES_IMPORT:
    case ID_FILES_EXPORT:
    case ID_FILES_INSERT_TEXT:
    case ID_FILES_INSERT_PICTURE:
    case ID_FILES_OPEN:
    case ID_FILES_RENAME:
    case ID_FILES_DELETE:
    case ID_FILES_PROPERTIES:
    case ID_FILES_BACKGROUND: return true;
    case ID_EDIT_PASTE: return hasFocus();
    default: return false;
    }
}

// Only local-file URLs count. A clipboard holding only remote URLs or plain data leaves paste off.
bool CZTListView::ClipboardHasFiles() const {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) return true;
    return false;
}

// Commands that change the document also need ChangesAllowed. Rename needs exactly one selected
// file, and paste needs no selection at all.
bool CZTListView::IsEnabled(int id) const {
    const size_t selected = size_t(selectedItems().size());
    switch (id) {
    case ID_FILES_NEW:
    case ID_FILES_IMPORT:
    case ID_FILES_BACKGROUND: return ChangesAllowed();
    case ID_FILES_SELECT_ALL: return topLevelItemCount() > 0;
    case ID_FILES_EXPORT:
    case ID_FILES_OPEN:
    case ID_FILES_PROPERTIES: return selected > 0;
    case ID_FILES_INSERT_TEXT:
    case ID_FILES_INSERT_PICTURE: return selected > 0 && insertTarget_ && insertTarget_->CanInsert();
    case ID_FILES_RENAME: return selected == 1 && ChangesAllowed();
    case ID_FILES_DELETE: return selected > 0 && ChangesAllowed();
    case ID_EDIT_PASTE: return selected == 0 && ChangesAllowed() && ClipboardHasFiles();
    default: return false;
    }
}

void CZTListView::Execute(int id) {
    // Re-checking here stops stale menus and shortcuts from running a disabled command. It also
    // guarantees the selection that later steps rely on, such as front() for rename.
    if (!IsEnabled(id)) return;
    // Files of a server document whose content is not here yet come in one go.
    if (id == ID_FILES_OPEN || id == ID_FILES_INSERT_TEXT || id == ID_FILES_INSERT_PICTURE)
        doc_.Archive().Core().EnsureFiles(ident_, SelectedFiles());
    switch (id) {
    case ID_FILES_NEW: NewFile(); break;
    case ID_FILES_SELECT_ALL: selectAll(); break;
    case ID_FILES_IMPORT: {
        // When the chooseImportFiles hook is set, it replaces the file dialog.
        const QStringList files = chooseImportFiles
                                      ? chooseImportFiles()
                                      : QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                                      QStringLiteral("Alle Dateien (*)"));
        if (!files.isEmpty()) ImportPaths(files);
        break;
    }
    case ID_FILES_EXPORT: ExportSelected(); break;
    case ID_FILES_OPEN:
        // Each selected file is opened in turn without waiting for its program.
        for (const std::string& name : SelectedFiles()) OpenFile(name, false);
        break;
    case ID_FILES_RENAME:
        // front() is safe here because IsEnabled demanded exactly one selected file.
        if (QTreeWidgetItem* item = FindItem(SelectedFiles().front())) {
            setCurrentItem(item, NameColumn);
            editItem(item, NameColumn);
        }
        break;
    case ID_FILES_DELETE: DeleteSelected(); break;
    case ID_FILES_PROPERTIES: ShowProperties(); break;
    case ID_FILES_INSERT_TEXT: InsertSelected(false); break;
    case ID_FILES_INSERT_PICTURE: InsertSelected(true); break;
    case ID_FILES_BACKGROUND: ChooseBackground(); break;
    case ID_EDIT_PASTE: PasteFiles(); break;
    default: break;
    }
}

// ---- operations

int CZTListView::ImportPaths(const QStringList& paths) {
    // The paths are encoded for the local file system. Conflicts go to the conflictAsker hook when
    // it is set, otherwise to a dialog on the stack. The list is rebuilt when anything was
    // imported or r.pages is nonzero, and the count of imported files is returned.
    CZTPageNode* page = Page();
    if (!page || !Editable()) return 0;
    std::vector<std::string> list;
    for (const QString& p : paths) list.push_back(Local(p));
    CZTDialogConflictAsker dialog(this);
    ConflictResolver conflicts(conflictAsker ? conflictAsker : &dialog);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ImportResult r = ImportFiles(doc_, page, list, conflicts, prompter_);
    QApplication::restoreOverrideCursor();
    if (r.imported || r.pages) Changed();
    return r.imported;
}

void CZTListView::ExportSelected() {
    CZTPageNode* page = Page();
    const std::vector<std::string> names = SelectedFiles();
    if (!page || names.empty()) return;
    // A single file is saved under a chosen name, suggested by SafeDiskName. Several files go into
    // a chosen folder, with name conflicts resolved by asking.
    if (names.size() == 1) {
        const QString suggestion = QString::fromStdString(SafeDiskName(names.front()));
        const QString path =
            chooseSavePath ? chooseSavePath(suggestion) : QFileDialog::getSaveFileName(this, QString(), suggestion);
        if (path.isEmpty()) return;
        prompter_.Status(MessageText(CoreMsg::ExportingFiles));
        ExportFile(doc_, page->Ident(), names.front(), Local(path), prompter_);
        prompter_.Status({});
        return;
    }
    const QString folder = chooseFolder ? chooseFolder()
                                        : QFileDialog::getExistingDirectory(this, QStringLiteral("Dateien Exportieren"));
    if (folder.isEmpty()) return;
    // Several files are fetched together before they are exported; ExportFiles then writes them
    // into the folder.
    doc_.Archive().Core().EnsureFiles(page->Ident(), names);
    CZTDialogConflictAsker dialog(this);
    ConflictResolver conflicts(conflictAsker ? conflictAsker : &dialog);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExportFiles(doc_, page->Ident(), names, Local(folder), conflicts, prompter_);
    QApplication::restoreOverrideCursor();
}

// A temporary copy is written and the user chooses Open, Save or Cancel. Save moves the copy to
// the chosen path. Open starts the program, either detached or, with wait, inside a nested event
// loop. A wait run compares the copy's stat values before and after to offer reading the file
// back. The return value tells whether the file was opened or saved.
bool CZTListView::OpenFile(const std::string& name, bool wait) {
    CZTPageNode* page = Page();
    if (!page) return false;
    const int32_t ident = page->Ident();
    // The copy is recorded in temps_, so it is removed when the document closes unless it is
    // forgotten first.
    const std::string path = WriteTempCopy(doc_, ident, name, temps_, prompter_);
    if (path.empty()) return false;
    const QString qpath = QFile::decodeName(path.c_str());
    const CZTAssociation assoc = FindAssociation(qpath);
    // The association's executable flag is used as the starting value of the no-file-argument box.
    CZTOpenFileDialog ask(U(name), assoc.command, assoc.executable, this);
    const int choice = ask.exec();
    if (choice == CZTOpenFileDialog::Save) {
        const QString suggestion = QString::fromStdString(SafeDiskName(name));
        const QString target =
            chooseSavePath ? chooseSavePath(suggestion) : QFileDialog::getSaveFileName(this, QString(), suggestion);
        if (target.isEmpty()) {
            temps_.Remove(path);
            return false;
        }
        // The target is removed first because QFile::rename does not overwrite an existing file.
        QFile::remove(target);
        const bool moved = QFile::rename(qpath, target);
        // Once moved, the file belongs to the user, so it is forgotten and not deleted at close.
        // If the move failed, the copy is removed.
        if (moved) temps_.Forget(path);
        else {
            temps_.Remove(path);
            prompter_.Message(FormatMessage(CoreMsg::FileWriteFailed, {target.toStdString()}), Prompter::Icon::Error);
        }
        return moved;
    }
    if (choice != CZTOpenFileDialog::Open) {
        temps_.Remove(path); // nobody uses the copy
        return false;
    }
    // splitCommand undoes the quoting that JoinCommandWord adds. The first word is the program and
    // the rest are its arguments.
    QStringList words = QProcess::splitCommand(ask.Command());
    if (words.isEmpty()) {
        prompter_.Message(FormatMessage(UiMsg::ProgramStartFailed, {""}), Prompter::Icon::Error);
        temps_.Remove(path);
        return false;
    }
    const QString program = words.takeFirst();
    // Unless the box is checked, the path of the copy goes last among the arguments.
    if (!ask.NoFileArgument()) words << qpath;
    const bool readOnly = !Editable();
    // For a read-only document the copy gets only ReadOwner, so the program cannot save over it.
    // The execute bit is added only when the copy itself is the program.
    QFile::Permissions perms = QFile::ReadOwner | (readOnly ? QFile::Permissions() : QFile::WriteOwner);
    if (program == qpath) perms |= QFile::ExeOwner; // the file is the program
    QFile::setPermissions(qpath, perms);

    if (!wait) {
        if (!QProcess::startDetached(program, words)) {
            prompter_.Message(FormatMessage(UiMsg::ProgramStartFailed, {program.toStdString()}), Prompter::Icon::Error);
            return false;
        }
        return true; // the copy stays listed until the document closes
    }

    const FileTimes before = Stat(path);
    // DocumentClosing raises generation_, and alive notices when the view is destroyed. Both cases
    // can happen while the nested loop runs.
    const int generation = generation_;
    QPointer<CZTListView> alive(this);
    QProcess process;
    QEventLoop loop;
    bool failed = false;
    // The loop quits when the process finishes or fails to start. Other errors are left to the
    // finished signal.
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failed = true;
            loop.quit();
        }
    });
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, words);
    // The loop is skipped when the start has already failed or the process has already ended.
    if (!failed && process.state() != QProcess::NotRunning) loop.exec(); // the window stays alive meanwhile
    // The document may have been closed (or the view destroyed) meanwhile.
    if (!alive || generation != generation_) return false;
    if (failed) {
        // Owner write access is restored so that the copy can later be removed or read back.
        QFile::setPermissions(qpath, QFile::ReadOwner | QFile::WriteOwner);
        prompter_.Message(FormatMessage(UiMsg::ProgramStartFailed, {program.toStdString()}), Prompter::Icon::Error);
        temps_.Remove(path);
        return false;
    }
    QFile::setPermissions(qpath, QFile::ReadOwner | QFile::WriteOwner);
    const FileTimes after = Stat(path);
    // A change counts only while the copy still exists. Example: the same size with a later mtime
    // counts as changed.
    const bool changed = after.size >= 0 && (after.mtime != before.mtime || after.size != before.size);
    if (changed) {
        // A read-only document is never read back. The copy is removed whether or not the user
        // agrees.
        if (!readOnly && prompter_.AskOkCancel(MessageText(UiMsg::RereadChangedFile))) {
            // The page is looked up again by ident because the page shown may have changed during
            // the loop.
            if (ReadBackFile(doc_, doc_.Tree().FindPage(ident), name, path, prompter_)) Changed();
        }
        temps_.Remove(path);
        return true;
    }
    // Many programs hand the file to an instance that already runs and return
    // at once: the copy is watched until the document closes.
    if (!readOnly && after.size >= 0) Watch({path, ident, name, after.mtime, after.size});
    else temps_.Remove(path);
    return true;
}

// Both the file and its folder are watched. The folder is added only once, even when several
// copies share it.
void CZTListView::Watch(const Watched& w) {
    watched_.push_back(w);
    const QString file = QFile::decodeName(w.path.c_str());
    watcher_->addPath(file);
    const QString dir = QFileInfo(file).absolutePath();
    if (!watcher_->directories().contains(dir)) watcher_->addPath(dir); // editors that save by renaming
}

std::vector<std::string> CZTListView::WatchedFiles() const {
    std::vector<std::string> out;
    for (const Watched& w : watched_) out.push_back(w.path);
    return out;
}

// asking_ guards against re-entry, because the modal question can deliver more watcher signals.
// Each watched copy's stat values are compared with the stored ones, and the first changed copy is
// offered for reading back.
void CZTListView::OnWatchedChange() {
    if (asking_) return;
    for (size_t i = 0; i < watched_.size(); ++i) {
        Watched& w = watched_[i];
        const FileTimes now = Stat(w.path);
        const QString file = QFile::decodeName(w.path.c_str());
        // A file replaced by a rename drops out of the watcher, so it is added again while it
        // exists.
        if (now.size >= 0 && !watcher_->files().contains(file)) watcher_->addPath(file); // replaced by a rename
        if (now.size < 0 || (now.mtime == w.mtime && now.size == w.size)) continue;
        // The new values are stored before asking, so the same change is never asked about twice,
        // even when the user declines.
        w.mtime = now.mtime;
        w.size = now.size;
        // In a read-only document the values are still updated, but nothing is asked.
        if (!Editable()) continue;
        asking_ = true;
        // A copy is taken because watched_ can be cleared while the question is open, which would
        // leave w dangling.
        const Watched copy = w;
        const bool reread = prompter_.AskOkCancel(MessageText(UiMsg::RereadChangedFile));
        asking_ = false;
        if (reread && ReadBackFile(doc_, doc_.Tree().FindPage(copy.ident), copy.name, copy.path, prompter_)) {
            // The list is refreshed only when the copy belongs to the page shown, but listeners
            // are always told.
            if (copy.ident == ident_) Refresh();
            emit filesChanged();
        }
        break; // the list may have changed meanwhile; later changes call again
    }
}

// The name is trimmed and converted to Windows-1252. An unchanged name is rejected silently, and
// an empty or taken name with a message. The record is attached under the new name before the old
// one is detached, so a failed attach leaves the original in place.
bool CZTListView::RenameFile(const std::string& oldName, const QString& newName) {
    CZTPageNode* page = Page();
    if (!page || !Editable()) return false;
    const std::string name = B(newName.trimmed());
    if (name == oldName) return false;
    if (name.empty()) {
        prompter_.Message(MessageText(CoreMsg::EmptyName), Prompter::Icon::Warning);
        return false;
    }
    if (doc_.Archive().GetFile(page->Ident(), name).valid) {
        prompter_.Message(MessageText(CoreMsg::NameInUse), Prompter::Icon::Warning);
        return false;
    }
    CZTFileRecord r = doc_.Archive().GetFile(page->Ident(), oldName);
    if (!r.valid) return false;
    r.name = name;
    // An AttachFile result of 0 is treated as failure.
    if (doc_.AttachFile(page, r) == 0) {
        prompter_.Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(name)}), Prompter::Icon::Error);
        return false;
    }
    doc_.DetachFile(page, oldName);
    Refresh();
    // The renamed item is selected again after the rebuild.
    SelectFile(U(name));
    emit filesChanged();
    return true;
}

void CZTListView::DeleteSelected() {
    CZTPageNode* page = Page();
    const std::vector<std::string> names = SelectedFiles();
    if (!page || names.empty() || !Editable()) return;
    // A single question covers all the selected files.
    if (!prompter_.AskYesNo(MessageText(UiMsg::ConfirmDeleteFiles))) return;
    for (const std::string& n : names) doc_.DetachFile(page, n);
    Changed();
}

void CZTListView::NewFile() {
    CZTPageNode* page = Page();
    if (!page || !Editable()) return;
    // The name is made unique from the message text plus ".txt", and the new file is stored empty
    // with the current stamp.
    const std::string name = MakeUniqueFileName(doc_, page->Ident(), std::string(MessageText(UiMsg::NewFileName)) + ".txt");
    if (!StoreFile(doc_, page, name, {}, NowStamp())) {
        prompter_.Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(name)}), Prompter::Icon::Error);
        return;
    }
    Changed();
    // The file is selected after Changed, because Changed rebuilds the list.
    SelectFile(U(name));
}

// Sizes are summed over all the selected files that are found, and records that are missing are
// skipped. Only a single selection fills the name, author and date lines. Example: files of 100
// and 50 bytes stored as 40 and 30 give 150 and 70 in the size line.
void CZTListView::ShowProperties() {
    CZTPageNode* page = Page();
    const std::vector<std::string> names = SelectedFiles();
    if (!page || names.empty()) return;
    CZTFileFacts facts;
    int64_t size = 0, packed = 0;
    for (const std::string& n : names) {
        CZTFileRecord r = doc_.Archive().GetFile(page->Ident(), n);
        if (!r.valid) continue;
        size += r.uncompressedLength;
        packed += r.storedLength;
        if (names.size() == 1) {
            facts.name = U(r.name);
            // The long name is the page path, a slash, and the file name.
            facts.longName = U(PagePath(page) + "/" + r.name);
            facts.createdBy = U(r.createdBy);
            facts.created = FormatStamp(r.ctime);
            facts.modifiedBy = U(r.modifiedBy);
            facts.modified = FormatStamp(r.mtime);
        }
    }
    facts.size = QString::fromStdString(FormatMessage(UiMsg::BytesCompressed, {std::to_string(size), std::to_string(packed)}));
    CZTFilePropertiesDialog d(facts, this);
    d.exec();
}

// Each selected file is written as a temporary copy, read whole, inserted and removed again.
// Pictures go to InsertPicture together with an error text. A text file that looks binary is
// inserted only after the user agrees. A failure is reported and the loop moves on to the next
// file.
void CZTListView::InsertSelected(bool asPicture) {
    CZTPageNode* page = Page();
    // This guard repeats the checks for callers that bypass Execute.
    if (!page || !insertTarget_) return;
    prompter_.Status(MessageText(asPicture ? UiMsg::InsertingPictures : UiMsg::InsertingTextFiles));
    for (const std::string& name : SelectedFiles()) {
        const std::string path = WriteTempCopy(doc_, page->Ident(), name, temps_, prompter_);
        if (path.empty()) continue;
        std::string bytes, error;
        bool inserted = false;
        if (!ReadWholeFile(path, bytes, &error)) {
            inserted = false;
            error = "unreadable file";
        } else if (asPicture) {
            error.clear();
            inserted = insertTarget_->InsertPicture(QByteArray::fromStdString(bytes), &error);
        } else {
            const FileKind kind = LooksBinaryFile(path);
            if (kind == FileKind::Binary &&
                !prompter_.AskOkCancel(FormatMessage(UiMsg::FileLooksBinary, {Cp1252ToUtf8(name)}))) {
                temps_.Remove(path);
                continue; // skipped by the user
            }
            // A file classified as RTF is passed to InsertText with the RTF flag set.
            inserted = insertTarget_->InsertText(bytes, kind == FileKind::Rtf);
        }
        temps_.Remove(path);
        // A file that cannot be inserted is reported and skipped.
        if (!inserted)
            prompter_.Message(asPicture ? PictureFailureText(Cp1252ToUtf8(name), error)
                                        : FormatMessage(UiMsg::TextFileReadFailed, {Cp1252ToUtf8(name)}),
                              Prompter::Icon::Error);
    }
    prompter_.Status({});
}

// The stored files colour is shown in the dialog, or white when none is set. The chosen colour is
// packed and applied to the page, and also to its siblings or subtrees when those boxes are
// checked.
void CZTListView::ChooseBackground() {
    CZTPageNode* page = Page();
    if (!page || !Editable()) return;
    std::string_view data;
    PageColors colors;
    if (doc_.Archive().GetExtItem(page->Ident(), PageColors::kExtKind, data)) colors = PageColors::Decode(data);
    const uint32_t before = colors.filesBackground.value_or(PageColors::kNoColor);
    const QColor shown = before == PageColors::kNoColor
                             ? QColor(Qt::white)
                             : QColor(int(before & 0xFF), int((before >> 8) & 0xFF), int((before >> 16) & 0xFF));
    CZTBackgroundDialog d(shown, this);
    if (d.exec() != QDialog::Accepted) return;
    const QColor c = d.Colour();
    // The packing is red low, then green, then blue. Example: red 255, green 128 and blue 0 give
    // 0x0080FF.
    const uint32_t rgb = uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    // Choosing the colour already shown with no box checked stores nothing. This includes white on
    // a page that has no colour set.
    if (c == shown && !d.siblings->isChecked() && !d.subtrees->isChecked()) return;
    ChangePageColours(doc_, page, d.siblings->isChecked(), d.subtrees->isChecked(),
                      [rgb](PageColors& colours) { colours.SetFilesBackground(rgb); });
    ApplyBackground();
    emit filesChanged();
}

void CZTListView::PasteFiles() {
    if (!IsEnabled(ID_EDIT_PASTE)) return;
    // The clipboard is cleared only after its data was taken, so the same files are not pasted
    // twice.
    if (TakeMimeData(QApplication::clipboard()->mimeData())) QApplication::clipboard()->clear();
}

// Local-file URLs are imported, and true is returned even when every file was skipped. Otherwise
// the first kind that fits, in the order RTF, HTML, text and image, becomes a new file. False is
// returned when nothing fits or the file cannot be stored.
bool CZTListView::TakeMimeData(const QMimeData* data) {
    CZTPageNode* page = Page();
    if (!data || !page || !Editable()) return false;
    if (data->hasUrls()) {
        QStringList files;
        for (const QUrl& u : data->urls())
            if (u.isLocalFile()) files << u.toLocalFile();
        if (!files.isEmpty()) {
            ImportPaths(files);
            return true;
        }
    }
    // Data of another kind becomes a new file named after its type.
    std::string bytes, ext;
    if (data->hasFormat(QStringLiteral("text/rtf")) || data->hasFormat(QStringLiteral("application/rtf"))) {
        // text/rtf is preferred when both RTF types are offered.
        bytes = data->data(data->hasFormat(QStringLiteral("text/rtf")) ? QStringLiteral("text/rtf")
                                                                       : QStringLiteral("application/rtf"))
                    .toStdString();
        ext = ".rtf";
    } else if (data->hasHtml()) {
        // HTML is stored as UTF-8, while plain text is converted to Windows-1252.
        bytes = data->html().toStdString();
        ext = ".htm";
    } else if (data->hasText()) {
        bytes = B(data->text());
        ext = ".txt";
    } else if (data->hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // An image is stored as PNG whatever format it came in.
        qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
        bytes = png.toStdString();
        ext = ".png";
    } else {
        return false;
    }
    // PNG data is excluded because binary data may contain NUL bytes. Text without a NUL is kept
    // whole, since find returns npos.
    if (ext != ".png") bytes = bytes.substr(0, bytes.find('\0')); // text ends at its first NUL
    const std::string name = MakeUniqueFileName(doc_, page->Ident(), std::string(MessageText(UiMsg::NewFileName)) + ext);
    if (!StoreFile(doc_, page, name, bytes, NowStamp())) {
        prompter_.Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(name)}), Prompter::Icon::Error);
        return false;
    }
    Changed();
    return true;
}

// The generation is raised so that a wait in progress in OpenFile returns at once. The watches are
// removed and the temporary copies are cleared.
void CZTListView::DocumentClosing() {
    ++generation_;
    if (!watched_.empty()) {
        const QStringList files = watcher_->files(), dirs = watcher_->directories();
        if (!files.isEmpty()) watcher_->removePaths(files);
        if (!dirs.isEmpty()) watcher_->removePaths(dirs);
        watched_.clear();
    }
    temps_.Clear();
}

// ---- events

void CZTListView::OnDoubleClick(QTreeWidgetItem* item) {
    // While one program is waited for, another double-click is ignored. The flag is reset only if
    // the view still exists afterwards.
    if (!item || waiting_) return; // one program waited for at a time
    waiting_ = true;
    QPointer<CZTListView> alive(this);
    OpenFile(ItemName(item), true);
    if (alive) waiting_ = false;
}

// Widths between 1 and 9999 are applied to the columns. The order must list each of 0 to 3 exactly
// once, or it is ignored after the widths are already set.
void CZTListView::ApplyColumns(const int widths[4], const int order[4]) {
    QHeaderView* h = header();
    if (h->count() < 4) return;
    for (int i = 0; i < 4; ++i)
        if (widths[i] > 0 && widths[i] < 10000) h->resizeSection(i, widths[i]);
    bool seen[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        if (order[i] < 0 || order[i] > 3 || seen[order[i]]) return;
        seen[order[i]] = true;
    }
    // Each step moves logical column order[i] to visual position i. Positions already filled are
    // never touched, because the column to move always sits at i or further right.
    for (int i = 0; i < 4; ++i) h->moveSection(h->visualIndex(order[i]), i);
}

// The widths are read by logical column, and order[v] is the logical column at visual position v,
// the same form ApplyColumns takes. With fewer than four columns the arrays are left unchanged.
void CZTListView::ReadColumns(int widths[4], int order[4]) const {
    const QHeaderView* h = header();
    if (h->count() < 4) return;
    for (int i = 0; i < 4; ++i) {
        widths[i] = h->sectionSize(i);
        order[i] = h->logicalIndex(i);
    }
}

// Each action's enabled state is taken from IsEnabled when the menu is built, and running it goes
// through Execute, which checks again.
QMenu* CZTListView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    auto add = [&](QMenu* m, const QString& text, int id) {
        QAction* a = m->addAction(text);
        a->setData(id);
        a->setEnabled(IsEnabled(id));
        connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
    };
    add(menu, QStringLiteral("Neue Datei"), ID_FILES_NEW);
    menu->addSeparator();
    {
        QAction* a = menu->addAction(QStringLiteral("Einfügen\tStrg+V"));
        a->setData(int(ID_EDIT_PASTE));
        // This repeats IsEnabled's paste condition, without the focus check that Handles makes.
        // PasteFiles checks it again anyway.
        a->setEnabled(SelectedFiles().empty() && ChangesAllowed() && ClipboardHasFiles());
        connect(a, &QAction::triggered, this, [this] { PasteFiles(); });
    }
    add(menu, QStringLiteral("Alles auswählen"), ID_FILES_SELECT_ALL);
    menu->addSeparator();
    add(menu, QStringLiteral("Importieren..."), ID_FILES_IMPORT);
    add(menu, QStringLiteral("Exportieren..."), ID_FILES_EXPORT);
    menu->addSeparator();
    QMenu* insert = menu->addMenu(QStringLiteral("In den Text einfügen"));
    add(insert, QStringLiteral("als Text"), ID_FILES_INSERT_TEXT);
    add(insert, QStringLiteral("als Bild"), ID_FILES_INSERT_PICTURE);
    // The submenu is disabled when neither insert command is enabled.
    insert->setEnabled(IsEnabled(ID_FILES_INSERT_TEXT) || IsEnabled(ID_FILES_INSERT_PICTURE));
    menu->addSeparator();
    add(menu, QStringLiteral("Öffnen / Ausführen..."), ID_FILES_OPEN);
    menu->addSeparator();
    add(menu, QStringLiteral("Umbenennen"), ID_FILES_RENAME);
    add(menu, QStringLiteral("Löschen"), ID_FILES_DELETE);
    menu->addSeparator();
    add(menu, QStringLiteral("Eigenschaften..."), ID_FILES_PROPERTIES);
    add(menu, QStringLiteral("Hintergrundfarbe..."), ID_FILES_BACKGROUND);
    return menu;
}

void CZTListView::contextMenuEvent(QContextMenuEvent* event) {
    // The unique_ptr deletes the menu once exec returns.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    QPoint at = event->globalPos();
    // A menu opened by keyboard appears at the current item's bottom-left corner instead of the
    // event position.
    if (event->reason() != QContextMenuEvent::Mouse && currentItem())
        at = viewport()->mapToGlobal(visualItemRect(currentItem()).bottomLeft());
    menu->exec(at);
}

void CZTListView::keyPressEvent(QKeyEvent* event) {
    // While a name is being edited, these keys go to the editor.
    if (state() != QAbstractItemView::EditingState) {
        int id = 0;
        // Delete acts only without modifiers, and Enter acts only when there is a current item.
        // Paste follows the platform's key sequence.
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) id = ID_FILES_DELETE;
        else if (event->key() == Qt::Key_F2) id = ID_FILES_RENAME;
        else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) id = ID_FILES_OPEN;
        else if (event->matches(QKeySequence::Paste)) id = ID_EDIT_PASTE;
        if (id) {
            Execute(id);
            // The key is accepted even when Execute does nothing, so QTreeWidget does not handle
            // it as well.
            event->accept();
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void CZTListView::dragEnterEvent(QDragEnterEvent* event) {
    // Only the kinds TakeMimeData can take (URLs, text, HTML and images) are accepted, and only
    // while changes are allowed.
    if (ChangesAllowed() && (event->mimeData()->hasUrls() || event->mimeData()->hasText() ||
                             event->mimeData()->hasHtml() || event->mimeData()->hasImage()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CZTListView::dragMoveEvent(QDragMoveEvent* event) {
    // The kind of data was already checked when the drag entered.
    if (ChangesAllowed()) event->acceptProposedAction();
    else event->ignore();
}

// Drags out of the list run only through the startFileDrag hook. Without the hook, nothing is
// dragged.
void CZTListView::startDrag(Qt::DropActions) {
    if (startFileDrag) startFileDrag();
}

void CZTListView::dropEvent(QDropEvent* event) {
    // A drop counts as accepted only when TakeMimeData took the data.
    if (TakeMimeData(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

} // namespace zt::ui
