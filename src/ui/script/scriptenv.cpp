// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/script/scriptenv.h"

#include "core/document.h"
#include "ui/tree/leftview.h"
#include "ui/files/listview.h"
#include "ui/host/host.h"
#include "ui/text/textview.h"

#include <QMainWindow>
#include <QTextCursor>

namespace zt::ui {

// The text view's control as the text objects see it; its clipboard is the
// system clipboard.
class CZTWindowScriptEnvironment::CView : public zt::script::CScriptTextView {
public:
    explicit CView(Host& host) : host_(host) {}
    QTextDocument* Document() override { return host_.TextView()->document(); }
    QTextCursor Cursor() override { return host_.TextView()->textCursor(); }
    void SetCursor(const QTextCursor& cursor) override { host_.TextView()->setTextCursor(cursor); }
    void Cut() override { host_.TextView()->cut(); }
    void Copy() override { host_.TextView()->copy(); }
    void Paste() override { host_.TextView()->paste(); }
    void SetUpdatesEnabled(bool on) override { host_.TextView()->setUpdatesEnabled(on); }

private:
    Host& host_;
};

CZTWindowScriptEnvironment::CZTWindowScriptEnvironment(Host& host)
    : host_(host), view_(std::make_unique<CView>(host)) {}

CZTWindowScriptEnvironment::~CZTWindowScriptEnvironment() = default;

CZTDocument* CZTWindowScriptEnvironment::Document() { return &host_.Document(); }

CZTPageNode* CZTWindowScriptEnvironment::CurrentPage() { return host_.TreeView()->CurrentPage(); }

void CZTWindowScriptEnvironment::ActivatePage(CZTPageNode* page) { host_.TreeView()->SelectPage(page); }

void CZTWindowScriptEnvironment::StoreCurrentPage() { host_.TextView()->SaveCurrentPage(); }

zt::script::CScriptTextView* CZTWindowScriptEnvironment::TextView() {
    // The view shows the current page; without one there is no text.
    if (!CurrentPage() || host_.TextView()->CurrentIdent() != CurrentPage()->Ident()) return nullptr;
    return view_.get();
}

bool CZTWindowScriptEnvironment::IsModifiable() { return host_.IsEditable(); }

bool CZTWindowScriptEnvironment::IsReadOnly() { return CurrentPage() && host_.TextView()->isReadOnly(); }

bool CZTWindowScriptEnvironment::IsMainWindowVisible() { return host_.Window().isVisible(); }

void CZTWindowScriptEnvironment::SetMainWindowVisible(bool visible) { host_.Window().setVisible(visible); }

// A script replaces the document only as the menu commands do: unsaved
// changes are offered for saving first, and Cancel keeps the document.
bool CZTWindowScriptEnvironment::LoadDocument(const std::string& path) {
    if (!host_.SaveModified()) return false;
    return host_.OpenDocument(QString::fromStdString(path), false);
}

bool CZTWindowScriptEnvironment::NewDocument() {
    // Reminders that would no longer fire are asked about first.
    if (!host_.ConfirmRemindersClose() || !host_.SaveModified()) return false;
    host_.NewDocument();
    return true;
}

void CZTWindowScriptEnvironment::FilesChanged(CZTPageNode* page) {
    if (!page) return;
    if (page == CurrentPage()) host_.FilesView()->Refresh();
    // The search dialog's hits follow renamed, moved and removed files.
    host_.PageFilesChanged(page->Ident());
}

} // namespace zt::ui
