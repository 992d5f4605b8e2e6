// SPDX-License-Identifier: GPL-3.0-or-later
// The page texts of a directory or zip export in the chosen form: plain text
// (UTF-8 or Windows-1252), MS-DOS text, RTF as stored, or Word through
// LibreOffice, which converts every page of the export in one run before the
// first file is written. A page whose text cannot be made in that form is
// written with what can be read (groups nested too deeply are dissolved) or
// as its RTF, and named in the export's report; the export goes on.
#pragma once

#include "exchange/converter.h"
#include "exchange/exchange.h"
#include "exchange/textencoding.h"

#include <string>
#include <vector>

class CZTDocument;
class CZTPageNode;

namespace zt {

class Prompter;

class ExportTexts {
public:
    ExportTexts(CZTDocument& doc, int format, TextEncoding encoding);
    ~ExportTexts();
    ExportTexts(const ExportTexts&) = delete;
    ExportTexts& operator=(const ExportTexts&) = delete;

    // Converts the texts of the pages with LibreOffice in one run when the
    // format needs it (the status line says so). A run that fails is in
    // `failures`; its pages are then written as RTF.
    void Prepare(const std::vector<ExportStep>& steps, const ConverterRun& run, Prompter& status);

    struct PageText {
        std::string bytes;
        std::string extension; // ".txt", ".rtf", ".doc": the form the bytes are in
    };
    PageText Get(const CZTPageNode* node);

    // German lines for the report: what failed (the page and the conversion)
    // and what was carried over with a loss.
    std::vector<std::string> failures, notes;

private:
    void AsRtf(const CZTPageNode* node, const std::string& rtf, const std::string& why, PageText& out);
    CZTDocument& doc_;
    int format_;
    TextEncoding encoding_;
    std::string scratch_;   // the converter's files (format 3)
    bool batchFailed_ = false;
};

// The page text of an exported page text file (as ExportTexts wrote it) as
// page RTF: RTF stays as it is, plain text is decoded, MS-DOS text taken from
// its code page, Word converted with LibreOffice. An error (German) when a
// Word file cannot be converted.
Result<std::string> ExportFileToPageRtf(std::string_view bytes, int format, const std::string& displayName,
                                        const ConverterRun& run = {});

// "Seite /A/B" for report lines.
std::string ReportPageName(const CZTPageNode* node);

} // namespace zt
