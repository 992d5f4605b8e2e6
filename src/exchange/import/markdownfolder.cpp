// SPDX-License-Identifier: GPL-3.0-or-later
// A Markdown file or folder as a page tree: folders and files become pages
// in natural order, a folder's note (its own "Name.md" inside or beside it,
// "index.md", "README.md") gives the folder's page its text, "Name.assets"
// beside "Name.md" holds that page's pictures and attached files (the layout
// of our own Markdown export), and links between the files become page links.
#include "exchange/import/importmessages.h"
#include "exchange/import/markdownreader.h"
#include "exchange/import/frontmatter.h"
#include "exchange/import/readers.h"
#include "exchange/import/sourcetree.h"

#include "base/names.h"

#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <algorithm>
#include <unordered_map>

namespace zt::import {

namespace {

// Scan ignores folders nested deeper than 64 levels, and HoldsMarkdown and CollectFiles stop at
// the same depth.
constexpr size_t kMaxDepth = 64;
// byPath_ counts only pages made from a note, so once it passes this limit Scan adds no more
// entries at any level.
constexpr size_t kMaxPages = 200000;

// LowerExtension makes the comparison case-insensitive, so "A.MD" counts as Markdown.
bool IsMarkdownName(std::string_view name) {
    const std::string ext = LowerExtension(name);
    return ext == "md" || ext == "markdown" || ext == "mdown" || ext == "mkd";
}

// Only ASCII letters are lowered; UTF-8 bytes pass unchanged, so "Ä" and "ä" still differ in every
// lookup.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// What a page of the tree was made from.
struct Source {
    std::string note;   // the Markdown file, empty for a folder without one
    std::string dir;    // where its relative links start
    std::string assets; // "Name.assets" beside the note, if there
    std::string folder; // the folder a folder page stands for
};

class FolderReader {
public:
    FolderReader(SourceTree tree, ReadContext& context) : tree_(std::move(tree)), context_(context) {}

    // Scan first builds the whole skeleton and registers every note; Fill reads the texts
    // afterwards. This order lets a link reach any page, wherever it lies in the tree.
    Result<ImportedTree> ReadFolder(const std::string& title) {
        ImportedTree out;
        out.title = title;
        Scan(tree_.Root(), out.pages, 0);
        // Scan returns silently when cancelled, so the flag has to be checked here.
        if (context_.cancelled) return ImportFailure(ImportMsg::Cancelled);
        if (out.pages.empty()) return ImportFailure(ImportMsg::NothingFound, {tree_.Root()});
        // Files of the root folder that no page took.
        ZT_TRY(Fill(out.pages));
        // Files in the root and files in folders without Markdown are reported if no link used
        // them. Loose files of other folders were already attached to their folder's page by Fill.
        for (const auto* list : {&rootFiles_, &orphans_})
            for (const std::string& f : *list)
                if (!used_.count(f)) out.notes.push_back(ImportText(ImportMsg::NoteUnreferencedFile, {RelativeName(f)}));
        return out;
    }

    // Only this note is registered, so links to other Markdown files do not become page links;
    // existing files become attached files instead. wrap = false puts the page straight into an
    // open document.
    Result<ImportedTree> ReadFile(const std::string& file) {
        ImportedTree out;
        ImportedPage page;
        page.id = NewSource({file, DirectoryPart(file), AssetsOf(file), {}});
        page.title = StemOf(FileNamePart(file));
        Register(file, page.id);
        out.title = page.title;
        out.wrap = false;
        out.pages.push_back(std::move(page));
        ZT_TRY(Fill(out.pages));
        return out;
    }

private:
    // The returned index becomes the page id.
    int NewSource(Source s) {
        sources_.push_back(std::move(s));
        return int(sources_.size()) - 1;
    }

    std::string AssetsOf(const std::string& note) {
        // The note's path without its extension plus ".assets", such as "/x/Plan.md" giving
        // "/x/Plan.assets". The result is empty when no such folder exists.
        const std::string dir = StemOf(note) + ".assets";
        return SourceTree::IsDirectory(dir) ? dir : std::string();
    }

    std::string RelativeName(const std::string& path) const {
        // Drops the root and the slash after it: root "/a" and "/a/b/c.md" give "b/c.md". A path
        // no longer than the root is returned whole.
        return path.size() > tree_.Root().size() ? path.substr(tree_.Root().size() + 1) : path;
    }

    // Three lookups: the exact path for Markdown links, the lowercased relative path without
    // extension for wiki links with folders, and the lowercased bare name for the shortest form.
    // The multimaps keep duplicates, and find then gives one of the matches.
    void Register(const std::string& note, int id) {
        byPath_[note] = id;
        const std::string rel = Lower(StemOf(RelativeName(note)));
        byRelative_.emplace(rel, id);
        byName_.emplace(Lower(StemOf(FileNamePart(note))), id);
    }

    // The folder note of `dir` among its own entries, or beside it.
    std::string FolderNote(const SourceEntry& dir, const std::vector<SourceEntry>& inside,
                           const std::vector<SourceEntry>& siblings) {
        // Inside the folder, "<name>.md", "index.md" and "readme.md" are tried in that order,
        // ignoring case and only with ".md". Beside it, any Markdown extension with the folder's
        // name as stem counts. So "Trip/trip.md" wins over "Trip/index.md".
        for (const std::string& wanted : {Lower(dir.name) + ".md", std::string("index.md"), std::string("readme.md")})
            for (const SourceEntry& e : inside)
                if (!e.directory && Lower(e.name) == wanted) return e.path;
        for (const SourceEntry& e : siblings)
            if (!e.directory && IsMarkdownName(e.name) && Lower(StemOf(e.name)) == Lower(dir.name)) return e.path;
        return {};
    }

    // Pages of the entries of `dir` (one level); files that are neither
    // Markdown nor a note's assets are remembered for links.
    void Scan(const std::string& dir, std::vector<ImportedPage>& pages, size_t depth) {
        if (depth > kMaxDepth || context_.cancelled) return;
        const std::vector<SourceEntry> entries = tree_.List(dir);
        std::set<std::string> taken; // notes used as folder notes, asset folders
        // "X.assets" is set aside only when a Markdown file "X" with a Markdown extension lies
        // beside it, matching the stem's exact case. A lone "X.assets" becomes an ordinary folder.
        for (const SourceEntry& e : entries)
            if (e.directory && Lower(LowerExtension(e.name)) == "assets") {
                for (const SourceEntry& n : entries)
                    if (!n.directory && IsMarkdownName(n.name) && StemOf(n.name) + ".assets" == e.name) taken.insert(e.path);
            }
        std::vector<std::pair<const SourceEntry*, std::vector<SourceEntry>>> folders;
        // Folder notes are chosen for all subfolders before any page is made, so a note beside its
        // folder ("Trip.md" next to "Trip/") is skipped whatever the order of the entries.
        for (const SourceEntry& e : entries) {
            if (!e.directory || taken.count(e.path)) continue;
            folders.emplace_back(&e, tree_.List(e.path));
            const std::string note = FolderNote(e, folders.back().second, entries);
            if (!note.empty()) {
                taken.insert(note);
                // taken holds this level only, while a note inside the folder (such as
                // "Trip/index.md") is met when the folder itself is scanned. The member set lets
                // that later Scan skip it.
                usedAsFolderNote_.insert(note);
                folderNotes_[e.path] = note;
            }
        }
        for (const SourceEntry& e : entries) {
            // Scan stops as soon as the page limit is passed or cancelling is asked for;
            // ReadFolder then sees the cancelled flag.
            if (byPath_.size() > kMaxPages || !context_.Step()) return;
            if (taken.count(e.path) || usedAsFolderNote_.count(e.path)) continue;
            if (e.directory) {
                // A folder holding no Markdown at all is no page: its files
                // are found by the links that name them.
                if (!HoldsMarkdown(e.path, 0)) {
                    CollectFiles(e.path, 0);
                    continue;
                }
                ImportedPage page;
                page.title = e.name;
                page.mtime = e.mtime;
                const auto it = folderNotes_.find(e.path);
                const std::string note = it == folderNotes_.end() ? std::string() : it->second;
                // With a note, relative links start in the note's folder, which differs from the
                // folder page's own folder when the note lies beside it. `folder` is set so that
                // Fill can attach the folder's loose files.
                page.id = NewSource({note, note.empty() ? e.path : DirectoryPart(note), note.empty() ? std::string() : AssetsOf(note), e.path});
                if (!note.empty()) Register(note, page.id);
                folderPage_[e.path] = page.id;
                // The parent's id is taken before its children are scanned, so children always
                // have higher ids than their parent.
                Scan(e.path, page.children, depth + 1);
                pages.push_back(std::move(page));
            } else if (IsMarkdownName(e.name)) {
                ImportedPage page;
                page.title = StemOf(e.name);
                page.mtime = e.mtime;
                page.id = NewSource({e.path, dir, AssetsOf(e.path), {}});
                Register(e.path, page.id);
                pages.push_back(std::move(page));
            } else {
                // Files that are not Markdown can be found by name from wiki links. Root files are
                // kept for the unreferenced-file report, and files in subfolders are kept to be
                // attached to that folder's page.
                files_.emplace(Lower(e.name), e.path);
                if (dir == tree_.Root()) rootFiles_.push_back(e.path);
                else looseFiles_[dir].push_back(e.path);
            }
        }
    }

    // Searches the whole subtree; reaching the depth limit counts as holding no Markdown.
    bool HoldsMarkdown(const std::string& dir, size_t depth) {
        if (depth > kMaxDepth) return false;
        for (const SourceEntry& e : tree_.List(dir)) {
            if (!e.directory && IsMarkdownName(e.name)) return true;
            if (e.directory && HoldsMarkdown(e.path, depth + 1)) return true;
        }
        return false;
    }

    // Every file below is indexed for links and listed as an orphan, to be reported if no link
    // uses it.
    void CollectFiles(const std::string& dir, size_t depth) {
        if (depth > kMaxDepth) return;
        for (const SourceEntry& e : tree_.List(dir)) {
            if (e.directory) CollectFiles(e.path, depth + 1);
            else {
                files_.emplace(Lower(e.name), e.path);
                orphans_.push_back(e.path);
            }
        }
    }

    // ---- the texts ---------------------------------------------------------

    class Targets : public MarkdownTargets {
    public:
        // s_ refers to the Source copy that Fill holds while MarkdownToRtf runs, so Targets must
        // not outlive that call.
        Targets(FolderReader& r, const Source& s) : r_(r), s_(s) {}

        LinkTarget Link(std::string_view destination, bool wiki, ImportedPage& page) override {
            LinkTarget t;
            // Only Markdown links can be external; a wiki link always names something in the tree.
            if (!wiki && IsExternalAddress(destination)) {
                t.kind = LinkTarget::Kind::External;
                t.target = std::string(destination);
                return t;
            }
            const std::string path = wiki ? r_.WikiPath(destination) : r_.LinkPath(s_.dir, destination, page);
            // An unresolved link gets no target. LinkPath has already added a note if the link led
            // outside the tree.
            if (path.empty()) return t;
            return r_.TargetOf(path, page);
        }

        // Cases in order: a remote address is kept as a link with a note, an unresolved path gets
        // a missing note, a note or folder is linked with a transclusion note, unreadable bytes
        // give a note, data PictureForText rejects is attached as a file, and anything else is
        // embedded.
        PictureTarget Picture(std::string_view source, bool wiki, ImportedPage& page) override {
            PictureTarget t;
            if (!wiki && IsExternalAddress(source)) {
                page.Note(ImportText(ImportMsg::NoteRemotePicture, {std::string(source)}));
                t.kind = PictureTarget::Kind::Link;
                t.link = {LinkTarget::Kind::External, std::string(source)};
                return t;
            }
            const std::string path = wiki ? r_.WikiPath(source) : r_.LinkPath(s_.dir, source, page);
            if (path.empty()) {
                page.Note(ImportText(ImportMsg::NoteFileMissing, {std::string(source)}));
                return t;
            }
            if (IsMarkdownName(path) || SourceTree::IsDirectory(path)) {
                page.Note(ImportText(ImportMsg::NoteTransclusion, {std::string(source)}));
                t.kind = PictureTarget::Kind::Link;
                t.link = r_.TargetOf(path, page);
                return t;
            }
            Result<std::string> bytes = r_.tree_.Read(path, kMaxAttachmentBytes);
            if (!bytes) {
                page.Note(bytes.error().text);
                return t;
            }
            std::string picture = PictureForText(*bytes);
            // Marking the file used stops Fill from also attaching it from the assets, and
            // ReadFolder from reporting it.
            r_.used_.insert(path);
            if (picture.empty()) {
                page.Note(ImportText(ImportMsg::NotePictureAsFile, {FileNamePart(path)}));
                t.kind = PictureTarget::Kind::Link;
                t.link = r_.TargetOf(path, page);
                return t;
            }
            t.kind = PictureTarget::Kind::Picture;
            t.bytes = std::move(picture);
            return t;
        }

    private:
        FolderReader& r_;
        const Source& s_;
    };

    // The file a Markdown link names from `dir`, or empty.
    std::string LinkPath(const std::string& dir, std::string_view destination, ImportedPage& page) {
        std::string_view d = destination;
        // Angle brackets, the "#..." or "?..." part and percent escapes are removed:
        // "my%20notes.md#top" gives "my notes.md". If the decoded name does not resolve inside the
        // tree, the raw name is tried too, for file names that really contain '%'.
        if (d.size() >= 2 && d.front() == '<' && d.back() == '>') d = d.substr(1, d.size() - 2);
        const size_t cut = d.find_first_of("#?");
        if (cut != std::string_view::npos) d = d.substr(0, cut);
        if (d.empty()) return {};
        const std::string decoded = PercentDecode(d);
        bool outside = false;
        std::string path = tree_.Resolve(dir, decoded, &outside);
        if (path.empty() && !outside && decoded != std::string(d)) path = tree_.Resolve(dir, std::string(d), &outside);
        if (outside) page.Note(ImportText(ImportMsg::NoteFileOutside, {decoded}));
        return path;
    }

    // The file a wiki link names: a path from the root, or a name found
    // anywhere (Obsidian's shortest form).
    std::string WikiPath(std::string_view target) {
        // The heading ('#') or block ('^') part and trailing spaces are cut, and the name is
        // lowercased without its Markdown extension. "Folder/Page.md#Intro" gives "folder/page",
        // which is found through byRelative_. After that come the bare name, other files by their
        // last path part (extension kept), and last a path from the root.
        std::string_view t = target;
        const size_t cut = t.find_first_of("#^");
        if (cut != std::string_view::npos) t = t.substr(0, cut);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        if (t.empty()) return {};
        std::string key = Lower(t);
        if (IsMarkdownName(key)) key = StemOf(key);
        if (key.find('/') != std::string::npos) {
            auto r = byRelative_.find(key);
            if (r != byRelative_.end()) return sources_[size_t(r->second)].note;
        }
        auto n = byName_.find(Lower(FileNamePart(key)));
        if (n != byName_.end()) return sources_[size_t(n->second)].note;
        auto f = files_.find(Lower(FileNamePart(t)));
        if (f != files_.end()) return f->second;
        return tree_.Resolve(tree_.Root(), std::string(t));
    }

    // A registered note gives a page link, and a folder page's folder gives that page. Any other
    // existing file is attached to the page once, keyed by page and path, and an empty target
    // means nothing was found.
    LinkTarget TargetOf(const std::string& path, ImportedPage& page) {
        LinkTarget t;
        if (auto it = byPath_.find(path); it != byPath_.end())
            return {LinkTarget::Kind::Page, PageLinkPlaceholder(it->second)};
        if (auto f = folderPage_.find(path); f != folderPage_.end())
            return {LinkTarget::Kind::Page, PageLinkPlaceholder(f->second)};
        if (!SourceTree::IsFile(path)) return t;
        // Another local file: attached to the page, once.
        std::string& name = attached_[{page.id, path}];
        if (name.empty()) {
            Result<std::string> bytes = tree_.Read(path, kMaxAttachmentBytes);
            if (!bytes) {
                page.Note(bytes.error().text);
                // The failed entry is erased so that no empty name remains under that key and a
                // later link can try again.
                attached_.erase({page.id, path});
                return t;
            }
            struct stat st;
            ImportedFile file;
            file.name = FileNamePart(path);
            file.bytes = std::move(*bytes);
            // Both times take the file's modification time; when stat fails they stay 0, meaning
            // unknown.
            if (::stat(path.c_str(), &st) == 0) file.mtime = file.ctime = int64_t(st.st_mtime);
            name = page.AddFile(std::move(file));
        }
        used_.insert(path);
        return {LinkTarget::Kind::File, "ztf:" + FileLinkTarget(name)};
    }

    // Fill runs depth-first. For each page it converts the note's text, attaches the files no link
    // took, then fills the children, and last reorders this level.
    Status Fill(std::vector<ImportedPage>& pages) {
        // The places the front matter gives (our own export writes them);
        // the pages keep the order of their names unless every one has one.
        std::vector<int> order;
        for (ImportedPage& page : pages) {
            if (!context_.Step()) return ImportFailure(ImportMsg::Cancelled);
            // page.id indexes sources_ because every page was made through NewSource.
            const Source s = sources_[size_t(page.id)];
            if (!s.note.empty()) {
                Result<std::string> text = tree_.Read(s.note, kMaxNoteBytes);
                // A note that cannot be read fails the whole import.
                if (!text) return Fail(std::move(text.error()));
                FrontMatter fm;
                std::string_view body = ReadFrontMatter(*text, fm);
                // Front matter values replace the file name title and file time set during Scan.
                if (!fm.title.empty()) page.title = fm.title;
                if (fm.created) page.ctime = fm.created;
                if (fm.updated) page.mtime = fm.updated;
                if (!fm.author.empty()) page.author = fm.author;
                if (fm.order > 0) order.push_back(fm.order);
                std::string md;
                if (!fm.tags.empty()) {
                    // Tags stay text, as the first line.
                    for (const std::string& tag : fm.tags) md += (md.empty() ? "#" : " #") + tag;
                    md += "\n\n";
                }
                md.append(body);
                Targets targets(*this, s);
                page.rtf = MarkdownToRtf(md, targets, page);
            }
            // The assets nobody linked, and the files lying loose in a
            // folder page's folder, go to the page as attached files.
            std::vector<std::string> rest;
            if (!s.assets.empty())
                for (const SourceEntry& e : tree_.List(s.assets))
                    if (!e.directory) rest.push_back(e.path);
            if (!s.folder.empty()) {
                auto loose = looseFiles_.find(s.folder);
                if (loose != looseFiles_.end()) rest.insert(rest.end(), loose->second.begin(), loose->second.end());
            }
            // This runs after the text was converted, so files the text already linked or embedded
            // are in used_ and are not attached a second time.
            for (const std::string& f : rest) {
                if (used_.count(f)) continue;
                TargetOf(f, page);
            }
            ZT_TRY(Fill(page.children));
        }
        // order lines up with pages only when every page pushed a positive order, which this check
        // proves. Orders 3, 1, 2 give the pages in the order second, third, first. A tie keeps
        // name order because the sort is stable.
        if (order.size() == pages.size() && pages.size() > 1) {
            std::vector<size_t> index(pages.size());
            for (size_t i = 0; i < index.size(); ++i) index[i] = i;
            std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) { return order[a] < order[b]; });
            std::vector<ImportedPage> sorted;
            sorted.reserve(pages.size());
            for (size_t i : index) sorted.push_back(std::move(pages[i]));
            pages = std::move(sorted);
        }
        return {};
    }

    SourceTree tree_;
    ReadContext& context_;
    std::vector<Source> sources_;
    // Registered note path to page id; ReadFolder's page count limit is taken from its size.
    std::unordered_map<std::string, int> byPath_;
    std::multimap<std::string, int> byRelative_, byName_;
    std::map<std::string, int> folderPage_;
    std::map<std::string, std::string> folderNotes_;
    std::set<std::string> usedAsFolderNote_;
    // Lowercased file name to path, for wiki links that name a file which is not a note.
    std::multimap<std::string, std::string> files_;
    std::map<std::string, std::vector<std::string>> looseFiles_;
    std::vector<std::string> rootFiles_, orphans_;
    std::set<std::string> used_;
    // Maps (page id, path) to the attached name AddFile chose.
    std::map<std::pair<int, std::string>, std::string> attached_;
};

} // namespace

Result<ImportedTree> ReadMarkdown(const std::string& pathIn, ReadContext& context) {
    std::string path = pathIn;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ImportFailure(ImportMsg::SourceNotFound, {path});
    if (S_ISDIR(st.st_mode)) {
        Result<SourceTree> tree = SourceTree::Open(path);
        if (!tree) return Fail(std::move(tree.error()));
        FolderReader reader(std::move(*tree), context);
        // A folder's page tree is titled with the folder's name.
        return reader.ReadFolder(FileNamePart(path));
    }
    if (!S_ISREG(st.st_mode)) return ImportFailure(ImportMsg::SourceUnreadable, {path, "keine Datei"});
    // A single file is read through a tree rooted at its folder, or at "." when the path has no
    // folder part, so that its links resolve in the same way as in a folder import.
    Result<SourceTree> tree = SourceTree::Open(DirectoryPart(path).empty() ? "." : DirectoryPart(path));
    if (!tree) return Fail(std::move(tree.error()));
    // The file name is resolved through the tree, so the path has the form the tree lists and
    // reads; an empty answer means the file was not found there.
    const std::string canonical = tree->Resolve(tree->Root(), FileNamePart(path));
    if (canonical.empty()) return ImportFailure(ImportMsg::SourceNotFound, {path});
    FolderReader reader(std::move(*tree), context);
    return reader.ReadFile(canonical);
}

} // namespace zt::import
