// SPDX-License-Identifier: GPL-3.0-or-later
// Joplin's exports: a JEX archive (a tar of items) or a RAW folder (the same
// items as files). Every item is a Markdown file "<id>.md": the title, a
// blank line, the body, and after another blank line its properties as
// "key: value" lines, "type_" telling notes (1), notebooks (2), resources (4)
// and tags (5, joined to notes by 6). A resource's file lies in "resources/"
// named by its id. Links ":/<id>" name notes, notebooks and resources.
#include "exchange/import/importmessages.h"
#include "exchange/import/frontmatter.h"
#include "exchange/import/markdownreader.h"
#include "exchange/import/readers.h"
#include "exchange/import/sourcetree.h"
#include "exchange/import/tar.h"

#include "base/fileio.h"
#include "base/names.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

namespace zt::import {

namespace {

// Archives larger than 2 GiB (2 << 30 bytes) are refused before reading, and the same number caps
// how much ReadWholeFile may read.
constexpr uint64_t kMaxArchiveBytes = uint64_t(2) << 30;
// Notebooks nested this deep still become pages, but Build does not descend into them, so their
// notes and notebooks get no page.
constexpr size_t kMaxTreeDepth = 200;

// One parsed item file. Every property line is kept in props; id, parent and type are copied out
// of it because Build and Page use them most.
struct Item {
    std::string id, parent, title, body;
    int type = 0;
    std::map<std::string, std::string> props;
};

// Accepts exactly 32 lowercase hex digits; uppercase letters or any other length fail. Add drops
// items whose id fails, and ResourceId uses it for file names.
bool IsId(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Only the two characters backslash and 'n' become a line break. Every other backslash, including
// a lone one at the end, is copied as it stands.
std::string Unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

// One item file taken apart: properties from the end up to a blank line.
bool ParseItem(std::string_view text, Item& item) {
    // Splits into lines with a trailing '\r' removed. Because the loop runs while pos <= size,
    // text ending in '\n' yields a final empty line, and empty text yields one empty line. The
    // pop_back loop below drops these.
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = text.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        pos = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // i walks back from the last line. The property block is the run of lines from the end up to
    // the first blank line, or the first line that does not look like "key: value".
    size_t i = lines.size();
    while (i > 0) {
        std::string_view l = lines[i - 1];
        if (l.empty()) break;
        const size_t colon = l.find(": ");
        const size_t bare = l.find(':');
        // The key is whatever comes before ": " when that is present, otherwise before the first
        // ':'. So "is_todo:" gives key "is_todo" with an empty value, while "a title: x" stops the
        // block because its key contains a space.
        std::string_view key = colon != std::string_view::npos ? l.substr(0, colon) : l.substr(0, bare);
        if (bare == std::string_view::npos || key.empty() || key.find(' ') != std::string_view::npos) break;
        std::string_view value = colon != std::string_view::npos ? l.substr(colon + 2) : std::string_view();
        // Since lines are read from the end, a key that appears twice keeps the value of its
        // earlier line.
        item.props[std::string(key)] = Unescape(value);
        --i;
    }
    // Without both "id" and "type_" the text is not an item, and Add drops it.
    if (!item.props.count("id") || !item.props.count("type_")) return false;
    item.id = item.props["id"];
    item.parent = item.props["parent_id"];
    // atoi gives 0 for a non-number, and 0 matches none of the types the reader handles.
    item.type = std::atoi(item.props["type_"].c_str());
    // The title, a blank line, the body.
    const size_t end = i > 0 ? i - 1 : 0;
    if (end > 0) item.title = std::string(lines[0]);
    std::string body;
    for (size_t k = 2; k < end; ++k) {
        if (k > 2) body += '\n';
        body.append(lines[k]);
    }
    item.body = std::move(body);
    return true;
}

// Tries the user-set time first, then the plain one. An empty value or one that ParseDateTime does
// not take (<= 0) falls through, and 0 means unknown, as in ImportedFile.
int64_t TimeOf(const Item& item, const char* user, const char* plain) {
    for (const char* key : {user, plain}) {
        auto it = item.props.find(key);
        if (it != item.props.end() && !it->second.empty()) {
            const int64_t t = ParseDateTime(it->second);
            if (t > 0) return t;
        }
    }
    return 0;
}

class JoplinReader {
public:
    // The resource callback returns a resource's file bytes by id, so the same reader serves both
    // the tar archive and the RAW folder.
    JoplinReader(ReadContext& context, std::function<Result<std::string>(const std::string& id)> resource)
        : context_(context), resource_(std::move(resource)) {}

    // Items that do not parse, or have a malformed id, are dropped without a note. A later item
    // with the same id replaces the earlier one.
    void Add(std::string_view text) {
        Item item;
        if (ParseItem(text, item) && IsId(item.id)) items_[item.id] = std::move(item);
    }

    Result<ImportedTree> Build(const std::string& title) {
        if (items_.empty()) return ImportFailure(ImportMsg::NothingFound, {title});
        // Notes and notebooks get page ids 0, 1, 2 ... in the map's id order. C++17 evaluates the
        // right side before the map entry is inserted, so the first id is 0. These numbers go into
        // the link placeholders.
        for (auto& [id, item] : items_)
            if (item.type == 1 || item.type == 2) ids_[id] = int(ids_.size());
        // Tags of the notes.
        for (auto& [id, item] : items_)
            if (item.type == 6) {
                // A type 6 item joins a note to a tag. Joins whose tag item is missing are
                // skipped, and a note's tags keep the id order of their joins.
                auto tag = items_.find(item.props["tag_id"]);
                if (tag != items_.end()) tags_[item.props["note_id"]].push_back(tag->second.title);
            }
        // Children lists are keyed by parent id, with "" for the top level.
        std::map<std::string, std::vector<const Item*>> children;
        for (auto& [id, item] : items_)
            if (item.type == 1 || item.type == 2) {
                // A parent counts only if it exists and is a notebook. A note whose parent is
                // missing or is a note lands at the top level. Notebooks whose parents form a
                // cycle are never reached from "" and give no page.
                const std::string parent = items_.count(item.parent) && items_[item.parent].type == 2 ? item.parent : "";
                children[parent].push_back(&item);
            }
        for (auto& [parent, list] : children)
            std::stable_sort(list.begin(), list.end(), [](const Item* a, const Item* b) {
                // Notebooks come before notes, then titles in natural order. The sort is stable,
                // so equal titles keep id order.
                if (a->type != b->type) return a->type == 2; // notebooks first
                return NaturalLess(a->title, b->title);
            });
        ImportedTree tree;
        tree.title = title;
        std::set<std::string> placed;
        std::function<Status(const std::string&, std::vector<ImportedPage>&, size_t)> build =
            [&](const std::string& parent, std::vector<ImportedPage>& out, size_t depth) -> Status {
            auto it = children.find(parent);
            if (it == children.end()) return {};
            for (const Item* item : it->second) {
                if (!placed.insert(item->id).second) continue;
                // Each placed page is one progress step; cancelling returns failure at once.
                if (!context_.Step()) return ImportFailure(ImportMsg::Cancelled);
                ImportedPage page = Page(*item);
                if (item->type == 2 && depth < kMaxTreeDepth) ZT_TRY(build(item->id, page.children, depth + 1));
                out.push_back(std::move(page));
            }
            return {};
        };
        ZT_TRY(build("", tree.pages, 0));
        // Archives holding only resources, tags or other item types end here.
        if (tree.pages.empty()) return ImportFailure(ImportMsg::NothingFound, {title});
        return tree;
    }

private:
    // Links of the form ":/<id>" are sent to TargetOf; everything else, wiki links included, goes
    // to WebOnlyTargets.
    class Targets : public MarkdownTargets {
    public:
        explicit Targets(JoplinReader& r) : r_(r) {}
        LinkTarget Link(std::string_view d, bool wiki, ImportedPage& page) override {
            // Only the 32 characters after ":/" are taken as the id, so anything after it is
            // ignored. A shorter id finds no item and gets a note. A plain link keeps only the
            // link part of the target.
            if (!wiki && d.substr(0, 2) == ":/") return r_.TargetOf(std::string(d.substr(2, 32)), page, false).link;
            return web_.Link(d, wiki, page);
        }
        PictureTarget Picture(std::string_view s, bool wiki, ImportedPage& page) override {
            if (!wiki && s.substr(0, 2) == ":/") return r_.TargetOf(std::string(s.substr(2, 32)), page, true);
            return web_.Picture(s, wiki, page);
        }

    private:
        JoplinReader& r_;
        WebOnlyTargets web_;
    };

    // An empty PictureTarget means no target. There are four cases: unknown id (note added), note
    // or notebook (page link), resource (embedded picture or attached file), and any other type
    // such as a tag (nothing, without a note).
    PictureTarget TargetOf(const std::string& id, ImportedPage& page, bool picture) {
        PictureTarget t;
        auto item = items_.find(id);
        if (item == items_.end()) {
            page.Note(ImportText(ImportMsg::NoteLinkTarget, {":/" + id}));
            return t;
        }
        if (item->second.type == 1 || item->second.type == 2) {
            t.kind = PictureTarget::Kind::Link;
            // ids_ holds every note and notebook because Build numbers them before any page is
            // made, and TargetOf only runs inside Build.
            t.link = {LinkTarget::Kind::Page, PageLinkPlaceholder(ids_[id])};
            if (picture) page.Note(ImportText(ImportMsg::NoteTransclusion, {item->second.title}));
            return t;
        }
        if (item->second.type != 4) return t;
        const Item& res = item->second;
        Result<std::string> bytes = resource_(id);
        if (!bytes) {
            page.Note(ImportText(ImportMsg::NoteFileMissing, {res.title.empty() ? id : res.title}));
            return t;
        }
        if (picture) {
            // PictureForText gives empty bytes for data the text cannot show. Such a resource
            // falls through and is attached as a file, with a note.
            std::string pic = PictureForText(*bytes);
            if (!pic.empty()) {
                t.kind = PictureTarget::Kind::Picture;
                t.bytes = std::move(pic);
                return t;
            }
            page.Note(ImportText(ImportMsg::NotePictureAsFile, {res.title}));
        }
        // Keyed by page and resource, so a resource linked several times from one page is attached
        // once and its name reused. Another page gets its own copy. The reference creates an empty
        // entry that AddFile's answer fills.
        std::string& name = attached_[{page.id, id}];
        if (name.empty()) {
            ImportedFile f;
            // The name comes from "filename", else the title, else the id. The extension is added
            // only when the name has none: title "scan" with file_extension "pdf" gives
            // "scan.pdf".
            std::string fileName = res.props.count("filename") && !res.props.at("filename").empty()
                                       ? res.props.at("filename")
                                       : res.title;
            const std::string ext = res.props.count("file_extension") ? res.props.at("file_extension") : "";
            if (fileName.empty()) fileName = id;
            if (!ext.empty() && LowerExtension(fileName).empty()) fileName += "." + ext;
            f.name = FileNamePart(fileName);
            f.bytes = std::move(*bytes);
            f.ctime = TimeOf(res, "user_created_time", "created_time");
            f.mtime = TimeOf(res, "user_updated_time", "updated_time");
            name = page.AddFile(std::move(f));
        }
        t.kind = PictureTarget::Kind::Link;
        t.link = {LinkTarget::Kind::File, "ztf:" + FileLinkTarget(name)};
        return t;
    }

    // Notes and notebooks both get ids, titles, times and an author. Only notes (type 1) get text.
    ImportedPage Page(const Item& item) {
        ImportedPage page;
        page.id = ids_[item.id];
        page.title = item.title;
        page.ctime = TimeOf(item, "user_created_time", "created_time");
        page.mtime = TimeOf(item, "user_updated_time", "updated_time");
        page.author = item.props.count("author") ? item.props.at("author") : "";
        if (item.type != 1) return page;
        auto enc = item.props.find("encryption_applied");
        if (enc != item.props.end() && enc->second == "1") {
            // An encrypted note keeps its title and gets only a note, because its body cannot be
            // read.
            page.Note(ImportText(ImportMsg::NoteEncryptedNote, {item.title}));
            return page;
        }
        std::string md;
        auto tags = tags_.find(item.id);
        if (tags != tags_.end()) {
            // Tags become the first line of the text: tags "work" and "home" give "#work #home"
            // followed by a blank line.
            for (const std::string& tag : tags->second) md += (md.empty() ? "#" : " #") + tag;
            md += "\n\n";
        }
        auto todo = item.props.find("is_todo");
        if (todo != item.props.end() && todo->second == "1") {
            auto done = item.props.find("todo_completed");
            md += (done != item.props.end() && done->second != "0" && !done->second.empty()) ? "- [x] " : "- [ ] ";
            md += item.title + "\n\n";
        }
        auto markup = item.props.find("markup_language");
        // HTML notes (markup_language 2) still go through the Markdown converter; the note only
        // tells the user so.
        if (markup != item.props.end() && markup->second == "2") page.Note(ImportText(ImportMsg::NoteHtmlKept));
        md += item.body;
        Targets targets(*this);
        page.rtf = MarkdownToRtf(md, targets, page);
        return page;
    }

    ReadContext& context_;
    std::function<Result<std::string>(const std::string&)> resource_;
    // Items keyed by Joplin id; std::map keeps them in id order, which Build's numbering and
    // stable sort depend on.
    std::map<std::string, Item> items_;
    std::map<std::string, int> ids_;
    std::map<std::string, std::vector<std::string>> tags_;
    // Maps (page id, resource id) to the attached file name given by AddFile.
    std::map<std::pair<int, std::string>, std::string> attached_;
};

// "resources/<id>" or "resources/<id>.<ext>".
std::string ResourceId(std::string_view name) {
    // Returns the id only for "resources/" followed by exactly 32 hex digits, either alone or
    // followed by '.'. "resources/<id>.png" gives the id, while "resources/<id>x" or deeper paths
    // give empty.
    if (name.substr(0, 10) != "resources/") return {};
    std::string_view rest = name.substr(10);
    if (rest.size() < 32 || !IsId(rest.substr(0, 32)) || (rest.size() > 32 && rest[32] != '.')) return {};
    return std::string(rest.substr(0, 32));
}

} // namespace

Result<ImportedTree> ReadJoplinArchive(std::string_view tar, const std::string& name, ReadContext& context) {
    Result<std::vector<TarMember>> members = ReadTar(tar, name);
    if (!members) return Fail(std::move(members.error()));
    // These views point into the tar buffer, so `tar` must outlive the reader. The callback copies
    // the bytes out when they are needed.
    std::map<std::string, std::string_view> resources;
    for (const TarMember& m : *members) {
        const std::string id = ResourceId(m.name);
        if (!id.empty()) resources[id] = m.data;
    }
    JoplinReader reader(context, [&](const std::string& id) -> Result<std::string> {
        auto it = resources.find(id);
        if (it == resources.end()) return ImportFailure(ImportMsg::NoteFileMissing, {id});
        return std::string(it->second);
    });
    for (const TarMember& m : *members)
        if (m.name.find('/') == std::string::npos && LowerExtension(m.name) == "md") reader.Add(m.data);
    return reader.Build(StemOf(FileNamePart(name)));
}

Result<ImportedTree> ReadJoplin(const std::string& pathIn, ReadContext& context) {
    std::string path = pathIn;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ImportFailure(ImportMsg::SourceNotFound, {path});
    if (S_ISREG(st.st_mode)) {
        // The size is checked before reading so that an oversized file is never loaded.
        if (uint64_t(st.st_size) > kMaxArchiveBytes) return ImportFailure(ImportMsg::SourceTooLarge, {path});
        std::string bytes, error;
        if (!ReadWholeFile(path, bytes, &error, kMaxArchiveBytes))
            return ImportFailure(ImportMsg::SourceUnreadable, {path, error});
        Result<ImportedTree> tree = ReadJoplinArchive(bytes, path, context);
        if (tree) tree->title = StemOf(FileNamePart(path));
        return tree;
    }
    Result<SourceTree> folder = SourceTree::Open(path);
    if (!folder) return Fail(std::move(folder.error()));
    const SourceTree& t = *folder;
    std::map<std::string, std::string> resources;
    const std::string resDir = t.Root() + "/resources";
    for (const SourceEntry& e : t.List(resDir)) {
        const std::string id = ResourceId("resources/" + e.name);
        // Subfolders of "resources" are skipped; only files whose names pass ResourceId are
        // indexed.
        if (!id.empty() && !e.directory) resources[id] = e.path;
    }
    JoplinReader reader(context, [&](const std::string& id) -> Result<std::string> {
        auto it = resources.find(id);
        if (it == resources.end()) return ImportFailure(ImportMsg::NoteFileMissing, {id});
        // Files are read only when a link needs them, capped at kMaxAttachmentBytes. A read error
        // reaches TargetOf, which records it as a missing-file note.
        return t.Read(it->second, kMaxAttachmentBytes);
    });
    bool any = false;
    for (const SourceEntry& e : t.List(t.Root())) {
        if (e.directory || LowerExtension(e.name) != "md") continue;
        Result<std::string> text = t.Read(e.path, kMaxNoteBytes);
        // Unlike a malformed item, which is dropped, a note file that cannot be read fails the
        // whole import.
        if (!text) return Fail(std::move(text.error()));
        reader.Add(*text);
        any = true;
        if (!context.Step()) return ImportFailure(ImportMsg::Cancelled);
    }
    // Without any ".md" file in the root this is no RAW export. With files that all fail to parse,
    // Build reports NothingFound instead.
    if (!any) return ImportFailure(ImportMsg::NotANotebook, {path, "Joplin (RAW)"});
    return reader.Build(FileNamePart(path));
}

} // namespace zt::import
