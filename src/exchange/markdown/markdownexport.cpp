// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown export and its registration.
#include "core/coremessages.h"
#include "exchange/exchangemessages.h"
#include "exchange/markdown/markdownexport.h"

#include "base/cp1252.h"
#include "base/messages.h"
#include "base/prompter.h"
#include "core/document.h"
#include "core/links.h"
#include "core/pagepaths.h"
#include "exchange/exchangeutil.h"
#include "text/pagertf.h"

#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

namespace zt {

namespace {

// The export's own notes for its report.
constexpr const char* kNoteColours = "%s farbige Textstellen ohne ihre Farbe geschrieben";
constexpr const char* kNoteMerged = "Seite %s: %s verbundene Tabellenzellen aufgelöst";
constexpr const char* kNoteNested = "Seite %s: Tabellen in Tabellenzellen als Text der Zelle geschrieben";
constexpr const char* kNotePictures = "Seite %s: %s Bilder ausgelassen";
constexpr const char* kNoteUnreadable = "Seite %s: Text nicht lesbar";
constexpr const char* kUnnamedPage = "Seite";

// Each "%s" takes the next argument in order. Once the arguments run out, the rest of the pattern
// is copied as it stands, and extra arguments are dropped. Fill("Seite %s: %s", {"A", "3"}) gives
// "Seite A: 3".
std::string Fill(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

// Names compared without regard to case (Windows-1252).
std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Adds 32 to ASCII capitals and to bytes 0xC0..0xDE other than 0xD7, which gives their
        // lower-case forms in Windows-1252; all other bytes, including 0x80..0xBF, stay as they
        // are.
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) c = char(u + 32);
    }
    return out;
}

// Where a page's files go: its folder (relative, components joined by "/",
// Windows-1252) and its name there.
struct Place {
    std::string dir;
    std::string base;
};

std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Splits at each '/' and keeps empty parts: "a//b" gives a, "", b, and "a/" gives a, "". An empty
// path gives no parts.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size() && !path.empty()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        parts.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return parts;
}

// The path of `to` as seen from the folder `from` (both relative, Windows-1252), in UTF-8.
std::string Relative(const std::string& from, const std::string& to) {
    const std::vector<std::string> a = Split(from), b = Split(to);
    // The last component of to is never counted as shared, because it is the file. From "A/B" to
    // "A/C/x.md" one part is common, which gives "../" and then "C/x.md", so the result is
    // "../C/x.md".
    size_t common = 0;
    while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
    std::string out;
    for (size_t i = common; i < a.size(); ++i) out += "../";
    for (size_t i = common; i < b.size(); ++i) out += (i > common ? "/" : "") + Cp1252ToUtf8(b[i]);
    return out;
}

// Quotes and backslashes get a backslash, and a newline becomes \n. Other bytes below 0x20, tab
// and carriage return among them, are dropped; UTF-8 bytes pass unchanged.
std::string YamlString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out.push_back(c);
    }
    return out + "\"";
}

// Local time with no zone offset, taken through POSIX localtime_r.
std::string IsoTime(int32_t t) {
    std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

class MarkdownWriter {
public:
    MarkdownWriter(CZTDocument& doc, const MarkdownExportOptions& options, Prompter& prompter)
        : doc_(doc), options_(options), prompter_(prompter) {}

    Result<FormatReport> Run(const std::string& targetIn) {
        // Trailing slashes are removed, but a lone "/" is kept.
        std::string target = targetIn;
        while (target.size() > 1 && target.back() == '/') target.pop_back();
        steps_ = BuildExportSteps(doc_.Tree(), options_.what, options_.page);
        if (steps_.empty()) return Fail(ToMsgId(ExchangeMsg::TextNotConvertible),
                                        MessageText(ExchangeMsg::TextNotConvertible), "nothing to export");
        std::string topName = options_.what == ExportWhat::Document ? DocumentExportName(doc_)
                                                                     : SafeTitle(steps_[0].node->Title());
        std::string error;
        // made is the name the new folder actually got; it is used below for top_ and when marking
        // the folder incomplete. An empty name means the folder could not be made.
        const std::string made = MakeFreshDirectory(target, topName, true, error);
        if (made.empty())
            return Fail(ToMsgId(ExchangeMsg::ExportMainDirFailed),
                        FormatMessage(ExchangeMsg::ExportMainDirFailed, {target + "/" + Cp1252ToUtf8(topName) + "\n" + error}),
                        "making the export folder");
        top_ = target + "/" + Cp1252ToUtf8(made);
        tree_ = std::make_unique<SafeTree>(top_);
        // Every page's folder and name are fixed before any page is written, so a link can point
        // at a page that is written later.
        PlacePages();

        FormatReport report;
        report.written = top_;
        ++report.directories;
        uint64_t total = 0;
        // The loop feeds the meter the same Work values, so a full run reaches total exactly.
        for (const auto& s : steps_) total += Work(s.node->Ident());
        ProgressMeter meter(options_.progress, total);
        prompter_.Status(MessageText(CoreMsg::ExportingFiles));
        RtfMarkdownReport all;
        for (const auto& s : steps_) {
            auto written = WritePage(s.node, all, report);
            if (!written) {
                prompter_.Status({});
                return Fail(std::move(written.error()));
            }
            // Cancellation is checked only after a page and all its files are written. The loop
            // then stops, but the tree is still synced and the report returned.
            if (!meter.Advance(Work(s.node->Ident()))) break;
        }
        prompter_.Status({});
        if (!tree_->Sync(error))
            return Fail(ToMsgId(CoreMsg::FileWriteFailed),
                        FormatMessage(CoreMsg::FileWriteFailed, {top_ + "\n" + error}), "syncing the export");
        // The colour count is summed over all pages, and its note goes first.
        if (all.colours) report.notes.insert(report.notes.begin(), Fill(kNoteColours, {std::to_string(all.colours)}));
        report.directories += directories_;
        if (meter.Stopped()) {
            report.cancelled = true;
            // The folder of a cancelled export is marked incomplete, and the report names whatever
            // MarkIncomplete returns.
            report.written = MarkIncomplete(target, made, prompter_, false);
        }
        return report;
    }

private:
    static std::string SafeTitle(std::string_view title) {
        std::string s = ExportSafeName(title, 180);
        return s.empty() ? std::string(kUnnamedPage) : s;
    }

    // Counts one unit per page plus the uncompressed lengths of its text and files, with negative
    // lengths counted as zero, so each page advances the meter by at least one.
    uint64_t Work(int32_t ident) const {
        uint64_t work = 1;
        if (const CZTNode* n = doc_.Archive().Core().Node(ident)) {
            work += uint64_t(n->uncompressedLength > 0 ? n->uncompressedLength : 0);
            for (const auto& f : n->files) work += uint64_t(f.uncompressedLength > 0 ? f.uncompressedLength : 0);
        }
        return work;
    }

    // A free name in `dir` for `wanted`, taken with its ".md" and ".assets" forms.
    std::string Claim(const std::string& dir, const std::string& wanted) {
        std::set<std::string>& used = names_[dir];
        std::string name = wanted;
        // All three forms are checked and reserved in case-folded form. A second "Notes" in one
        // folder becomes "Notes (#1)" and a third "Notes (#2)". A title "Notes.md" in that folder
        // is numbered too, because its name is already reserved.
        for (int n = 1; used.count(Folded(name)) || used.count(Folded(name + ".md")) ||
                        used.count(Folded(name + ".assets"));
             ++n)
            name = wanted + " (#" + std::to_string(n) + ")";
        used.insert(Folded(name));
        used.insert(Folded(name + ".md"));
        used.insert(Folded(name + ".assets"));
        return name;
    }

    // A free file name in a folder of files (assets).
    std::string ClaimFile(const std::string& dir, const std::string& wanted) {
        std::set<std::string>& used = names_[dir];
        // The number goes before the last dot, and a leading dot counts as part of the stem. If
        // "bild-1.png" is taken, the result is "bild-1 (#1).png"; if ".hidden" is taken, it is
        // ".hidden (#1)". Claim shares the same set for each folder.
        const size_t dot = wanted.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
        const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : wanted.substr(dot);
        std::string name = wanted;
        for (int n = 1; used.count(Folded(name)); ++n) name = stem + " (#" + std::to_string(n) + ")" + ext;
        used.insert(Folded(name));
        return name;
    }

    void PlacePages() {
        // A parent is found only when its step came earlier. A page whose parent is not yet
        // placed, or not exported, goes into the top folder.
        for (const auto& s : steps_) {
            const CZTPageNode* parent = s.node->Parent();
            auto it = parent ? places_.find(parent) : places_.end();
            const std::string dir = it == places_.end() ? std::string() : Join(it->second.dir, it->second.base);
            places_[s.node] = Place{dir, Claim(dir, SafeTitle(s.node->Title()))};
        }
    }

    bool InExport(const CZTPageNode* node) const { return places_.count(node) != 0; }

    std::string TargetOf(const CZTPageNode* page, const Place& here, std::string_view address) {
        const zt::LinkTarget link = ParseLink(address);
        if (link.kind == LinkKind::External) return link.address;
        // Any other link kind gives an empty target and so stays text; a target page outside the
        // export gives an empty target too.
        if (link.kind != LinkKind::Page && link.kind != LinkKind::File) return {};
        // An empty path means the link points into the page itself.
        const CZTPageNode* target = link.path.empty() ? page : ResolvePath(doc_.Tree(), page, link.path);
        auto it = target ? places_.find(target) : places_.end();
        if (it == places_.end()) return {};
        const Place& there = it->second;
        if (link.kind == LinkKind::Page) return Relative(here.dir, Join(there.dir, there.base + ".md"));
        // A file of the page: its name in the page's assets (given when the
        // page was written or at the latest here).
        const std::string assets = Join(there.dir, there.base + ".assets");
        auto& files = fileNames_[target];
        auto f = files.find(link.fileName);
        // The asset name is claimed here on first use and recorded in fileNames_, so WritePage
        // later writes the file under the name the link uses. A file that is not attached gives no
        // target.
        if (f == files.end()) {
            if (!HasAttachedFile(doc_.Archive(), target->Ident(), link.fileName)) return {};
            f = files.emplace(link.fileName, ClaimFile(assets, SafeTitle(link.fileName))).first;
        }
        return Relative(here.dir, Join(assets, f->second));
    }

    Status MakeDir(const std::string& relative) {
        // Each folder is made and counted once; a folder that already exists on disk is accepted
        // through errno EEXIST.
        if (made_.count(relative)) return {};
        std::string error;
        if (!tree_->MakeDirectory(relative, error) && errno != EEXIST)
            return Fail(ToMsgId(ExchangeMsg::ExportDirFailed),
                        FormatMessage(ExchangeMsg::ExportDirFailed, {tree_->DiskPath(relative) + "\n" + error}),
                        "making a folder");
        made_.insert(relative);
        ++directories_;
        return {};
    }

    Status Write(const std::string& relative, std::string_view bytes, int64_t mtime) {
        std::string error;
        if (!tree_->WriteFile(relative, bytes, mtime, error))
            return Fail(ToMsgId(CoreMsg::FileWriteFailed),
                        FormatMessage(CoreMsg::FileWriteFailed, {tree_->DiskPath(relative) + "\n" + error}),
                        "writing a file");
        return {};
    }

    Status WritePage(const CZTPageNode* node, RtfMarkdownReport& all, FormatReport& report) {
        const Place& here = places_.at(node);
        const int32_t ident = node->Ident();
        CZTPageRecord record = doc_.Archive().GetPage(ident);
        const int64_t mtime = ExportFileTime(record.mtime);
        const std::string assets = Join(here.dir, here.base + ".assets");
        const std::string pathText = Cp1252ToUtf8(PagePath(node));
        // Makes the page's own folder, and makes the folder for its children only when at least
        // one child is in the export.
        if (!here.dir.empty()) ZT_TRY(MakeDir(here.dir));
        for (const CZTPageNode* child : node->Children())
            if (InExport(child)) {
                ZT_TRY(MakeDir(Join(here.dir, here.base)));
                break;
            }

        // The pictures go into the assets as the text is converted.
        int pictureNumber = 0;
        Status pictureError;
        RtfMarkdownSettings settings;
        settings.linkTarget = [&](std::string_view address) { return TargetOf(node, here, address); };
        // A Status tests false on error. After the first failure every later picture is dropped,
        // and the error is returned once the conversion ends, because the callback can only return
        // a name.
        settings.picture = [&](RtfMarkdownPicture& picture) -> std::string {
            if (!pictureError) return {};
            if (auto made = MakeDir(assets); !made) {
                pictureError = made;
                return {};
            }
            // Numbers count from 1 for each page; ClaimFile keeps them apart from attached files
            // already named in the assets.
            const std::string name = ClaimFile(assets, "bild-" + std::to_string(++pictureNumber) + "." +
                                                           picture.extension);
            if (auto written = Write(Join(assets, name), picture.data, mtime); !written) {
                pictureError = written;
                return {};
            }
            ++report.files;
            return Relative(here.dir, Join(assets, name));
        };
        std::string markdown;
        RtfMarkdownReport page;
        const std::string* text = record.GetText();
        // An empty text writes an empty file. A missing text is noted only when the record reports
        // itself damaged.
        if (text && !text->empty()) {
            std::string rtf = TextToPageRtf(*text, 10, false);
            // A page made from plain text is shown in a typewriter font; as
            // Markdown it is text, not code.
            static const std::string kPlainHead = [] {
                const std::string head = TextToPageRtf("", 10, false);
                return head.substr(0, head.find("\\fs"));
            }();
            // Only RTF that starts with exactly the head that empty plain text gets (cut before
            // its first \fs) has the byte just before \fs set to '0'. The head is built only once.
            if (rtf.compare(0, kPlainHead.size(), kPlainHead) == 0) rtf[kPlainHead.size() - 1] = '0';
            if (!converter_.RtfToMarkdown(rtf, markdown, settings, page))
                report.notes.push_back(Fill(kNoteUnreadable, {pathText}));
        } else if (!text && record.Damaged()) {
            report.notes.push_back(Fill(kNoteUnreadable, {pathText}));
        }
        // A picture failure ends the page before its .md file is written.
        ZT_TRY(pictureError);
        all += page;
        if (page.mergedCells)
            report.notes.push_back(Fill(kNoteMerged, {pathText, std::to_string(page.mergedCells)}));
        if (page.nestedTables) report.notes.push_back(Fill(kNoteNested, {pathText}));
        if (page.droppedPictures)
            report.notes.push_back(Fill(kNotePictures, {pathText, std::to_string(page.droppedPictures)}));

        if (options_.frontMatter) {
            std::string yaml = "---\ntitle: " + YamlString(Cp1252ToUtf8(node->Title())) + "\n";
            if (record.ctime > 0) yaml += "created: " + IsoTime(record.ctime) + "\n";
            if (record.mtime > 0) yaml += "modified: " + IsoTime(record.mtime) + "\n";
            if (!record.createdBy.empty()) yaml += "author: " + YamlString(Cp1252ToUtf8(record.createdBy)) + "\n";
            if (!record.modifiedBy.empty())
                yaml += "modified_by: " + YamlString(Cp1252ToUtf8(record.modifiedBy)) + "\n";
            // The page's place among its siblings: file names sort otherwise.
            yaml += "order: " + std::to_string(node->Row() + 1) + "\n";
            // order counts from 1 through Row() + 1. The front matter is placed before the
            // converted text.
            markdown = yaml + "---\n\n" + markdown;
        }
        ZT_TRY(Write(Join(here.dir, here.base + ".md"), markdown, mtime));
        ++report.files;
        ++report.pages;

        // Attached files: into the assets under their names (or the name a
        // link gave them already).
        int32_t pos = 0;
        // The loop ends when FileName leaves pos below zero.
        for (std::string name = doc_.Archive().FileName(ident, pos); pos >= 0;
             name = doc_.Archive().FileName(ident, pos)) {
            CZTFileRecord f = doc_.Archive().GetFile(ident, name);
            std::string err;
            const std::string* bytes = f.GetText(&err);
            auto& files = fileNames_[node];
            auto known = files.find(name);
            // A name that a link already claimed is reused, so the link and the file agree.
            const std::string disk =
                known != files.end() ? known->second : files.emplace(name, ClaimFile(assets, SafeTitle(name))).first->second;
            ZT_TRY(MakeDir(assets));
            // An unreadable file fails the export, unless it is empty and has no content source;
            // such a file is written as an empty file.
            if (!bytes && !(f.uncompressedLength == 0 && !f.HasContentSource()))
                return Fail(ToMsgId(CoreMsg::FileWriteFailed),
                            FormatMessage(CoreMsg::FileWriteFailed,
                                          {tree_->DiskPath(Join(assets, disk)) + "\n" + MessageText(CoreMsg::FileDamaged)}),
                            "reading an attached file");
            ZT_TRY(Write(Join(assets, disk), bytes ? std::string_view(*bytes) : std::string_view(), mtime));
            ++report.files;
        }
        return {};
    }

    CZTDocument& doc_;
    const MarkdownExportOptions& options_;
    Prompter& prompter_;
    RtfConverter converter_;
    std::vector<ExportStep> steps_;
    std::string top_;
    std::unique_ptr<SafeTree> tree_;
    std::unordered_map<const CZTPageNode*, Place> places_;
    std::map<std::string, std::set<std::string>> names_;
    std::unordered_map<const CZTPageNode*, std::map<std::string, std::string>> fileNames_;
    std::set<std::string> made_;
    size_t directories_ = 0;
};

// Only the first path is used as the target. A cancelled export is still returned as a report,
// with a warning when messages are shown.
Result<FormatReport> RunMarkdownExport(FormatJob& job) {
    MarkdownExportOptions options;
    options.what = job.what;
    options.page = job.page;
    options.frontMatter = job.options.Has("--front-matter");
    options.progress = job.progress;
    auto report = ExportMarkdown(job.doc, job.paths[0], options, job.prompter);
    if (report && report->cancelled && job.showMessages)
        job.prompter.Message(FormatMessage(ExchangeMsg::ExportCancelled, {report->written}), Prompter::Icon::Warning);
    return report;
}

} // namespace

Result<FormatReport> ExportMarkdown(CZTDocument& doc, const std::string& target, const MarkdownExportOptions& options,
                                    Prompter& prompter) {
    MarkdownWriter writer(doc, options, prompter);
    return writer.Run(target);
}

bool RtfToMarkdownText(std::string_view rtf, std::string& markdown, RtfMarkdownReport* report) {
    RtfConverter converter;
    RtfMarkdownReport own;
    // The default settings carry no link or picture handlers. Without a caller's report, the
    // counts go to a local one and are dropped.
    return converter.RtfToMarkdown(rtf, markdown, RtfMarkdownSettings{}, report ? *report : own);
}

void RegisterMarkdownExport(FormatRegistry& r) {
    FormatEntry md;
    md.id = "markdown";
    md.name = "Markdown";
    md.menuText = "als &Markdown...";
    md.valueName = "ZIEL";
    md.target = FormatTarget::Folder;
    md.needsAllPages = true;
    // The only option turns on front matter; RunMarkdownExport reads it through job.options.
    md.options = {{"--front-matter", "", "YAML-Kopf mit Titel, Zeiten und Autoren"}};
    md.run = RunMarkdownExport;
    r.Register(md);
}

} // namespace zt
