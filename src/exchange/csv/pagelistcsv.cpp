// SPDX-License-Identifier: GPL-3.0-or-later
// The page list export and its registration.
#include "core/coremessages.h"
#include "exchange/csv/pagelistcsv.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/messages.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exchangeutil.h"
#include "exchange/formats.h"

#include <ctime>

namespace zt {

namespace {

// Stamps of zero or below give an empty field. Any other stamp is written in local time as
// "YYYY-MM-DD HH:MM:SS", which is 19 characters and fits the 32-byte buffer.
std::string LocalTime(int32_t t) {
    if (t <= 0) return {};
    std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Joins the fields with commas, passing each through CsvField, and ends the record with CR LF. For
// example, {"a", "b,c"} becomes a,"b,c" followed by CR LF.
void AddRecord(std::string& out, std::initializer_list<std::string> fields) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += ',';
        out += CsvField(f);
        first = false;
    }
    out += "\r\n";
}

// The whole list is built in memory before anything is written. A cancelled run reports cancelled
// and leaves the target file untouched. Otherwise the list replaces job.paths[0] in a single
// write.
Result<FormatReport> ExportPageList(FormatJob& job) {
    std::string csv;
    FormatReport report;
    job.prompter.Status(MessageText(CoreMsg::ExportingFiles));
    const bool complete = PageListCsv(job.doc, job.what, job.page, csv, job.progress);
    job.prompter.Status({});
    if (!complete) {
        report.cancelled = true;
        return report;
    }
    std::string error;
    if (!WriteFileReplacing(job.paths[0], csv, &error))
        return Fail(ToMsgId(CoreMsg::FileWriteFailed),
                    FormatMessage(CoreMsg::FileWriteFailed, {job.paths[0] + "\n" + error}), "writing the page list");
    report.written = job.paths[0];
    report.files = 1;
    return report;
}

} // namespace

// Fields without a comma, quote, CR or LF are left bare. Otherwise the field is wrapped in quotes
// and each quote is doubled: say "hi" becomes "say ""hi""".
std::string CsvField(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool PageListCsv(CZTDocument& doc, ExportWhat what, const CZTPageNode* page, std::string& out,
                 ExchangeProgress* progress) {
    // The output is cleared first so that the header is always the first record.
    out.clear();
    AddRecord(out, {"Pfad", "Titel", "Erstellt", "Geändert", "Textgröße", "Dateien", "Dateigröße"});
    const std::vector<ExportStep> steps = BuildExportSteps(doc.Tree(), what, page);
    ProgressMeter meter(progress, steps.size());
    for (const ExportStep& step : steps) {
        // The archive record may be missing. The row is still written, with empty times and zero
        // sizes.
        const CZTNode* n = doc.Archive().Core().Node(step.node->Ident());
        int64_t fileBytes = 0;
        size_t files = 0;
        if (n)
            for (const auto& f : n->files) {
                // A negative stored length counts as zero in both the text size and the file
                // total.
                fileBytes += f.uncompressedLength > 0 ? f.uncompressedLength : 0;
                ++files;
            }
        AddRecord(out, {Cp1252ToUtf8(PagePath(step.node)), Cp1252ToUtf8(step.node->Title()),
                        LocalTime(n ? n->ctime : 0), LocalTime(n ? n->mtime : 0),
                        std::to_string(n && n->uncompressedLength > 0 ? n->uncompressedLength : 0),
                        std::to_string(files), std::to_string(fileBytes)});
        // The meter moves by one per page. When it is stopped, the function returns false, and
        // `out` keeps only the rows written so far.
        if (!meter.Advance(1)) return false;
    }
    return true;
}

void RegisterPageListCsv(FormatRegistry& r) {
    FormatEntry csv;
    csv.id = "csv";
    csv.name = "Seitenliste als CSV";
    csv.menuText = "als &Seitenliste (CSV)...";
    csv.valueName = "ZIEL.csv";
    csv.patterns = {"*.csv"};
    csv.target = FormatTarget::File;
    csv.needsAllPages = true;
    csv.run = ExportPageList;
    r.Register(csv);
}

} // namespace zt
