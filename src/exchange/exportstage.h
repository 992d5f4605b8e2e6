// SPDX-License-Identifier: GPL-3.0-or-later
// Where an export that makes a tree of directories (directory export, the
// special directory, the HTML site) writes before it is done: a hidden
// directory ".zt-export-XXXXXX" in the target folder, locked while the export
// runs. The tree is built inside it under the name it should get; when the
// export is complete that directory moves out into the target under its name
// (numbered " (#N)" when taken). A failed export removes it, a cancelled one
// moves it out marked " (unvollständig)". What a killed export left behind
// (an unlocked stage of this user) is removed by the next export into the
// same folder. No half-made tree ever stands under a final name.
#pragma once

#include "base/result.h"

#include <string>

namespace zt {

class StagedDirectory {
public:
    StagedDirectory() = default;
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    // Makes the stage in `folder` (UTF-8), which must exist, after removing
    // stale stages there.
    Status Begin(const std::string& folder);
    // The stage (UTF-8); the tree goes below it.
    const std::string& Path() const { return path_; }
    // Moves the directory `name` (Windows-1252) of the stage into the folder
    // as `name`, or `name` numbered " (#N)" (after the whole name with
    // `numberWhole`, else before its extension) when that is taken, and
    // removes the stage. The directory's path (UTF-8).
    Result<std::string> Finish(const std::string& name, bool numberWhole);
    // The same under "NAME (unvollständig)": what a cancelled export keeps.
    Result<std::string> KeepIncomplete(const std::string& name);
    // Removes the stage with everything in it.
    void Abandon();

private:
    Result<std::string> MoveOut(const std::string& name, const std::string& finalName, bool numberWhole);
    std::string folder_, path_;
    int fd_ = -1;
};

// Removes the stale stages in `folder`: stages of this user that no running
// export holds locked. How many were removed.
int RemoveStaleStages(const std::string& folder);

// Removes a directory tree without following symbolic links.
bool RemoveTree(const std::string& path);

// Makes `path` and its missing parents (UTF-8). OK when it is a directory.
Status MakeDirectories(const std::string& path);

// Whether the directory holds anything that is not a stale stage.
bool DirectoryHasEntries(const std::string& path);

} // namespace zt
