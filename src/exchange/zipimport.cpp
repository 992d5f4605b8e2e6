// SPDX-License-Identifier: GPL-3.0-or-later
// The zip import.
#include "exchange/exchange.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "core/coremessages.h"
#include "base/names.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/attachedfiles.h"
#include "core/document.h"
#include "exchange/exchangeutil.h"
#include "exchange/importjournal.h"
#include "exchange/manifestimport.h"
#include "exchange/naturalorder.h"
#include "exchange/oemcodepage.h"
#include "exchange/zip.h"
#include "text/pagertf.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace zt {

namespace {

// Splits a member name (UTF-8) into its components; false for a name that
// is absolute, names a drive, climbs with "..", or holds a NUL byte.
bool SplitMemberName(std::string_view name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t sep = name.find_first_of("/\\", pos);
        if (sep == std::string_view::npos) sep = name.size();
        std::string_view c = name.substr(pos, sep - pos);
        pos = sep + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return false;
        parts.emplace_back(c);
    }
    return true;
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
    std::string s;
    for (size_t i = 0; i < count && i < parts.size(); ++i) s += (i ? "/" : "") + parts[i];
    return s;
}

// An export of this program in an archive: its members by name.
class ZipSource : public ExportSource {
public:
    ZipSource(ZipArchive& zip, const std::vector<std::vector<std::string>>& names) : zip_(zip) {
        for (size_t i = 0; i < names.size(); ++i) index_.emplace(Joined(names[i], names[i].size()), i);
    }
    Result<std::string> Read(const std::string& rel, uint64_t limit) override {
        auto it = index_.find(rel);
        if (it == index_.end()) return ExchangeFail(ExchangeMsg::AddressFileNotFound, {rel}, "no member");
        if (zip_.Entry(it->second).uncompressedSize > limit)
            return ExchangeFail(ExchangeMsg::TextFileTooLarge, {rel, std::to_string(limit >> 20)}, "too large");
        std::string data;
        if (!zip_.ReadEntryData(it->second, data)) return Fail(MsgId{MsgDomain::Exchange, 0}, zip_.ErrorDetail(), "member");
        return data;
    }
    Result<std::string> Buffer(const std::string& rel) override {
        auto it = index_.find(rel);
        if (it == index_.end()) return ExchangeFail(ExchangeMsg::AddressFileNotFound, {rel}, "no member");
        std::string buffer;
        if (!zip_.GetEntryBuffer(it->second, buffer)) return Fail(MsgId{MsgDomain::Exchange, 0}, zip_.ErrorDetail(), "member");
        return buffer;
    }
    std::string Comment(const std::string& rel) override {
        auto it = index_.find(rel);
        return it == index_.end() ? std::string() : zip_.EntryComment(it->second);
    }
    bool Has(const std::string& rel) const { return index_.count(rel) > 0; }
    size_t Index(const std::string& rel) const { return index_.at(rel); }

private:
    ZipArchive& zip_;
    std::unordered_map<std::string, size_t> index_;
};

struct ZipImporter {
    CZTDocument& doc;
    Prompter& prompter;
    ImportJournal& journal;
    ImportOutcome& outcome;

    CZTPageNode* FindOrCreate(CZTPageNode* anchor, const std::vector<std::string>& parts, size_t from, size_t count) {
        CZTPageNode* page = anchor;
        for (size_t i = from; i < count && page; ++i) {
            const std::string title = Utf8ToCp1252(parts[i], '_');
            CZTPageNode* found = nullptr;
            for (CZTPageNode* child : page->Children())
                if (child->Title() == title) {
                    found = child;
                    break;
                }
            if (!found) {
                found = doc.AddPage(page, title);
                if (found) ++outcome.pages;
            }
            page = found;
        }
        return page;
    }

    bool SetText(CZTPageNode* page, const std::string& rtf) {
        journal.PageChanging(page);
        return doc.SetPageText(page, rtf);
    }

    // A member as the rules for archives from elsewhere say: directories
    // become pages, files attached files, comments page texts.
    bool Member(ZipArchive& zip, size_t i, const std::vector<std::string>& parts, CZTPageNode* page, size_t from) {
        const ZipEntry& e = zip.Entry(i);
        const std::string comment = OemToAnsi(e.comment);
        if (e.IsDirectory() || parts.empty()) {
            CZTPageNode* p = FindOrCreate(page, parts, from, parts.size());
            if (!p) return false;
            if (!comment.empty()) SetText(p, TextToPageRtf(comment, 10, false));
            return true;
        }
        CZTPageNode* p = FindOrCreate(page, parts, from, parts.size() - 1);
        if (!p) return false;
        std::string buffer;
        if (!zip.GetEntryBuffer(i, buffer)) {
            prompter.Message(zip.ErrorText(), Prompter::Icon::Error);
            return false;
        }
        const std::string fileName =
            AttachBuffer(doc, p, Utf8ToCp1252(parts.back(), '_'), std::move(buffer), zip.EntryTime(i));
        if (fileName.empty()) {
            prompter.Message(FormatMessage(CoreMsg::FileLoadError, {zip.EntryNameUtf8(i)}));
            return false;
        }
        journal.FileAdded(p, fileName);
        ++outcome.files;
        if (!comment.empty()) {
            const std::string body = "\\par\\par{\\fs24\\b " + RtfEscape(fileName) + "}\\par\\par{\\fs20 " +
                                     RtfEscape(comment) + "}\r\n";
            SetText(p, AppendRtf(doc.PageText(p), body));
        }
        return true;
    }
};

bool ManifestArchive(ZipArchive& zip, ZipSource& source, const std::vector<std::vector<std::string>>& names,
                     const ExportManifest& m, const ZipDestination& to, ZipImporter& im, ExchangeProgress* progress,
                     bool& cancelled) {
    CZTDocument& doc = im.doc;
    PagePlacer appending = PagePlacer::Appending(doc, to.into);
    PagePlacer& placer = to.placer ? *to.placer : appending;
    auto made = ImportManifest(doc, m, source, placer, im.journal, im.outcome, progress);
    if (!made) {
        if (made.error().id == MsgId{MsgDomain::Exchange, int(ExchangeMsg::ImportCancelled)}) cancelled = true;
        else im.prompter.Message(made.error().text, Prompter::Icon::Error);
        return false;
    }
    // Members the list does not name (added by hand) come in by the usual
    // rules below the page of the nearest directory it names.
    for (size_t i = 0; i < zip.EntryCount(); ++i) {
        const std::vector<std::string>& parts = names[i];
        const std::string full = Joined(parts, parts.size());
        if (made->used.count(full)) continue;
        CZTPageNode* page = to.into;
        size_t from = 0;
        for (size_t k = parts.size(); k-- > 0;) {
            auto it = made->dirs.find(Joined(parts, k));
            if (k > 0 && it != made->dirs.end()) {
                page = it->second;
                from = k;
                break;
            }
        }
        if (!page) page = made->lastTop;
        if (!page || !im.Member(zip, i, parts, page, from)) return false;
    }
    return true;
}

} // namespace

bool ImportZipInto(CZTDocument& doc, const std::string& archive, const ZipDestination& to, Prompter& prompter,
                   ImportJournal& journal, ImportOutcome& outcome, ExchangeProgress* progress, bool& cancelled) {
    cancelled = false;
    if (!to.into && !to.placer) return false;
    ZipArchive zip;
    if (!zip.Open(archive, ZipArchive::kReadOnDemand)) {
        prompter.Message(zip.ErrorText(), Prompter::Icon::Error);
        return false;
    }
    // Every name is checked before anything changes.
    std::vector<std::vector<std::string>> names(zip.EntryCount());
    uint64_t total = 0;
    for (size_t i = 0; i < zip.EntryCount(); ++i) {
        const std::string name = zip.EntryNameUtf8(i);
        if (!SplitMemberName(name, names[i])) {
            prompter.Message(FormatMessage(ExchangeMsg::ZipUnsafeName, {name}));
            return false;
        }
        // What a document cannot hold is refused before anything changes.
        if (int64_t(zip.Entry(i).uncompressedSize) > kMaxContentBytes ||
            int64_t(zip.Entry(i).compressedSize) > kMaxContentBytes) {
            prompter.Message(ContentTooLargeText(name));
            return false;
        }
        total += 1 + zip.Entry(i).compressedSize;
    }
    ZipImporter im{doc, prompter, journal, outcome};
    ZipSource source(zip, names);
    if (source.Has(kManifestName)) {
        auto bytes = source.Read(kManifestName, uint64_t(256) << 20);
        auto m = bytes ? ExportManifest::Parse(*bytes) : Result<ExportManifest>(Fail(std::move(bytes.error())));
        if (m) return ManifestArchive(zip, source, names, *m, to, im, progress, cancelled);
        const std::string text = FormatMessage(ExchangeMsg::ExportManifestDamaged, {archive + ": " + kManifestName, m.error().text});
        prompter.Message(text, Prompter::Icon::Warning);
        outcome.notes.push_back(text);
    }
    CZTPageNode* into = to.into;
    if (!into) {
        into = to.placer->Next(to.title);
        if (!into) return false;
        ++outcome.pages;
        if (!outcome.first) outcome.first = into;
        outcome.last = into;
    }
    ProgressMeter meter(progress, total);
    if (!zip.ArchiveComment().empty())
        im.SetText(into, TextToPageRtf(OemToAnsi(zip.ArchiveComment()), 10, false));
    // Members within a folder in the order a file manager shows them.
    std::vector<size_t> order(zip.EntryCount());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& pa = names[a];
        const auto& pb = names[b];
        for (size_t k = 0; k < pa.size() && k < pb.size(); ++k) {
            if (NaturalLess(pa[k], pb[k])) return true;
            if (NaturalLess(pb[k], pa[k])) return false;
        }
        return pa.size() < pb.size();
    });
    for (size_t i : order) {
        if (!im.Member(zip, i, names[i], into, 0)) return false;
        if (!meter.Advance(1 + zip.Entry(i).compressedSize)) {
            cancelled = true;
            return false;
        }
    }
    return true;
}

void FinishImport(ImportJournal& journal, ImportOutcome& outcome, bool ok, bool cancelled, Prompter& prompter) {
    prompter.Status({});
    if (ok && !cancelled) {
        outcome.result = ExchangeResult::Ok;
        return;
    }
    journal.Rollback();
    outcome.first = outcome.last = nullptr;
    outcome.pages = outcome.files = 0;
    outcome.result = cancelled ? ExchangeResult::Cancelled : ExchangeResult::Failed;
    prompter.Message(MessageText(cancelled ? ExchangeMsg::ImportCancelled : ExchangeMsg::ImportFailedUnchanged),
                     cancelled ? Prompter::Icon::Information : Prompter::Icon::Error);
}

ImportOutcome ImportZip(CZTDocument& doc, const std::string& archive, CZTPageNode* into, Prompter& prompter,
                        ExchangeProgress* progress) {
    ImportOutcome outcome;
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool cancelled = false;
    ZipDestination to;
    to.into = into;
    const bool ok = ImportZipInto(doc, archive, to, prompter, journal, outcome, progress, cancelled);
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

ImportOutcome ImportZipFiles(CZTDocument& doc, const std::vector<std::string>& archives, CZTPageNode* after,
                             Prompter& prompter, ExchangeProgress* progress) {
    ImportOutcome outcome;
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool ok = true, cancelled = false;
    PagePlacer placer{doc, after, false};
    for (const std::string& path : archives) {
        ZipDestination to;
        to.placer = &placer;
        to.title = Utf8ToCp1252(FileNamePart(path));
        ok = ImportZipInto(doc, path, to, prompter, journal, outcome, progress, cancelled);
        if (!ok) break;
    }
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

ImportOutcome ImportZipAsDocument(CZTDocument& doc, const std::vector<std::string>& archives, Prompter& prompter,
                                  ExchangeProgress* progress) {
    doc.New();
    if (!archives.empty()) {
        std::string title = FileNamePart(archives.front());
        const size_t dot = title.rfind('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
        doc.Archive().Header().title = Utf8ToCp1252(title);
    }
    ImportOutcome outcome = ImportZipFiles(doc, archives, nullptr, prompter, progress);
    if (outcome.result == ExchangeResult::Ok) {
        outcome.first = doc.Tree().FirstRootPage();
        doc.SetModified();
    }
    return outcome;
}

} // namespace zt
