// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/search/searchcommands.h"

#include <QMainWindow>

#include "ui/files/listview.h"
#include "ui/host/commandrouter.h"
#include "ui/host/host.h"
#include "ui/search/finddialog.h"
#include "ui/search/searchdialog.h"
#include "ui/text/textview.h"

namespace zt::ui {

CZTSearchCommands::CZTSearchCommands(Host& host) : QObject(&host.Window()), host_(host) {
    // Registers the enabled test and the action for the search part's command ids with the
    // window's command router.
    host.Commands().Register(Part::Search, {[this](int id, bool*) { return IsEnabled(id); },
                                            [this](int id) { Execute(id); }});
    // The hit list follows the texts the view saves and the files the files
    // view changes.
    connect(host.FilesView(), &CZTListView::filesChanged, this, [this] {
        // The files view only tells that files changed; the page it shows is taken as the one
        // whose hits need updating.
        if (CZTPageNode* page = host_.FilesView()->Page()) PageFilesChanged(page->Ident());
    });
    connect(host.TextView(), &CZettrixView::pageSaved, this, [this](int ident) {
        if (search_) search_->NotifyPageChange(ident, CZTPageNotice::TextSaved);
    });
}

CZTSearchCommands::~CZTSearchCommands() {
    // The QPointer members turn null once a dialog has deleted itself on close, so only dialogs
    // still open are deleted here.
    delete search_;
    delete find_;
}

bool CZTSearchCommands::IsEnabled(int id) const {
    switch (id) {
    case ID_SEARCH_REPLACE: return true;
    case ID_EDIT_FIND:
    // Find and find again need a page in the text view; replace also needs an editable document.
    case ID_EDIT_REPEAT: return host_.TextView()->CurrentIdent() > 0;
    case ID_EDIT_REPLACE: return host_.TextView()->CurrentIdent() > 0 && host_.IsEditable();
    default: return false;
    }
}

void CZTSearchCommands::Execute(int id) {
    switch (id) {
    case ID_SEARCH_REPLACE: OpenSearchDialog(); break;
    case ID_EDIT_FIND: OpenFindDialog(false); break;
    case ID_EDIT_REPLACE: OpenFindDialog(true); break;
    case ID_EDIT_REPEAT:
        // An open find or replace dialog continues its own round; without one the last search is
        // repeated with Repeat's separate state.
        if (find_)
            find_->FindNext();
        else
            CZTFindDialog::Repeat(*host_.TextView(), host_.CurrentPrompter());
        break;
    default: break;
    }
}

CZTSearchDialog* CZTSearchCommands::OpenSearchDialog() {
    if (!search_) search_ = new CZTSearchDialog(host_);
    search_->show();
    search_->raise();
    search_->activateWindow();
    return search_;
}

CZTFindDialog* CZTSearchCommands::OpenFindDialog(bool replace) {
    // A dialog of the other kind is closed and deleted; its QPointer turns null, so a new one is
    // made below.
    if (find_ && find_->IsReplace() != replace) {
        find_->close();
        delete find_;
    }
    if (!find_) find_ = new CZTFindDialog(*host_.TextView(), host_.CurrentPrompter(), replace, &host_.Window());
    else find_->TakeSelection();
    find_->show();
    find_->raise();
    find_->activateWindow();
    return find_;
}

void CZTSearchCommands::PageFilesChanged(int32_t ident) {
    if (search_) search_->NotifyPageChange(ident, CZTPageNotice::FileNameChanged);
}

void CZTSearchCommands::RefreshEditable() {
    if (search_) search_->RefreshEditable();
}

} // namespace zt::ui
