// SPDX-License-Identifier: GPL-3.0-or-later
// ztd remote: documents on the document server.
//   ztd remote --url URL --user NAME ls
//   ztd remote --url URL --user NAME get DOC -o local.ztd
//   ztd remote --url URL --user NAME cat DOC PATH [--text]
//   ztd remote --url URL --user NAME put local.ztd DOC
//   ztd remote --url URL --user NAME admin add|del|rename|rights|passwd ...
// The password comes from ZT_PASSWORD or a prompt without echo; a new
// password (admin passwd) from ZT_NEW_PASSWORD or a prompt. The server
// certificates the user trusted are kept with the program's settings.

#include "ztd.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/pagepaths.h"
#include "exchange/exchangemessages.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "remote/link.h"
#include "remote/remotedoc.h"
#include "remote/remotemessages.h"
#include "text/pagertf.h"

#ifdef ZT_HAVE_QT
#include <QByteArray>
#include <QSettings>
#include <QStringList>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace ztd {

namespace {

#ifdef ZT_HAVE_QT
// The trusted list in the program's settings ("Certificates" / "ServerSSL").
class SettingsTrustStore : public zt::remote::TrustStore {
public:
    // Works with documents on a document server. OpenSession turns --url, --user and a password
    // into a server link whose transport consults the trust store and the certificate prompts.
    // Remote then hands the link to one sub-command, which either finds the document by name in
    // the content list and opens it through CRemoteDocument, or calls the link directly. The trust
    // store keeps the accepted certificate and per-server fingerprints in the program's settings
    // with Qt, or in files under the config directory without it.
    std::string Load() override {
        // Each call opens the settings afresh under the program's organisation and application
        // names, so values written elsewhere are read back here.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zettrix Applications"),
                    QStringLiteral("Zettrix"));
        QByteArray b = s.value(QStringLiteral("Certificates/ServerSSL")).toByteArray();
        // A missing entry yields an empty byte array and so an empty string.
        return std::string(b.constData(), size_t(b.size()));
    }
    void Save(const std::string& der) override {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zettrix Applications"),
                    QStringLiteral("Zettrix"));
        s.setValue(QStringLiteral("Certificates/ServerSSL"), QByteArray(der.data(), qsizetype(der.size())));
        s.sync();
    }
    // The certificate last taken per server, shared with the program.
    std::string TrustedFor(const std::string& server) override { return zt::remote::FingerprintIn(Lines(), server); }
    void SetTrustedFor(const std::string& server, const std::string& fingerprint) override {
        // The whole list is read, changed in place by SetFingerprintIn, and written back as one
        // string list.
        std::vector<std::string> lines = Lines();
        zt::remote::SetFingerprintIn(lines, server, fingerprint);
        QStringList out;
        for (const auto& l : lines) out.append(QString::fromStdString(l));
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zettrix Applications"),
                    QStringLiteral("Zettrix"));
        s.setValue(QStringLiteral("Certificates/ServerFingerprints"), out);
        s.sync();
    }

private:
    static std::vector<std::string> Lines() {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zettrix Applications"),
                    QStringLiteral("Zettrix"));
        std::vector<std::string> lines;
        for (const QString& l : s.value(QStringLiteral("Certificates/ServerFingerprints")).toStringList())
            lines.push_back(l.toStdString());
        return lines;
    }
};
#else
// Without Qt the trusted list is a file of its own beside the settings.
class SettingsTrustStore : public zt::remote::TrustStore {
public:
    std::string Load() override {
        std::string bytes, error;
        // A missing or unreadable file gives an empty string, and the error text is dropped.
        if (!zt::ReadWholeFile(Path(), bytes, &error)) return {};
        return bytes;
    }
    void Save(const std::string& der) override {
        std::string error;
        const std::string path = Path();
        std::error_code ec;
        // The directory is created first; a failure there is ignored, and only the write reports
        // an error.
        std::filesystem::create_directories(path.substr(0, path.rfind('/')), ec);
        if (!zt::WriteFileReplacing(path, der, &error)) std::cerr << "Fehler: " << error << "\n";
    }
    // The certificate last taken per server: "host:port=FP" lines beside it.
    std::string TrustedFor(const std::string& server) override { return zt::remote::FingerprintIn(Lines(), server); }
    void SetTrustedFor(const std::string& server, const std::string& fingerprint) override {
        std::vector<std::string> lines = Lines();
        zt::remote::SetFingerprintIn(lines, server, fingerprint);
        std::string text, error;
        for (const auto& l : lines) text += l + "\n";
        // The fingerprints live in a second file, named after the certificate file with ".hosts"
        // appended.
        if (!zt::WriteFileReplacing(Path() + ".hosts", text, &error)) std::cerr << "Fehler: " << error << "\n";
    }

private:
    static std::vector<std::string> Lines() {
        std::string text, error;
        std::vector<std::string> lines;
        if (!zt::ReadWholeFile(Path() + ".hosts", text, &error)) return lines;
        // Splits on newlines and drops empty lines, keeping a last line that has no newline:
        // "a\n\nb" gives "a" and "b".
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    static std::string Path() {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        // Uses XDG_CONFIG_HOME when it is set and non-empty, otherwise HOME/.config, otherwise
        // ./.config.
        std::string dir = xdg && *xdg ? xdg : std::string(home ? home : ".") + "/.config";
        return dir + "/Zettrix Applications/ServerSSL.der";
    }
};
#endif

// The environment variable wins even when set to an empty string; otherwise the password is read
// from a prompt without echo. The result is false when there is neither a variable nor a terminal.
bool Password(const char* env, const std::string& prompt, std::string& out) {
    if (const char* p = std::getenv(env)) {
        out = p;
        return true;
    }
    if (!HaveTerminal()) return false;
    return ReadTerminalLine(prompt, true, out);
}

// trust is declared before link, so it is destroyed after it; the link's transport keeps a pointer
// to trust.
struct Session {
    SettingsTrustStore trust;
    std::unique_ptr<zt::remote::CServerLink> link;
};

int OpenSession(Context& c, const Args& a, Session& s) {
    // Both options are required before any network work starts.
    if (!a.Has("--url") || !a.Has("--user")) return kUsage;
    auto addr = zt::remote::ParseTypedAddress(a.Get("--url"));
    // An address that parses to another scheme is refused, just like one that does not parse.
    if (!addr || addr->otherScheme) return c.Fail(zt::FormatMessage(zt::RemoteMsg::RemoteBadAddress, {a.Get("--url")}));
    zt::remote::Connection conn;
    conn.user = zt::Utf8ToCp1252(a.Get("--user"));
    conn.hostPort = addr->hostPort;
    conn.scriptPath = addr->scriptPath;
    // When the address makes no SSL choice, the connection uses no SSL.
    conn.ssl = addr->ssl.value_or(false);
    // Both the user name and the password go to the server converted to CP1252.
    if (!Password("ZT_PASSWORD", "Passwort für " + a.Get("--user") + ": ", conn.password))
        return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteNoPassword));
    conn.password = zt::Utf8ToCp1252(conn.password);
    s.link = std::make_unique<zt::remote::CServerLink>(c.prompter, conn);
    auto& t = s.link->Transport();
    t.trust = &s.trust;
    // A certificate that the system's authorities do not vouch for is taken
    // when it is the one --trust-certificate names, asked about on a
    // terminal, and never taken silently by --yes.
    std::string pinned = a.Get("--trust-certificate");
    // Captures the context by reference, so the callback is valid only while c lives; the pin is
    // copied.
    t.askTrust = [&c, pinned](const std::string& der, bool changed) {
        std::string fp = zt::remote::CertificateFingerprint(der);
        // A matching pin is trusted at once, without any prompt or message.
        if (!pinned.empty() && zt::remote::SameFingerprint(pinned, fp)) return zt::remote::TrustDecision::Trust;
        std::string text = std::string(zt::MessageText(zt::RemoteMsg::RemoteCertUnknown)) + "\n\n" +
                           zt::remote::DescribeCertificate(der);
        if (changed) text = std::string(zt::MessageText(zt::RemoteMsg::RemoteCertChanged)) + "\n\n" + text;
        // With --yes, or with a pin that did not match, the certificate and its fingerprint are
        // printed and the certificate is refused. The user can then rerun with --trust-certificate
        // set to that fingerprint.
        if (c.prompter.assumeYes || !pinned.empty()) {
            std::cerr << text << "\n\n" << zt::FormatMessage(zt::RemoteMsg::RemoteCertNeedsFingerprint, {fp}) << "\n";
            return zt::remote::TrustDecision::Refuse;
        }
        text += "\n\n" + std::string(zt::MessageText(zt::RemoteMsg::RemoteCertTrust)) + "?";
        return c.prompter.AskYesNo(text) ? zt::remote::TrustDecision::Trust : zt::remote::TrustDecision::Refuse;
    };
    // Returns the opposite of the yes/no answer.
    t.askMissing = [&c] { return !c.prompter.AskYesNo(zt::MessageText(zt::RemoteMsg::RemoteCertMissing)); };
    return kOk;
}

// The document of that name in the content list.
bool FindDocument(Context& c, zt::remote::CServerLink& link, const std::string& nameUtf8, zt::srv::ContentDoc& out) {
    zt::srv::GetContentAnswer list;
    // The whole content list is fetched for each lookup; a failed fetch returns false without a
    // message from here.
    if (!link.LoadContentList(list)) return false;
    std::string name = zt::Utf8ToCp1252(nameUtf8);
    // Names are compared exactly in CP1252, and the first match wins.
    for (const auto& d : list.docs)
        if (d.name == name) {
            out = d;
            return true;
        }
    c.Fail(zt::FormatMessage(zt::RemoteMsg::RemoteNoSuchDocument, {nameUtf8}));
    return false;
}

// Codes 2 to 4 have their own suffix; 1, 0 and any other value print as " (r)". The rights parser
// below uses the same codes.
const char* RightSuffix(int right) {
    switch (right) {
    case 2: return " (rw)";
    case 3: return " (rwg)";
    case 4: return " (rwgg)";
    default: return " (r)";
    }
}

int Ls(Context& c, Session& s) {
    zt::srv::GetContentAnswer list;
    if (!s.link->LoadContentList(list)) return kDocError;
    // Prints one line per document: the name with its rights suffix, a tab, then the document's
    // ident.
    for (const auto& d : list.docs) std::cout << U8(d.name) << RightSuffix(d.right) << "\t" << d.ident << "\n";
    return kOk;
}

int Get(Context& c, Session& s, const Args& a, const std::vector<std::string>& rest) {
    if (rest.size() < 2 || !a.Has("-o")) return kUsage;
    zt::srv::ContentDoc d;
    if (!FindDocument(c, *s.link, rest[1], d)) return kDocError;
    zt::remote::CRemoteDocument doc(*s.link);
    // Opened with false here; Put passes true and then checks Writable.
    if (!doc.Open(d.name, d.ident, false)) return kDocError;
    // The remote pages are copied into the local document, which is then saved to -o.
    if (!doc.CopyToLocal(c.doc)) return kDocError;
    return c.doc.Save(a.Get("-o")) ? kOk : kDocError;
}

int Cat(Context& c, Session& s, const Args& a, const std::vector<std::string>& rest) {
    if (rest.size() < 3) return kUsage;
    zt::srv::ContentDoc d;
    if (!FindDocument(c, *s.link, rest[1], d)) return kDocError;
    zt::remote::CRemoteDocument doc(*s.link);
    if (!doc.Open(d.name, d.ident, false)) return kDocError;
    // The path is resolved on a tree of the titles alone: only the page
    // asked for is fetched.
    std::vector<std::string> indicators;
    // Only the index entries are read here; entries are numbered from 1.
    for (int p = 1; p <= doc.PageCount(); ++p) indicators.push_back(doc.Entry(p).indicator);
    std::vector<int> depths = zt::remote::IndicatorDepths(indicators);
    std::map<int32_t, int> positions;
    std::vector<CZTPageNode*> parents;
    c.doc.New();
    for (int p = 1; p <= doc.PageCount(); ++p) {
        // parents is the chain of ancestors, and cutting it to the page's depth leaves that page's
        // parent last. With depths 0,1,2,1,0, pages 1 to 5 go under the root, page 1, page 2, page
        // 1 and the root. A depth greater than the chain's length simply takes the deepest page so
        // far as parent.
        parents.resize(size_t(std::min<int>(depths[size_t(p - 1)], int(parents.size()))));
        CZTPageNode* n = c.doc.AddPage(parents.empty() ? nullptr : parents.back(), doc.Entry(p).title);
        // Maps each page of the title-only tree back to its position in the remote index.
        positions[n->Ident()] = p;
        parents.push_back(n);
    }
    // The path is resolved on the title-only tree in c.doc, which New cleared first.
    CZTPageNode* node = c.Page(rest[2]);
    if (!node) return kDocError;
    // Only this one page is loaded from the server; on failure, the failure text of its entry is
    // reported.
    CZTPageRecord r = doc.GetPage(positions[node->Ident()]);
    if (!r.valid) return c.Fail(zt::FormatMessage(zt::RemoteMsg::RemotePageFetchFailed,
                                                  {doc.Entry(positions[node->Ident()]).failure}));
    const std::string* text = r.GetText();
    // Without --text, the stored page text is written out byte for byte, and a page without text
    // prints nothing.
    if (!a.Has("--text")) {
        if (text) std::cout.write(text->data(), std::streamsize(text->size()));
        return kOk;
    }
    // With --text, the page text is wrapped as page RTF and then converted to UTF-8 plain text.
    const std::string rtf = zt::TextToPageRtf(text ? *text : std::string(), 10, false);
    zt::RtfConverter converter;
    std::string out;
    if (!converter.RtfToText(rtf, zt::RtfTextMode::Utf8, out)) return c.Fail(zt::MessageText(zt::ExchangeMsg::TextNotConvertible));
    std::cout << out;
    return kOk;
}

int Put(Context& c, Session& s, const std::vector<std::string>& rest) {
    if (rest.size() < 3) return kUsage;
    // The local file is opened before any server lookup, so an unreadable file fails without
    // contacting the document list.
    if (!c.Open(rest[1])) return kDocError;
    zt::srv::ContentDoc d;
    if (!FindDocument(c, *s.link, rest[2], d)) return kDocError;
    zt::remote::CRemoteDocument doc(*s.link);
    // Opened with true, and the document must also report itself writable before its pages are
    // replaced by the local ones.
    if (!doc.Open(d.name, d.ident, true)) return kDocError;
    if (!doc.Writable()) return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteOpenForWriteFailed));
    if (!doc.ReplaceWith(c.doc)) return kDocError;
    bool ok = doc.Save();
    // Close runs whether or not Save succeeded; only the result of Save decides the exit code.
    doc.Close();
    return ok ? kOk : kDocError;
}

int Admin(Context& c, Session& s, const std::vector<std::string>& rest) {
    if (rest.size() < 2) return kUsage;
    const std::string& what = rest[1];
    auto& link = *s.link;
    // "add" takes just the new name; no existing document is looked up.
    if (what == "add" && rest.size() >= 3) return link.CreateDocument(zt::Utf8ToCp1252(rest[2])) ? kOk : kDocError;
    if (what == "passwd") {
        std::string pw, again;
        const std::string newLabel = std::string(zt::MessageText(zt::RemoteMsg::RemoteNewPasswordLabel)) + ": ";
        const std::string repeatLabel = std::string(zt::MessageText(zt::RemoteMsg::RemoteRepeatPasswordLabel)) + ": ";
        // With ZT_NEW_PASSWORD set, no repetition is asked for; from the terminal, the second
        // entry must match exactly.
        if (!Password("ZT_NEW_PASSWORD", newLabel, pw)) return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteNewPasswordEmpty));
        if (!std::getenv("ZT_NEW_PASSWORD") && (!ReadTerminalLine(repeatLabel, true, again) || again != pw))
            return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteNewPasswordMismatch));
        if (pw.empty()) return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteNewPasswordEmpty));
        // The length counts bytes before the CP1252 conversion, so "äbc" (four UTF-8 bytes) passes
        // while "abc" is refused.
        if (pw.size() < 4) return c.Fail(zt::MessageText(zt::RemoteMsg::RemoteNewPasswordShort));
        return link.ChangePassword(zt::Utf8ToCp1252(pw)) ? kOk : kDocError;
    }
    // Every remaining action needs the name of an existing document.
    if (rest.size() < 3) return kUsage;
    zt::srv::ContentDoc d;
    if (!FindDocument(c, link, rest[2], d)) return kDocError;
    if (what == "del") return link.DeleteDocument(d.name, d.ident) ? kOk : kDocError;
    std::vector<zt::srv::UserRight> users;
    std::vector<std::string> all;
    // The current user list is read even for rename, so ChangeDocument gets the rights back
    // unchanged.
    if (!link.ReadDocumentUsers(d.name, d.ident, users, all)) return kDocError;
    if (what == "rename" && rest.size() >= 4)
        return link.ChangeDocument(d.name, d.ident, zt::Utf8ToCp1252(rest[3]), users) ? kOk : kDocError;
    if (what == "rights") {
        if (rest.size() == 3) {
            for (const auto& u : users) std::cout << U8(u.name) << RightSuffix(u.right) << "\n";
            return kOk;
        }
        // USER=r|rw|rwg|rwgg|-
        for (size_t i = 3; i < rest.size(); ++i) {
            // Each argument has the form USER=RIGHT; a missing "=" or an unknown right stops with
            // a usage error before anything is sent.
            auto eq = rest[i].find('=');
            if (eq == std::string::npos) return kUsage;
            std::string name = zt::Utf8ToCp1252(rest[i].substr(0, eq));
            std::string r = rest[i].substr(eq + 1);
            int right = r == "r" ? 1 : r == "rw" ? 2 : r == "rwg" ? 3 : r == "rwgg" ? 4 : r == "-" ? 0 : -1;
            if (right < 0) return kUsage;
            // Users are matched by exact CP1252 name, so a later argument for the same user
            // overrides an earlier one.
            auto it = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.name == name; });
            // "-" removes the user if present, an existing user gets the new right, and an unknown
            // user is appended.
            if (right == 0) {
                if (it != users.end()) users.erase(it);
            } else if (it != users.end()) {
                it->right = right;
            } else {
                users.push_back({name, right});
            }
        }
        // All changes go to the server in one call that keeps the document's name.
        return link.ChangeDocument(d.name, d.ident, d.name, users) ? kOk : kDocError;
    }
    // Reached by rename without a new name and by any unknown action.
    return kUsage;
}

int Remote(Context& c, const Args& a) {
    // positional: "remote", sub-command, its arguments.
    std::vector<std::string> rest(a.positional.begin() + 1, a.positional.end());
    if (rest.empty()) return kUsage;
    Session s;
    // The session, including the password prompt, is set up before the sub-command is checked, so
    // an unknown sub-command still asks for the password.
    if (int rc = OpenSession(c, a, s); rc != kOk) return rc;
    const std::string& sub = rest[0];
    if (sub == "ls") return Ls(c, s);
    if (sub == "get") return Get(c, s, a, rest);
    if (sub == "cat") return Cat(c, s, a, rest);
    if (sub == "put") return Put(c, s, rest);
    if (sub == "admin") return Admin(c, s, rest);
    return kUsage;
}

} // namespace

// --url and --user are listed here as options, though OpenSession requires both.
void AddRemoteCommands(std::vector<Command>& commands) {
    commands.push_back({"remote", 1, Remote,
                        "remote --url URL --user NAME [--trust-certificate SHA256] ls|get DOK -o DATEI|cat DOK PFAD [--text]|"
                        "put DATEI DOK|"
                        "admin add|del|rename|rights|passwd ...  Dokumente auf dem Server",
                        {{"--url", "URL", ""}, {"--user", "NAME", ""}, {"-o", "DATEI", ""}, {"--text", "", ""}, {"--trust-certificate", "SHA256", ""}}});
}

} // namespace ztd
