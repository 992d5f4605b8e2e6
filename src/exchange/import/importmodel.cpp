// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/importmodel.h"

#include <algorithm>

namespace zt::import {

namespace {

// Only ASCII letters compare without case; bytes above 127 must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

size_t Count(const std::vector<ImportedPage>& pages) {
    size_t n = pages.size();
    for (const ImportedPage& p : pages) n += Count(p.children);
    return n;
}

int MaxId(const std::vector<ImportedPage>& pages) {
    int m = -1;
    for (const ImportedPage& p : pages) m = std::max({m, p.id, MaxId(p.children)});
    return m;
}

} // namespace

// Names that differ only in ASCII case count as the same file.
const ImportedFile* ImportedPage::FindFile(std::string_view name) const {
    for (const ImportedFile& f : files)
        if (SameName(f.name, name)) return &f;
    return nullptr;
}

// The returned name is the one actually stored, and callers refer to the file by it.
std::string ImportedPage::AddFile(ImportedFile file) {
    // A plain name: no folders (of any system), no control characters.
    const size_t slash = file.name.find_last_of("/\\");
    if (slash != std::string::npos) file.name.erase(0, slash + 1);
    file.name.erase(std::remove_if(file.name.begin(), file.name.end(), [](char c) { return uint8_t(c) < 0x20; }),
                    file.name.end());
    // A name left empty after cleaning, or one that is "." or "..", becomes "Datei".
    if (file.name.empty() || file.name == "." || file.name == "..") file.name = "Datei";
    std::string name = file.name;
    const size_t dot = name.rfind('.');
    // A leading dot is no extension: ".gitignore" stays whole as the stem.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // A clash gets a counter before the extension: a second "pic.png" becomes "pic (2).png", and a
    // third becomes "pic (3).png".
    for (int n = 2; FindFile(name); ++n) name = stem + " (" + std::to_string(n) + ")" + ext;
    file.name = name;
    files.push_back(std::move(file));
    return name;
}

void ImportedPage::Note(std::string text) {
    // Equal notes are kept only once.
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

size_t ImportedTree::PageCount() const { return Count(pages); }

// MaxId is -1 when there are no ids, so ids in such a tree start at 0.
int ImportedTree::NextId() const { return MaxId(pages) + 1; }

std::string PageLinkPlaceholder(int id) {
    // The id in decimal, between kPlaceholderStart and a 0x01 byte that ends the number.
    return std::string(kPlaceholderStart) + std::to_string(id) + '\x01';
}

} // namespace zt::import
