// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of other programs' notes. Each reads its source whole into an
// ImportedTree and changes nothing; errors are German messages from the
// import message table (a damaged notebook names what is wrong).
#pragma once

#include "base/result.h"
#include "exchange/import/importmodel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zt {
class ExchangeProgress;
class Prompter;
} // namespace zt

namespace zt::import {

// What a reader may ask and tell while it works.
struct ReadContext {
    ExchangeProgress* progress = nullptr; // told (done, 0) while reading; false stops
    Prompter* prompter = nullptr;         // passwords of encrypted notebooks
    uint64_t done = 0;
    bool cancelled = false;
    // Counts a step; false (and `cancelled`) once the user asked to stop.
    bool Step(uint64_t amount = 1);
};

// A Markdown file, or a folder of them (an Obsidian vault, another tool's or
// our own Markdown export).
Result<ImportedTree> ReadMarkdown(const std::string& path, ReadContext& context);
// A CherryTree notebook: .ctd (XML), .ctb (SQLite), .ctz/.ctx (the same
// inside a 7-Zip archive with a password, opened with the 7z program).
Result<ImportedTree> ReadCherryTree(const std::string& path, ReadContext& context);
// A Joplin export: a JEX archive (tar) or a RAW export folder.
Result<ImportedTree> ReadJoplin(const std::string& path, ReadContext& context);
// A Zim notebook folder (or its notebook.zim file).
Result<ImportedTree> ReadZim(const std::string& path, ReadContext& context);

// The parsers below the file layer, for tests and fuzzers: `name` is what
// messages call the source.
Result<ImportedTree> ReadCherryTreeXml(std::string_view xml, const std::string& name, ReadContext& context);
Result<ImportedTree> ReadCherryTreeDb(std::string_view bytes, const std::string& name, ReadContext& context);
Result<ImportedTree> ReadJoplinArchive(std::string_view tar, const std::string& name, ReadContext& context);

// Bytes for a picture in the text: PNG and JPEG as they are, other picture
// formats converted to JPEG where the program can draw them; empty otherwise.
std::string PictureForText(std::string_view bytes);
// Whether a file name names a picture by its extension.
bool IsPictureName(std::string_view name);

} // namespace zt::import
