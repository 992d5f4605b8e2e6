// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exporttexts.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/coremessages.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "exchange/exportstage.h"
#include "exchange/oemcodepage.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "text/pagertf.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

// Written for an empty page so the batch conversion gets a document for every page.
constexpr const char* kEmptyRtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\par}";

// Names come from the page ident so `Get` finds each result: page 12 goes in as "p12.rtf" and
// comes back as "p12.doc".
std::string InputName(int32_t ident) { return "p" + std::to_string(ident) + ".rtf"; }
std::string OutputName(int32_t ident) { return "p" + std::to_string(ident) + ".doc"; }

// Adds a CR before each LF not already preceded by one: "a\r\nb\n" becomes "a\r\nb\r\n".
std::string Crlf(std::string_view lf) {
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (size_t i = 0; i < lf.size(); ++i) {
        if (lf[i] == '\n' && (i == 0 || lf[i - 1] != '\r')) out.push_back('\r');
        out.push_back(lf[i]);
    }
    return out;
}

} // namespace

std::string ReportPageName(const CZTPageNode* node) {
    return "Seite " + Cp1252ToUtf8(PagePath(node));
}

ExportTexts::ExportTexts(CZTDocument& doc, int format, TextEncoding encoding)
    : doc_(doc), format_(format), encoding_(encoding) {}

// Removes the scratch directory with whatever conversion outputs remain in it.
ExportTexts::~ExportTexts() {
    if (!scratch_.empty()) RemoveTree(scratch_);
}

// Must run before `Get` for rows 3 to 5, the rows with a converter; other formats return at once.
// Writes each step's page as RTF into in/, converts them all in one run into out/, then removes
// in/. Any failure sets `batchFailed_`, after which `Get` writes those pages as RTF.
void ExportTexts::Prepare(const std::vector<ExportStep>& steps, const ConverterRun& run, Prompter& status) {
    if (format_ < 3 || format_ > 5 || steps.empty()) return;
    std::string pattern = TempDirectory() + "/zt-export-doc-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        batchFailed_ = true;
        failures.push_back(FormatMessage(ExchangeMsg::ConverterFailed, {MessageText(ExchangeMsg::ReportExportPages), SystemErrorText(errno)}) +
                           " " + MessageText(ExchangeMsg::ReportWrittenAsRtf));
        return;
    }
    scratch_ = pattern;
    const std::string in = scratch_ + "/in", out = scratch_ + "/out";
    ::mkdir(in.c_str(), 0700);
    ::mkdir(out.c_str(), 0700);
    std::vector<std::string> names;
    names.reserve(steps.size());
    std::string why;
    for (const ExportStep& s : steps) {
        const std::string text = doc_.PageText(s.node);
        const std::string rtf = text.empty() ? std::string(kEmptyRtf) : TextToPageRtf(text, 10, false);
        if (!WriteFileReplacing(in + "/" + InputName(s.node->Ident()), rtf, &why, true)) {
            batchFailed_ = true;
            failures.push_back(FormatMessage(ExchangeMsg::ConverterFailed, {MessageText(ExchangeMsg::ReportExportPages), why}) + " " +
                               MessageText(ExchangeMsg::ReportWrittenAsRtf));
            return;
        }
        names.push_back(InputName(s.node->Ident()));
    }
    status.Status(FormatMessage(ExchangeMsg::ConvertingFile, {MessageText(ExchangeMsg::ReportExportPages)}));
    Status done = ConvertFilesWithOffice(in, names, "doc:MS Word 97", out, run, MessageText(ExchangeMsg::ReportExportPages));
    status.Status(MessageText(CoreMsg::ExportingFiles));
    RemoveTree(in);
    if (!done) {
        batchFailed_ = true;
        failures.push_back(done.error().text + "\n" + MessageText(ExchangeMsg::ReportWrittenAsRtf));
    }
}

void ExportTexts::AsRtf(const CZTPageNode* node, const std::string& rtf, const std::string& why, PageText& out) {
    out.bytes = rtf;
    out.extension = ".rtf";
    if (!why.empty()) failures.push_back(FormatMessage(ExchangeMsg::ReportPageAsRtf, {ReportPageName(node), why}));
}

// The extension comes from the format table and becomes ".rtf" when `AsRtf` falls back. A page
// without stored text is reported when damaged. For converter rows it takes the converted empty
// document, and otherwise stays empty.
ExportTexts::PageText ExportTexts::Get(const CZTPageNode* node) {
    PageText out;
    out.extension = TextFormatExtension(format_);
    const int32_t ident = node->Ident();
    CZTPageRecord r = doc_.Archive().GetPage(ident);
    const std::string* stored = r.GetText();
    if (!stored) {
        if (r.Damaged()) failures.push_back(FormatMessage(ExchangeMsg::ReportPageDamaged, {ReportPageName(node)}));
        if (format_ >= 3 && format_ <= 5 && !batchFailed_) {
            // An empty page is an empty document of the form.
            std::string why;
            if (ReadWholeFile(scratch_ + "/out/" + OutputName(ident), out.bytes, &why)) return out;
        }
        return out;
    }
    if (format_ == kFormatRtf || format_ == kFormatAnyFile) {
        out.bytes = *stored;
        return out;
    }
    const std::string rtf = TextToPageRtf(*stored, 10, false);
    if (format_ >= 3 && format_ <= 5) {
        // After a batch failure, RTF goes out without a per-page note because `Prepare` already
        // reported it. A missing output file is reported for its page, and each output read is
        // unlinked.
        if (batchFailed_) {
            AsRtf(node, rtf, {}, out);
            return out;
        }
        const std::string path = scratch_ + "/out/" + OutputName(ident);
        std::string why;
        if (!ReadWholeFile(path, out.bytes, &why)) {
            AsRtf(node, rtf, MessageText(ExchangeMsg::ReportWordConversion), out);
            return out;
        }
        ::unlink(path.c_str());
        return out;
    }
    RtfConverter converter;
    std::string plain;
    // Produces UTF-8 only for plain text with UTF-8 encoding. DOS text goes through the OEM code
    // page and gets CRLF line ends. A failed conversion falls back to RTF, and a flattened page is
    // noted.
    const bool utf8 = format_ == kFormatText && encoding_ == TextEncoding::Utf8;
    if (!converter.RtfToText(rtf, utf8 ? RtfTextMode::Utf8 : RtfTextMode::Text, plain)) {
        AsRtf(node, rtf, MessageText(ExchangeMsg::ReportTextConversion), out);
        return out;
    }
    if (converter.LastFlattened()) notes.push_back(FormatMessage(ExchangeMsg::ReportPageFlattened, {ReportPageName(node)}));
    out.bytes = format_ == kFormatDosText ? Crlf(AnsiToOem(plain)) : std::move(plain);
    return out;
}

// Bytes that are already RTF pass unchanged, and empty bytes give an empty text. DOS text goes OEM
// to Windows-1252 to UTF-8 to page RTF.
Result<std::string> ExportFileToPageRtf(std::string_view bytes, int format, const std::string& displayName,
                                        const ConverterRun& run) {
    if (IsRtfText(bytes)) return std::string(bytes);
    if (bytes.empty()) return std::string();
    switch (format) {
    case kFormatDosText: {
        std::string ansi = OemToAnsi(bytes);
        return Utf8TextToPageRtf(Cp1252ToUtf8(ansi));
    }
    case 3:
    case 4:
    case 5: {
        // Rows 3 to 5 use the office converter only for bytes starting with this eight-byte
        // signature. The input is "wri" for row 5 and "doc" otherwise, and only RTF is accepted
        // back. Other bytes are read as a text file.
        if (bytes.size() >= 8 && bytes.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") {
            std::string rtf, error;
            if (ConvertWithOffice(bytes, format == 5 ? "wri" : "doc", "rtf", "rtf", rtf, displayName, error, run) !=
                ConvertResult::Ok)
                return Fail(MsgId{MsgDomain::Exchange, int(ExchangeMsg::ConverterFailed)}, error, "office conversion");
            if (!IsRtfText(rtf))
                return Fail(MsgId{MsgDomain::Exchange, int(ExchangeMsg::ConverterFailed)},
                            FormatMessage(ExchangeMsg::ConverterFailed, {displayName, MessageText(ExchangeMsg::ConverterNoOutput)}));
            return rtf;
        }
        return TextFileToPageRtf(bytes);
    }
    default: return TextFileToPageRtf(bytes);
    }
}

} // namespace zt
