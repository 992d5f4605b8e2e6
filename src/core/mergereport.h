// SPDX-License-Identifier: GPL-3.0-or-later
// What a merge of two states of a document did: the changes it took over
// from the other side, the pages it kept as conflict copies, and what it
// leaves for the program to do (views to refresh, pages to mark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zt {

struct MergeReport {
    enum class Kind {
        Added,    // a page the other side added
        Deleted,  // a page the other side deleted, unchanged here
        Changed,  // title, text, properties or files taken over
        Moved,    // the other side's place in the tree taken over
        Kept,     // deleted on one side, changed on the other: kept with the change
        KeptOurs, // both sides changed the same thing differently: ours stays (`what` says which)
    };
    struct Item {
        Kind kind;
        std::string path; // UTF-8, "/Titel/Untertitel"
        std::string what; // KeptOurs only
    };
    struct Conflict {
        std::string path; // the page (UTF-8)
        std::string copy; // the conflict copy's path, or the other version's file name
        std::string file; // empty for a page; the attached file's name otherwise
    };

    std::string source;               // where the other changes came from (a file name)
    std::vector<Item> items;
    std::vector<Conflict> conflicts;
    int revisionsAdded = 0;           // revisions of the other history taken over
    std::set<int32_t> conflictPages;  // idents of the conflict copies
    std::set<int32_t> textChanged;    // idents of pages whose stored text was replaced
    std::set<int32_t> removed;        // idents of pages removed from the tree
    bool documentChanged = false;     // the document's own properties changed (background, reminders)
    // For each page of the other side (in its tree order): the ident of the
    // page it became here, 0 where there is none.
    std::vector<int32_t> theirIdents;

    bool HasConflicts() const { return !conflicts.empty(); }
    // Nothing was taken over and nothing conflicted.
    bool Empty() const { return items.empty() && conflicts.empty() && revisionsAdded == 0 && !documentChanged; }
    // The message for the user: the summary line, then what was merged and
    // the conflicts kept (at most `maxLines` lines of each).
    std::string Text(size_t maxLines = 25) const;
};

} // namespace zt
