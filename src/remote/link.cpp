// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/link.h"

#include "base/cp1252.h"
#include "base/xml.h"
#include "core/coremessages.h"
#include "remote/remotemessages.h"
#include "security/protocol.h"
#include "server/envelope.h"

#include <chrono>
#include <ctime>
#include <unistd.h>

namespace zt::remote {

namespace {

// ASCII case-insensitive comparison, used for scheme names.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Shared by every link in the process, so each gets its own number.
std::atomic<int> gSessionCounter{0};

} // namespace

std::optional<TypedAddress> ParseTypedAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    TypedAddress a;
    auto scheme = text.find("://");
    if (scheme != std::string_view::npos) {
        std::string_view name = text.substr(0, scheme);
        if (EqualNoCase(name, "http")) a.ssl = false;
        else if (EqualNoCase(name, "https")) a.ssl = true;
        else a.otherScheme = true;
        text.remove_prefix(scheme + 3);
    }
    auto slash = text.find('/');
    a.hostPort = std::string(text.substr(0, slash));
    if (slash != std::string_view::npos) a.scriptPath = std::string(text.substr(slash + 1));
    if (a.hostPort.empty()) return std::nullopt;
    return a;
}

// Builds the reverse of ParseTypedAddress for http and https; the slash is added only when there
// is a script path.
std::string AddressText(const std::string& hostPort, const std::string& scriptPath, bool ssl) {
    std::string out = (ssl ? "https://" : "http://") + hostPort;
    if (!scriptPath.empty()) out += "/" + scriptPath;
    return out;
}

CServerLink::CServerLink(Prompter& p, Connection c) : prompter(p), connection(std::move(c)) {
    // The server tells write locks apart by user and ident: two sessions
    // opened within one second, in this process or in another one of the
    // same user, still need distinct idents.
    ident = srv::NewSessionIdent();
    // For example, the third link in process 4242 gets the suffix " #4242.3".
    int n = ++gSessionCounter;
    ident += " #" + std::to_string(long(::getpid())) + "." + std::to_string(n);
}

CServerLink::~CServerLink() = default;

// Every text shown this way carries the error icon.
void CServerLink::Show(const std::string& text) { prompter.Message(text, Prompter::Icon::Error); }

// With alive set, the "alive" variants of the texts are used. Ok gives an empty text, and
// Malformed or any unlisted code gives the generic XML error text.
std::string CServerLink::OutcomeText(const srv::AnswerResult& r, bool alive) {
    switch (r.code) {
    case srv::AnswerResult::Ok:
        return {};
    case srv::AnswerResult::NoData:
        return MessageText(alive ? RemoteMsg::RemoteAliveNoData : RemoteMsg::RemoteNoData);
    case srv::AnswerResult::ServerError:
        return FormatMessage(alive ? RemoteMsg::RemoteAliveXmlDataErrorServer : RemoteMsg::RemoteXmlDataErrorServer,
                             {Cp1252ToUtf8(r.text)});
    case srv::AnswerResult::UnknownVersion:
        return MessageText(CoreMsg::UnknownFormatVersion);
    case srv::AnswerResult::Malformed:
        break;
    }
    return MessageText(alive ? RemoteMsg::RemoteAliveXmlDataError : RemoteMsg::RemoteXmlDataError);
}

// The head carries the ident, the current time, the user and an hauth derived from user and
// password; the request's own copy of hauth is zeroed once the text is built.
std::string CServerLink::RequestText(const srv::RequestBody& body, bool declaration) const {
    srv::Request r;
    r.head.ztident = ident;
    r.head.zttime = int64_t(std::time(nullptr));
    r.head.user = connection.user;
    {
        SecureBytes h = Hauth(connection.user, connection.password);
        r.head.hauth = std::string(std::string_view(h));
    }
    r.head.declaration = declaration;
    r.body = body;
    std::string text = srv::BuildRequestText(r);
    std::fill(r.head.hauth.begin(), r.head.hauth.end(), '\0');
    return text;
}

CServerLink::Exchanged CServerLink::Exchange(const srv::RequestBody& body, xml::Document& answer, bool quiet,
                                             const std::string* openWith) {
    Exchanged ex;
    // The declaration is sent only with requests other than the content list.
    const bool content = std::holds_alternative<srv::GetContentRequest>(body);
    std::string text = RequestText(body, !content);
    std::string envelope = srv::BuildEnvelope(text, ident, connection.user, connection.password);
    PostRequest req;
    req.hostPort = connection.hostPort;
    req.scriptPath = connection.scriptPath;
    req.encrypted = connection.ssl;
    req.silent = silent;
    req.body = std::move(envelope);
    req.headers = {"Content-type: text/xml", "Zettrix: XML2"};
    PostResult res = transport_.Post(req);
    // Kept so that LoadContentList can tell a refused certificate apart from other transfer
    // failures.
    certificateRefused_ = res.certificateRefused;
    // Shows the message unless quiet. Cancelled transfers and refused certificates pass an empty
    // message, so nothing is shown for them.
    auto fail = [&](Result r, std::string message) {
        ex.result = r;
        ex.message = std::move(message);
        if (!quiet && !ex.message.empty()) Show(ex.message);
        return ex;
    };
    if (!res.ok) {
        connected_ = false;
        if (res.cancelled || res.certificateRefused) return fail(Result::TransferFailed, {});
        // For an HTTP status above 299, the status line found in the headers is quoted, for
        // example "HTTP/1.1 403 Forbidden"; without an "HTTP/" line it stays empty.
        if (res.status > 299 && !res.headers.empty()) {
            auto line = res.headers.find("HTTP/");
            auto end = res.headers.find_first_of("\r\n", line == std::string::npos ? 0 : line);
            std::string status = line == std::string::npos ? std::string() : res.headers.substr(line, end - line);
            return fail(Result::TransferFailed, FormatMessage(RemoteMsg::RemoteServerError, {status}));
        }
        return fail(Result::TransferFailed, FormatMessage(RemoteMsg::RemoteSendError, {res.error}));
    }
    connected_ = true;
    srv::OpenedAnswer opened;
    // openWith lets the answer be opened with another password than the one the request was sealed
    // with.
    if (!srv::OpenAnswer(res.body, res.headers, connection.user, openWith ? *openWith : connection.password,
                         opened)) {
        if (opened.serverError) {
            ex.errnum = opened.errnum;
            return fail(Result::ServerError, FormatMessage(RemoteMsg::RemoteXmlDataErrorServer, {Cp1252ToUtf8(opened.error)}));
        }
        // Not sealed, not ours, or damaged: nothing of it is used.
        return fail(Result::Refused, MessageText(RemoteMsg::RemoteXmlDataError));
    }
    answer = std::move(opened.document);
    ex.result = Result::Ok;
    return ex;
}

bool CServerLink::RunLocked(const std::function<bool()>& work) {
    // Waits up to 60 seconds for another operation to finish, and returns false without running
    // the work if it does not. adopt_lock hands the acquired lock to the guard for release.
    if (!busy_.try_lock_for(std::chrono::seconds(60))) return false;
    std::lock_guard<std::timed_mutex> hold(busy_, std::adopt_lock);
    transport_.ResetCancel();
    // A cancelled run counts as failed even when the work itself returned true.
    bool ok = runner ? runner->Run(transport_, work) : work();
    return ok && !transport_.Cancelled();
}

bool CServerLink::LoadContentList(srv::GetContentAnswer& out) {
    bool ok = false;
    RunLocked([&] {
        xml::Document doc;
        Exchanged ex = Exchange(srv::GetContentRequest{}, doc, true);
        // The first attempt is quiet. Only a transfer failure not caused by cancelling or a
        // refused certificate leads to the compatible retry.
        if (ex.result == Result::TransferFailed && !transport_.Cancelled() && !certificateRefused_) {
            // The compatible form: with the declaration, answered unsealed
            // under the older marker.
            std::string text = RequestText(srv::GetContentRequest{}, true);
            PostRequest req;
            req.hostPort = connection.hostPort;
            req.scriptPath = connection.scriptPath;
            req.encrypted = connection.ssl;
            req.body = srv::BuildEnvelope(text, ident, connection.user, connection.password);
            req.headers = {"Content-type: text/xml", "Zettrix: XML2"};
            PostResult res = transport_.Post(req);
            if (!res.ok) {
                connected_ = false;
                // Shows the first attempt's message, since the retry's own error is not formatted.
                if (!res.cancelled && !res.certificateRefused) Show(ex.message);
                return false;
            }
            connected_ = true;
            // Only an answer whose headers hold the ZTXML line is accepted, and it is parsed
            // without unsealing.
            if (res.headers.find("ZTXML\r\n") == std::string::npos) {
                Show(MessageText(RemoteMsg::RemoteXmlDataError));
                return false;
            }
            doc = xml::Parse(res.body);
        } else if (ex.result != Result::Ok) {
            if (!ex.message.empty()) Show(ex.message);
            return false;
        }
        // Both the sealed path and the compatible path reach the same parsing of the content list.
        srv::AnswerResult r = srv::ReadGetContentAnswer(doc, out);
        if (!r.ok()) {
            Show(OutcomeText(r));
            return false;
        }
        ok = true;
        return true;
    });
    return ok;
}

bool CServerLink::Admin(const srv::AdminRequest& request, srv::AdminAnswer& out, const std::string* openWith) {
    bool ok = false;
    RunLocked([&] {
        xml::Document doc;
        Exchanged ex = Exchange(request, doc, false, openWith);
        // Exchange already showed its error because quiet is false, so only parse failures are
        // shown below.
        if (ex.result != Result::Ok) return false;
        srv::AnswerResult r = srv::ReadAdminAnswer(doc, request, out);
        if (!r.ok()) {
            Show(OutcomeText(r));
            return false;
        }
        ok = true;
        return true;
    });
    return ok;
}

bool CServerLink::CreateDocument(const std::string& name) {
    srv::AdminRequest r;
    r.command = srv::AdminCommand::DocAdd;
    r.docName = name;
    srv::AdminAnswer a;
    return Admin(r, a);
}

bool CServerLink::DeleteDocument(const std::string& name, const std::string& docIdent) {
    srv::AdminRequest r;
    r.command = srv::AdminCommand::DocDel;
    r.docName = name;
    r.docIdent = docIdent;
    srv::AdminAnswer a;
    // Success also requires the server to name the same document ident.
    return Admin(r, a) && a.docIdent == docIdent;
}

bool CServerLink::ReadDocumentUsers(const std::string& name, const std::string& docIdent,
                                    std::vector<srv::UserRight>& users, std::vector<std::string>& allUsers) {
    srv::AdminRequest r;
    r.command = srv::AdminCommand::ChgDocPre;
    r.docName = name;
    r.docIdent = docIdent;
    srv::AdminAnswer a;
    if (!Admin(r, a)) return false;
    // The lists are copied only when the request succeeded.
    users = a.docUsers;
    allUsers = a.allUsers;
    return true;
}

bool CServerLink::ChangeDocument(const std::string& name, const std::string& docIdent, const std::string& newName,
                                 const std::vector<srv::UserRight>& users) {
    srv::AdminRequest r;
    r.command = srv::AdminCommand::ChgDocPost;
    r.docName = name;
    r.docIdent = docIdent;
    r.docNameNew = newName;
    r.users = users;
    srv::AdminAnswer a;
    return Admin(r, a) && a.docIdent == docIdent;
}

bool CServerLink::ChangePassword(const std::string& newPassword) {
    srv::AdminRequest r;
    r.command = srv::AdminCommand::ChgPwd;
    {
        // The new PSK and hauth are derived from the new password and sent with the request; the
        // answer is opened with the new password.
        SecureBytes psk = ProtocolPsk("", connection.user, newPassword);
        SecureBytes h = Hauth(connection.user, newPassword);
        r.pskNew = std::string(std::string_view(psk));
        r.hauthNew = std::string(std::string_view(h));
    }
    srv::AdminAnswer a;
    bool ok = Admin(r, a, &newPassword);
    // Derived secrets are zeroed once the request is done, whatever its result.
    std::fill(r.pskNew.begin(), r.pskNew.end(), '\0');
    std::fill(r.hauthNew.begin(), r.hauthNew.end(), '\0');
    // Updated only on success, so later requests use the new password only once the server has
    // accepted it.
    if (ok) connection.password = newPassword;
    return ok;
}

} // namespace zt::remote
