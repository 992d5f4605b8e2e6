// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/script/scriptlinks.h"

#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/prompter.h"
#include "base/urlcode.h"
#include "core/archive.h"
#include "core/document.h"
#include "core/links.h"
#include "core/pagepaths.h"
#include "ui/tree/leftview.h"
#include "ui/host/host.h"
#include "ui/script/scriptconsole.h"
#include "ui/tree/leftview.h"
#include "ui/host/uimessages.h"

#include <QMainWindow>
#include <QFileInfo>
#include <QHash>

namespace zt::ui {

namespace {

bool EndsWithJs(std::string_view s) {
    return s.size() > 3 && StartsWithNoCase(s.substr(s.size() - 3), ".js");
}

// The answers to "may this document run scripts?", for the session. A saved
// document is known by its file; an untitled one (new, a revision, a copy of
// a server document) only for as long as the window shows it.
class CZTScriptPermissions : public QObject {
public:
    explicit CZTScriptPermissions(Host& host) : QObject(&host.Window()), host_(host) {
        setObjectName(QStringLiteral("ScriptPermissions"));
        host.WhenDocumentReplaced(this, [this] { ++shown_; });
    }

    static CZTScriptPermissions& Of(Host& host) {
        // Known by its name: the class needs no meta object of its own.
        auto* p = host.Window().findChild<QObject*>(QStringLiteral("ScriptPermissions"), Qt::FindDirectChildrenOnly);
        return p ? *static_cast<CZTScriptPermissions*>(p) : *new CZTScriptPermissions(host);
    }

    // Asks the first time, then gives the same answer.
    bool Allowed(const std::string& address) {
        const QString key = DocumentKey();
        const auto known = answers_.constFind(key);
        if (known != answers_.constEnd()) return known.value();
        const bool yes =
            host_.CurrentPrompter().AskYesNo(FormatMessage(UiMsg::ScriptLinkQuestion, {address}));
        answers_.insert(key, yes);
        return yes;
    }

private:
    QString DocumentKey() const {
        const CZTArchive& archive = host_.Document().Archive();
        if (archive.NeverSaved()) return QStringLiteral("untitled:%1").arg(shown_);
        const QFileInfo file(host_.DocumentPath());
        const QString canonical = file.canonicalFilePath();
        return QStringLiteral("file:") + (canonical.isEmpty() ? file.absoluteFilePath() : canonical);
    }

    Host& host_;
    quint64 shown_ = 0; // counts the documents the window has shown
    QHash<QString, bool> answers_;
};

// The window's console, made when needed; it shows once a script runs.
CZTScriptConsole& ConsoleOf(Host& host) {
    auto* console = host.Window().findChild<CZTScriptConsole*>(QString(), Qt::FindDirectChildrenOnly);
    return console ? *console : *new CZTScriptConsole(host, &host.Window());
}

// Reads and runs the script; `ask` first asks whether the document may.
bool RunAddress(Host& host, const std::string& address, bool ask) {
    CZTScriptConsole& console = ConsoleOf(host);
    // One script at a time; nothing runs without a current page.
    if (console.IsRunning() || !host.TreeView()->CurrentPage()) return false;
    std::string source, error;
    if (!console.FetchAddress(QString::fromStdString(address), source, error)) {
        host.CurrentPrompter().Message(error, Prompter::Icon::Warning);
        return false;
    }
    if (ask && !CZTScriptPermissions::Of(host).Allowed(address)) return false;
    ShowScriptConsole(host);
    return console.RunSource(source, address);
}

} // namespace

std::string ScriptAddressOfLink(std::string_view utf8Text, const CZTPageTree& tree, const CZTPageNode* current) {
    const std::string text = TrimWhite(utf8Text);
    const std::string_view t = text;
    if ((StartsWithNoCase(t, "zt:/") || StartsWithNoCase(t, "ztf:/")) && t.find_first_of("?;") != t.npos)
        return text;
    if (StartsWithNoCase(t, "file:/")) return EndsWithJs(t) ? text : std::string();
    const LinkTarget link = ParseLink(t);
    if (link.kind != LinkKind::File || !EndsWithJs(link.fileName)) return {};
    const CZTPageNode* page = ResolvePath(tree, current, link.path);
    if (!page) return {};
    return "ztf:/?" + Cp1252ToUtf8(LinkPath(page)) + "/" + Cp1252ToUtf8(UrlFormEncode(link.fileName));
}

QString ScriptAddressOfArgument(const QString& value) {
    const std::string v = value.toStdString();
    if (StartsWithNoCase(v, "zt:/") || StartsWithNoCase(v, "ztf:/") || StartsWithNoCase(v, "file:/")) return value;
    return QStringLiteral("file:") + QFileInfo(value).absoluteFilePath();
}

bool RunScriptLink(Host& host, const QString& linkText) {
    const std::string address =
        ScriptAddressOfLink(linkText.toStdString(), host.Document().Tree(), host.TreeView()->CurrentPage());
    if (address.empty()) return false;
    RunAddress(host, address, true);
    return true;
}

bool RunScriptAddress(Host& host, const QString& address) {
    return RunAddress(host, address.toStdString(), false);
}

} // namespace zt::ui
