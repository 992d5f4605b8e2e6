// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/host/settings.h"

#include <QLocale>
#include <QDir>
#include <QFile>

#include <QSettings>

#include <algorithm>

namespace zt::ui {

namespace {

// The group that holds the general preferences.
const char* const kPrefs = "Preferences";

// A missing key, or a value that does not convert to an int (say "abc"), yields def.
int ReadInt(QSettings& s, const char* key, int def) {
    QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) return def;
    bool ok = false;
    int i = v.toInt(&ok);
    return ok ? i : def;
}

// Only a missing key falls back to def; a stored empty string comes back as an empty string.
QString ReadString(QSettings& s, const char* key, const QString& def = {}) {
    QVariant v = s.value(QLatin1String(key));
    return v.isValid() ? v.toString() : def;
}

// Reads and writes every "Preferences" value through one list, so that the
// two directions cannot drift apart.
template <class S, class F> void ForEachPreference(S& p, F&& f) {
    // The keys are the stored names, so renaming one here leaves any old value behind under its
    // former name. Load passes each field's current value as its default.
    f("flags", p.flags);
    f("showCmd", p.showCmd);
    f("x1", p.x1);
    f("y1", p.y1);
    f("x2", p.x2);
    f("y2", p.y2);
    f("m1", p.m1);
    f("m2", p.m2);
    f("l0", p.l[0]);
    f("l1", p.l[1]);
    f("l2", p.l[2]);
    f("l3", p.l[3]);
    f("lo0", p.lo[0]);
    f("lo1", p.lo[1]);
    f("lo2", p.lo[2]);
    f("lo3", p.lo[3]);
    f("tlb", p.tlb);
    f("stb", p.stb);
    f("slb", p.slb);
    f("lkb", p.lkb);
    f("edb", p.edb);
    f("trb", p.trb);
    f("plb", p.plb);
    f("tb", p.tb);
    f("plbfx", p.plbfx);
    f("plbfy", p.plbfy);
    f("header", p.header);
    f("caption", p.caption);
    f("ButtonText", p.buttonText);
    f("ViewTitle", p.viewTitle);
    f("RulerBar", p.rulerBar);
    f("drag", p.drag);
    f("AutoLink", p.autoLink);
    f("AutoWord", p.autoWord);
    f("AutoSave", p.autoSave);
    f("DefaultFontSize", p.defaultFontSize);
    f("MarginLeft", p.marginLeft);
    f("MarginRight", p.marginRight);
    f("MarginTop", p.marginTop);
    f("MarginBot", p.marginBot);
    f("RulerUnit", p.rulerUnit);
    f("Indent", p.indent);
    f("WordWrap", p.wordWrap);
    f("Crypt", p.crypt);
    f("HtmlTitle", p.htmlTitle);
    f("HtmlLinkHead", p.htmlLinkHead);
    f("HtmlLinkFoot", p.htmlLinkFoot);
    f("HtmlDir", p.htmlDir);
    f("TrayIcon", p.trayIcon);
    f("AlarmExpRoot", p.alarmExpRoot);
    f("AlarmExpPage", p.alarmExpPage);
    f("AlarmImpRoot", p.alarmImpRoot);
    f("AlarmImpPage", p.alarmImpPage);
    f("AlarmOpenAll", p.alarmOpenAll);
    f("AlarmOpenOld", p.alarmOpenOld);
    f("AlarmSnd", p.alarmSnd);
    f("AlarmWindows", p.alarmWindows);
    f("TalkBarN", p.talkBarN);
}

// The string preferences have a list of their own because their callbacks take QString& rather
// than int&.
template <class S, class F> void ForEachPreferenceString(S& p, F&& f) {
    f("DefaultFont", p.defaultFont);
    f("User", p.user);
    f("HtmlHead1", p.htmlHead1);
    f("HtmlHead2", p.htmlHead2);
    f("HtmlFoot1", p.htmlFoot1);
    f("HtmlFoot2", p.htmlFoot2);
    f("HtmlMeta", p.htmlMeta);
    f("AlarmSndCmd", p.alarmSndCmd);
}

} // namespace

// Each call opens a fresh QSettings in the user's native store. Each caller's changes are written
// back when its object is destroyed at the end of that caller.
std::unique_ptr<QSettings> CZTSettings::Open() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Zettrix Applications"), QStringLiteral("Zettrix"));
}

// The group holds entries "0", "1", ... newest first; each entry is a list:
// the document's path, the selected page, then the expanded pages.
CZTSettings::DocumentView CZTSettings::LoadDocumentView(const QString& documentPath) {
    // The search stops at the first empty entry; the path must match exactly, and an unknown path
    // gives an empty view.
    std::unique_ptr<QSettings> store = Open();
    store->beginGroup(QStringLiteral("DocumentViews"));
    DocumentView view;
    for (int i = 0; i < kDocumentViews; ++i) {
        const QStringList entry = store->value(QString::number(i)).toStringList();
        if (entry.isEmpty()) break;
        if (entry[0] != documentPath) continue;
        if (entry.size() > 1) view.selected = entry[1];
        // mid(2) is empty when the entry holds no expanded pages.
        view.expanded = entry.mid(2);
        break;
    }
    return view;
}

void CZTSettings::SaveDocumentView(const QString& documentPath, const DocumentView& view) {
    // Views of documents without a path are not kept.
    if (documentPath.isEmpty()) return;
    std::unique_ptr<QSettings> store = Open();
    store->beginGroup(QStringLiteral("DocumentViews"));
    QList<QStringList> entries;
    // An empty view takes the document's entry out.
    if (!view.selected.isEmpty() || !view.expanded.isEmpty())
        entries.append(QStringList{documentPath, view.selected} + view.expanded);
    // Other documents keep their order after the saved one, and the old entry of this document is
    // dropped, with the total capped at kDocumentViews. For example, saving B over A, B, C gives
    // B, A, C.
    for (int i = 0; i < kDocumentViews; ++i) {
        const QStringList entry = store->value(QString::number(i)).toStringList();
        if (entry.isEmpty()) break;
        if (entry[0] != documentPath && entries.size() < kDocumentViews) entries.append(entry);
    }
    // Removing the empty key inside a group clears every key of the group, so higher-numbered
    // stale entries go before the list is rewritten.
    store->remove(QString());
    for (int i = 0; i < entries.size(); ++i) store->setValue(QString::number(i), entries[i]);
}

void CZTArchiveList::Add(const QString& path) {
    // Empty paths and duplicates are ignored, and the list keeps the order of insertion.
    if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
}

void CZTArchiveList::Remove(const QString& path) { paths.removeAll(path); }

// Addresses from the settings come first, then those from the file. Each is trimmed, and empty or
// repeated ones are dropped.
QStringList CZTSettings::MailAddresses() const {
    QStringList out;
    for (const QString& a : mail.addresses)
        if (!a.trimmed().isEmpty() && !out.contains(a.trimmed())) out.append(a.trimmed());
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // This is the usual fallback when XDG_DATA_HOME is unset.
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    QFile f(data + QStringLiteral("/zettrix/addresses"));
    // The file is read only when it opens and is below 1 << 20 = 1048576 bytes; otherwise only the
    // settings' addresses are returned.
    if (f.open(QIODevice::ReadOnly) && f.size() < (1 << 20)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString a = QString::fromUtf8(line).trimmed();
            if (!a.isEmpty() && !out.contains(a)) out.append(a);
        }
    }
    return out;
}

void CZTSettings::SaveMailAddresses() {
    std::unique_ptr<QSettings> store = Open();
    store->setValue(QStringLiteral("Mail/Addresses"), mail.addresses);
}

void CZTSettings::SaveMail() {
    std::unique_ptr<QSettings> store = Open();
    store->setValue(QStringLiteral("Mail/Server"), mail.server);
    store->setValue(QStringLiteral("Mail/Port"), mail.port);
    store->setValue(QStringLiteral("Mail/TLS"), mail.tls);
    store->setValue(QStringLiteral("Mail/User"), mail.user);
    store->setValue(QStringLiteral("Mail/Sender"), mail.sender);
    // Any stored Mail/Password value is removed whenever the mail settings are saved, and Load
    // reads none.
    store->remove(QStringLiteral("Mail/Password"));
}

void CZTSettings::Load() {
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    mail.server = s.value(QStringLiteral("Mail/Server")).toString();
    // The port is 0 when absent, and TLS defaults to STARTTLS.
    mail.port = s.value(QStringLiteral("Mail/Port"), 0).toInt();
    mail.tls = s.value(QStringLiteral("Mail/TLS"), QStringLiteral("STARTTLS")).toString();
    mail.user = s.value(QStringLiteral("Mail/User")).toString();
    mail.sender = s.value(QStringLiteral("Mail/Sender")).toString();
    mail.addresses = s.value(QStringLiteral("Mail/Addresses")).toStringList();
    s.beginGroup(QLatin1String(kPrefs));
    // def supplies the defaults of Mode and SaveState. Fields read through ForEachPreference
    // default to the value they held before Load.
    CZTPreferences def;
    prefs.mode = ReadInt(s, "Mode", def.mode);
    prefs.file = ReadString(s, "File");
    prefs.saveState = ReadInt(s, "SaveState", def.saveState);
    ForEachPreference(prefs, [&](const char* key, int& v) { v = ReadInt(s, key, v); });
    ForEachPreferenceString(prefs, [&](const char* key, QString& v) { v = ReadString(s, key, v); });
    if (prefs.defaultFont.isEmpty()) prefs.defaultFont = QStringLiteral("Arial");
    // Without a stored choice the ruler and the margins measure in the unit of
    // the user's measurement system: centimetres for metric locales.
    if (!s.contains(QStringLiteral("RulerUnit")))
        prefs.rulerUnit = QLocale().measurementSystem() == QLocale::MetricSystem ? 0 : 1;
    // Any stored nonzero unit becomes 1, so rulerUnit is always 0 or 1.
    if (prefs.rulerUnit != 0) prefs.rulerUnit = 1;
    // A talkBarN outside 0..8 is reset to 0.
    if (prefs.talkBarN < 0 || prefs.talkBarN > 8) prefs.talkBarN = 0;
    prefs.hosts.clear();
    // Host0, Host1, … are read until the first missing or empty value, which SaveWindowState
    // writes as a terminator.
    for (int i = 0;; ++i) {
        QString h = ReadString(s, ("Host" + std::to_string(i)).c_str());
        if (h.isEmpty()) break;
        prefs.hosts.append(h);
    }
    // When the key is absent, p11p12KeyUsage keeps whatever it held before.
    if (s.contains(QStringLiteral("P11P12KeyUsage"))) prefs.p11p12KeyUsage = ReadInt(s, "P11P12KeyUsage", 0);
    prefs.treeItemToggleOnClick = ReadInt(s, "TreeItemToggleOnClick", 0);
    prefs.barState = s.value(QStringLiteral("BarState")).toByteArray();
    s.endGroup();

    s.beginGroup(QStringLiteral("Archives"));
    archives.paths.clear();
    // Archives are numbered from 0 and read until the first empty value.
    for (int i = 0;; ++i) {
        QString p = ReadString(s, std::to_string(i).c_str());
        if (p.isEmpty()) break;
        archives.paths.append(p);
    }
    archives.autoAdd = ReadInt(s, "autoadd", 1);
    archives.autoRemove = ReadInt(s, "autoremove", 1);
    s.endGroup();

    s.beginGroup(QStringLiteral("Help"));
    help.hostAndPort = ReadString(s, "HostAndPort");
    // Where no fallback is given, a missing key reads as empty; otherwise the member's current
    // value stays.
    help.scriptName = ReadString(s, "ScriptName", help.scriptName);
    help.userName = ReadString(s, "Username", help.userName);
    help.password = ReadString(s, "Password");
    help.document = ReadString(s, "Document", help.document);
    help.ident = ReadString(s, "Ident");
    help.ssl = ReadInt(s, "SSL", 1);
    s.endGroup();

    s.beginGroup(QStringLiteral("Recent File List"));
    recentFiles.clear();
    // Missing or empty slots between File1 and FilekRecentFiles are skipped, so the list closes
    // its gaps.
    for (int i = 1; i <= kRecentFiles; ++i) {
        QString p = ReadString(s, ("File" + std::to_string(i)).c_str());
        if (!p.isEmpty()) recentFiles.append(p);
    }
    s.endGroup();
}

void CZTSettings::SaveWindowState() {
    // Nothing of the preferences is written unless saveState is exactly 1.
    if (prefs.saveState != 1) return;
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    s.beginGroup(QLatin1String(kPrefs));
    ForEachPreference(prefs, [&](const char* key, int& v) { s.setValue(QLatin1String(key), v); });
    ForEachPreferenceString(prefs, [&](const char* key, QString& v) { s.setValue(QLatin1String(key), v); });
    // File is written only in mode 2.
    if (prefs.mode == 2) s.setValue(QStringLiteral("File"), prefs.file);
    int i = 0;
    for (const QString& h : prefs.hosts) s.setValue(QStringLiteral("Host%1").arg(i++), h);
    // An empty value follows the last host, so Load stops there even if an older list was longer.
    // For example, two hosts give Host0, Host1 and an empty Host2.
    s.setValue(QStringLiteral("Host%1").arg(i), QString());
    // An unset optional writes nothing and leaves any stored value in place.
    if (prefs.p11p12KeyUsage) s.setValue(QStringLiteral("P11P12KeyUsage"), *prefs.p11p12KeyUsage);
    s.setValue(QStringLiteral("BarState"), prefs.barState);
    s.endGroup();
}

void CZTSettings::SaveArchiveList() {
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    s.beginGroup(QStringLiteral("Archives"));
    // Only the stored copy is sorted, locale-aware; the list in memory keeps its order.
    QStringList sorted = archives.paths;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    // Values beyond the list from an earlier, longer list go, so that the
    // list always ends at the first empty value.
    for (const QString& key : s.childKeys()) {
        // Only the numbered keys are removed; autoadd and autoremove stay.
        bool number = false;
        key.toInt(&number);
        if (number) s.remove(key);
    }
    int i = 0;
    for (const QString& p : sorted) s.setValue(QString::number(i++), p);
    s.setValue(QString::number(i), QString());
    s.setValue(QStringLiteral("autoadd"), archives.autoAdd);
    s.setValue(QStringLiteral("autoremove"), archives.autoRemove);
    s.endGroup();
}

void CZTSettings::SaveRecentFiles() {
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    s.beginGroup(QStringLiteral("Recent File List"));
    for (int i = 1; i <= kRecentFiles; ++i) {
        QString key = QStringLiteral("File%1").arg(i);
        // Slots beyond the list's length are removed.
        if (i <= recentFiles.size())
            s.setValue(key, recentFiles[i - 1]);
        else
            s.remove(key);
    }
    s.endGroup();
}

void CZTSettings::SaveMode() {
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    // A single key is written through its full group path, leaving the other preferences as
    // stored.
    s.setValue(QStringLiteral("Preferences/Mode"), prefs.mode);
}

void CZTSettings::SaveFile() {
    std::unique_ptr<QSettings> store = Open();
    QSettings& s = *store;
    s.setValue(QStringLiteral("Preferences/File"), prefs.file);
}

void CZTSettings::AddRecentFile(const QString& path) {
    // The path moves to the front, with older copies removed and the length capped. For example,
    // adding c to [a, b, c] gives [c, a, b].
    if (path.isEmpty()) return;
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
    while (recentFiles.size() > kRecentFiles) recentFiles.removeLast();
}

// Every occurrence is dropped in memory only; SaveRecentFiles stores the change.
void CZTSettings::RemoveRecentFile(const QString& path) { recentFiles.removeAll(path); }

} // namespace zt::ui
