// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window gives the program's parts: the document and the
// questions to the user, the three views, the document flows a part may
// start, and the command table the parts register their handlers in. The
// window (ui/app) implements it; no part sees the window's own class.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CZTDocument;
class QMainWindow;
class QObject;

namespace zt {
class Prompter;
}

namespace zt::ui {

class CLeftView;
class CZettrixView;
class CZTListView;
class CZTSettings;
class CommandRouter;

class Host {
  public:
    virtual ~Host() = default;

    // ---- the document, the questions, the settings
    virtual CZTDocument& Document() = 0;
    // The prompter in use (the window's message boxes, or a test's).
    virtual Prompter& CurrentPrompter() = 0;
    virtual CZTSettings& Settings() = 0;
    // The window: the parent of the parts' dialogs, and its status bar,
    // menu bar and central part for the parts that show progress there or
    // lock the window while they work.
    virtual QMainWindow& Window() = 0;

    // ---- the views
    virtual CLeftView* TreeView() const = 0;
    virtual CZettrixView* TextView() const = 0;
    virtual CZTListView* FilesView() const = 0;

    // ---- the document's state
    virtual QString DocumentPath() const = 0;
    // The title shown in the window title ("%s - Zettrix").
    virtual QString DocumentTitle() const = 0;
    // Shows the document under a name of its own.
    virtual void SetDocumentTitle(const QString& title) = 0;
    virtual bool IsEditable() const = 0;
    virtual void SetReadOnly(bool readOnly) = 0;

    // ---- flows
    // A new document with one page, unmodified.
    virtual void NewDocument() = 0;
    // Opens a document file; `askOthers`: first offer it to a running instance.
    virtual bool OpenDocument(const QString& path, bool askOthers) = 0;
    // Asks to save a modified document: false when the user cancelled or the
    // save failed.
    virtual bool SaveModified() = 0;
    // Shows the document `build` fills (a copy of a server document) under
    // the name `title`.
    virtual void ShowServerDocument(const std::function<bool(CZTDocument&)>& build, const QString& title) = 0;
    // The document's reminders are about to go: false when the user keeps
    // the document.
    virtual bool ConfirmRemindersClose() = 0;
    // The attached files of the page changed outside the files view (a
    // script renamed, moved or removed one).
    virtual void PageFilesChanged(int32_t ident) = 0;
    // Calls `f` whenever another document is shown, while `receiver` lives.
    virtual void WhenDocumentReplaced(QObject* receiver, std::function<void()> f) = 0;

    // ---- commands
    virtual CommandRouter& Commands() = 0;
    // Runs a command as the menu does (nothing when it is disabled).
    virtual void Execute(int id) = 0;
    // The commands' enabled and checked states follow the document.
    virtual void UpdateCommandUI() = 0;
};

} // namespace zt::ui
