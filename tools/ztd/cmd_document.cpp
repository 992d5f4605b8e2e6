// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on documents: reading, changing and checking pages and files.
#include "ztd.h"
#include "ztdmessages.h"
#include "exchange/exchangemessages.h"

#include "base/bytes.h"
#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/coremessages.h"
#include "base/names.h"
#include "core/attachedfiles.h"
#include "core/compress.h"
#include "core/docfile.h"
#include "core/verifyhistory.h"
#include "core/olecf.h"
#include "core/pagepaths.h"
#include "core/serializer.h"
#include "exchange/addresses.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "exchange/textfiles.h"
#include "text/pagertf.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace ztd {

namespace {

// ---- reading commands

int Info(Context& c, const Args& a) {
    // The form is detected separately from opening the document, so a file whose form is not
    // recognized still shows its header data with form Unknown.
    std::string bytes, error;
    const std::string& path = a.positional[1];
    zt::DocumentForm form = zt::DocumentForm::Unknown;
    // The form shows in the file's first bytes (an OLE file's stream is read whole).
    if (auto file = zt::CZTDocFile::Open(path)) {
        // At most 1 MiB (1 << 20) is read from the start of the file; smaller files are read
        // whole.
        bytes.resize(size_t(std::min<uint64_t>((*file)->Size(), uint64_t(1) << 20)));
        // For a compound (OLE) file, the bytes are replaced by its document stream; if that read
        // fails, the form stays Unknown.
        if ((*file)->ReadAt(0, bytes.data(), bytes.size()) &&
            (!zt::IsCompoundFile(bytes) || ReadDocumentBytes(path, bytes, &error)))
            form = zt::DetectForm(bytes);
    }
    if (!c.Open(path)) return kDocError;
    const CZTDiscInfo& h = c.doc.Archive().Header();
    size_t pages = c.doc.Tree().CountPages(), files = 0;
    // The file count is summed over every page in the page list.
    for (const auto& e : c.doc.Tree().BuildPageList()) files += size_t(c.doc.Archive().FileCount(e.ident));
    // JSON prints the times as raw numbers, while the text form passes them through TimeText.
    if (a.Has("--json")) {
        std::cout << "{\"title\":" << JsonString(U8(h.title)) << ",\"created_by\":" << JsonString(U8(h.createdBy))
                  << ",\"modified_by\":" << JsonString(U8(h.modifiedBy)) << ",\"ctime\":" << h.ctime
                  << ",\"mtime\":" << h.mtime << ",\"pages\":" << pages << ",\"files\":" << files
                  << ",\"form\":" << JsonString(zt::FormName(form)) << "}\n";
    } else {
        std::cout << "Titel:          " << U8(h.title) << "\n"
                  << "Erstellt von:   " << U8(h.createdBy) << "\n"
                  << "Geändert von:   " << U8(h.modifiedBy) << "\n"
                  << "Erstellt am:    " << TimeText(h.ctime) << "\n"
                  << "Geändert am:    " << TimeText(h.mtime) << "\n"
                  << "Seiten:         " << pages << "\n"
                  << "Dateien:        " << files << "\n"
                  << "Form:           " << zt::FormName(form) << "\n";
    }
    return kOk;
}

// Pages come in walk order. Plain output indents two blanks per level below the top: depth 1 has
// none and depth 3 has four.
int Ls(Context& c, const Args& a) {
    if (!c.Open(a.positional[1])) return kDocError;
    bool json = a.Has("--json");
    if (json) std::cout << "[";
    bool first = true;
    CZTPageWalker walker(c.doc.Tree());
    CZTWalkStep step;
    while (walker.NextInWalk(step)) {
        const CZTPageNode* node = step.node;
        if (!json) {
            std::cout << std::string(size_t(node->Depth() - 1) * 2, ' ') << U8(node->Title()) << "\n";
            continue;
        }
        CZTPageRecord r = c.doc.Archive().GetPage(node->Ident());
        std::cout << (first ? "" : ",") << "\n {\"path\":" << JsonString(U8(zt::LinkPath(node)))
                  << ",\"title\":" << JsonString(U8(node->Title())) << ",\"depth\":" << node->Depth()
                  << ",\"ident\":" << node->Ident() << ",\"text_length\":" << r.uncompressedLength
                  << ",\"created_by\":" << JsonString(U8(r.createdBy))
                  << ",\"modified_by\":" << JsonString(U8(r.modifiedBy)) << ",\"ctime\":" << r.ctime
                  << ",\"mtime\":" << r.mtime << ",\"files\":[";
        int32_t pos = 0;
        bool firstFile = true;
        // FileName advances pos to the next file, and a negative pos ends the list, so a page
        // without files prints an empty array.
        for (std::string name = c.doc.Archive().FileName(node->Ident(), pos); pos >= 0;
             name = c.doc.Archive().FileName(node->Ident(), pos)) {
            CZTFileRecord f = c.doc.Archive().GetFile(node->Ident(), name);
            std::cout << (firstFile ? "" : ",") << "{\"name\":" << JsonString(U8(f.name))
                      << ",\"size\":" << f.uncompressedLength << ",\"crc32\":\"" << Hex8(f.crc) << "\""
                      << ",\"created_by\":" << JsonString(U8(f.createdBy))
                      << ",\"modified_by\":" << JsonString(U8(f.modifiedBy)) << ",\"ctime\":" << f.ctime
                      << ",\"mtime\":" << f.mtime << "}";
            firstFile = false;
        }
        std::cout << "]}";
        first = false;
    }
    // An empty document prints "[]"; otherwise the closing bracket goes on its own line.
    if (json) std::cout << (first ? "]\n" : "\n]\n");
    return kOk;
}


// The page text as stored, as plain text (UTF-8) or as an HTML document;
// with -o the HTML goes into a file and the pictures beside it.
int Cat(Context& c, const Args& a) {
    // Needs DOC and PFAD; --text and --html cannot be combined.
    if (a.positional.size() < 3) return kUsage;
    const bool asText = a.Has("--text"), asHtml = a.Has("--html");
    if (asText && asHtml) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    CZTPageRecord r = c.doc.Archive().GetPage(node->Ident());
    const std::string* text = r.GetText();
    // Only a page that is both without text and damaged fails. A page without text that is not
    // damaged prints nothing in the raw form.
    if (!text && r.Damaged())
        return c.Fail(r.ReadError().empty() ? std::string(zt::MessageText(zt::CoreMsg::FileDamaged)) : r.ReadError());
    if (!asText && !asHtml) {
        // Without --text or --html, the stored bytes are written unchanged.
        if (text) std::cout.write(text->data(), std::streamsize(text->size()));
        return kOk;
    }
    // Texts that are not RTF (imports may store plain text) read as such.
    const std::string rtf = zt::TextToPageRtf(text ? *text : std::string(), 10, false);
    zt::RtfConverter converter;
    converter.HtmlSettings().title = node->Title();
    std::string out;
    if (asText) {
        if (!converter.RtfToText(rtf, zt::RtfTextMode::Utf8, out))
            return c.Fail(zt::MessageText(zt::ExchangeMsg::TextNotConvertible));
    } else if (a.Has("-o") && a.Get("-o") != "-") {
        EnsureGuiApplication(); // pictures drawn for the HTML form may hold text
        // The pictures go beside the HTML file (its name without extension +
        // "ImgN.ext"); every file takes the atomic path.
        const std::string path = a.Get("-o");
        const std::string name = zt::FileNamePart(path);
        const size_t dot = name.rfind('.');
        // The extension is cut from the file name only, so a dot in a directory name is left
        // alone.
        const std::string base = zt::DirectoryPart(path) + (dot == std::string::npos ? name : name.substr(0, dot));
        if (!converter.RtfToHtml(rtf, out, base)) return c.Fail(zt::MessageText(zt::ExchangeMsg::TextNotConvertible));
        return WriteOutputFile(c, path, out);
    } else if (!converter.RtfToHtml(rtf, out)) {
        return c.Fail(zt::MessageText(zt::ExchangeMsg::TextNotConvertible));
    }
    std::cout.write(out.data(), std::streamsize(out.size()));
    return kOk;
}

// The file name is converted from UTF-8 to CP1252 before the lookup; messages show it as it was
// typed.
int Get(Context& c, const Args& a) {
    if (a.positional.size() < 4) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    std::string name = zt::Utf8ToCp1252(a.positional[3]);
    CZTFileRecord f = c.doc.Archive().GetFile(node->Ident(), name);
    if (!f.valid) return c.Fail(zt::FormatMessage(zt::ZtdMsg::FileNotFound, {a.positional[3]}));
    std::string error;
    const std::string* content = f.GetText(&error);
    // Content that cannot be read or unpacked is reported with the reader's error appended.
    if (!content) return c.Fail(std::string(zt::MessageText(zt::CoreMsg::FileDamaged)) + " " + error);
    if (a.Has("-o")) {
        return WriteOutputFile(c, a.Get("-o"), *content);
    } else {
        std::cout.write(content->data(), std::streamsize(content->size()));
    }
    return kOk;
}

// What an address names ("zt:/DOC?PFAD", "ztf:/DOC?PFAD/NAME", "file:/PFAD"):
// a page text as plain text (UTF-8) or a file's bytes. --doc DOC is the open
// document that addresses without a document part refer to.
int Resolve(Context& c, const Args& a) {
    // With --doc, that document is opened first and used for addresses without a document part;
    // the prompter lets the resolver ask for credentials.
    zt::AddressContext context;
    context.prompter = &c.prompter;
    if (a.Has("--doc")) {
        if (!c.Open(a.Get("--doc"))) return kDocError;
        context.openDocument = &c.doc;
    }
    const zt::AddressResult r = zt::ResolveAddress(a.positional[1], context);
    if (!r.ok) return c.Fail(r.message);
    if (a.Has("-o")) {
        return WriteOutputFile(c, a.Get("-o"), r.content);
    } else {
        std::cout.write(r.content.data(), std::streamsize(r.content.size()));
    }
    return kOk;
}

// What a document file's form has no checksum over, in the user's words;
// empty when every byte is covered.
std::string UncheckedParts(zt::DocumentForm form) {
    // An empty result, as with Unknown or any form not listed, means Verify prints no note.
    switch (form) {
    case zt::DocumentForm::Revision:
        // The container's Adler-32 begins after the header and the document
        // properties.
        return "Kopfdaten (Titel, Benutzer, Zeiten) und Dokumenteigenschaften";
    case zt::DocumentForm::Plain:
    case zt::DocumentForm::Directory:
    case zt::DocumentForm::Old:
        // Only page texts and file contents carry a CRC-32.
        return "Kopfdaten, Dokumenteigenschaften, Baumstruktur, Seitentitel, Dateinamen, Benutzer, Zeiten und "
               "Eigenschaften der Seiten und Dateien";
    case zt::DocumentForm::Encrypted:
        // The tag covers everything after the key area; the header is sealed inside.
        return "Dokumenteigenschaften außer dem Schlüsselbereich";
    default: return {};
    }
}

// A fault ends the command at once, so the counts are printed only when every page and file
// passes.
int Verify(Context& c, const Args& a) {
    const std::string& path = a.positional[1];
    if (!c.Open(path)) return kDocError;
    std::string start, error;
    zt::DocumentForm form = zt::DocumentForm::Unknown;
    if (auto file = zt::CZTDocFile::Open(path)) {
        start.resize(size_t(std::min<uint64_t>((*file)->Size(), uint64_t(1) << 20)));
        if ((*file)->ReadAt(0, start.data(), start.size()) &&
            (!zt::IsCompoundFile(start) || ReadDocumentBytes(path, start, &error)))
            form = zt::DetectForm(start);
    }
    // A revision container: reading checked its grammar and Adler-32; every
    // chunk is checked against its SHA-1 and the newest body against its own.
    // The pages read from that body need no second reading.
    const CZTHistory& history = c.doc.Archive().Core().history;
    // An empty history means the file is not a revision container, and this check is skipped.
    if (!history.Empty()) {
        auto checked = zt::VerifyHistory(history);
        if (!checked) return c.Fail(checked.error().text);
    }
    size_t pages = 0, files = 0;
    CZTPageWalker walker(c.doc.Tree());
    CZTWalkStep step;
    while (walker.NextInWalk(step)) {
        ++pages;
        const std::string where = U8(zt::PagePath(step.node));
        CZTPageRecord r = c.doc.Archive().GetPage(step.ident);
        // Only compressed pages (method 1) with content that is not shared are unpacked here and
        // compared by length and CRC-32; other pages are not read again.
        if (r.method == 1 && !r.content.IsShared()) {
            std::string text;
            if (!zt::DecompressBuffer(r.content, text, &error) || text.size() != size_t(r.uncompressedLength) ||
                zt::Crc32(text) != r.crc)
                return c.Fail(std::string(zt::MessageText(zt::CoreMsg::FileDamaged)) + " " + where + ": " + error);
        }
        int32_t pos = 0;
        for (std::string name = c.doc.Archive().FileName(step.ident, pos); pos >= 0;
             name = c.doc.Archive().FileName(step.ident, pos)) {
            ++files;
            CZTFileRecord f = c.doc.Archive().GetFile(step.ident, name);
            // In-memory files with shared data are counted but not read again.
            if (f.inMemory && f.data.IsShared()) continue;
            error.clear();
            const std::string* content = f.GetText(&error);
            // For empty content only the size is compared; the CRC-32 is checked only when there
            // are bytes.
            if (!content || content->size() != size_t(f.uncompressedLength) ||
                (!content->empty() && zt::Crc32(*content) != f.crc))
                return c.Fail(std::string(zt::MessageText(zt::CoreMsg::FileDamaged)) + " " + where + " / " +
                            U8(name) + (error.empty() ? "" : ": " + error));
        }
    }
    std::cout << "OK pages=" << pages << " files=" << files << "\n";
    // The note names what the file's form does not cover, so "OK" is not read as covering every
    // byte.
    if (const std::string unchecked = UncheckedParts(form); !unchecked.empty())
        std::cout << zt::FormatMessage(zt::ZtdMsg::VerifyUnchecked, {unchecked}) << "\n";
    return kOk;
}

// ---- changing commands

int New(Context& c, const Args& a) {
    // The document is reset and locked before the existence check; without --force an existing
    // file is refused.
    c.doc.New();
    c.docPath = a.positional[1];
    if (!c.Lock(c.docPath)) return kDocError;
    if (access(c.docPath.c_str(), F_OK) == 0 && !a.Has("--force"))
        return c.Fail(zt::FormatMessage(zt::ZtdMsg::FileExists, {c.docPath}));
    return c.SaveBack();
}

int Add(Context& c, const Args& a) {
    if (a.positional.size() < 4) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* parent = nullptr;
    // "/" as the parent adds the page at the top level (parent null).
    if (a.positional[2] != "/") {
        parent = c.Page(a.positional[2]);
        if (!parent) return kDocError;
    }
    // The title is converted to CP1252 and trimmed, so a title of only blanks is refused as an
    // empty name.
    std::string title = zt::TrimWhite(zt::Utf8ToCp1252(a.positional[3]));
    if (title.empty()) return c.Fail(zt::MessageText(zt::CoreMsg::EmptyName));
    CZTPageNode* node = c.doc.AddPage(parent, title);
    if (!node) return c.Fail(zt::MessageText(zt::ZtdMsg::PageInsertFailed));
    if (a.Has("--text-file")) {
        // Through the text file opener: regular files only, the text in its
        // encoding, a web page formatted, a word processor file converted.
        // "-": standard input, read as plain text or RTF.
        std::string text, error;
        // Standard input is limited to kMaxTextPageBytes and read as plain text.
        if (a.Get("--text-file") == "-") {
            if (!ReadStandardInput(text, zt::kMaxTextPageBytes, error)) return c.Fail(error);
            text = zt::PlainTextToPageText(text);
        } else if (!zt::ReadTextForPage(a.Get("--text-file"), text, error)) {
            return c.Fail(error);
        }
        // Whatever the source, the text is stored as page RTF.
        if (!c.doc.SetPageText(node, zt::TextToPageRtf(text, 10, false)))
            return c.Fail(zt::MessageText(zt::CoreMsg::TextSaveFailed));
    }
    return c.SaveBack();
}

int Attach(Context& c, const Args& a) {
    if (a.positional.size() < 4) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    const std::string& file = a.positional[3];
    struct stat st;
    // Only a path that stat finds and that is a directory takes the import path; anything else,
    // including a failed stat, is read as a file.
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory becomes a page (first child) holding its files, its
        // subdirectories further pages below it.
        zt::ConflictResolver unique;
        zt::ImportResult r = zt::ImportFiles(c.doc, node, {file}, unique, c.doc.Prompter());
        // No imported page counts as a load failure.
        if (r.pages == 0) return c.Fail(zt::FormatMessage(zt::CoreMsg::FileLoadError, {file}));
        return c.SaveBack();
    }
    std::string content, why;
    // Reading from standard input needs a name, so "-" without --as is a usage error.
    if (file == "-") { // standard input, under the name --as gives
        if (!a.Has("--as")) {
            std::cerr << zt::FormatMessage(zt::ZtdMsg::StdinNeedsName, {"--as"}) << "\n";
            return kUsage;
        }
        if (!ReadStandardInput(content, zt::kMaxReadBytes, why)) return c.Fail(why);
    } else if (!zt::ReadWholeFile(file, content, &why)) {
        // A second stat tells a missing file from one that exists but could not be read.
        if (::stat(file.c_str(), &st) != 0) return c.Fail(zt::FormatMessage(zt::ZtdMsg::FileNotFound, {file}));
        return c.Fail(zt::FormatMessage(zt::CoreMsg::FileLoadError, {file + "\n" + why}));
    }
    // The name is --as if given, else the file-name part of the path, converted to CP1252.
    std::string name = zt::Utf8ToCp1252(a.Has("--as") ? a.Get("--as") : zt::FileNamePart(file));
    if (name.empty()) return c.Fail(zt::MessageText(zt::CoreMsg::EmptyName));
    CZTFileRecord r = CZTFileRecord::New(name, c.doc.Archive().User());
    if (!r.SetContent(content, c.doc.Archive().User())) return c.Fail(zt::MessageText(zt::ZtdMsg::FileAttachFailed));
    CZTFileRecord old = c.doc.Archive().GetFile(node->Ident(), name);
    if (old.valid) { // a replaced file keeps who made it and when
        r.createdBy = old.createdBy;
        r.ctime = old.ctime;
    }
    std::string error;
    if (c.doc.AttachFile(node, r) == 0) return c.Fail(zt::MessageText(zt::ZtdMsg::FileAttachFailed));
    return c.SaveBack();
}

int Detach(Context& c, const Args& a) {
    if (a.positional.size() < 4) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    // A false result is reported as no such file on that page.
    if (!c.doc.DetachFile(node, zt::Utf8ToCp1252(a.positional[3])))
        return c.Fail(zt::FormatMessage(zt::ZtdMsg::FileNotFound, {a.positional[3]}));
    return c.SaveBack();
}

int Rename(Context& c, const Args& a) {
    if (a.positional.size() < 4) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    // Every refusal from RenamePage is reported as an empty name.
    if (!c.doc.RenamePage(node, zt::Utf8ToCp1252(a.positional[3])))
        return c.Fail(zt::MessageText(zt::CoreMsg::EmptyName));
    return c.SaveBack();
}

int Rm(Context& c, const Args& a) {
    if (a.positional.size() < 3) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    CZTPageNode* node = c.Page(a.positional[2]);
    if (!node) return kDocError;
    // The children are counted before the deletion removes the node; with --subtree the count is
    // 0, so no notice follows.
    const size_t children = a.Has("--subtree") ? 0 : node->ChildCount();
    c.doc.DeletePage(node, a.Has("--subtree"));
    const int rc = c.SaveBack();
    // The children of a page deleted alone take its place; nobody should be surprised.
    if (rc == kOk && children > 0)
        std::cerr << (children == 1 ? std::string(zt::MessageText(zt::ZtdMsg::ChildMovesUp))
                                    : zt::FormatMessage(zt::ZtdMsg::ChildrenMoveUp, {std::to_string(children)}))
                  << "\n";
    return rc;
}

int Save(Context& c, const Args& a) {
    if (a.positional.size() < 3) return kUsage;
    if (!c.Open(a.positional[1])) return kDocError;
    const std::string& out = a.positional[2];
    // --plain writes a copy of the current page list that keeps the header; otherwise the document
    // itself is saved under the new path.
    if (a.Has("--plain")) {
        CZTArchive::CopyOptions options;
        options.keepHeader = true;
        return c.doc.Archive().SaveCopy(out, c.doc.Tree().BuildPageList(), options) ? kOk : kDocError;
    }
    return c.doc.Save(out) ? kOk : kDocError;
}

} // namespace

// verify is registered without an option list.
void AddDocumentCommands(std::vector<Command>& commands) {
    commands.insert(commands.end(), {
        {"info", 1, Info, "info DOC [--json]                    Kopfdaten und Form des Dokuments", Flags("--json")},
        {"ls", 1, Ls, "ls DOC [--json]                      Seiten in Baumreihenfolge", Flags("--json")},
        {"cat", 2, Cat, "cat DOC PFAD [--text | --html [-o DATEI]]  Seitentext wie gespeichert, als Text oder HTML",
         {{"--text", "", ""}, {"--html", "", ""}, {"-o", "DATEI", ""}}},
        {"get", 3, Get, "get DOC PFAD NAME [-o DATEI]         Inhalt einer angehängten Datei", {{"-o", "DATEI", ""}}},
        {"new", 1, New, "new DOC [--force]                    neues, leeres Dokument", Flags("--force"), true},
        {"add", 3, Add, "add DOC VATER-PFAD TITEL [--text-file F]  neue Seite (/ als Vater: oberste Ebene; F = -: die Standardeingabe)",
         {{"--text-file", "DATEI", ""}}, true},
        {"attach", 3, Attach, "attach DOC PFAD DATEI [--as NAME]    Datei anhängen (ein Verzeichnis als Seite; - mit --as: die Standardeingabe)", {{"--as", "NAME", ""}}, true},
        {"detach", 3, Detach, "detach DOC PFAD NAME                 angehängte Datei entfernen", {}, true},
        {"rename", 3, Rename, "rename DOC PFAD TITEL                Seite umbenennen", {}, true},
        {"rm", 2, Rm, "rm DOC PFAD [--subtree]              Seite (oder Unterbaum) löschen", Flags("--subtree"), true},
        {"save", 2, Save, "save DOC AUSGABE [--plain]           Dokument unter AUSGABE schreiben", Flags("--plain")},
        {"resolve", 1, Resolve, "resolve ADRESSE [--doc DOC] [-o DATEI]  Seitentext oder Datei einer Adresse (zt:/, ztf:/, file:/)",
         {{"--doc", "DOK", ""}, {"-o", "DATEI", ""}}},
        {"verify", 1, Verify, "verify DOC                           alle Seiten und Dateien prüfen"},
    });
}

} // namespace ztd
