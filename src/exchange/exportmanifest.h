// SPDX-License-Identifier: GPL-3.0-or-later
// The list that a directory or zip export of pages writes beside them
// (".zettrix-export"): every page in walk order with its depth, title,
// directory, page text file and times, and its attached files. Titles
// become names on the disk by a rule that loses characters and numbers
// duplicates, so reading an export back needs this list to give the same
// tree: the importer recognises the page text files as page texts, not as
// attached files or pages of their own. Folders and archives from elsewhere
// have no such list and import by the usual rules.
//
// The list is UTF-8 text, one record a line, fields separated by tabs with
// "\\", tab, CR and LF escaped as \\, \t, \r, \n. Paths are relative to the
// directory holding the list (the archive's root), "/" separated; "." is
// that directory itself.
#pragma once

#include "base/result.h"
#include "exchange/exchange.h"
#include "exchange/textencoding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

inline constexpr const char* kManifestName = ".zettrix-export";

struct ManifestFile {
    std::string name; // the attached file's name (Windows-1252)
    std::string path; // where it is (UTF-8, relative)
    int64_t mtime = 0;
};

struct ManifestPage {
    int depth = 0;      // 0: a page at the top of the export
    std::string title;  // Windows-1252
    std::string dir;    // the page's own directory (relative), empty when it has none
    std::string text;   // its text file (relative), empty when none was written
    int64_t mtime = 0, ctime = 0;
    std::vector<ManifestFile> files;
};

struct ExportManifest {
    ExportWhat scope = ExportWhat::Document;
    int format = kFormatRtf;               // the row of the format table the texts were written in
    TextEncoding encoding = TextEncoding::Utf8;
    ExportContent content = ExportContent::Text;
    std::vector<ManifestPage> pages;

    std::string Write() const;
    // Checks the list as untrusted input: known version, depths that climb
    // one at a time, plain relative paths without "..".
    static Result<ExportManifest> Parse(std::string_view bytes);
};

} // namespace zt
