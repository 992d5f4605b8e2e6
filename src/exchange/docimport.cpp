// SPDX-License-Identifier: GPL-3.0-or-later
// Document files read in as pages, and the special directory
// ("ZT-Verzeichnis"): a document in directory form beside its content files.
#include "exchange/exchange.h"

#include "base/names.h"
#include "base/prompter.h"
#include "core/document.h"

#include "base/system.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

std::string SpecialDirectoryDocument(const std::string& dirIn) {
    std::string dir = dirIn;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string name = FileNamePart(dir);
    if (name.empty() || name == "." || name == "..") return {};
    const std::string file = dir + "/" + name + ".ztd";
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file;
}

bool InsertDocumentPages(CZTDocument& doc, const std::string& path, CZTPageNode* anchor, bool asChild) {
    // A document in directory form finds its content files beside it only
    // when it is opened; it is opened in a store of its own and its pages
    // come over as a self-contained copy.
    std::string dir = path;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
    if (SpecialDirectoryDocument(dir) != path) return doc.InsertFile(path, anchor, asChild);
    CZTDocument other(doc.Prompter());
    if (!other.Open(path)) return false;
    CZTArchive::CopyOptions copy;
    copy.keepHeader = true;
    // The copy is plain: for an encrypted document it stays in memory-backed
    // storage of this user.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string tempDir = other.Archive().IsEncrypted() && runtime && *runtime ? runtime : TempDirectory();
    std::string temp = tempDir + "/zt-insert-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::close(fd);
    const bool ok = other.Archive().SaveCopy(temp, other.Tree().BuildPageList(), copy) &&
                    doc.InsertFile(temp, anchor, asChild);
    ::unlink(temp.c_str());
    return ok;
}

} // namespace zt
