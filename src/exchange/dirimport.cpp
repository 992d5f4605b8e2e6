// SPDX-License-Identifier: GPL-3.0-or-later
// The directory import: directories as pages, files by their kind, in the
// order a file manager shows them; an export of this program as the pages
// it was made from.
#include "exchange/exchange.h"
#include "exchange/exchangemessages.h"
#include "core/coremessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/basemessages.h"
#include "base/names.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/attachedfiles.h"
#include "core/compress.h"
#include "core/document.h"
#include "exchange/exchangeutil.h"
#include "exchange/htmlimport.h"
#include "exchange/importjournal.h"
#include "exchange/manifestimport.h"
#include "exchange/naturalorder.h"
#include "exchange/textencoding.h"
#include "exchange/textfiles.h"
#include "text/pagertf.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zt {

namespace {

constexpr int64_t kMaxFileSize = kMaxContentBytes;
constexpr size_t kMaxDepth = 64;

size_t CharCount(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string LowerExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return ext;
}

std::string Canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r = real;
    std::free(real);
    return r;
}

bool Under(const std::string& path, const std::string& root) {
    const std::string r = Canonical(path);
    return r == root ||
           (r.size() > root.size() && r.compare(0, root.size(), root) == 0 && (root == "/" || r[root.size()] == '/'));
}

// The entries of a directory in the order a file manager shows them,
// without those that would make a path of 260 characters or more.
std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> entries;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (CharCount(path) + 1 + CharCount(n) >= 260) continue;
            entries.push_back(std::move(n));
        }
        ::closedir(d);
    }
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return entries;
}

// An export of this program in a directory: its files, inside it only.
class DirSource : public ExportSource {
public:
    explicit DirSource(std::string dir) : dir_(std::move(dir)), root_(Canonical(dir_)) {}
    Result<std::string> Read(const std::string& rel, uint64_t limit) override {
        const std::string path = dir_ + "/" + rel;
        if (!Under(path, root_)) return ExchangeFail(ExchangeMsg::ExportUnsafePath, {path}, "outside");
        std::string bytes, why;
        if (!ReadWholeFile(path, bytes, &why, limit)) return Fail(MsgId{MsgDomain::Exchange, 0}, why, "read");
        return bytes;
    }
    Result<std::string> Buffer(const std::string& rel) override {
        auto bytes = Read(rel, uint64_t(kMaxFileSize));
        if (!bytes) return Fail(std::move(bytes.error()));
        if (bytes->empty()) return std::string();
        return CompressBuffer(*bytes);
    }

private:
    std::string dir_, root_;
};

struct DirImporter {
    CZTDocument& doc;
    Prompter& prompter;
    ImportJournal& journal;
    ImportOutcome& outcome;
    BinaryChoice binary;
    ExchangeProgress* progress;
    std::string root; // canonical path of what was chosen
    std::set<std::pair<dev_t, ino_t>> visited;
    bool failed = false, cancelled = false;
    uint64_t done = 0;

    bool Step() {
        if (progress && !progress->Step(++done, 0)) cancelled = true;
        return !cancelled;
    }

    void Made(CZTPageNode* page, bool top) {
        ++outcome.pages;
        if (!outcome.first) outcome.first = page;
        if (top) outcome.last = page;
    }

    CZTPageNode* NewPage(PagePlacer& placer, const std::string& title, int64_t mtime, bool top) {
        CZTPageNode* page = placer.Next(title);
        if (!page) return nullptr;
        SetTime(page, mtime);
        Made(page, top);
        return page;
    }

    void SetTime(CZTPageNode* page, int64_t mtime) {
        CZTPageRecord r = doc.Archive().GetPage(page->Ident());
        r.mtime = PositiveStamp(mtime);
        doc.Archive().PutPage(page->Ident(), std::move(r));
    }

    // A page of text or RTF made from a file's bytes.
    bool TextPage(PagePlacer& placer, const std::string& title, const std::string& rtf, int64_t mtime, bool top) {
        CZTPageNode* page = NewPage(placer, title, mtime, top);
        if (!page || !doc.SetPageText(page, rtf)) return false;
        SetTime(page, mtime);
        return true;
    }

    void Refuse(const std::string& path, const std::string& why) {
        const std::string text = FormatMessage(ExchangeMsg::ReportImportLeftOut, {path, why});
        prompter.Message(text, Prompter::Icon::Error);
        outcome.failures.push_back(text);
    }

    // Imports `path`: its page (or pages) placed by `placer`; attached files
    // go to `holder` (the directory's page, the anchor at the top).
    void Item(const std::string& path, PagePlacer& placer, CZTPageNode* holder, size_t depth, bool top) {
        if (failed || cancelled) return;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (top) Refuse(path, SystemErrorText(errno));
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!Under(path, root) || ::stat(path.c_str(), &st) != 0) return;
        }
        if (S_ISDIR(st.st_mode)) {
            Directory(path, st, placer, holder, depth, top);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            // A FIFO would never end, a device never hold a page.
            Refuse(path, MessageText(BaseMsg::ErrNotRegular));
            return;
        }
        const std::string name = FileNamePart(path);
        prompter.Status(CharCount(name) > 150 ? MessageText(CoreMsg::ImportingFiles) : name + ".");
        FileItem(path, st, placer, holder, top);
        prompter.Status(MessageText(CoreMsg::ImportingFiles));
        Step();
    }

    void Directory(const std::string& path, const struct stat& st, PagePlacer& placer, CZTPageNode* holder,
                   size_t depth, bool top) {
        if (depth > kMaxDepth || !visited.insert({st.st_dev, st.st_ino}).second) return; // a loop
        if (Manifest(path, placer, depth, top)) return;
        if (failed || cancelled) return;
        const std::string special = SpecialDirectoryDocument(path);
        if (!special.empty()) {
            SpecialDirectory(path, special, placer, top);
            return;
        }
        (void)holder;
        CZTPageNode* page = NewPage(placer, Utf8ToCp1252(FileNamePart(path)), st.st_mtime, top);
        if (!page) {
            failed = true;
            return;
        }
        if (!Step()) return;
        if (CharCount(path) > 256) return;
        Entries(path, ListDirectory(path), page, depth);
    }

    void Entries(const std::string& dir, const std::vector<std::string>& names, CZTPageNode* page, size_t depth) {
        PagePlacer inner = PagePlacer::Appending(doc, page);
        for (const std::string& n : names) Item(dir + "/" + n, inner, page, depth + 1, false);
    }

    // An export of this program: its pages as they were. False when the
    // directory holds no list (or a damaged one, told).
    bool Manifest(const std::string& path, PagePlacer& placer, size_t depth, bool top) {
        auto read = ReadManifestIn(path);
        if (!read) {
            prompter.Message(read.error().text, Prompter::Icon::Warning);
            outcome.notes.push_back(read.error().text);
            return false;
        }
        if (!*read) return false;
        const ExportManifest& m = **read;
        // A document's main directory is no page: at the top its pages come
        // in where the import goes, further down below a page of its name.
        CZTPageNode* wrapper = nullptr;
        PagePlacer inner{doc};
        PagePlacer* use = &placer;
        if (m.scope == ExportWhat::Document && !top) {
            struct stat st;
            ::stat(path.c_str(), &st);
            wrapper = NewPage(placer, Utf8ToCp1252(FileNamePart(path)), st.st_mtime, top);
            if (!wrapper) {
                failed = true;
                return true;
            }
            inner = PagePlacer(doc, wrapper, true);
            use = &inner;
        }
        DirSource source(path);
        CZTPageNode* lastBefore = outcome.last;
        auto made = ImportManifest(doc, m, source, *use, journal, outcome, progress);
        if (!made) {
            if (made.error().id == MsgId{MsgDomain::Exchange, int(ExchangeMsg::ImportCancelled)}) cancelled = true;
            else {
                prompter.Message(made.error().text, Prompter::Icon::Error);
                failed = true;
            }
            return true;
        }
        // Only pages at the top of the whole import count as its last one.
        if (!top) outcome.last = lastBefore;
        // What the folder holds beyond the list comes in by the usual rules.
        for (const auto& [rel, page] : made->dirs) Unlisted(path, rel, page, made->used, depth);
        if (!made->dirs.count(".")) {
            CZTPageNode* container = wrapper;
            for (const std::string& n : ListDirectory(path)) {
                if (made->used.count(n)) continue;
                PagePlacer after = container ? PagePlacer::Appending(doc, container) : *use;
                Item(path + "/" + n, after, container ? container : placer.anchor, depth + 1, false);
                if (!container) use->previous = after.previous;
            }
        }
        return true;
    }

    void Unlisted(const std::string& base, const std::string& rel, CZTPageNode* page,
                  const std::unordered_set<std::string>& used, size_t depth) {
        const std::string dir = rel == "." ? base : base + "/" + rel;
        for (const std::string& n : ListDirectory(dir)) {
            const std::string r = rel == "." ? n : rel + "/" + n;
            if (used.count(r)) continue;
            PagePlacer after = PagePlacer::Appending(doc, page);
            Item(dir + "/" + n, after, page, depth + 1, false);
        }
    }

    // The special directory: a document in directory form. Its pages come
    // in as those of a document file, when the user wants them.
    void SpecialDirectory(const std::string& dir, const std::string& file, PagePlacer& placer, bool top) {
        if (!prompter.AskYesNo(FormatMessage(ExchangeMsg::SpecialDirectoryQuestion, {dir, file}))) {
            outcome.failures.push_back(FormatMessage(ExchangeMsg::SpecialDirectoryLeftOut, {dir, file}));
            return;
        }
        DocumentFile(file, placer, top);
    }

    void DocumentFile(const std::string& path, PagePlacer& placer, bool top) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return;
        CZTPageNode* page = NewPage(placer, Utf8ToCp1252(FileNamePart(path)), st.st_mtime, top);
        if (!page || !InsertDocumentPages(doc, path, page, true)) failed = true;
    }

    void FileItem(const std::string& path, const struct stat& st, PagePlacer& placer, CZTPageNode* holder, bool top) {
        const std::string name = FileNamePart(path);
        const std::string title = Utf8ToCp1252(name);
        const std::string ext = LowerExtension(name);
        if (ext == "zip") {
            bool stop = false;
            ZipDestination to;
            to.placer = &placer;
            to.title = title;
            // In a folder an archive is a page of its name.
            if (!top) {
                to.into = NewPage(placer, title, st.st_mtime, top);
                to.placer = nullptr;
                if (!to.into) {
                    failed = true;
                    return;
                }
            }
            if (!ImportZipInto(doc, path, to, prompter, journal, outcome, progress, stop)) {
                if (stop) cancelled = true;
                else failed = true;
            }
            return;
        }
        if (ext == "ztd") {
            DocumentFile(path, placer, top);
            return;
        }
        if (ext == "htm" || ext == "html") {
            std::string bytes, why;
            if (uint64_t(st.st_size) > kMaxTextPageBytes || !ReadWholeFile(path, bytes, &why, kMaxTextPageBytes)) {
                Refuse(path, why.empty() ? FormatMessage(ExchangeMsg::TextFileTooLarge, {path, std::to_string(kMaxTextPageBytes >> 20)}) : why);
                return;
            }
            HtmlImportOptions options;
            options.baseDir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
            if (options.baseDir.empty()) options.baseDir = ".";
            auto rtf = HtmlToPageRtf(bytes, options, &outcome.notes);
            if (!rtf) {
                Refuse(path, rtf.error().text);
                return;
            }
            if (!TextPage(placer, title, *rtf, st.st_mtime, top)) failed = true;
            return;
        }
        // Word processor files go through the converter when it is there.
        const int type = DetectTextFormat(path, false);
        if (type >= kFormatWord6 && type <= kFormatWrite) {
            TextFileOptions fo;
            fo.status = &prompter;
            if (progress) fo.run.keepGoing = [this] { return progress->Step(done, 0); };
            std::unique_ptr<CZTTextFile> file;
            std::string error, rtf;
            file = OpenTextFile(path, TextOpenMode::Read, error, fo);
            if (file && file->Converted()) {
                if (!ReadTextForPage(path, rtf, error, fo)) {
                    prompter.Message(error);
                    outcome.failures.push_back(error);
                    return; // the import goes on
                }
                if (!TextPage(placer, title, rtf, st.st_mtime, top)) failed = true;
                return;
            }
        }
        FileKind kind = LooksBinaryFile(path);
        if (kind == FileKind::Binary) {
            char head[2] = {};
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                if (::read(fd, head, 2) == 2 && HasUtf16Bom(std::string_view(head, 2))) kind = FileKind::Text;
                ::close(fd);
            }
        }
        BinaryChoice choice = binary;
        bool asPage = kind != FileKind::Binary;
        if (kind == FileKind::Binary) {
            if (choice == BinaryChoice::Ask) {
                switch (prompter.AskYesNoCancel(FormatMessage(ExchangeMsg::BinaryAsPageQuestion, {path}))) {
                case Prompter::Answer::Yes: choice = BinaryChoice::All; break;
                case Prompter::Answer::No: choice = BinaryChoice::AsFiles; break;
                case Prompter::Answer::Cancel: return;
                }
            }
            if (choice == BinaryChoice::None) return;
            asPage = choice == BinaryChoice::All;
        }
        std::string bytes, error;
        if (asPage && uint64_t(st.st_size) > kMaxTextPageBytes) {
            Refuse(path, FormatMessage(ExchangeMsg::TextFileTooLarge, {path, std::to_string(kMaxTextPageBytes >> 20)}));
            return; // refused before reading; the import goes on
        }
        if (st.st_size > kMaxFileSize) {
            Refuse(path, ContentTooLargeText(path));
            return; // the import goes on
        }
        if (!ReadWholeFile(path, bytes, &error, uint64_t(kMaxFileSize))) {
            Refuse(path, error.empty() ? MessageText(CoreMsg::FileLoadError) : error);
            return; // the import goes on
        }
        if (!asPage) {
            CZTPageNode* page = holder;
            if (!page) {
                page = NewPage(placer, CZTPageTree::NewEntryTitle(), NowStamp(), top);
                if (!page) {
                    failed = true;
                    return;
                }
            }
            const std::string fileName = MakeUniqueFileName(doc, page->Ident(), title);
            if (!StoreFile(doc, page, fileName, bytes, PositiveStamp(st.st_mtime))) {
                prompter.Message(FormatMessage(CoreMsg::FileLoadError, {path}));
                failed = true;
                return;
            }
            journal.FileAdded(page, fileName);
            ++outcome.files;
            return;
        }
        if (!TextPage(placer, title, TextFileToPageRtf(bytes), st.st_mtime, top)) failed = true;
    }
};

std::string WithoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool BinaryIn(const std::string& path, size_t& budget, int depth) {
    if (budget == 0 || depth > int(kMaxDepth)) return false;
    --budget;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (!SpecialDirectoryDocument(path).empty()) return false;
        for (const std::string& n : ListDirectory(path))
            if (n != kManifestName && BinaryIn(path + "/" + n, budget, depth + 1)) return true;
        return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
    const std::string ext = LowerExtension(FileNamePart(path));
    if (ext == "zip" || ext == "ztd" || ext == "htm" || ext == "html") return false;
    if (LooksBinaryFile(path) != FileKind::Binary) return false;
    char head[2] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool utf16 = false;
    if (fd >= 0) {
        utf16 = ::read(fd, head, 2) == 2 && HasUtf16Bom(std::string_view(head, 2));
        ::close(fd);
    }
    if (utf16) return false;
    const int type = DetectTextFormat(path, false);
    return !(type >= kFormatWord6 && type <= kFormatWrite);
}

} // namespace

bool HoldsBinaryFiles(const std::string& path) {
    // A folder larger than this is assumed to hold some.
    size_t budget = 20000;
    const bool found = BinaryIn(WithoutTrailingSlashes(path), budget, 0);
    return found || budget == 0;
}

ImportOutcome ImportDirectory(CZTDocument& doc, const std::string& pathIn, CZTPageNode* anchor, InsertMode mode,
                              BinaryChoice binary, Prompter& prompter, ExchangeProgress* progress) {
    ImportOutcome outcome;
    const std::string path = WithoutTrailingSlashes(pathIn);
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool ok = true, cancelled = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        prompter.Status({});
        outcome.result = ExchangeResult::Ok; // a missing path does nothing
        return outcome;
    }
    if (mode == InsertMode::Files) {
        // The files import of the files view: directories become pages,
        // files attached files of their directory's page.
        CZTPageNode* page = anchor;
        std::vector<std::string> paths{path};
        if (!page) {
            if (S_ISDIR(st.st_mode)) {
                page = doc.InsertPage(nullptr, CZTPageTree::Placement::AsNeighbour, Utf8ToCp1252(FileNamePart(path)));
                paths.clear();
                if (page)
                    for (const std::string& n : ListDirectory(path)) paths.push_back(path + "/" + n);
            } else {
                page = doc.InsertPage(nullptr, CZTPageTree::Placement::AsNeighbour, CZTPageTree::NewEntryTitle());
            }
            if (page) {
                ++outcome.pages;
                outcome.first = outcome.last = page;
            }
        }
        if (!page) {
            ok = false;
        } else {
            ConflictResolver conflicts;
            ImportOptions options;
            options.placement = CZTPageTree::Placement::AsChild;
            ImportResult r = ImportFiles(doc, page, paths, conflicts, prompter, options);
            outcome.files += size_t(r.imported);
            outcome.pages += size_t(r.pages);
            cancelled = r.cancelled;
            if (!outcome.first && r.pages > 0) outcome.first = page->FirstChild();
        }
    } else {
        DirImporter im{doc, prompter, journal, outcome, binary, progress, Canonical(path), {}};
        PagePlacer placer{doc, anchor, mode == InsertMode::Children};
        im.Item(path, placer, anchor, 0, true);
        ok = !im.failed;
        cancelled = im.cancelled;
    }
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

namespace {

// Files one after another, each after the page the previous one made.
ImportOutcome ImportEach(CZTDocument& doc, const std::vector<std::string>& files, CZTPageNode* after,
                         BinaryChoice binary, Prompter& prompter, ExchangeProgress* progress) {
    ImportOutcome outcome;
    ImportJournal journal(doc);
    prompter.Status(MessageText(CoreMsg::ImportingFiles));
    bool ok = true, cancelled = false;
    PagePlacer placer{doc, after, false};
    for (const std::string& path : files) {
        DirImporter im{doc, prompter, journal, outcome, binary, progress, Canonical(path), {}};
        im.Item(path, placer, after, 0, true);
        if (im.failed || im.cancelled) {
            ok = !im.failed;
            cancelled = im.cancelled;
            break;
        }
    }
    FinishImport(journal, outcome, ok, cancelled, prompter);
    return outcome;
}

} // namespace

ImportOutcome ImportDocumentFiles(CZTDocument& doc, const std::vector<std::string>& files, CZTPageNode* after,
                                  Prompter& prompter, ExchangeProgress* progress) {
    return ImportEach(doc, files, after, BinaryChoice::Ask, prompter, progress);
}

ImportOutcome ImportTextFiles(CZTDocument& doc, const std::vector<std::string>& files, CZTPageNode* after,
                              BinaryChoice binary, Prompter& prompter, ExchangeProgress* progress) {
    return ImportEach(doc, files, after, binary, prompter, progress);
}

ImportOutcome ImportDirectoryAsDocument(CZTDocument& doc, const std::string& pathIn, InsertMode mode,
                                        BinaryChoice binary, Prompter& prompter, ExchangeProgress* progress) {
    const std::string path = WithoutTrailingSlashes(pathIn);
    doc.New();
    doc.Archive().Header().title = Utf8ToCp1252(FileNamePart(path));
    ImportOutcome outcome = ImportDirectory(doc, path, nullptr, mode, binary, prompter, progress);
    if (outcome.result == ExchangeResult::Ok) {
        outcome.first = doc.Tree().FirstRootPage();
        doc.SetModified();
    }
    return outcome;
}

} // namespace zt
