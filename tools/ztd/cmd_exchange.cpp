// SPDX-License-Identifier: GPL-3.0-or-later
// export and import: every registered format of the exchange library, each
// named by its switch (--dir ZIEL, --csv ZIEL.csv, ...), with the options the
// formats declare. Nothing here knows a format by name.
#include "ztd.h"
#include "ztdmessages.h"

#include "base/messages.h"
#include "exchange/converter.h"
#include "exchange/exportstage.h"
#include "exchange/formats.h"

#include <iostream>
#include <sys/stat.h>

namespace ztd {

namespace {

using zt::FormatDirection;
using zt::FormatEntry;
using zt::FormatRegistry;

// The converter's time limit from --timeout SECONDS.
bool TakeTimeout(const Args& a) {
    if (!a.Has("--timeout")) return true;
    const std::string v = a.Get("--timeout");
    if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos || v == "0") return false;
    zt::SetConverterTimeoutMs(std::stoi(v) * 1000);
    return true;
}

std::string Switch(const FormatEntry& f) { return "--" + f.id; }

// The option that names a format: "--format csv ZIEL", "--from markdown QUELLE".
// (An export's "--format" is also the text form of the directory, zip and
// text exports; only a format's id chooses a format.)
const char* ByName(FormatDirection direction) { return direction == FormatDirection::Export ? "--format" : "--from"; }

// Several files follow a switch whose value name ends in "..." (DATEI...).
bool TakesMany(const FormatEntry& f) {
    return f.valueName.size() > 3 && f.valueName.compare(f.valueName.size() - 3, 3, "...") == 0;
}

// The format the command line names, and its paths: one switch with its
// value ("--dir ZIEL"), or "--format NAME" (export) / "--from NAME" (import)
// with the path as the last positional argument. Null: none or several.
const FormatEntry* ChosenFormat(FormatDirection direction, const Args& a, std::vector<std::string>& paths,
                                std::vector<std::string>& positional) {
    positional.assign(a.positional.begin() + 1, a.positional.end());
    const FormatEntry* chosen = nullptr;
    int count = 0;
    for (const FormatEntry* f : FormatRegistry::Global().List(direction)) {
        if (!a.Has(Switch(*f))) continue;
        ++count;
        chosen = f;
        paths.clear();
        const std::string v = a.Get(Switch(*f));
        size_t pos = 0;
        while (pos <= v.size()) {
            size_t end = v.find('\0', pos);
            if (end == std::string::npos) end = v.size();
            paths.push_back(v.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    const char* byName = ByName(direction);
    // A switch and a format named by name ("--dir X --from zim Y") are two.
    if (count == 1 && a.Has(byName) && !chosen->Option(byName)) return nullptr;
    if (count == 0 && a.Has(byName) && positional.size() >= 2) {
        chosen = FormatRegistry::Global().Find(direction, a.Get(byName));
        if (chosen) {
            paths = {positional.back()};
            positional.pop_back();
            count = 1;
        }
    }
    // A name that no format has is told with the names there are.
    if (count == 0 && a.Has(byName) && !FormatRegistry::Global().Find(direction, a.Get(byName))) {
        std::string known;
        for (const FormatEntry* f : FormatRegistry::Global().List(direction)) known += (known.empty() ? "" : ", ") + f->id;
        std::cerr << zt::FormatMessage(zt::ZtdMsg::UnknownFormat, {a.Get(byName), known}) << "\n";
    }
    return count == 1 ? chosen : nullptr;
}

// The format's own options out of the command line.
zt::FormatOptions FormatOptionsOf(const FormatEntry& f, const Args& a) {
    zt::FormatOptions options;
    const bool chosenByName = !a.Has(Switch(f));
    for (const auto& o : f.options)
        if (a.Has(o.name) && !(chosenByName && o.name == ByName(f.direction))) options.Set(o.name, a.Get(o.name));
    return options;
}

// A request the format does not take: what of it, then the usage.
int Refused(const zt::Error& error) {
    std::cerr << zt::FormatMessage(zt::ZtdMsg::FormatRequestRefused, {error.text}) << "\n";
    return kUsage;
}

int RunChosen(Context& c, const FormatEntry& f, zt::FormatJob& job) {
    auto result = zt::RunFormat(f, job);
    if (!result) return result.error().code == zt::kFormatUsageError ? Refused(result.error()) : kDocError;
    if (result->cancelled) return kDocError;
    // Parts that failed while the rest went on were told; the status says so.
    const bool partly = !result->failures.empty();
    if (f.direction == FormatDirection::Export) {
        std::cout << result->written << "\n";
        for (const auto& note : result->notes) std::cerr << "Hinweis: " << note << "\n";
        return partly ? kDocError : kOk;
    }
    // Items that could not be read were told and skipped; with nothing read
    // the document stays as it was, and either way the status says so.
    if ((result->skipped || partly) && result->pages == 0 && result->files == 0) return kDocError;
    std::cout << result->pages << " Seiten, " << result->files << " Dateien\n";
    for (const auto& note : result->notes) std::cerr << "Hinweis: " << note << "\n";
    const int saved = c.SaveBack();
    return saved != 0 ? saved : (result->skipped || partly ? kDocError : kOk);
}

int Export(Context& c, const Args& a) {
    std::vector<std::string> paths, positional;
    const FormatEntry* f = ChosenFormat(FormatDirection::Export, a, paths, positional);
    if (!f || positional.empty() || positional.size() > 2) return kUsage;
    if (!TakeTimeout(a)) return kUsage;
    zt::FormatJob job(c.doc, c.prompter);
    job.paths = paths;
    job.options = FormatOptionsOf(*f, a);
    const bool pageGiven = positional.size() > 1;
    if (pageGiven) job.what = a.Has("--page") ? zt::ExportWhat::Page : zt::ExportWhat::Subtree;
    else if (a.Has("--page")) return kUsage;
    // A format that writes only whole documents takes no page.
    const bool takesPages = f->Takes(zt::ExportWhat::Subtree) || f->Takes(zt::ExportWhat::Page);
    if (!takesPages) job.what = zt::ExportWhat::Document;
    if (auto ok = zt::CheckFormatRequest(*f, job, takesPages && pageGiven); !ok) return Refused(ok.error());
    if (!c.Open(positional[0])) return kDocError;
    if (takesPages && pageGiven) {
        job.page = c.Page(positional[1]);
        if (!job.page) return kDocError;
    }
    // A missing target folder is made with its parents (a format that fails
    // to write into it says why).
    if (f->target == zt::FormatTarget::Folder) (void)zt::MakeDirectories(paths[0]);
    return RunChosen(c, *f, job);
}

int Import(Context& c, const Args& a) {
    std::vector<std::string> paths, positional;
    const FormatEntry* f = ChosenFormat(FormatDirection::Import, a, paths, positional);
    if (!f || positional.empty() || positional.size() > 2) return kUsage;
    if (!TakeTimeout(a)) return kUsage;
    zt::FormatJob job(c.doc, c.prompter);
    job.paths = paths;
    job.options = FormatOptionsOf(*f, a);
    job.newDocument = a.Has("--new");
    const bool pageGiven = positional.size() > 1;
    if (auto ok = zt::CheckFormatRequest(*f, job, pageGiven); !ok) return Refused(ok.error());
    if (job.newDocument) {
        c.docPath = positional[0];
        c.doc.New();
        if (!c.Lock(c.docPath)) return kDocError;
    } else if (!c.Open(positional[0])) {
        return kDocError;
    }
    if (pageGiven) {
        job.page = c.Page(positional[1]);
        if (!job.page) return kDocError;
    }
    return RunChosen(c, *f, job);
}

// The command's options: its own, each format's switch and the options the
// formats declare (one entry per name; the first declaration's help).
std::vector<Option> ExchangeOptions(FormatDirection direction, std::vector<Option> own) {
    std::vector<Option> options = std::move(own);
    auto add = [&](Option o) {
        for (const auto& have : options)
            if (have.name == o.name) return;
        options.push_back(std::move(o));
    };
    for (const FormatEntry* f : FormatRegistry::Global().List(direction)) {
        std::string help = f->name;
        for (const auto& o : f->options) help += " [" + o.name + (o.value.empty() ? "" : " " + o.value) + "]";
        add({Switch(*f), f->valueName, help, TakesMany(*f)});
    }
    for (const FormatEntry* f : FormatRegistry::Global().List(direction))
        for (const auto& o : f->options) add({o.name, o.value, o.help});
    return options;
}

std::string Usage(FormatDirection direction) {
    const bool out = direction == FormatDirection::Export;
    std::string usage = out ? "export DOKUMENT [PFAD] " : "import DOKUMENT [PFAD] ";
    bool first = true;
    for (const FormatEntry* f : FormatRegistry::Global().List(direction)) {
        usage += (first ? "" : " | ") + Switch(*f) + " " + f->valueName;
        first = false;
    }
    usage += out ? " | --format FORMAT ZIEL [--page] [--timeout SEKUNDEN]"
                 : " | --from FORMAT QUELLE [--new] [--timeout SEKUNDEN]";
    return usage;
}

} // namespace

void AddExchangeCommands(std::vector<Command>& commands) {
    commands.push_back({"export", 1, Export, Usage(FormatDirection::Export),
                        ExchangeOptions(FormatDirection::Export,
                                        {{"--page", "", "nur die Seite (ohne PFAD: das ganze Dokument)"},
                                         {"--timeout", "SEKUNDEN", ""}})});
    commands.push_back({"import", 1, Import, Usage(FormatDirection::Import),
                        ExchangeOptions(FormatDirection::Import,
                                        {{"--new", "", "als neues Dokument"},
                                         {"--from", "FORMAT", ""},
                                         {"--timeout", "SEKUNDEN", ""}}), true});
}

} // namespace ztd
