// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/addresses.h"

#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/prompter.h"
#include "base/urlcode.h"
#include "core/coremessages.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchangemessages.h"
#include "text/pagertf.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace zt {

namespace {

namespace fs = std::filesystem;

// A path of the address as a path of this system: absolute from the root.
std::string SystemPath(std::string_view part) {
    return !part.empty() && part.front() == '/' ? std::string(part) : "/" + std::string(part);
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// equivalent fails when either file is missing or cannot be examined, so the normalized spellings
// are compared next; "/a/./b.ztd" and "/a/b.ztd" then match. An empty path never matches anything.
bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::string FileNotFound(std::string_view what) { return FormatMessage(ExchangeMsg::ScriptFileNotFound, {std::string(what)}); }

// Tells the caller the first error the document reader reports, and hands
// the question for credentials on. It agrees to nothing else: the document
// is only read.
class ReaderPrompter : public Prompter {
public:
    explicit ReaderPrompter(Prompter* inner) : inner_(inner) {}
    std::string error;

    // Only the first error is kept. Later errors and messages with any other icon are discarded,
    // so the caller gets a single reason.
    void Message(std::string_view text, Icon icon) override {
        if (icon == Icon::Error && error.empty()) error = text;
    }
    // Every yes/no question is answered no, so reading the other document agrees to no change.
    bool AskYesNo(std::string_view) override { return false; }
    bool AskCredentials(const CredentialsQuestion& q, std::string& name, std::string& password) override {
        // Without an inner prompter, credentials are refused, so an encrypted document does not
        // open.
        return inner_ && inner_->AskCredentials(q, name, password);
    }

private:
    Prompter* inner_;
};

AddressResult Fail(std::string error) {
    AddressResult r;
    r.error = std::move(error);
    return r;
}

AddressResult ReadFileSystemFile(const std::string& path) {
    AddressResult r;
    // A directory, a missing file and a file that cannot be read all give the same "not found"
    // text.
    if (!IsRegularFile(path) || !ReadWholeFile(path, r.content)) return Fail(FileNotFound(path));
    r.ok = true;
    return r;
}

AddressResult FetchFromDocument(CZTDocument& doc, const AddressParts& parts, RtfTextMode mode) {
    // Page paths are resolved from the root of the tree, which is why no start node is given.
    CZTPageNode* page = ResolvePath(doc.Tree(), nullptr, parts.pagePath);
    if (!page) return Fail(FormatMessage(ExchangeMsg::ScriptPageNotFound, {Cp1252ToUtf8(parts.pagePath)}));
    AddressResult r;
    if (parts.kind == AddressParts::Kind::File) {
        CZTFileRecord file = doc.Archive().GetFile(page->Ident(), parts.fileName);
        if (!file.valid) return Fail(FileNotFound(Cp1252ToUtf8(parts.fileName)));
        std::string why;
        const std::string* content = file.GetText(&why);
        // A file record that exists but whose text cannot be read counts as damage, not as a
        // missing file.
        if (!content) return Fail(MessageText(CoreMsg::FileDamaged));
        r.content = *content;
    } else {
        CZTPageRecord record = doc.Archive().GetPage(page->Ident());
        const std::string* text = record.GetText();
        // A page without text counts as damaged only when its record says so; otherwise it reads
        // as empty text.
        if (!text && record.Damaged()) return Fail(MessageText(CoreMsg::FileDamaged));
        // Imports may have stored plain text; it reads as such.
        const std::string rtf = TextToPageRtf(text ? *text : std::string(), 10, false);
        RtfConverter converter;
        // The page is always converted as RTF, so the content is in the form that the context's
        // text mode asks for.
        if (!converter.RtfToText(rtf, mode, r.content)) return Fail(MessageText(ExchangeMsg::TextNotConvertible));
    }
    r.ok = true;
    return r;
}

} // namespace

// For example, "zt:/home/me/a.ztd;/P" splits at ";" into the document "home/me/a.ztd", which
// becomes "/home/me/a.ztd", and the page path "/P". Only the document part is URL-decoded; the
// page path is merely converted to Windows-1252.
bool SplitAddress(std::string_view address, AddressParts& parts, std::string& error) {
    parts = {};
    error.clear();
    if (StartsWithNoCase(address, "file:/")) {
        parts.kind = AddressParts::Kind::FileSystem;
        parts.path = SystemPath(address.substr(6));
        return true;
    }
    std::string_view rest;
    if (StartsWithNoCase(address, "zt:/")) {
        parts.kind = AddressParts::Kind::Page;
        rest = address.substr(4);
    } else if (StartsWithNoCase(address, "ztf:/")) {
        parts.kind = AddressParts::Kind::File;
        rest = address.substr(5);
    } else {
        error = FileNotFound(address);
        return false;
    }
    const size_t separator = rest.find_first_of("?;");
    std::string document = UrlFormDecode(rest.substr(0, separator));
    std::string path =
        separator == std::string_view::npos ? std::string() : Utf8ToCp1252(rest.substr(separator + 1));
    // "c|/x.ztd" becomes "c:/x.ztd" before the length check; on its own, "c|" becomes "c:" and is
    // rejected as too short.
    if (document.size() >= 2 && document[1] == '|') document[1] = ':'; // a drive letter
    if (!document.empty() && document.size() < 3) {
        error = MessageText(ExchangeMsg::NoValidArchiveName);
        return false;
    }
    parts.document = document.empty() ? std::string() : SystemPath(document);
    if (parts.kind == AddressParts::Kind::File) {
        const size_t slash = path.rfind('/');
        // At least one non-slash character must come before the last slash. "/Top/f" passes (slash
        // at 4, first non-slash at 1). "/f" fails because the slash is at 0. "//f" fails because
        // the first non-slash is at 2, past the slash at 1. "f" fails because it has no slash.
        if (slash == std::string::npos || slash == 0 || path.find_first_not_of('/') >= slash) {
            error = MessageText(ExchangeMsg::NoArchivePageName);
            return false;
        }
        parts.fileName = UrlFormDecode(std::string_view(path).substr(slash + 1));
        // "/Top/Sub/a%20b" leaves the page path "/Top/Sub" and the decoded file name "a b".
        path.resize(slash);
    }
    parts.pagePath = path;
    return true;
}

AddressResult ResolveAddress(std::string_view address, const AddressContext& context) {
    AddressParts parts;
    std::string error;
    if (!SplitAddress(address, parts, error)) return Fail(error);
    if (parts.kind == AddressParts::Kind::FileSystem) return ReadFileSystemFile(parts.path);

    CZTDocument* open = context.openDocument;
    // An untitled document's path is only the temporary directory.
    const bool namesOpen =
        open && !open->Archive().NeverSaved() && SameFile(parts.document, open->Archive().FilePath());
    // An empty document part needs an open document; without one the address is an error, not a
    // search for a file.
    if (parts.document.empty() || namesOpen) {
        if (!open) return Fail(MessageText(ExchangeMsg::NoValidArchiveName));
        return FetchFromDocument(*open, parts, context.textMode);
    }
    // This check comes before opening, so a missing file gets the "not found" text rather than a
    // reader error.
    if (!IsRegularFile(parts.document)) return Fail(FileNotFound(parts.document));
    // The prompter is declared before the document that refers to it, so the document is destroyed
    // first when the function returns.
    ReaderPrompter prompter(context.prompter);
    auto doc = std::make_unique<CZTDocument>(prompter);
    if (!doc->Open(parts.document))
        return Fail(prompter.error.empty() ? MessageText(CoreMsg::UnknownArchiveException) : prompter.error);
    return FetchFromDocument(*doc, parts, context.textMode);
}

} // namespace zt
