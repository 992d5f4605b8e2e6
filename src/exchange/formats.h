// SPDX-License-Identifier: GPL-3.0-or-later
// The formats the program writes pages to and reads pages from. Each export
// and import registers once: its name, file patterns, options, the facts
// the callers need (what it can write, whether a server document must fetch
// every page first) and the function that does the work. The program's
// menu and dialogs, `ztd export/import` and the script object model list and
// call what is registered here; none of them keeps a list of formats.
//
// Adding a format: its own files (a folder below src/exchange) with a
// function `void RegisterXxx(FormatRegistry&)`, and one line
// `ZT_FORMAT(RegisterXxx)` in exchange/formatlist.inc.
#pragma once

#include "base/result.h"
#include "exchange/exchange.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

enum class FormatDirection { Export, Import };

// What the format's path names.
enum class FormatTarget {
    Folder, // export: a folder in which it makes its own; import: a folder
    File,   // one file, written or read
    Files,  // import: one or more files
};

// An option of a format. Its name is the one ztd takes ("--flat"); scripts
// name it without the dashes ({flat: true}); the dialog shows `help`.
struct FormatOption {
    std::string name;                 // "--flat", "--format"
    std::string value;                // the value's name in the help ("SEKUNDEN"); empty: a flag
    std::string help;                 // German, one line
    std::vector<std::string> choices = {}; // the values it takes (empty: any); the first is the default
};

// The option values given for one run: name ("--flat") to value ("" for a flag).
class FormatOptions {
public:
    bool Has(std::string_view name) const { return values_.find(std::string(name)) != values_.end(); }
    std::string Get(std::string_view name, std::string fallback = {}) const {
        auto it = values_.find(std::string(name));
        return it == values_.end() ? fallback : it->second;
    }
    void Set(std::string name, std::string value = {}) { values_[std::move(name)] = std::move(value); }
    const std::map<std::string, std::string>& All() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

// One run of an export or import.
struct FormatJob {
    FormatJob(CZTDocument& d, Prompter& p) : doc(d), prompter(p) {}
    CZTDocument& doc;
    Prompter& prompter;        // questions, messages and the status line
    // Export: the target (one path). Import: the sources (UTF-8).
    std::vector<std::string> paths;
    // Export: what is written, `page` the selected page of a subtree or
    // page export. Import: `page` is the page the import goes to (null: the
    // document's end or root, as the format says).
    ExportWhat what = ExportWhat::Document;
    CZTPageNode* page = nullptr;
    bool newDocument = false; // import: the document becomes a new one first
    FormatOptions options;
    bool showMessages = true;             // the format's own messages and the final error
    ExchangeProgress* progress = nullptr; // progress and cancelling (may be null)
};

// What a run did.
struct FormatReport {
    bool cancelled = false;  // stopped by the user: an export keeps what it wrote as incomplete
    std::string written;     // export: the folder or file made (UTF-8)
    size_t pages = 0, files = 0, directories = 0;
    size_t pictures = 0;          // import: pictures put into the page texts
    CZTPageNode* first = nullptr; // import: the first page made
    CZTPageNode* last = nullptr;  // import: the last page made at the top level
    size_t skipped = 0;           // items that were told and left out
    // What could not be carried over, one German line each ("3 Farben
    // entfernt", "Seite /A: verbundene Zellen aufgelöst").
    std::vector<std::string> notes;
    // Parts of the work that failed while the rest went on (a page written
    // as its RTF because it could not be converted, a file left out), one
    // German line each: the run counts as failed (ztd exits non-zero).
    std::vector<std::string> failures;
};

using FormatFunction = std::function<Result<FormatReport>(FormatJob&)>;

struct FormatEntry {
    std::string id;          // "csv": ztd's switch (--csv ZIEL), the scripts' name
    FormatDirection direction = FormatDirection::Export;
    std::string name;        // German, for menus and dialogs ("Seitenliste als CSV")
    std::string menuText;    // the menu entry with "&" ("als &CSV-Seitenliste..."); empty: from the name
    std::string valueName;   // the path's name in ztd's help ("ZIEL.csv")
    std::vector<std::string> patterns; // file patterns ("*.csv"); empty for folders
    FormatTarget target = FormatTarget::Folder;
    // Export: what it can write (document, subtree, page). An import takes
    // whatever `page` and `newDocument` it lists: Subtree for "into a page",
    // Document for "as a new document".
    std::vector<ExportWhat> scopes{ExportWhat::Document, ExportWhat::Subtree, ExportWhat::Page};
    // A document on the server holds only the pages it was asked for: an
    // export that reads every page needs all of them fetched first.
    bool needsAllPages = false;
    // The program has a dialog of its own for it; the generic menu entry
    // and option dialog are for the others.
    bool ownDialog = false;
    std::vector<FormatOption> options;
    // Checks option values beyond their choices (may be empty); a usage
    // error when they do not fit.
    std::function<Status(const FormatOptions&)> check;
    FormatFunction run;

    bool Takes(ExportWhat what) const;
    const FormatOption* Option(std::string_view name) const;
};

// The error code of a Result that means the options were wrong (ztd: a
// usage error); the text names the option.
inline constexpr int kFormatUsageError = 64;
// The error code of a Result whose reason the user was told already (the
// text is not shown again).
inline constexpr int kFormatToldError = 65;

class FormatRegistry {
public:
    // The program's registry, with every built-in format registered.
    static FormatRegistry& Global();

    // Adds a format. False (nothing changed) when its direction already has
    // the id, or the entry has no id or function.
    bool Register(FormatEntry entry);
    // Removes a format (tests).
    void Unregister(FormatDirection direction, std::string_view id);
    const FormatEntry* Find(FormatDirection direction, std::string_view id) const;
    // The formats of a direction in the order they were registered.
    std::vector<const FormatEntry*> List(FormatDirection direction) const;

private:
    std::deque<FormatEntry> entries_;
};

// The formats of a direction that have no dialog of their own, in order:
// the program offers them through one generic menu entry each.
std::vector<const FormatEntry*> FormatsWithoutDialog(FormatDirection direction);

// Runs a format: checks what it is asked to do against its facts, has a
// server document fetch every page first when the format needs them, calls
// it, and tells the error through the job's prompter when messages are on.
Result<FormatReport> RunFormat(const FormatEntry& format, FormatJob& job);

// Checks the values of the format's own options (their choices and its
// check); options it does not declare are left to the caller.
Status CheckFormatOptions(const FormatEntry& format, const FormatOptions& options);

// Checks a job before the document is at hand: the paths, what is to be
// written or where the import goes (`pageGiven`: a page is named), and the
// options.
Status CheckFormatRequest(const FormatEntry& format, const FormatJob& job, bool pageGiven);

// A usage error naming an option ("--content 5").
Failure FormatUsageError(std::string_view text);

} // namespace zt
