// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/script/scriptconsole.h"

#include "base/cp1252.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/addresses.h"
#include "exchange/exchange.h"
#include "script/scripthost.h"
#include "ui/script/formdialog.h"
#ifdef ZT_HAVE_SCRIPT_EXTENSIONS
#include "script/dbus/scriptbridge.h"
#include "script/forms/scriptforms.h"
#endif
#include "ui/tree/leftview.h"
#include "ui/host/host.h"
#include "ui/script/scripteditor.h"
#include "ui/script/scriptenv.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"

#include <QMainWindow>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

namespace zt::ui {

namespace {

// Turns a Windows-1252 string from the archive, such as a page title or an attached file name,
// into a QString by way of Cp1252ToUtf8.
QString U(const std::string& cp1252) { return QString::fromStdString(zt::Cp1252ToUtf8(cp1252)); }

} // namespace

// Qt::Window makes the console a top-level window even though it has a parent. The header declares
// env_, then presenter_, then host_, so host_ is destroyed before the environment and presenter it
// is handed below and never holds a dangling pointer to them.
CZTScriptConsole::CZTScriptConsole(ui::Host& host, QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(host), env_(std::make_unique<CZTWindowScriptEnvironment>(host)),
      host_(std::make_unique<zt::script::CScriptHost>()) {
    setWindowTitle(QStringLiteral("JavaScript Console"));
    setObjectName(QStringLiteral("ScriptConsole"));
    archive_ = new QComboBox(this);
    script_ = new QComboBox(this);
    script_->setObjectName(QStringLiteral("ScriptPage"));
    start_ = new QPushButton(QStringLiteral("Sta&rt"), this);
    stop_ = new QPushButton(QStringLiteral("&Stop"), this);
    clear_ = new QPushButton(QStringLiteral("&Löschen"), this);
    info_ = new QPushButton(QStringLiteral("Info..."), this);
    load_ = new QPushButton(QStringLiteral("In den &Editor"), this);
    load_->setToolTip(QStringLiteral("Die gewählte Script-Seite oder Script-Datei in den Editor laden"));
    openFile_ = new QPushButton(QStringLiteral("&Datei öffnen..."), this);
    openFile_->setToolTip(QStringLiteral("Eine Script-Datei in den Editor laden"));
    run_ = new QPushButton(QStringLiteral("&Ausführen"), this);
    run_->setToolTip(QStringLiteral("Das Script im Editor ausführen (Strg+Eingabe)"));
    editor_ = new CZTScriptEditor(this);
    output_ = new QTextEdit(this);
    output_->setObjectName(QStringLiteral("ScriptOutput"));
    output_->setReadOnly(true);
    output_->setAcceptRichText(false);
    // The Monospace style hint lets Qt fall back to some fixed-pitch family when Courier New is
    // not installed.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    output_->setFont(mono);

    auto* choice = new QGridLayout;
    choice->addWidget(new QLabel(QStringLiteral("Zettrix Archiv"), this), 0, 0);
    choice->addWidget(archive_, 0, 1);
    choice->addWidget(new QLabel(QStringLiteral("Script-Seite"), this), 1, 0);
    choice->addWidget(script_, 1, 1);
    choice->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start_, stop_, clear_, info_}) buttons->addWidget(b);
    buttons->addStretch(1);
    // The editor pane above the output.
    auto* editorPane = new QWidget(this);
    auto* editorLayout = new QVBoxLayout(editorPane);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    auto* editorLabel = new QLabel(QStringLiteral("Script-E&ditor"), editorPane);
    // The buddy makes the label's mnemonic move the focus into the editor.
    editorLabel->setBuddy(editor_);
    auto* editorButtons = new QHBoxLayout;
    for (QPushButton* b : {run_, load_, openFile_}) editorButtons->addWidget(b);
    editorButtons->addStretch(1);
    editorLayout->addWidget(editorLabel);
    editorLayout->addWidget(editor_, 1);
    editorLayout->addLayout(editorButtons);
    auto* outputPane = new QWidget(this);
    auto* outputLayout = new QVBoxLayout(outputPane);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputLayout->addWidget(new QLabel(QStringLiteral("JavaScript-Ausgabe"), outputPane));
    outputLayout->addWidget(output_, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(editorPane);
    split->addWidget(outputPane);
    // With factors 3 and 2, the editor pane gets three fifths of any extra height the splitter
    // gains and the output pane two fifths.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);
    resize(640, 620);

    // The environment is set before any extension is added or any script can run.
    host_->SetEnvironment(env_.get());
#ifdef ZT_HAVE_SCRIPT_EXTENSIONS
    // Forms open over the main window; the bridge takes the session bus.
    presenter_ = std::make_unique<CZTFormDialogPresenter>(&shell_.Window());
    host_->AddExtension(zt::dbus::ScriptBridgeExtension());
    // The forms extension gets a raw pointer; presenter_ is owned by the console and outlives
    // host_.
    host_->AddExtension(zt::forms::ScriptFormsExtension(presenter_.get()));
#endif
    // Each piece of text the host reports goes to the end of the output pane as it arrives, not
    // once the run is over.
    host_->SetOutput([this](const std::string& text) { Append(QString::fromStdString(text)); });
    // The window and the console stay alive while a script runs.
    host_->SetIdleHandler([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });

    // Start, RunEditor and LoadChosen return a bool that a slot cannot pass on, so lambdas call
    // them and drop the result.
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });
    connect(stop_, &QPushButton::clicked, this, &CZTScriptConsole::Stop);
    // Löschen empties only the output pane; the editor keeps its text.
    connect(clear_, &QPushButton::clicked, output_, &QTextEdit::clear);
    connect(info_, &QPushButton::clicked, this, &CZTScriptConsole::ShowInfo);
    connect(editor_, &CZTScriptEditor::runRequested, this, [this] { RunEditor(); });
    connect(run_, &QPushButton::clicked, this, [this] { RunEditor(); });
    connect(load_, &QPushButton::clicked, this, [this] { LoadChosen(); });
    connect(openFile_, &QPushButton::clicked, this, [this] {
        // When the test hook is set, it replaces the dialog. An empty path, as from a cancelled
        // dialog, loads nothing.
        const QString path = chooseFile ? chooseFile()
                                        : QFileDialog::getOpenFileName(this, QStringLiteral("Script-Datei öffnen"), {},
                                                                       QStringLiteral("JavaScript (*.js);;Alle Dateien (*)"));
        if (!path.isEmpty()) LoadFile(path);
    });
    // The shortcut belongs to the whole console, so Ctrl+Return runs the editor's text even when
    // another control has the focus.
    auto* runKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(runKey, &QShortcut::activated, this, [this] { RunEditor(); });
    // During a run the rebuild is skipped; RunSource calls ReloadSoon once the script ends.
    shell_.WhenDocumentReplaced(this, [this] {
        if (!IsRunning()) Reload();
    });
    // Pages added, renamed, moved or deleted appear in the list at once.
    if (QAbstractItemModel* model = shell_.TreeView()->model()) {
        // Each of the six signals only asks for a deferred reload, so a burst of tree changes
        // costs one rebuild.
        connect(model, &QAbstractItemModel::rowsInserted, this, &CZTScriptConsole::ReloadSoon);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CZTScriptConsole::ReloadSoon);
        connect(model, &QAbstractItemModel::rowsMoved, this, &CZTScriptConsole::ReloadSoon);
        connect(model, &QAbstractItemModel::dataChanged, this, &CZTScriptConsole::ReloadSoon);
        connect(model, &QAbstractItemModel::modelReset, this, &CZTScriptConsole::ReloadSoon);
        connect(model, &QAbstractItemModel::layoutChanged, this, &CZTScriptConsole::ReloadSoon);
    }
    // Sets the buttons to the idle state before the first run: Stop off, everything else on.
    SetRunning(false);
    Reload();
}

// A script still running is stopped before host_, the first owned member to go, is destroyed.
CZTScriptConsole::~CZTScriptConsole() { host_->Stop(); }

// The archive box always gets exactly one entry, the document's file name, or its title when it
// has no path; its data holds the full path. The script box gets one entry per page in walk order,
// with the link path as data, followed by that page's .js files.
void CZTScriptConsole::Reload() {
    archive_->clear();
    const QString path = shell_.DocumentPath();
    archive_->addItem(path.isEmpty() ? shell_.DocumentTitle() : QFileInfo(path).fileName(), path);
    // The earlier choice is read before clear(), which would leave currentData empty.
    const QString chosen = script_->currentData().toString();
    script_->clear();
    CZTDocument& doc = shell_.Document();
    CZTPageWalker walker(doc.Tree());
    CZTWalkStep step;
    const CZTPageNode* current = shell_.TreeView()->CurrentPage();
    int select = -1;
    const QString chosenFile = script_->currentData(Qt::UserRole + 1).toString();
    while (walker.NextInWalk(step)) {
        // LinkPath yields Windows-1252; the item data is kept in UTF-8, and ChosenSource converts
        // it back before ResolvePath.
        const QString link = QString::fromStdString(zt::Cp1252ToUtf8(zt::LinkPath(step.node)));
        // Two spaces per level below the top: a page at depth 1 gets none, one at depth 3 gets
        // four.
        const QString indent(2 * (step.node->Depth() - 1), QChar(' '));
        script_->addItem(indent + U(step.node->Title()), link);
        // An entry matching the earlier link path takes the selection even over the current page.
        // The current page counts only while nothing is selected yet.
        if ((link == chosen && chosenFile.isEmpty()) || (select < 0 && step.node == current))
            select = script_->count() - 1;
        // Script files attached to the page follow it, one level further in.
        int32_t pos = 0;
        // The loop goes on while FileName leaves pos non-negative; the name returned along with a
        // negative pos is never used.
        for (std::string name = doc.Archive().FileName(step.node->Ident(), pos); pos >= 0;
             name = doc.Archive().FileName(step.node->Ident(), pos)) {
            const QString file = U(name);
            // The test ignores case, so "A.JS" is offered as well as "a.js".
            if (!file.endsWith(QLatin1String(".js"), Qt::CaseInsensitive)) continue;
            script_->addItem(indent + QStringLiteral("  [") + file + QLatin1Char(']'), link);
            // Attached files share the page's link path; the file name in Qt::UserRole + 1 is what
            // tells them apart.
            script_->setItemData(script_->count() - 1, file, Qt::UserRole + 1);
            if (link == chosen && file == chosenFile) select = script_->count() - 1;
        }
    }
    // With select at -1 the box keeps the index QComboBox gave it when the first item was added.
    if (select >= 0) script_->setCurrentIndex(select);
}

// reloadPending_ lets only one zero-delay timer wait at a time; changes signalled before it fires
// are absorbed. The timer is tied to this, so it does nothing once the console is gone.
void CZTScriptConsole::ReloadSoon() {
    if (reloadPending_) return;
    reloadPending_ = true;
    QTimer::singleShot(0, this, [this] {
        reloadPending_ = false;
        if (!IsRunning()) Reload();
    });
}

// An entry matches only when both the link path and the file name match. A page entry has an empty
// file name, so ChooseScript(path) picks the page, not one of its files. On false the selection is
// left as it was.
bool CZTScriptConsole::ChooseScript(const QString& linkPath, const QString& fileName) {
    for (int i = 0; i < script_->count(); ++i) {
        if (script_->itemData(i).toString() != linkPath ||
            script_->itemData(i, Qt::UserRole + 1).toString() != fileName)
            continue;
        script_->setCurrentIndex(i);
        return true;
    }
    return false;
}

bool CZTScriptConsole::IsRunning() const { return host_->IsRunning(); }

// A separate cursor writes at the end wherever the user clicked; the view's cursor then moves
// there so the pane scrolls along. Text without a trailing newline continues the last line.
void CZTScriptConsole::Append(const QString& text) {
    QTextCursor c(output_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    output_->setTextCursor(c);
    output_->ensureCursorVisible();
}

// Every control that could start a run or change the choice is disabled while running. Clear and
// Info stay usable; Stop is usable only during a run.
void CZTScriptConsole::SetRunning(bool running) {
    start_->setEnabled(!running);
    run_->setEnabled(!running);
    load_->setEnabled(!running);
    openFile_->setEnabled(!running);
    script_->setEnabled(!running);
    archive_->setEnabled(!running);
    stop_->setEnabled(running);
}

bool CZTScriptConsole::Start() {
    // A run already going makes Start return false with nothing printed.
    if (IsRunning()) return false;
    if (archive_->count() == 0) {
        Append(QStringLiteral("No archive selected.\n"));
        return false;
    }
    std::string source, name;
    if (!ChosenSource(source, name)) return false;
    return RunSource(source, name);
}

// The link path is resolved from the tree's root after going back to Windows-1252. With no current
// page in the tree view, it returns false and prints nothing.
bool CZTScriptConsole::ChosenSource(std::string& source, std::string& name) {
    CZTDocument& doc = shell_.Document();
    CZTPageNode* page = zt::ResolvePath(doc.Tree(), nullptr, zt::Utf8ToCp1252(script_->currentData().toString().toStdString()));
    if (!page) {
        Append(QStringLiteral("No script selected.\n"));
        return false;
    }
    // Nothing runs without a current page; the text shown is stored first,
    // so that a script page being edited runs as it stands.
    if (!shell_.TreeView()->CurrentPage()) return false;
    env_->StoreCurrentPage();
    // name is the link path; an attached file adds "/" and its name, so link path L with file a.js
    // gives "L/a.js".
    name = script_->currentData().toString().toStdString();
    const QString file = script_->currentData(Qt::UserRole + 1).toString();
    if (!file.isEmpty()) {
        const std::string file1252 = zt::Utf8ToCp1252(file.toStdString());
        const CZTFileRecord record = doc.Archive().GetFile(page->Ident(), file1252);
        std::string error;
        // A null pointer means the record's text could not be read; the output names only the
        // file.
        const std::string* content = record.GetText(&error);
        if (!content) {
            Append(QStringLiteral("Failed to read file\n%1\n").arg(file));
            return false;
        }
        // Script files of older programs are written in Windows-1252.
        source = zt::IsUtf8(*content) ? *content : zt::Cp1252ToUtf8(*content);
        name += "/" + file.toStdString();
        return true;
    }
    std::string text;
    // A page's text is taken in kFormatText and is always converted from Windows-1252. Failing
    // that, it returns false without a message.
    if (!zt::PageTextInFormat(doc, page->Ident(), zt::kFormatText, text)) return false;
    source = zt::Cp1252ToUtf8(text);
    return true;
}

// Replaces the editor's whole text without running it. Through contentsChanged, this also drops
// any error mark. Refused while a script runs.
bool CZTScriptConsole::LoadChosen() {
    std::string source, name;
    if (IsRunning() || !ChosenSource(source, name)) return false;
    editor_->setPlainText(QString::fromStdString(source));
    editor_->setFocus();
    return true;
}

bool CZTScriptConsole::LoadFile(const QString& path) {
    if (IsRunning()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Append(QStringLiteral("Failed to read file\n%1\n").arg(path));
        return false;
    }
    // At most 16 << 20 = 16,777,216 bytes are read.
    const QByteArray bytes = file.read(16 << 20);
    const std::string raw(bytes.constData(), size_t(bytes.size()));
    // Bytes that IsUtf8 accepts are used unchanged; any others are taken as Windows-1252.
    editor_->setPlainText(QString::fromStdString(zt::IsUtf8(raw) ? raw : zt::Cp1252ToUtf8(raw)));
    editor_->setFocus();
    return true;
}

bool CZTScriptConsole::RunEditor() {
    if (IsRunning()) return false;
    const QString text = editor_->toPlainText();
    // A blank or whitespace-only editor runs nothing and returns false.
    if (text.trimmed().isEmpty()) return false;
    // A script that changes the current page reads its text as it stands.
    if (shell_.TreeView()->CurrentPage()) env_->StoreCurrentPage();
    // The error pattern below expects reports from this run shaped like "Editor:12: ...", each at
    // the start of a line.
    static const std::string kName = "Editor";
    // characterCount includes the final paragraph separator, so from - 1 is the old text's length.
    // Output "abc" gives 4, and mid(3) keeps only what this run added. An empty pane gives 1 and
    // mid(0).
    const int from = output_->document()->characterCount();
    const bool ok = RunSource(text.toStdString(), kName);
    if (ok) return true;
    // The first report of this run that names a line of the editor's text.
    const QString printed = output_->toPlainText().mid(std::max(0, from - 1));
    static const QRegularExpression line(QStringLiteral("(?:^|\\n)Editor:(\\d+): "));
    const QRegularExpressionMatch m = line.match(printed);
    if (m.hasMatch()) editor_->MarkErrorLine(m.captured(1).toInt());
    return false;
}

bool CZTScriptConsole::FetchAddress(const QString& address, std::string& source, std::string& error) {
    // The page being edited is stored first, so that the address reads the
    // text as it stands.
    if (shell_.TreeView()->CurrentPage()) env_->StoreCurrentPage();
    // The resolver sees the open document, the current prompter and UTF-8 text mode.
    zt::AddressContext context;
    context.openDocument = &shell_.Document();
    context.prompter = &shell_.CurrentPrompter();
    context.textMode = zt::RtfTextMode::Utf8;
    // The wait cursor is set and restored with only the resolver call between them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    zt::AddressResult r = zt::ResolveAddress(address.toStdString(), context);
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        error = r.error;
        return false;
    }
    // Script files of older programs are written in Windows-1252.
    source = zt::IsUtf8(r.content) ? std::move(r.content) : zt::Cp1252ToUtf8(r.content);
    return true;
}

namespace {

// The main window takes no input while a script runs over it (the console,
// a window of its own, stays usable), and the text view marks no links
// while scripts change texts; both come back as they were.
class WindowLock {
public:
    // Only parts enabled at this moment are disabled and recorded, so a part that was already off
    // stays off afterwards.
    explicit WindowLock(Host& host) : shell_(host) {
        host.TextView()->SetAutoLink(false);
        for (QWidget* w : Parts()) {
            // centralWidget() can be null.
            if (!w || !w->isEnabled()) continue;
            w->setEnabled(false);
            locked_.push_back(w);
        }
    }
    // QPointer skips parts deleted during the run. Auto-linking is set from the settings, not from
    // its value before the run.
    ~WindowLock() {
        for (const QPointer<QWidget>& w : locked_)
            if (w) w->setEnabled(true);
        shell_.TextView()->SetAutoLink(shell_.Settings().prefs.autoLink != 0);
    }
    // Without copies, the restore in the destructor happens exactly once.
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    std::vector<QWidget*> Parts() const {
        std::vector<QWidget*> parts{shell_.Window().centralWidget(), shell_.Window().menuBar()};
        // Only toolbars that are direct children of the main window are taken.
        for (QToolBar* bar : shell_.Window().findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) parts.push_back(bar);
        return parts;
    }
    Host& shell_;
    std::vector<QPointer<QWidget>> locked_;
};

} // namespace

// The lock lives in its own scope. The main window is thus usable again before the status is
// cleared, the buttons return and the page list is refreshed.
bool CZTScriptConsole::RunSource(const std::string& source, const std::string& name) {
    if (IsRunning()) return false; // a second script waits for nothing: it is ignored
    zt::script::ScriptRunOptions options;
    options.fileName = name;
    SetRunning(true);
    shell_.CurrentPrompter().Status("Running JavaScript...");
    zt::script::ScriptRunResult r;
    {
        WindowLock lock(shell_);
        // Run blocks until the script ends. Meanwhile the idle handler dispatches events, so Stop
        // and closeEvent are called from inside this call.
        r = host_->Run(source, options);
    }
    shell_.CurrentPrompter().Status("");
    SetRunning(false);
    // A result is printed only for a successful run that returned a non-empty value.
    if (r.ok && !r.result.empty()) Append(QString::fromStdString(r.result) + QLatin1Char('\n'));
    shell_.UpdateCommandUI();
    // Pages and files the script made are offered from now on.
    ReloadSoon();
    return r.ok;
}

// Only asks the host to stop; the run ends later inside RunSource, which restores the window.
void CZTScriptConsole::Stop() { host_->Stop(); }

void CZTScriptConsole::ShowInfo() {
    QMessageBox::information(this, windowTitle(),
                             QStringLiteral("JavaScript: %1")
                                 .arg(QString::fromStdString(zt::script::CScriptHost::EngineVersion())));
}

void CZTScriptConsole::closeEvent(QCloseEvent* event) {
    // While Run is still on the stack the console keeps its window open.
    if (IsRunning()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Finds the console by type among the main window's direct children. A new one is given the main
// window as parent, so later calls find it again and the window keeps a single console.
CZTScriptConsole* ShowScriptConsole(Host& host) {
    auto* console = host.Window().findChild<CZTScriptConsole*>(QString(), Qt::FindDirectChildrenOnly);
    if (!console) console = new CZTScriptConsole(host, &host.Window());
    console->show();
    console->raise();
    console->activateWindow();
    return console;
}

void AddScriptConsoleCommand(Host& host, QMenu* menu) {
    QAction* action = menu->addAction(QStringLiteral("JavaScript &Konsole"));
    action->setObjectName(QStringLiteral("ScriptConsoleAction"));
    action->setStatusTip(QStringLiteral("JavaScript Konsole einblenden."));
    action->setToolTip(QStringLiteral("JavaScript"));
    // The lambda holds host by reference, so host must outlive the action. Using the main window
    // as context ends the connection when that window is destroyed.
    QObject::connect(action, &QAction::triggered, &host.Window(), [&host] { ShowScriptConsole(host); });
}

} // namespace zt::ui
