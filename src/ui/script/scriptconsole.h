// SPDX-License-Identifier: GPL-3.0-or-later
// The window "JavaScript Console": choose a page of the document whose text
// is a script (or a script file attached to a page), start it, stop it, and
// read what it prints; or type, paste or load a script in the editor pane and
// run it with Ctrl+Enter. The page list follows the document. Scripts run on
// the main thread; while one runs the window keeps the events flowing, so
// that "Stop" works, and refuses to close.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QMenu;
class QPushButton;
class QTextEdit;

namespace zt::script {
class CScriptHost;
}

namespace zt::ui {

class Host;
class CZTWindowScriptEnvironment;
class CZTScriptEditor;
class CZTFormDialogPresenter;

class CZTScriptConsole : public QWidget {
    Q_OBJECT
public:
    explicit CZTScriptConsole(ui::Host& host, QWidget* parent = nullptr);
    ~CZTScriptConsole() override;

    // Fills the page choice from the document and selects the current page.
    void Reload();
    // Chooses the script page by its link path (UTF-8), or a script file
    // attached to it by its name too; false when unknown.
    bool ChooseScript(const QString& linkPath, const QString& fileName = {});
    // Runs the editor pane's text (Ctrl+Enter, "&Ausführen"); a failed run
    // marks the line its error names.
    bool RunEditor();
    // Puts the chosen script's text into the editor pane.
    bool LoadChosen();
    // Puts a script file's text into the editor pane ("&Datei öffnen...").
    bool LoadFile(const QString& path);
    // Runs the chosen page's text; false when nothing ran or it failed.
    bool Start();
    // Runs a script (UTF-8 source) over the window, `name` naming it in the
    // error reports. While it runs the main window takes no input and marks
    // no links; false when nothing ran (one already runs) or it failed.
    bool RunSource(const std::string& source, const std::string& name);
    // The script text (UTF-8) a script address names: "zt:/", "ztf:/" or
    // "file:/". False with the reason (UTF-8) when it cannot be read.
    bool FetchAddress(const QString& address, std::string& source, std::string& error);
    void Stop();
    bool IsRunning() const;

    QComboBox* ArchiveBox() const { return archive_; }
    QComboBox* ScriptBox() const { return script_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    QTextEdit* Output() const { return output_; }
    CZTScriptEditor* Editor() const { return editor_; }
    QPushButton* RunButton() const { return run_; }
    // Test hook: the file "&Datei öffnen..." loads (empty: the dialog is shown).
    std::function<QString()> chooseFile;
    zt::script::CScriptHost& Host() const { return *host_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Append(const QString& text);
    void SetRunning(bool running);
    void ShowInfo();
    // The chosen entry's script text (UTF-8) and name; false when none.
    bool ChosenSource(std::string& source, std::string& name);
    // Reloads the page list once the events of a change are through.
    void ReloadSoon();

    ui::Host& shell_;
    std::unique_ptr<CZTWindowScriptEnvironment> env_;
    std::unique_ptr<CZTFormDialogPresenter> presenter_;
    std::unique_ptr<zt::script::CScriptHost> host_;
    QComboBox* archive_ = nullptr;
    QComboBox* script_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* info_ = nullptr;
    QTextEdit* output_ = nullptr;
    CZTScriptEditor* editor_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* openFile_ = nullptr;
    bool reloadPending_ = false;
};

// Opens the window's console, or brings it to the front.
CZTScriptConsole* ShowScriptConsole(Host& host);
// The menu entry "JavaScript Konsole" that opens it.
void AddScriptConsoleCommand(Host& host, QMenu* menu);

} // namespace zt::ui
