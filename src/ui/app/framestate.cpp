// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's state: placement, panes and bars at the start and at the
// end, the preferences the options sheet changed, the tray icon and closing.
#include "ui/app/mainframe.h"
#include "ui/files/listview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>

#include "core/document.h"
#include "ui/app/bars.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/reminders/remindercenter.h"
#include "ui/server/servercommands.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"
#include "ui/widgets/icons.h"
#ifdef ZT_HAVE_SCRIPT
#include "ui/script/scriptconsole.h"
#endif

namespace zt::ui {

// ---- window state

QRect FirstStartGeometry(const QRect& available) {
    // About two thirds of the screen, in its middle; never smaller than the
    // classic 763 x 400 unless the screen is.
    const QSize size(std::max(763, available.width() * 2 / 3), std::max(400, available.height() * 2 / 3));
    // boundedTo caps the size at the available area, so a small screen still holds the whole
    // window. alignedRect then centres it, so 1920 x 1040 available gives 1280 x 693 in the
    // middle.
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size.boundedTo(available.size()), available);
}

void CMainFrame::LoadWindowState() {
    const CZTPreferences& p = settings_.prefs;
    // It counts as a first start when either stored corner coordinate is -1 or the stored
    // rectangle has no positive width and height.
    const bool firstStart = !(p.x1 != -1 && p.y1 != -1 && p.x2 > p.x1 && p.y2 > p.y1);
    if (!firstStart) {
        QRect r(p.x1, p.y1, p.x2 - p.x1, p.y2 - p.y1);
        // A rectangle from another screen layout must still show the window.
        bool onScreen = false;
        // If no screen's available area meets the stored rectangle, only its size is applied and
        // the position is left as it is. With no screens at all, the rectangle is applied
        // unchanged.
        for (QScreen* s : QGuiApplication::screens())
            if (s->availableGeometry().intersects(r)) onScreen = true;
        if (onScreen || QGuiApplication::screens().isEmpty()) setGeometry(r);
        else resize(r.size());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(FirstStartGeometry(screen->availableGeometry()));
    }
    // The saved bar layout is restored before the individual visibility flags, so those flags
    // decide each bar's final state.
    if (!p.barState.isEmpty()) restoreState(p.barState);
    toolBar_->setVisible(p.tlb);
    statusBar()->setVisible(p.stb);
    fontBar_->setVisible(p.slb);
    navBar_->setVisible(p.lkb);
    editBar_->setVisible(p.edb);
    treeBar_->setVisible(p.trb);
    pageBar_->setVisible(p.plb);
    tipsBarHost_->setVisible(p.tb);
    // The larger of the splitter's width and the window's width is used as the total for the
    // column sizes.
    const int width = std::max(vsplit_->width(), this->width());
    int m1 = p.m1, m2 = p.m2;
    if (firstStart) {
        // The default panes (150 of 763 pixels, 170 of 270) keep their share
        // of the larger first window.
        const int height = std::max(270, this->height() - 130);
        // For example, a 1280-pixel window gives 1280 * 150 / 763 = 251, and a window height of
        // 693 gives 563 * 170 / 270 = 354.
        m1 = width * 150 / 763;
        m2 = height * 170 / 270;
    }
    // A negative stored size is raised to 0, which leaves the tree hidden. The other part keeps at
    // least 1 pixel, so the right column never starts collapsed.
    vsplit_->setSizes({std::max(0, m1), std::max(1, width - m1)});
    // On later starts the height falls back to at least 270 when the splitter is smaller.
    const int height = std::max(hsplit_->height(), firstStart ? std::max(270, this->height() - 130) : 270);
    hsplit_->setSizes({std::max(0, m2), std::max(1, height - m2)});
    ApplyViewTitles();
    ApplyButtonText();
    // Column widths and order come from the preferences only after the first start.
    if (!firstStart) files_->ApplyColumns(p.l, p.lo);
    tree_->SetToggleOnClick(p.treeItemToggleOnClick != 0);
    doc_->takeOverPageReminders = p.alarmImpPage != 0;
    if (p.autoSave)
        autoSaveTimer_->start();
    else
        autoSaveTimer_->stop();
    SetTrayIcon(p.trayIcon != 0);
}

void CMainFrame::SaveWindowState() {
    RememberDocumentView();
    CZTPreferences& p = settings_.prefs;
    // For a maximized window the normal geometry is stored, so a later start restores the
    // unmaximized rectangle.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.x1 = r.left();
    p.y1 = r.top();
    // x2 and y2 are stored as left + width and top + height, which is exactly how LoadWindowState
    // turns them back into a width and height.
    p.x2 = r.left() + r.width();
    p.y2 = r.top() + r.height();
    p.flags = isMaximized() ? 2 : 0;
    p.showCmd = 9;
    const QList<int> v = vsplit_->sizes(), h = hsplit_->sizes();
    // A splitter size is stored only while that splitter has exactly two parts.
    if (v.size() == 2) p.m1 = v[0];
    if (h.size() == 2) p.m2 = h[0];
    // isVisibleTo(this) records each bar's own setting, so the values hold even while the window
    // is hidden to the tray.
    p.tlb = toolBar_->isVisibleTo(this);
    p.stb = statusBar()->isVisibleTo(this);
    p.slb = fontBar_->isVisibleTo(this);
    p.lkb = navBar_->isVisibleTo(this);
    p.edb = editBar_->isVisibleTo(this);
    p.trb = treeBar_->isVisibleTo(this);
    p.plb = pageBar_->isVisibleTo(this);
    p.tb = tipsBarHost_->isVisibleTo(this);
    p.talkBarN = tips_->NextTip();
    files_->ReadColumns(p.l, p.lo);
    p.barState = saveState();
    text_->WriteBack(p);
    // The document path is remembered only in mode 2.
    if (p.mode == 2) p.file = DocumentPath();
    settings_.SaveWindowState();
}

// before holds the preferences as they were before the options sheet. The tray icon and the mode
// are acted on only when they differ from it.
void CMainFrame::ApplyPreferences(const CZTPreferences& before) {
    CZTPreferences& p = settings_.prefs;
    doc_->takeOverPageReminders = p.alarmImpPage != 0;
    toolBar_->setVisible(p.tlb);
    treeBar_->setVisible(p.trb);
    editBar_->setVisible(p.edb);
    pageBar_->setVisible(p.plb);
    fontBar_->setVisible(p.slb);
    navBar_->setVisible(p.lkb);
    statusBar()->setVisible(p.stb);
    tipsBarHost_->setVisible(p.tb);
    ApplyViewTitles();
    text_->SetRulerVisible(p.rulerBar != 0);
    text_->SetRulerUnit(p.rulerUnit);
    text_->SetMargins(p.marginLeft, p.marginTop, p.marginRight, p.marginBot);
    text_->SetIndentStep(p.indent);
    text_->SetAutoWordSelection(p.autoWord != 0);
    text_->SetAutoLink(p.autoLink != 0);
    if (p.trayIcon != before.trayIcon) SetTrayIcon(p.trayIcon != 0);
    if (p.mode != before.mode) {
        settings_.SaveMode();
        // When the mode changes to 1, the path of the current document is stored as well.
        if (p.mode == 1) {
            p.file = DocumentPath();
            settings_.SaveFile();
        }
    }
    if (p.autoSave)
        autoSaveTimer_->start();
    else
        autoSaveTimer_->stop();
    // Refreshes enabled and checked states after the new settings take effect.
    UpdateCommandUI();
}

// ---- tray, closing

void CMainFrame::SetTrayIcon(bool on) {
    // The tray icon is created once, and only when the system has a tray. Otherwise tray_ stays
    // null and HideToTray does nothing.
    if (on && !tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(AppIcon(), this);
        trayMenu_ = new QMenu(this);
        // 0 in this list marks a separator. The menu reuses the main actions, so its entries get
        // their enabled state from the same UpdateCommandUI, which runs each time the menu is
        // about to show.
        for (int id : std::initializer_list<int>{ID_TRAY_SHOW, ID_TRAY_HIDE, ID_TRAY_SAVE, 0, ID_TRAY_EXIT}) {
            if (id == 0)
                trayMenu_->addSeparator();
            else
                trayMenu_->addAction(actions_[id]);
        }
        connect(trayMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Either a single click or a double click on the icon brings the window back.
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) ShowFromTray();
        });
        tray_->show();
        UpdateTitle();
    } else if (!on && tray_) {
        if (hiddenToTray_) ShowFromTray(); // the window must not vanish with its icon
        delete tray_;
        tray_ = nullptr;
        // The menu is deleted after the icon that uses it as its context menu.
        delete trayMenu_;
        trayMenu_ = nullptr;
    }
}

void CMainFrame::ShowFromTray() {
    hiddenToTray_ = false;
    // A minimized window is restored to normal size; otherwise it is just shown. It is then raised
    // and activated.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void CMainFrame::HideToTray() {
    if (!tray_) return; // without a tray icon the window could not come back
    hiddenToTray_ = true;
    hide();
}

void CMainFrame::ExitApplication() {
    exitRequested_ = true;
    // exitRequested_ tells closeEvent to close for real instead of hiding to the tray. It is
    // cleared again when the close is refused, so a later plain close hides to the tray once more.
    if (!close()) exitRequested_ = false;
}

bool CMainFrame::HandleInstanceRequest(const QByteArray& request) {
    if (request.isEmpty()) return false;
    // A request of exactly one byte with value 1 is always taken. Any other request is read as a
    // file name and taken only when it names this window's document.
    bool take = request == QByteArray(1, '\x01');
    if (!take) {
        const QString asked = QFileInfo(QFile::decodeName(request)).canonicalFilePath();
        const QString mine = DocumentPath().isEmpty() ? QString() : QFileInfo(DocumentPath()).canonicalFilePath();
        // Both paths are canonical, so different spellings of the same file match. A canonical
        // path is empty for a missing file, so a missing file never matches.
        take = !asked.isEmpty() && asked == mine;
    }
    if (take) ShowFromTray();
    return take;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
#ifdef ZT_HAVE_SCRIPT
    // The document stays while a script works on it.
    if (auto* console = findChild<CZTScriptConsole*>(); console && console->IsRunning()) {
        event->ignore();
        return;
    }
#endif
    // The state is saved before any decision, so even a hide to the tray stores the current
    // layout.
    SaveWindowState();
    if (tray_ && !exitRequested_) {
        HideToTray();
        event->ignore();
        return;
    }
    // The flag is reset before the questions, so a refused exit does not turn the next close into
    // an exit.
    exitRequested_ = false;
    // The close is refused if either the save question or the reminder check returns false. In
    // that case nothing is torn down.
    if (!SaveModified() || !reminders_->ConfirmClose()) {
        event->ignore();
        return;
    }
    reminders_->DocumentCleared();
    server_->Disconnect();
    doc_->Archive().SetModified(false);
    // The auto-save timer is stopped, so no auto-save runs once the close is accepted.
    autoSaveTimer_->stop();
    if (tray_) {
        delete tray_;
        tray_ = nullptr;
    }
    event->accept();
}

} // namespace zt::ui
