// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of formats and the common way to run one.
#include "core/coremessages.h"
#include "exchange/formats.h"

#include "base/messages.h"
#include "base/prompter.h"
#include "core/document.h"

#include <algorithm>

namespace zt {

#define ZT_FORMAT(f) void f(FormatRegistry&);
#include "exchange/formatlist.inc"
#undef ZT_FORMAT

// The format accepts a scope only if that scope is listed in `scopes`; an empty list accepts
// nothing.
bool FormatEntry::Takes(ExportWhat what) const {
    return std::find(scopes.begin(), scopes.end(), what) != scopes.end();
}

const FormatOption* FormatEntry::Option(std::string_view optionName) const {
    for (const auto& o : options)
        if (o.name == optionName) return &o;
    return nullptr;
}

FormatRegistry& FormatRegistry::Global() {
    // Runs once, on the first call, as the initialiser of a function-local static. Every
    // `ZT_FORMAT` line of formatlist.inc becomes one call that registers into the new registry.
    // C++ makes that first initialisation thread-safe.
    static FormatRegistry* registry = [] {
        auto* r = new FormatRegistry;
#define ZT_FORMAT(f) f(*r);
#include "exchange/formatlist.inc"
#undef ZT_FORMAT
        return r;
    }();
    return *registry;
}

bool FormatRegistry::Register(FormatEntry entry) {
    // Ids only have to be unique within one direction, so an export and an import may share an id
    // such as "csv".
    if (entry.id.empty() || !entry.run || Find(entry.direction, entry.id)) return false;
    // Entries live in a deque, so pointers handed out by `Find` and `List` stay valid when later
    // formats are appended. `Unregister` erases in place, and that invalidates them.
    entries_.push_back(std::move(entry));
    return true;
}

void FormatRegistry::Unregister(FormatDirection direction, std::string_view id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->direction == direction && it->id == id) {
            entries_.erase(it);
            return;
        }
}

const FormatEntry* FormatRegistry::Find(FormatDirection direction, std::string_view id) const {
    for (const auto& e : entries_)
        if (e.direction == direction && e.id == id) return &e;
    return nullptr;
}

std::vector<const FormatEntry*> FormatRegistry::List(FormatDirection direction) const {
    std::vector<const FormatEntry*> out;
    for (const auto& e : entries_)
        if (e.direction == direction) out.push_back(&e);
    return out;
}

std::vector<const FormatEntry*> FormatsWithoutDialog(FormatDirection direction) {
    std::vector<const FormatEntry*> out;
    for (const FormatEntry* f : FormatRegistry::Global().List(direction))
        if (!f->ownDialog) out.push_back(f);
    return out;
}

Failure FormatUsageError(std::string_view text) {
    return Fail(MsgId{MsgDomain::Exchange, 0}, std::string(text), "bad format option", kFormatUsageError);
}

Status CheckFormatOptions(const FormatEntry& format, const FormatOptions& options) {
    // Options that the format does not declare are skipped. The command line or script may pass
    // its own options in the same set.
    for (const auto& [name, value] : options.All()) {
        const FormatOption* o = format.Option(name);
        if (!o) continue; // an option of the command, not of this format
        // A declared option with choices must take one of them. For example, "--format" given "x"
        // when the choices are "1" and "2" fails with the usage text "--format x".
        if (!o->choices.empty() && std::find(o->choices.begin(), o->choices.end(), value) == o->choices.end())
            return FormatUsageError(name + " " + value);
    }
    if (format.check) return format.check(options);
    return {};
}

Status CheckFormatRequest(const FormatEntry& format, const FormatJob& job, bool pageGiven) {
    if (format.direction == FormatDirection::Export) {
        // An export writes to exactly one target path. A subtree or page export also needs the
        // page to start from.
        if (job.paths.size() != 1) return FormatUsageError(format.id + ": ZIEL");
        if (!format.Takes(job.what)) return FormatUsageError(format.id + ": --page");
        if (job.what != ExportWhat::Document && !pageGiven) return FormatUsageError(format.id + ": PFAD");
    } else {
        // An import needs at least one source. Several sources are only allowed when the format
        // reads a set of files.
        if (job.paths.empty() || (job.paths.size() > 1 && format.target != FormatTarget::Files))
            return FormatUsageError(format.id + ": QUELLE");
        if (job.newDocument && !format.Takes(ExportWhat::Document)) return FormatUsageError(format.id + ": --new");
        if (pageGiven && !format.Takes(ExportWhat::Subtree)) return FormatUsageError(format.id + ": PFAD");
        if (pageGiven && job.newDocument) return FormatUsageError(format.id + ": PFAD --new");
    }
    return CheckFormatOptions(format, job.options);
}

Result<FormatReport> RunFormat(const FormatEntry& format, FormatJob& job) {
    // The request is checked before anything is fetched from the server, so a usage error costs no
    // transfer.
    ZT_TRY(CheckFormatRequest(format, job, job.page != nullptr));
    // Pages of a server document that were never shown are fetched in one
    // transfer; a failed transfer has told the user why.
    if (format.needsAllPages && !job.doc.Archive().Core().EnsureAllContent())
        return Fail(ToMsgId(CoreMsg::ErrorReadingData), MessageText(CoreMsg::ErrorReadingData),
                    "fetching every page failed", kFormatToldError);
    Result<FormatReport> result = format.run(job);
    // Usage errors and errors the user was already told about are not shown through the prompter.
    // Usage errors are left to the caller, which names the bad option.
    if (!result && job.showMessages && result.error().code != kFormatToldError &&
        result.error().code != kFormatUsageError)
        job.prompter.Message(result.error().text, Prompter::Icon::Error);
    return result;
}

} // namespace zt
