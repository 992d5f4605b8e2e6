// SPDX-License-Identifier: GPL-3.0-or-later
// A Zim notebook: a folder with "notebook.zim", a page "A:B" in "A/B.txt"
// (spaces written as "_"), the page's subpages and attached files in the
// folder "A/B/". Links are resolved as Zim resolves them: ":A:B" from the
// top, "+B" below the page, "A:B" by looking for "A" beside the page and
// then upwards, "./file" in the page's folder.
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"
#include "exchange/import/sourcetree.h"
#include "exchange/import/zimwiki.h"
#include "exchange/import/frontmatter.h"

#include "base/names.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace zt::import {

namespace {

// Bounds how deep Scan follows nested folders; folders below this depth are not read.
constexpr size_t kMaxDepth = 64;

// Page names are compared in this key form: '_' becomes a space and ASCII capitals are lowered.
// "My_Page" and "my page" both give "my page".
std::string Key(std::string_view name) {
    std::string k;
    for (char c : name) k += c == '_' ? ' ' : (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return k;
}

bool IsZimPage(const SourceTree& tree, const SourceEntry& e) {
    if (e.directory || LowerExtension(e.name) != "txt") return false;
    Result<std::string> head = tree.Read(e.path, kMaxNoteBytes);
    return head && head->compare(0, 13, "Content-Type:") == 0;
}

// One entry per page in sources_, indexed by the page's id, so Fill and link resolution can find
// the page's files.
struct ZimPageSource {
    std::string file;   // the .txt, may be empty
    std::string folder; // its folder of subpages and files
    std::string name;   // "A:B" in key form
};

// Works in two passes. Scan builds the page tree and a name-to-id map for every page. Fill then
// converts each page's text. Because the map is complete before any text is read, a link can
// resolve to a page that comes later in the tree.
class ZimReader {
public:
    ZimReader(SourceTree tree, ReadContext& context) : tree_(std::move(tree)), context_(context) {}

    Result<ImportedTree> Read() {
        ImportedTree out;
        out.title = FileNamePart(tree_.Root());
        // Scan must finish before Fill, since links resolve through byName_, which Scan fills.
        Scan(tree_.Root(), "", out.pages, 0);
        if (context_.cancelled) return ImportFailure(ImportMsg::Cancelled);
        // Files in the top folder that are not pages belong to no page and are only reported.
        for (const std::string& f : rootFiles_)
            out.notes.push_back(ImportText(ImportMsg::NoteUnreferencedFile, {FileNamePart(f)}));
        ZT_TRY(Fill(out.pages));
        return out;
    }

private:
    // A page's .txt file and its folder share a stem, so both are paired under one key and become
    // one page. Pages keep the order in which the first of the pair was listed.
    void Scan(const std::string& dir, const std::string& ns, std::vector<ImportedPage>& pages, size_t depth) {
        if (depth > kMaxDepth) return;
        const std::vector<SourceEntry> entries = tree_.List(dir);
        std::map<std::string, std::pair<const SourceEntry*, const SourceEntry*>> byName; // key -> (txt, folder)
        std::vector<std::string> order;
        for (const SourceEntry& e : entries) {
            // The notebook's own notebook.zim file is not a page.
            if (depth == 0 && !e.directory && e.name == "notebook.zim") continue;
            std::string stem;
            if (e.directory) stem = e.name;
            else if (IsZimPage(tree_, e)) stem = StemOf(e.name);
            else {
                if (depth == 0) rootFiles_.push_back(e.path);
                continue; // a file of the folder's page: taken with it
            }
            // The key form merges, for example, "A_B.txt" and a folder "A B" into one slot.
            auto& slot = byName[Key(PercentDecode(stem))];
            // A key is added to order only when its slot is still empty, so each key appears in
            // order once.
            if (!slot.first && !slot.second) order.push_back(Key(PercentDecode(stem)));
            (e.directory ? slot.second : slot.first) = &e;
        }
        for (const std::string& key : order) {
            // A false Step ends the scan early.
            if (!context_.Step()) return;
            const auto [txt, folder] = byName[key];
            ImportedPage page;
            // When both exist, the .txt file's stem gives the title. Underscores are shown as
            // spaces.
            const std::string stem = txt ? StemOf(txt->name) : folder->name;
            std::string title = PercentDecode(stem);
            for (char& c : title)
                if (c == '_') c = ' ';
            page.title = title;
            page.mtime = txt ? txt->mtime : folder->mtime;
            ZimPageSource s;
            s.file = txt ? txt->path : std::string();
            // A page without a folder still gets a folder path built from its .txt path, so its
            // relative file links have a base.
            s.folder = folder ? folder->path : (StemOf(txt->path));
            s.name = ns.empty() ? key : ns + ":" + key;
            // The id is the page's index in sources_; Fill reads the page's sources back by it.
            page.id = int(sources_.size());
            byName_[s.name] = page.id;
            sources_.push_back(s);
            if (folder) Scan(folder->path, s.name, page.children, depth + 1);
            pages.push_back(std::move(page));
        }
    }

    // Handed to the wiki converter for one page; resolves that page's links and pictures relative
    // to its own name and folder.
    class Targets : public MarkdownTargets {
    public:
        Targets(ZimReader& r, const ZimPageSource& s) : r_(r), s_(s) {}

        LinkTarget Link(std::string_view target, bool, ImportedPage& page) override {
            std::string t(target);
            const size_t hash = t.find('#');
            // Anything from '#' on is dropped, so only the page or file itself is resolved.
            if (hash != std::string::npos) t.erase(hash);
            if (t.empty()) return {};
            if (IsFileLink(t)) return r_.FileTarget(s_, t, page);
            const int id = r_.Resolve(s_.name, t);
            if (id < 0) return {};
            // A page link becomes a placeholder holding the target page's id.
            return {LinkTarget::Kind::Page, PageLinkPlaceholder(id)};
        }

        PictureTarget Picture(std::string_view source, bool, ImportedPage& page) override {
            PictureTarget t;
            // A file that reads but is not a usable picture is attached and linked instead. A file
            // that is missing or unreadable is only noted on the page.
            const std::string path = r_.FilePath(s_, std::string(source), page);
            if (path.empty()) {
                page.Note(ImportText(ImportMsg::NoteFileMissing, {std::string(source)}));
                return t;
            }
            Result<std::string> bytes = r_.tree_.Read(path, kMaxAttachmentBytes);
            if (!bytes) {
                page.Note(bytes.error().text);
                return t;
            }
            std::string pic = PictureForText(*bytes);
            // Marking the path as used keeps Fill from attaching it again as a loose file of the
            // folder.
            r_.used_.insert(path);
            if (pic.empty()) {
                page.Note(ImportText(ImportMsg::NotePictureAsFile, {FileNamePart(path)}));
                t.kind = PictureTarget::Kind::Link;
                t.link = r_.FileTarget(s_, std::string(source), page);
                return t;
            }
            t.kind = PictureTarget::Kind::Picture;
            t.bytes = std::move(pic);
            return t;
        }

    private:
        // Only these prefixes make a file link; any other target is looked up as a page name.
        static bool IsFileLink(const std::string& t) {
            return t.rfind("./", 0) == 0 || t.rfind("../", 0) == 0 || t.rfind("/", 0) == 0 || t.rfind("file:", 0) == 0;
        }
        ZimReader& r_;
        const ZimPageSource& s_;
    };

    // ":A:B" absolute, "+B" below the page, "A:B" by "A" beside the page and upwards.
    int Resolve(const std::string& current, const std::string& link) {
        // Worked example from page "a:b:c" with link "d": "a:b:d" is tried, then "a:d", then "d",
        // and the first that exists wins. Key lowers the link first, so case and '_' do not
        // matter.
        std::string t = Key(link);
        if (t.empty()) return -1;
        if (t[0] == ':') return Find(t.substr(1));
        // '+' looks only directly below the current page: "+d" from "a:b" finds only "a:b:d".
        if (t[0] == '+') return Find(current + ":" + t.substr(1));
        std::string ns = current;
        while (true) {
            const size_t colon = ns.rfind(':');
            ns = colon == std::string::npos ? std::string() : ns.substr(0, colon);
            const int id = Find(ns.empty() ? t : ns + ":" + t);
            if (id >= 0 || ns.empty()) return id;
        }
    }

    int Find(const std::string& key) {
        auto it = byName_.find(key);
        return it == byName_.end() ? -1 : it->second;
    }

    std::string FilePath(const ZimPageSource& s, const std::string& link, ImportedPage& page) {
        std::string rel = link;
        if (rel.rfind("file://", 0) == 0) rel = PercentDecode(rel.substr(7));
        bool outside = false;
        std::string path;
        if (rel.rfind("./", 0) == 0 || rel.rfind("../", 0) == 0) path = tree_.Resolve(s.folder, rel, &outside);
        else if (rel.rfind("/", 0) == 0) path = tree_.Resolve(tree_.Root(), rel, &outside);
        // A path that leaves the notebook is noted on the page; it is still returned only if it
        // names an existing file.
        if (outside) page.Note(ImportText(ImportMsg::NoteFileOutside, {link}));
        return SourceTree::IsFile(path) ? path : std::string();
    }

    LinkTarget FileTarget(const ZimPageSource& s, const std::string& link, ImportedPage& page) {
        const std::string path = FilePath(s, link, page);
        if (path.empty()) return {};
        return Attach(path, page);
    }

    LinkTarget Attach(const std::string& path, ImportedPage& page) {
        // One attachment per page and path: a second link to the same file from the same page
        // reuses the stored name.
        std::string& name = attached_[{page.id, path}];
        if (name.empty()) {
            Result<std::string> bytes = tree_.Read(path, kMaxAttachmentBytes);
            if (!bytes) {
                page.Note(bytes.error().text);
                // Removes the empty entry that operator[] just created, so a failed read leaves
                // nothing cached.
                attached_.erase({page.id, path});
                return {};
            }
            struct stat st;
            ImportedFile f;
            f.name = FileNamePart(path);
            f.bytes = std::move(*bytes);
            // File times come from stat; when stat fails they keep ImportedFile's defaults.
            if (::stat(path.c_str(), &st) == 0) f.mtime = f.ctime = int64_t(st.st_mtime);
            name = page.AddFile(std::move(f));
        }
        used_.insert(path);
        return {LinkTarget::Kind::File, "ztf:" + FileLinkTarget(name)};
    }

    // Walks the tree in the order Scan built it, children after their parent. A failed read of any
    // page's text fails the whole import.
    Status Fill(std::vector<ImportedPage>& pages) {
        for (ImportedPage& page : pages) {
            if (!context_.Step()) return ImportFailure(ImportMsg::Cancelled);
            const ZimPageSource s = sources_[size_t(page.id)];
            if (!s.file.empty()) {
                Result<std::string> text = tree_.Read(s.file, kMaxNoteBytes);
                if (!text) return Fail(std::move(text.error()));
                std::map<std::string, std::string> headers;
                const std::string_view body = ZimHeaders(*text, headers);
                // Of the header block, only Creation-Date is used.
                if (headers.count("Creation-Date")) page.ctime = ParseDateTime(headers["Creation-Date"]);
                Targets targets(*this, s);
                page.rtf = ZimWikiToRtf(body, targets, page);
            }
            // The files in the page's folder that no link took.
            if (SourceTree::IsDirectory(s.folder))
                for (const SourceEntry& e : tree_.List(s.folder))
                    if (!e.directory && !IsZimPage(tree_, e) && !used_.count(e.path)) Attach(e.path, page);
            // Children are filled after this page's loose files are attached, so files that the
            // children's links take later can already have been attached here.
            ZT_TRY(Fill(page.children));
        }
        return {};
    }

    SourceTree tree_;
    ReadContext& context_;
    std::vector<ZimPageSource> sources_;
    std::map<std::string, int> byName_;
    std::vector<std::string> rootFiles_;
    // Shared across all pages: a file that is linked or embedded anywhere is not attached again as
    // a folder's leftover file.
    std::set<std::string> used_;
    // Maps (page id, path) to the attachment name that AddFile returned for that page.
    std::map<std::pair<int, std::string>, std::string> attached_;
};

} // namespace

// Accepts either the notebook folder or its notebook.zim file. Trailing slashes are stripped
// before and after taking the folder.
Result<ImportedTree> ReadZim(const std::string& pathIn, ReadContext& context) {
    std::string path = pathIn;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (FileNamePart(path) == "notebook.zim") path = DirectoryPart(path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ImportFailure(ImportMsg::SourceNotFound, {path});
    // The folder must hold a notebook.zim file; otherwise it is not this kind of notebook.
    if (!S_ISDIR(st.st_mode) || ::stat((path + "/notebook.zim").c_str(), &st) != 0)
        return ImportFailure(ImportMsg::NotANotebook, {path, "Zim"}, "no notebook.zim");
    Result<SourceTree> tree = SourceTree::Open(path);
    if (!tree) return Fail(std::move(tree.error()));
    ZimReader reader(std::move(*tree), context);
    Result<ImportedTree> out = reader.Read();
    // A notebook with no pages fails rather than importing an empty tree.
    if (out && out->pages.empty()) return ImportFailure(ImportMsg::NothingFound, {path});
    return out;
}

} // namespace zt::import
