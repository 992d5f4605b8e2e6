// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/treedrag.h"

#include <QMainWindow>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMouseEvent>
#include <QTextDocument>
#include <QUrl>

#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/names.h"
#include "base/system.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchange.h"
#include "print/composer.h"
#include "text/pagertf.h"
#include "text/qt/rtfdocument.h"
#include "ui/files/filedialogs.h"
#include "ui/files/filesdrag.h"
#include "ui/files/listview.h"
#include "ui/host/host.h"
#include "ui/tree/pagetreemodel.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/tree/treedropfeedback.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

namespace {

// Dropped texts beyond this size are refused rather than stored.
constexpr qsizetype kMaxDroppedText = 64 * 1024 * 1024;

// Turns a message id into a QString by reading its text as UTF-8, for the titles, labels and
// options of the drop questions.
template <MessageEnum E>
QString Msg8(E id) { return QString::fromUtf8(MessageText(id)); }

// Writes `v` as four bytes, lowest byte first. The shift is done on uint32_t so negative values do
// not sign-extend: 0x01020304 gives the bytes 04 03 02 01.
std::string Int32Bytes(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i) & 0xFF);
    return s;
}

// Reverse of Int32Bytes. It reads the first four bytes lowest first, shifting in from index 3
// down, so 04 03 02 01 gives 0x01020304. It needs at least four bytes, which ReadZettrixData
// checks before calling it.
int32_t Int32At(std::string_view s) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[size_t(i)]);
    return int32_t(v);
}

// Keeps only the URLs that name local files and drops every other URL. Returns an empty list when
// there are no URLs, and callers read an empty list as "no files".
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data->hasUrls()) return files;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    return files;
}

// True for either RTF format name or for any plain text. This is the last kind of drop
// TreeDragOver and TreeDrop accept.
bool HasTextFormat(const QMimeData* data) {
    return data->hasFormat(QString::fromLatin1(kMimeRtf)) || data->hasFormat(QStringLiteral("application/rtf")) ||
           data->hasText();
}

} // namespace

// The layout is the 4-byte tag, then the title through AppendPrefixedString, then the raw document
// up to the end with no length. The short form passes an empty document, so only the tag and title
// are sent.
std::string BuildZettrixData(std::string_view title, std::string_view document) {
    std::string out = Int32Bytes(kZettrixDragTag);
    AppendPrefixedString(out, title);
    out += document;
    return out;
}

// Fails when the data is shorter than four bytes, when neither accepted tag is present, or when
// the title cannot be read. The document is whatever follows the title and may be empty, so
// callers check `payload.document` themselves.
bool ReadZettrixData(std::string_view bytes, CZTZettrixData& out) {
    if (bytes.size() < 4) return false;
    // Older versions wrote the tag "ZT02" in the same place.
    if (Int32At(bytes) != kZettrixDragTag && bytes.substr(0, 4) != "ZT02") return false;
    // The title starts right after the tag. Whatever lies past `pos` once the title is read
    // becomes the document.
    size_t pos = 4;
    auto title = ReadPrefixedString(bytes, pos);
    if (!title) return false;
    out.title = std::move(*title);
    out.document = std::string(bytes.substr(pos));
    return true;
}

// ---- the data of a tree drag

CZTTreeMimeData::CZTTreeMimeData(CZTTreeDragDrop& owner, int32_t ident, std::string title)
    : owner_(&owner), ident_(ident), title_(std::move(title)) {}

// All eight formats are offered. The two B-formats carry no data; they are listed so a target can
// request them, which widens the later text renders.
QStringList CZTTreeMimeData::formats() const {
    return {QString::fromLatin1(kMimeZettrix),  QString::fromLatin1(kMimeFileText), QString::fromLatin1(kMimeFileSize),
            QString::fromLatin1(kMimeBTree),    QString::fromLatin1(kMimeBTitle),   QString::fromLatin1(kMimeUriList),
            QString::fromLatin1(kMimeRtf),      QStringLiteral("text/plain")};
}

// Answers only from the fixed list, so a format counts as present even before any rendering has
// been done.
bool CZTTreeMimeData::hasFormat(const QString& mime) const { return formats().contains(mime); }

// Renders each format only when it is requested. The renders record state on this object (size,
// temp file, whether data left the program), which is why a const method needs a mutable self.
QVariant CZTTreeMimeData::retrieveData(const QString& mime, QMetaType) const {
    auto* self = const_cast<CZTTreeMimeData*>(this);
    CZTTreeDragDrop* owner = owner_;
    // With no owner the data can no longer be rendered, and every request gets an empty value.
    if (!owner) return {};
    const QByteArray name = mime.toLatin1();
    // Requests for these two come before the text formats and widen them.
    if (name == kMimeBTree) {
        // The flag stays set for the rest of the drag, so any text render after this covers the
        // whole subtree. A text render made before this request is not affected.
        subtree_ = true;
        return QByteArray();
    }
    if (name == kMimeBTitle) {
        titles_ = true;
        return QByteArray();
    }
    // The short form skips the archive write and holds only the tag and title. ReadOwn asks for it
    // on drops inside the same tree, where the source is found by its ident.
    if (name == kMimeZettrix) return owner->RenderZettrix(*self, shortForm_);
    if (name == kMimeFileText) return QByteArray::fromStdString(title_);
    // Reports the size recorded by the last full render in RenderZettrix or RenderFileList, as
    // four little-endian bytes.
    if (name == kMimeFileSize) return QByteArray::fromStdString(Int32Bytes(lastSize_));
    if (name == kMimeUriList) return owner->RenderFileList(*self);
    if (name == kMimeRtf) return owner->RenderText(*self, true);
    // Plain text is returned as a QString rather than as bytes, so the target gets text and not an
    // encoding-dependent byte array.
    if (mime == QLatin1String("text/plain")) return QString::fromUtf8(owner->RenderText(*self, false));
    return {};
}

// ---- the drag and drop controller

CZTTreeDragDrop::CZTTreeDragDrop(Host& host) : QObject(&host.Window()), host_(host) {
    // The tree and its viewport accept drops. Both viewports send their events through
    // eventFilter, which handles starting drags and handling drops.
    CLeftView* tree = host_.TreeView();
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(this);
    host_.FilesView()->viewport()->installEventFilter(this);
    // The drop highlight uses the same rule as the real drop, so a spot is only marked when
    // TreeDragOver would accept the drag there.
    feedback_ = new CZTTreeDropFeedback(*tree, [this](const QDragMoveEvent& e) {
        return TreeDragOver(e.mimeData(), e.modifiers(), e.possibleActions()) != Qt::IgnoreAction;
    });
    // Files dragged out belong to the document shown: they go with it.
    filesDrag_ = new CZTFilesDrag(*host_.FilesView(), host_.Document(), host_.Document().Prompter());
    // Temporary files and file-drag copies belong to the document being replaced, so both are
    // dropped when another document takes its place.
    host_.WhenDocumentReplaced(this, [this] {
        temps_.Clear();
        filesDrag_->Clear();
    });
}

CZTTreeDragDrop::~CZTTreeDragDrop() = default;

bool CZTTreeDragDrop::Editable() const { return host_.IsEditable(); }

// Counts every beep in `beeps` before sounding it.
void CZTTreeDragDrop::Beep() {
    ++beeps;
    QApplication::beep();
}

// When `answerQuestion` is set, it answers in place of the modal dialog. The result is an option
// index, and callers treat a negative value as a cancel.
int CZTTreeDragDrop::Ask(CZTDropQuestion& q) {
    if (answerQuestion) return answerQuestion(q);
    CZTDropQuestionDialog d(q, &host_.Window());
    d.exec();
    return d.Choice();
}

// Takes viewport coordinates. It returns nullptr over empty space, which the drop code treats as
// the root level.
CZTPageNode* CZTTreeDragDrop::NodeAt(const QPoint& viewportPos) const {
    CLeftView* tree = host_.TreeView();
    const QModelIndex index = tree->indexAt(viewportPos);
    return index.isValid() ? tree->PageModel()->Node(index) : nullptr;
}

// With no node given it falls back to the current page, then to the first root page. treeChanged
// is emitted even when no page could be selected.
void CZTTreeDragDrop::Select(CZTPageNode* node) {
    CLeftView* tree = host_.TreeView();
    if (!node) node = tree->CurrentPage() ? tree->CurrentPage() : host_.Document().Tree().FirstRootPage();
    if (node) tree->SelectPage(node);
    emit tree->treeChanged();
}

// For this program's own data it marks the read as internal and picks the short or full form. Both
// flags are then restored, so a later read by an outside target still sets takenOutside_. Foreign
// data is read plainly.
QByteArray CZTTreeDragDrop::ReadOwn(const QMimeData* data, const char* mime, bool shortForm) const {
    const auto* own = qobject_cast<const CZTTreeMimeData*>(data);
    if (!own) return data->data(QString::fromLatin1(mime));
    const bool wasInternal = own->internal_, wasShort = own->shortForm_;
    own->internal_ = true;
    own->shortForm_ = shortForm;
    const QByteArray bytes = data->data(QString::fromLatin1(mime));
    own->internal_ = wasInternal;
    own->shortForm_ = wasShort;
    return bytes;
}

// Writes the page and its whole subtree as an external copy. An empty string means the write
// failed, and every caller treats it that way.
std::string CZTTreeDragDrop::SubtreeDocument(CZTPageNode* node) {
    CZTDocument& doc = host_.Document();
    CZTArchive::CopyOptions options;
    options.kind = CZTArchive::CopyKind::External; // it may leave the program
    options.wholeDocument = false;
    options.subtreeTitle = node->Title();
    std::string bytes;
    if (!doc.Archive().WriteCopy(doc.Tree().BuildPageList(node), options, bytes)) return {};
    return bytes;
}

// A full render marks the data as taken outside unless ReadOwn flagged the read as internal.
// AfterDrag relies on that mark before it deletes a moved source.
QByteArray CZTTreeDragDrop::RenderZettrix(CZTTreeMimeData& data, bool shortForm) {
    if (shortForm) return QByteArray::fromStdString(BuildZettrixData(data.title_, {}));
    CZTPageNode* node = host_.Document().Tree().FindPage(data.ident_);
    if (!node) return {};
    const std::string document = SubtreeDocument(node);
    if (document.empty()) return {};
    // The size is clamped to fit the 4-byte size format: a document over 2 GiB is reported as
    // INT32_MAX.
    data.lastSize_ = int32_t(std::min<size_t>(document.size(), INT32_MAX));
    if (!data.internal_) data.takenOutside_ = true;
    return QByteArray::fromStdString(BuildZettrixData(data.title_, document));
}

// Composes the page, or its subtree when subtree_ was requested, in the default font from the
// preferences. Titles are included when titles_ was requested. The result is RTF through WriteRtf
// or plain UTF-8 text.
QByteArray CZTTreeDragDrop::RenderText(CZTTreeMimeData& data, bool rtf) {
    CZTPageNode* node = host_.Document().Tree().FindPage(data.ident_);
    if (!node) return {};
    const CZTPreferences& prefs = host_.Settings().prefs;
    zt::print::ComposeOptions options;
    options.mode = data.subtree_ ? zt::print::ComposeMode::Subtree : zt::print::ComposeMode::Page;
    options.titles = data.titles_;
    options.face = prefs.defaultFont;
    options.sizeTwips = prefs.defaultFontSize;
    QTextDocument composed;
    std::vector<zt::print::ComposedPage> record;
    if (!zt::print::ComposePages(host_.Document(), node, options, composed, record)) return {};
    if (rtf) return QByteArray::fromStdString(zt::textqt::WriteRtf(composed));
    return composed.toPlainText().toUtf8();
}

// The document file is written to the temporary directory only once. Later requests reuse it while
// it still exists, so repeated fetches by a target do not write the subtree again.
QByteArray CZTTreeDragDrop::RenderFileList(CZTTreeMimeData& data) {
    if (data.droppedFile_.isEmpty() || !QFile::exists(data.droppedFile_)) {
        CZTPageNode* node = host_.Document().Tree().FindPage(data.ident_);
        if (!node) return {};
        const std::string document = SubtreeDocument(node);
        if (document.empty()) return {};
        // The title is cut to 254 bytes, and an empty title becomes "(NULL)". The name is made
        // export-safe in CP1252 and then converted to UTF-8 for the disk: "Notes" becomes
        // "Notes.ztd".
        std::string title = data.title_.substr(0, 254);
        if (title.empty()) title = "(NULL)";
        const std::string disk = Cp1252ToUtf8(ExportSafeName(title + ".ztd"));
        const std::string path = temps_.NewPath(disk, true);
        if (path.empty() || !WriteFileReplacing(path, document)) return {};
        data.lastSize_ = int32_t(std::min<size_t>(document.size(), INT32_MAX));
        data.droppedFile_ = QFile::decodeName(path.c_str());
    }
    // Handing out the file counts as taken outside even when the file already existed from an
    // earlier request.
    if (!data.internal_) data.takenOutside_ = true;
    // A URI list has one URL per line, ended by CRLF.
    return QUrl::fromLocalFile(data.droppedFile_).toEncoded() + "\r\n";
}

// Saving first means the archive copy written during the drag includes edits not yet stored.
CZTTreeMimeData* CZTTreeDragDrop::CreateDragData(CZTPageNode* node) {
    if (!node) return nullptr;
    // The text being edited goes with the page.
    if (CZettrixView* text = host_.TextView()) text->SaveCurrentPage();
    return new CZTTreeMimeData(*this, node->Ident(), node->Title());
}

// A read-only document allows only copying. Copy is the default action, so a plain drag never
// removes pages unless the target asks to move them.
Qt::DropAction CZTTreeDragDrop::BeginTreeDrag(CZTPageNode* node) {
    CZTTreeMimeData* data = CreateDragData(node);
    if (!data) return Qt::IgnoreAction;
    // On the heap: the platform keeps the drag, and with it the data, after
    // exec() returns, until a target in another process has fetched it.
    auto* drag = new QDrag(host_.TreeView());
    drag->setMimeData(data);
    const Qt::DropActions allowed = Editable() ? (Qt::CopyAction | Qt::MoveAction) : Qt::CopyAction;
    // The runDrag hook stands in for the platform drag. No platform holds the QDrag in that case,
    // so it is deleted here.
    if (runDrag) {
        const Qt::DropAction result = runDrag(*drag, allowed);
        AfterDrag(*data, result);
        delete drag;
        return result;
    }
    const Qt::DropAction result = drag->exec(allowed, Qt::CopyAction);
    AfterDrag(*data, result); // the drag is deleted later by the platform
    return result;
}

// Only a move whose data was rendered for an outside target deletes the source. Moves inside the
// tree are done by TreeDrop and read their data as internal, so they never reach the delete.
void CZTTreeDragDrop::AfterDrag(const CZTTreeMimeData& data, Qt::DropAction result) {
    // Moved to another instance or the file manager: the subtree leaves.
    if (result != Qt::MoveAction || !data.TakenOutside() || !Editable()) return;
    CZTDocument& doc = host_.Document();
    CZTPageNode* node = doc.Tree().FindPage(data.SourceIdent());
    if (!node) return;
    // Deletes the page with its subtree and then selects the page the tree names for selection
    // after the delete.
    const CZTPageTree::DeleteResult r = doc.DeletePage(node, true);
    doc.SetModified();
    Select(r.select);
}

// Has no side effects, so the drop feedback can call it on every move. No modifiers gives Move for
// Zettrix data and Copy for text or shell files. Ctrl always copies; Alt moves. Shift moves only
// the list's own files. Ctrl+Shift refuses the drop.
Qt::DropAction CZTTreeDragDrop::TreeDragOver(const QMimeData* data, Qt::KeyboardModifiers keys,
                                             Qt::DropActions possible) const {
    if (!data || !Editable()) return Qt::IgnoreAction;
    const bool zettrix = data->hasFormat(QString::fromLatin1(kMimeZettrix));
    // Files of the own list are not written out while the pointer moves.
    const bool ownFiles = IsOwnFiles(data);
    // Accepted kinds are Zettrix tree data, the list's own files, local files and text. Anything
    // else is refused.
    if (!zettrix && !ownFiles && LocalFiles(data).isEmpty() && !HasTextFormat(data)) return Qt::IgnoreAction;
    Qt::DropAction action = Qt::CopyAction;
    const bool ctrl = keys & Qt::ControlModifier, shift = keys & Qt::ShiftModifier;
    if (ctrl && shift) return Qt::IgnoreAction;
    if (ctrl)
        action = Qt::CopyAction;
    else if (zettrix || (keys & Qt::AltModifier) || (ownFiles && shift))
        action = Qt::MoveAction;
    // When the source does not offer the chosen action, the drop falls back to Copy, or to no
    // action at all. For example, a move of Zettrix data from a source that allows only copying
    // becomes a copy.
    if (!(possible & action)) action = (possible & Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    return action;
}

// Handling goes in a fixed order: same-tree checks, then the list's own files, then shell files,
// then text, and Zettrix data last. A Zettrix payload is parsed before asking, so damaged data is
// reported before any question is shown.
bool CZTTreeDragDrop::TreeDrop(const QMimeData* data, Qt::DropAction action, CZTPageNode* target) {
    if (!data || !Editable()) return false;
    CZTDocument& doc = host_.Document();
    const auto* own = qobject_cast<const CZTTreeMimeData*>(data);
    // Data is from the same tree only when this controller created it. Data from another instance
    // takes the foreign-document path.
    const bool sameTree = own && own->Owner() == this;
    CZTPageNode* source = sameTree ? doc.Tree().FindPage(own->SourceIdent()) : nullptr;
    if (sameTree) {
        if (!source) return false;
        // Not onto the page itself, nor into its own subtree.
        if (target && (target == source || source->IsAncestorOf(target))) {
            Beep();
            return false;
        }
    }
    // The list's own files are handled before the generic local-file check, since their data also
    // carries local file URLs.
    if (IsOwnFiles(data)) return OwnFilesDrop(*qobject_cast<const CZTFilesMimeData*>(data), action, target);
    const bool zettrix = data->hasFormat(QString::fromLatin1(kMimeZettrix));
    if (!zettrix) {
        const QStringList files = LocalFiles(data);
        // For non-Zettrix data, local files win over any text format the data also carries.
        if (!files.isEmpty()) return ShellFilesDropOnTree(files, target);
        if (!HasTextFormat(data)) return false;
    }
    CZTZettrixData payload;
    // Same-tree drops ask for the short form, since the source is found by ident. Foreign drops
    // need the full document.
    if (zettrix && !ReadZettrixData(ReadOwn(data, kMimeZettrix, sameTree).toStdString(), payload)) {
        doc.Prompter().Message(MessageText(CoreMsg::FileDamaged), Prompter::Icon::Error);
        return false;
    }
    CZTDropQuestion q;
    q.title = Msg8(action == Qt::MoveAction ? UiMsg::DropMoveTitle : UiMsg::DropCopyTitle);
    q.label = Msg8(UiMsg::DropPageAs);
    q.options = {Msg8(UiMsg::DropAsChildPage), Msg8(UiMsg::DropAsNeighbourPage), Msg8(UiMsg::DropAsFile)};
    // Neighbour is preset for Zettrix data or a drop on empty space, and "as file" otherwise.
    // Plain text dropped on a page therefore defaults to the page's files list.
    q.preset = zettrix || !target ? 1 : 2;
    const int choice = Ask(q);
    if (choice < 0) return false;
    // The target is selected first because FilesListDrop stores into the page the files list
    // currently shows. A drop on empty space has no page to receive the file.
    if (choice == 2) {
        // Into the files list of the target page.
        if (!target) return false;
        Select(target);
        return FilesListDrop(data, action);
    }
    // Option 0 is "child" and option 1 is "neighbour".
    const bool asChild = choice == 0;
    CZTPageNode* result = nullptr;
    if (zettrix) {
        if (sameTree) {
            // Moving as a child makes the source the target's first child. As a neighbour it goes
            // after the target, or becomes the last root page when dropped on empty space.
            if (action == Qt::MoveAction)
                result = doc.MovePage(source, target,
                                      asChild  ? CZTPageTree::MoveMode::FirstChild
                                      : target ? CZTPageTree::MoveMode::After
                                               : CZTPageTree::MoveMode::LastChild,
                                      true);
            else
                result = doc.CopyPages(source, true, target, asChild);
            if (result) doc.SetModified();
        } else {
            // Foreign data with no document body, such as a short-form payload, cannot be inserted
            // and is reported as damaged.
            if (payload.document.empty()) {
                doc.Prompter().Message(MessageText(CoreMsg::FileDamaged), Prompter::Icon::Error);
                return false;
            }
            // The reader checks every length; a damaged document changes nothing.
            result = InsertDocument(payload.document, target, asChild);
        }
        // Select falls back to the current page when nothing was inserted.
        Select(result);
        return result != nullptr;
    }
    return DropText(data, target, asChild);
}

// The temporary file is removed on every path. Success is judged by the page count: an insert that
// reports success but adds no pages returns nullptr and leaves the document unmodified.
CZTPageNode* CZTTreeDragDrop::InsertDocument(const std::string& bytes, CZTPageNode* target, bool asChild) {
    CZTDocument& doc = host_.Document();
    // Read as a document file from the private temporary directory, then
    // removed again.
    const std::string path = temps_.NewPath("ZT-DD.ztd", true);
    if (path.empty() || !WriteFileReplacing(path, bytes)) {
        if (!path.empty()) temps_.Remove(path);
        doc.Prompter().Message(MessageText(CoreMsg::FileDamaged), Prompter::Icon::Error);
        return nullptr;
    }
    const CZTPageTree& tree = doc.Tree();
    const size_t before = tree.CountPages();
    const bool ok = doc.InsertFile(path, target, asChild);
    temps_.Remove(path);
    if (!ok || tree.CountPages() == before) return nullptr;
    doc.SetModified();
    // The first inserted page sits where the copy was placed.
    if (asChild) return target ? target->FirstChild() : tree.FirstRootPage();
    return target ? target->NextSibling() : tree.RootPages().back();
}

// RTF is preferred, under kMimeRtf first and then "application/rtf". Data that is not RTF falls
// back to plain text, converted to CP1252 and wrapped as page RTF. Both kinds are refused above
// kMaxDroppedText.
bool CZTTreeDragDrop::DropText(const QMimeData* data, CZTPageNode* target, bool asChild) {
    CZTDocument& doc = host_.Document();
    std::string rtf;
    const QString rtfMime = data->hasFormat(QString::fromLatin1(kMimeRtf)) ? QString::fromLatin1(kMimeRtf)
                                                                           : QStringLiteral("application/rtf");
    if (data->hasFormat(rtfMime)) {
        const QByteArray bytes = data->data(rtfMime);
        if (bytes.size() > kMaxDroppedText) return false;
        rtf = bytes.toStdString();
        // Cuts at the first NUL. With no NUL, find gives npos and the whole text is kept.
        rtf = rtf.substr(0, rtf.find('\0'));
    }
    if (!IsRtfText(rtf)) {
        const QString text = data->text();
        if (text.size() > kMaxDroppedText) return false;
        rtf = TextToPageRtf(Utf8ToCp1252(text.toStdString()), 10, false);
    }
    // The new page takes the default entry title. After the text is set it is selected and its
    // title editor opened, so the user names it next.
    CZTPageNode* page = doc.InsertPage(target, asChild ? CZTPageTree::Placement::AsChild
                                                       : CZTPageTree::Placement::AsNeighbour,
                                       Utf8ToCp1252(MessageText(CoreMsg::NewEntryTitle)));
    if (!page) return false;
    doc.SetPageText(page, rtf);
    Select(page);
    host_.TreeView()->EditCurrentTitle();
    return true;
}

// Option 2 stores the files in the target's list. On empty space it first creates a new root page
// for them and opens its title editor. The drop counts as done when at least one file was taken.
bool CZTTreeDragDrop::ShellFilesDropOnTree(const QStringList& paths, CZTPageNode* target) {
    if (paths.isEmpty() || !Editable()) return false;
    CZTDocument& doc = host_.Document();
    CZTDropQuestion q;
    q.title = Msg8(UiMsg::DropDialogTitle);
    q.label = Msg8(UiMsg::DropFilesOnTreeAs);
    q.options = {Msg8(UiMsg::DropAsChildPages), Msg8(UiMsg::DropAsNeighbourPages), Msg8(UiMsg::DropAsFilesInList)};
    q.note = Msg8(UiMsg::DropWithTextImport);
    q.preset = 1;
    const int choice = Ask(q);
    if (choice < 0) return false;
    if (choice == 2) {
        CZTPageNode* page = target;
        if (!page) page = doc.AddPage(nullptr, Utf8ToCp1252(MessageText(CoreMsg::NewEntryTitle)));
        if (!page) return false;
        Select(page);
        const int taken = host_.FilesView()->ImportPaths(paths);
        if (!target) host_.TreeView()->EditCurrentTitle();
        return taken > 0;
    }
    return ImportAsPages(paths, target, choice == 0);
}

// The binary question is asked only for more than one path. Its answer index is cast straight to
// BinaryChoice, so the four options must stay in the enum's order.
bool CZTTreeDragDrop::ImportAsPages(const QStringList& paths, CZTPageNode* target, bool asChild) {
    CZTDocument& doc = host_.Document();
    BinaryChoice binary = BinaryChoice::Ask;
    if (paths.size() > 1) {
        CZTDropQuestion b;
        b.title = Msg8(UiMsg::DropQuestionTitle);
        b.label = Msg8(UiMsg::DropBinaryFiles);
        b.options = {Msg8(UiMsg::DropBinaryAll), Msg8(UiMsg::DropBinaryEach), Msg8(UiMsg::DropBinaryNone),
                     Msg8(UiMsg::DropBinaryAllAsFiles)};
        b.preset = 1;
        const int answer = Ask(b);
        if (answer < 0) return false;
        binary = BinaryChoice(answer);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    doc.Prompter().Status(MessageText(CoreMsg::ImportingFiles));
    CZTPageNode* first = nullptr;
    CZTPageNode* previous = target;
    bool firstStep = true;
    // The first path goes in as children of the target when asChild is set. Every later path goes
    // after the last page imported. Three paths dropped as children on P become P's first child
    // followed by two siblings in drop order.
    for (const QString& path : paths) {
        const InsertMode mode = firstStep && asChild ? InsertMode::Children : InsertMode::Neighbours;
        const ImportOutcome r =
            ImportDirectory(doc, QFile::encodeName(path).toStdString(), previous, mode, binary, doc.Prompter());
        // A cancel stops the remaining paths but keeps what was already imported. A path that
        // yields no page leaves the anchor where it was.
        if (r.result == ExchangeResult::Cancelled) break;
        if (!r.last) continue;
        if (!first) first = r.first ? r.first : r.last;
        previous = r.last;
        firstStep = false;
    }
    // Clears the status line and restores the cursor after the loop, pairing with
    // setOverrideCursor before it, including when the loop ended on a cancel.
    doc.Prompter().Status("");
    QApplication::restoreOverrideCursor();
    Select(first);
    return first != nullptr;
}

// True only for file data created by this controller's own files drag, not for file lists from
// other windows.
bool CZTTreeDragDrop::IsOwnFiles(const QMimeData* data) const {
    const auto* own = qobject_cast<const CZTFilesMimeData*>(data);
    return own && filesDrag_ && own->Owner() == filesDrag_;
}

// Option 2 stores the files in another page's list. The other options import the copies the file
// data wrote as pages, and those copies are removed after the import whether or not it succeeded.
bool CZTTreeDragDrop::OwnFilesDrop(const CZTFilesMimeData& data, Qt::DropAction action, CZTPageNode* target) {
    CZTPageNode* source = host_.Document().Tree().FindPage(data.Page());
    if (!source || data.Names().empty()) return false;
    CZTDropQuestion q;
    q.title = Msg8(action == Qt::MoveAction ? UiMsg::DropMoveTitle : UiMsg::DropCopyTitle);
    q.label = Msg8(UiMsg::DropPageAs);
    q.options = {Msg8(UiMsg::DropAsChildPage), Msg8(UiMsg::DropAsNeighbourPage), Msg8(UiMsg::DropAsFile)};
    // Onto the page the files come from they rather become pages; at the
    // root there is no page to take them as files.
    q.preset = !target || target == source ? 1 : 2;
    const int choice = Ask(q);
    if (choice < 0) return false;
    if (choice == 2) return StoreOwnFiles(data, source, target, action == Qt::MoveAction);
    // As pages through the file import, from the copies the data writes.
    const QStringList files = LocalFiles(&data);
    if (files.isEmpty()) return false;
    const bool done = ImportAsPages(files, target, choice == 0);
    filesDrag_->RemoveCopies(files);
    data.CopiesRemoved();
    return done;
}

// Each file is read from the source, its name conflict resolved, and it is stored with its
// original time when one exists. A cancel stops the rest, and the document is only marked modified
// when something was stored.
bool CZTTreeDragDrop::StoreOwnFiles(const CZTFilesMimeData& data, CZTPageNode* source, CZTPageNode* target,
                                    bool move) {
    // Refuses a drop on empty space or back onto the source page.
    if (!target || target == source) return false; // already there
    CZTDocument& doc = host_.Document();
    CZTListView* list = host_.FilesView();
    CZTDialogConflictAsker dialog(list);
    // The list's conflictAsker, when set, takes the place of the dialog.
    ConflictResolver conflicts(list->conflictAsker ? list->conflictAsker : &dialog);
    auto exists = [&](const std::string& n) { return doc.Archive().GetFile(target->Ident(), n).valid; };
    auto unique = [&](const std::string& n) { return MakeUniqueFileName(doc, target->Ident(), n); };
    const std::string from = PagePath(source);
    int stored = 0;
    for (const std::string& original : data.Names()) {
        const CZTFileRecord record = doc.Archive().GetFile(source->Ident(), original);
        std::string bytes;
        // A file whose content cannot be read is skipped and the rest continue.
        if (!FileContent(doc, source->Ident(), original, bytes, doc.Prompter())) continue; // the user was told
        std::string name = original;
        bool overwrite = false;
        const ConflictResolver::Outcome outcome =
            conflicts.Resolve(name, Cp1252ToUtf8(from + "/" + original), exists, unique, overwrite);
        if (outcome == ConflictResolver::Outcome::Cancel) break;
        if (outcome == ConflictResolver::Outcome::Skip) continue;
        // A stored time of zero or less is replaced by the current time.
        if (!StoreFile(doc, target, name, bytes, record.mtime > 0 ? record.mtime : NowStamp())) {
            doc.Prompter().Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(name)}), Prompter::Icon::Error);
            continue;
        }
        ++stored;
        // Stored safely in the target: only now does it leave the source.
        if (move) doc.DetachFile(source, original);
    }
    if (!stored) return false;
    doc.SetModified();
    Select(target);
    list->Refresh();
    emit list->filesChanged();
    return true;
}

// Non-Zettrix data goes to the list's own mime handling. For Zettrix data the user picks between a
// document file and its text as RTF or plain text.
bool CZTTreeDragDrop::FilesListDrop(const QMimeData* data, Qt::DropAction) {
    CZTListView* files = host_.FilesView();
    CZTPageNode* page = files->Page();
    if (!data || !page || !Editable()) return false;
    if (!data->hasFormat(QString::fromLatin1(kMimeZettrix))) return files->TakeMimeData(data);
    CZTDocument& doc = host_.Document();
    const CZTPreferences& prefs = host_.Settings().prefs;
    CZTDropQuestion q;
    q.title = Msg8(UiMsg::DropDialogTitle);
    q.label = Msg8(UiMsg::DropOnFilesAs);
    q.options = {Msg8(UiMsg::DropAsDocument), Msg8(UiMsg::DropAsTextContent)};
    q.formats = {Msg8(UiMsg::DropFormatRtf), Msg8(UiMsg::DropFormatText)};
    // The subtree and titles checks appear only for data that offers the B-formats. They are
    // preset from the drag and caption preferences.
    if (data->hasFormat(QString::fromLatin1(kMimeBTree))) {
        q.checks = {Msg8(UiMsg::DropWholeSubtree), Msg8(UiMsg::DropWithTitles)};
        q.checked = {prefs.drag == 0, prefs.caption != 0};
    }
    const int choice = Ask(q);
    if (choice < 0) return false;
    std::string name, bytes;
    if (choice == 0) {
        CZTZettrixData payload;
        // A document file needs the full payload, so an empty document is reported as damaged.
        if (!ReadZettrixData(ReadOwn(data, kMimeZettrix).toStdString(), payload) || payload.document.empty()) {
            doc.Prompter().Message(MessageText(CoreMsg::FileDamaged), Prompter::Icon::Error);
            return false;
        }
        // The file is named after the title through DiskNameRule, or "(NULL)" when the title is
        // empty, and gets the ".ztd" extension.
        name = DiskNameRule(payload.title.empty() ? std::string("(NULL)") : payload.title) + ".ztd";
        bytes = std::move(payload.document);
    } else {
        // When no checks were offered, this pads the list to two false entries so both indexes
        // below are valid.
        q.checked.resize(2, false);
        // The B-formats must be requested before the text. Each request sets a lasting flag on the
        // data that widens the text render.
        if (q.checked[0]) ReadOwn(data, kMimeBTree);
        if (q.checked[1]) ReadOwn(data, kMimeBTitle);
        // Format 0 is RTF. It falls back to plain text when the data offers no RTF.
        const bool rtf = q.format == 0 && data->hasFormat(QString::fromLatin1(kMimeRtf));
        const QByteArray text = rtf ? ReadOwn(data, kMimeRtf) : data->text().toUtf8();
        if (text.size() > kMaxDroppedText) return false;
        bytes = rtf ? text.toStdString() : Utf8ToCp1252(text.toStdString());
        bytes = bytes.substr(0, bytes.find('\0'));
        name = std::string(MessageText(UiMsg::NewFileName)) + (rtf ? ".rtf" : ".txt");
    }
    // A unique name keeps an existing file of the page from being replaced.
    name = MakeUniqueFileName(doc, page->Ident(), name);
    if (!StoreFile(doc, page, name, bytes, NowStamp())) {
        doc.Prompter().Message(FormatMessage(CoreMsg::FileLoadError, {Cp1252ToUtf8(name)}), Prompter::Icon::Error);
        return false;
    }
    files->Refresh();
    emit files->filesChanged();
    return true;
}

// ---- events of the tree's and the files list's viewports

bool CZTTreeDragDrop::eventFilter(QObject* watched, QEvent* event) {
    CLeftView* tree = host_.TreeView();
    // A missing view is treated as the window closing, and every event passes through unhandled.
    if (!tree || !host_.FilesView()) return false; // the window is closing
    const bool onTree = watched == tree->viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only a left press on the tree arms a drag. It records the position and the page under
        // it, or 0 for empty space.
        if (onTree && e->button() == Qt::LeftButton) {
            pressAt_ = e->position().toPoint();
            CZTPageNode* node = NodeAt(pressAt_);
            pressedIdent_ = node ? node->Ident() : 0;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        // Disarms the drag, so a later move without a fresh press starts nothing.
        pressedIdent_ = 0;
        return false;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // No drag starts while a title is being edited, without an armed page, or without the left
        // button held.
        if (!onTree || !pressedIdent_ || !(e->buttons() & Qt::LeftButton) || tree->TitleEditor()) return false;
        // The pointer must travel the system start distance. With a threshold of 10, a move of 3
        // pixels does nothing.
        if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return false;
        CZTPageNode* node = host_.Document().Tree().FindPage(pressedIdent_);
        // Disarmed before dragging, so each press starts at most one drag.
        pressedIdent_ = 0;
        if (!node) return false;
        BeginTreeDrag(node);
        // Returning true consumes the move, so the view does not also act on it.
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // On the tree, accepting follows TreeDragOver, the same rule the drop uses.
        if (onTree) {
            const Qt::DropAction a = TreeDragOver(e->mimeData(), e->modifiers(), e->possibleActions());
            if (a == Qt::IgnoreAction) {
                e->ignore();
            } else {
                e->setDropAction(a);
                e->accept();
            }
            return true;
        }
        // Drags without Zettrix data are left for the files list to handle itself.
        if (!e->mimeData()->hasFormat(QString::fromLatin1(kMimeZettrix))) return false; // the list's own
        if (Editable() && host_.FilesView()->Page()) {
            // Copy is preferred whenever the source offers it, and the proposed action is used
            // otherwise.
            e->setDropAction((e->possibleActions() & Qt::CopyAction) ? Qt::CopyAction : e->proposedAction());
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (onTree) {
            const Qt::DropAction a = TreeDragOver(e->mimeData(), e->modifiers(), e->possibleActions());
            if (a == Qt::IgnoreAction) {
                e->ignore();
                return true;
            }
            // The action is worked out again from the modifiers held at drop time. A drop on empty
            // space passes a null target, which means the root level.
            const bool done = TreeDrop(e->mimeData(), a, NodeAt(e->position().toPoint()));
            if (done) {
                e->setDropAction(a);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        if (!e->mimeData()->hasFormat(QString::fromLatin1(kMimeZettrix))) return false;
        if (FilesListDrop(e->mimeData(), e->dropAction())) {
            // Reporting Copy means the source, including AfterDrag here, does not see a move and
            // does not delete the page.
            e->setDropAction(Qt::CopyAction); // the page stays where it is
            e->accept();
        } else {
            e->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace zt::ui
