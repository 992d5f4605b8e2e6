// SPDX-License-Identifier: GPL-3.0-or-later
// Filters, format detection and the text file opener.
#include "exchange/textfiles.h"
#include "exchange/exchangemessages.h"
#include "core/coremessages.h"

#include "base/cp1252.h"
#include "base/fileio.h"
#include "base/basemessages.h"
#include "base/names.h"
#include "base/prompter.h"
#include "exchange/htmlimport.h"
#include "exchange/oemcodepage.h"
#include "exchange/textencoding.h"
#include "text/pagertf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt {

namespace {

std::string Field(int index, int n) {
    std::string_view s(TextFormatDescription(index));
    for (int i = 0; i < n; ++i) {
        size_t lf = s.find('\n');
        if (lf == std::string_view::npos) return {};
        s.remove_prefix(lf + 1);
    }
    return std::string(s.substr(0, s.find('\n')));
}

struct FilterEntry {
    int row;
    std::string label, pattern;
};

// Only the rows available on this system, each keeping its table row, so a position in a dialog
// filter maps back to a row.
std::vector<FilterEntry> FilterEntries(bool forWriting) {
    std::vector<FilterEntry> entries;
    for (int i = 0; i < kTextFormatCount; ++i)
        if (TextFormatAvailable(i, forWriting)) entries.push_back({i, Field(i, forWriting ? 0 : 1), Field(i, 2)});
    return entries;
}

// Lowers only ASCII letters; bytes above 127, such as those of UTF-8 names, stay as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The first bytes of a file, empty when it cannot be read.
std::string Head(const std::string& path, size_t n) {
    // O_NONBLOCK lets the open return at once on a FIFO instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string buf(n, '\0');
    // A single read, so a short file gives fewer than n bytes, and a failed read gives an empty
    // head, as a missing file does.
    ssize_t got = ::read(fd, buf.data(), n);
    ::close(fd);
    buf.resize(got > 0 ? size_t(got) : 0);
    return buf;
}

// Only the Write row is handed to the converter as ".wri"; every other converted row as ".doc".
const char* ConverterExtension(int row) { return row == kFormatWrite ? "wri" : "doc"; }

// ---- the file kinds

class CZTPlainTextFile : public CZTTextFile {
public:
    // oem marks an MS-DOS text file: ReadAll turns its bytes from the MS-DOS into the Windows code
    // page, and Write turns them back.
    CZTPlainTextFile(std::string path, TextOpenMode mode, bool oem) : path_(std::move(path)), mode_(mode), oem_(oem) {}

    // For reading, Open only checks that the path is a regular file (a directory reports the
    // system's EISDIR text), and the bytes are read later by ReadAll. For writing it opens the
    // writer, which puts the file in place only when Close commits it.
    bool Open(std::string& error) {
        if (mode_ == TextOpenMode::Read) {
            struct stat st;
            if (::stat(path_.c_str(), &st) != 0) {
                error = FormatMessage(CoreMsg::FileLoadError, {path_ + "\n" + SystemErrorText(errno)});
                return false;
            }
            if (!S_ISREG(st.st_mode)) {
                error = FormatMessage(CoreMsg::FileLoadError,
                                      {path_ + "\n" + (S_ISDIR(st.st_mode) ? SystemErrorText(EISDIR)
                                                                           : MessageText(BaseMsg::ErrNotRegular))});
                return false;
            }
            return true;
        }
        if (!writer_.Open(path_)) {
            error = FormatMessage(CoreMsg::FileWriteFailed, {path_ + "\n" + writer_.Error()});
            return false;
        }
        return true;
    }
    bool ReadAll(std::string& out, std::string& error) override {
        std::string why;
        // limit caps how many bytes are read.
        if (!ReadWholeFile(path_, out, &why, limit)) {
            error = FormatMessage(CoreMsg::FileLoadError, {path_ + "\n" + why});
            return false;
        }
        if (oem_) out = OemToAnsi(out);
        return true;
    }
    bool Write(std::string_view bytes, std::string& error) override {
        bool ok;
        if (oem_) {
            std::string oem = AnsiToOem(bytes), crlf;
            crlf.reserve(oem.size() + oem.size() / 16);
            for (size_t i = 0; i < oem.size(); ++i) {
                // A LF gets a CR only when none is before it, so "a\nb\r\n" becomes "a\r\nb\r\n"
                // and existing CR LF ends are not doubled.
                if (oem[i] == '\n' && (i == 0 || oem[i - 1] != '\r')) crlf.push_back('\r');
                crlf.push_back(oem[i]);
            }
            ok = writer_.Write(crlf);
        } else {
            ok = writer_.Write(bytes);
        }
        if (!ok) error = FormatMessage(CoreMsg::FileWriteFailed, {path_ + "\n" + writer_.Error()});
        return ok;
    }
    bool Close(std::string& error) override {
        // A file opened for reading has nothing to put in place.
        if (mode_ == TextOpenMode::Read) return true;
        if (!writer_.Commit()) {
            error = FormatMessage(CoreMsg::FileWriteFailed, {path_ + "\n" + writer_.Error()});
            return false;
        }
        return true;
    }
    uint64_t limit = kMaxReadBytes;

private:
    std::string path_;
    TextOpenMode mode_;
    bool oem_;
    CAtomicFileWriter writer_;
};

// A file read or written through LibreOffice: reading converts the whole
// file to RTF at once; writing collects the RTF and converts it at Close.
class CZTConvertedTextFile : public CZTTextFile {
public:
    // row is the detected table row; it is kept as the file's type and chooses the extension the
    // converter is told.
    CZTConvertedTextFile(std::string path, TextOpenMode mode, int row, const TextFileOptions& options)
        : path_(std::move(path)), mode_(mode), options_(options) {
        type_ = row;
        converted_ = true;
    }
    bool ReadAll(std::string& out, std::string& error) override {
        out.clear();
        std::string bytes, why;
        if (!ReadWholeFile(path_, bytes, &why, limit)) {
            error = FormatMessage(CoreMsg::FileLoadError, {path_ + "\n" + why});
            return false;
        }
        // An empty file reads as empty text without starting the converter.
        if (bytes.empty()) return true; // nothing to convert
        Status(FormatMessage(ExchangeMsg::ConvertingFile, {FileNamePart(path_)}));
        const ConvertResult r =
            ConvertWithOffice(bytes, ConverterExtension(type_), "rtf", "rtf", out, path_, error, options_.run, limit);
        Status({});
        if (r != ConvertResult::Ok) return false;
        // Output that does not start like RTF fails the read even when the converter reported
        // success.
        if (!IsRtf(out)) {
            error = FormatMessage(ExchangeMsg::ConverterFailed, {path_, MessageText(ExchangeMsg::ConverterNoOutput)});
            out.clear();
            return false;
        }
        return true;
    }
    // Only collects the RTF; the conversion and any failure of it come at Close.
    bool Write(std::string_view bytes, std::string& error) override {
        rtf_.append(bytes);
        return true;
    }
    bool Close(std::string& error) override {
        if (mode_ == TextOpenMode::Read) return true;
        Status(FormatMessage(ExchangeMsg::ConvertingFile, {FileNamePart(path_)}));
        std::string doc;
        // Every export is converted with the "doc:MS Word 97" filter, whatever row was detected,
        // and the file at path is replaced only when the conversion succeeded.
        const ConvertResult r =
            ConvertWithOffice(rtf_, "rtf", "doc:MS Word 97", "doc", doc, path_, error, options_.run);
        Status(MessageText(ExchangeMsg::SavingFileWait));
        bool ok = r == ConvertResult::Ok;
        std::string why;
        if (ok && !WriteFileReplacing(path_, doc, &why)) {
            error = FormatMessage(CoreMsg::FileWriteFailed, {path_ + "\n" + why});
            ok = false;
        }
        Status({});
        return ok;
    }
    uint64_t limit = kMaxReadBytes;

private:
    static bool IsRtf(std::string_view s) { return StartsWith(s, "{\\rtf"); }
    void Status(const std::string& text) {
        if (options_.status) options_.status->Status(text);
    }
    std::string path_;
    TextOpenMode mode_;
    TextFileOptions options_;
    std::string rtf_;
};

} // namespace

// Example: two rows give "label1|pattern1|label2|pattern2||", the closing extra "|" ending the
// list.
std::string BuildFilter(bool forWriting) {
    std::string filter;
    for (const FilterEntry& e : FilterEntries(forWriting)) filter += e.label + "|" + e.pattern + "|";
    return filter + "|";
}

// The label is cut at its last " (" so a pattern already in it is not repeated, and "*.*" is
// written as "*"; "Text (*.txt)" with "*.txt" stays "Text (*.txt)".
std::string BuildQtFilter(bool forWriting) {
    std::string filter;
    for (const FilterEntry& e : FilterEntries(forWriting)) {
        std::string label = e.label;
        const std::string pattern = e.pattern == "*.*" ? "*" : e.pattern;
        const size_t paren = label.rfind(" (");
        if (paren != std::string::npos) label.resize(paren);
        if (!filter.empty()) filter += ";;";
        filter += label + " (" + pattern + ")";
    }
    return filter;
}

// Positions count the same available rows BuildFilter lists; a position outside them gives -1.
int FormatOfFilter(int position, bool forWriting) {
    const auto entries = FilterEntries(forWriting);
    return position >= 0 && size_t(position) < entries.size() ? entries[size_t(position)].row : -1;
}

// Splits the Qt filter at ";;" and compares whole entries, so the position found can be given to
// FormatOfFilter for the row.
int FilterPosition(std::string_view entry, bool forWriting) {
    const std::string all = BuildQtFilter(forWriting);
    int position = 0;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(";;", pos);
        if (end == std::string::npos) end = all.size();
        if (std::string_view(all).substr(pos, end - pos) == entry) return position;
        ++position;
        pos = end + 2;
    }
    return -1;
}

int DetectTextFormat(const std::string& path, bool forWriting) {
    if (!forWriting) {
        struct stat st;
        // Reading needs an existing regular file that can be read; anything else is -1 before the
        // name is looked at.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) return -1;
    }
    int guess = -1;
    const std::string name = FileNamePart(path);
    // Only the last four characters count: "notes" ends in "otes" and is text (0), "a.rtf" is 2,
    // "page.html" and "a.pdf" stay -1. A name of four characters or fewer is text only without a
    // dot, so "x.c" is -1.
    if (name.size() > 4) {
        const std::string x = Lower(std::string_view(name).substr(name.size() - 4));
        if (x[0] != '.' && x != "html") guess = 0;
        else if (x == ".doc") guess = 3;
        else if (x == ".rtf") guess = 2;
        else if (x == ".wri") guess = 5;
        else if (x == ".txt") guess = 0;
    } else if (name.find('.') == std::string::npos) {
        guess = 0; // a short name without extension
    }
    // For writing the name alone decides.
    if (forWriting) return guess;
    const std::string head = Head(path, 8);
    if (head.empty()) return guess;
    const bool office = !ConverterCommand().empty();
    // The content only confirms the name's guess or decides an unknown one: a ".txt" file opening
    // with "{\rtf" stays 0, and a ".doc" one stays 3.
    if ((guess == -1 || guess == 2) && StartsWith(head, "{\\rtf")) return 2;
    if (guess == -1 && StartsWith(head, "MZ")) return -1;
    // A Write or Word signature found while the converter command is missing gives -1, so the file
    // is not taken as text.
    if ((guess == -1 || guess == 5) && (StartsWith(head, "\x31\xBE") || StartsWith(head, "\x32\xBE")))
        return office ? 5 : -1;
    if ((guess == -1 || guess == 3) && StartsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return office ? 3 : -1;
    return guess;
}

std::unique_ptr<CZTTextFile> OpenTextFile(const std::string& path, TextOpenMode mode, std::string& error,
                                          const TextFileOptions& options) {
    error.clear();
    const bool writing = mode == TextOpenMode::Write;
    int t = 0;
    if (options.detect) {
        t = DetectTextFormat(path, writing);
        // Word 97 goes by the availability of the Word 6.0 row; rows from Word 6.0 up use the
        // converter when available, other results get a plain file.
        if (t >= kFormatWord6 && TextFormatAvailable(t == kFormatWord97 ? kFormatWord6 : t, writing)) {
            // A reading check made here so an unreadable converted file fails with the system's
            // text before the converter object is made.
            if (!writing && ::access(path.c_str(), R_OK) != 0) {
                error = FormatMessage(CoreMsg::FileLoadError, {path + "\n" + SystemErrorText(errno)});
                return nullptr;
            }
            return std::make_unique<CZTConvertedTextFile>(path, mode, t, options);
        }
        // Without the converter the bytes are read (or written) as they are.
    }
    // The MS-DOS code page applies only when t is 0: a plain detected file, or any file with
    // detection off. A word processor row without the converter keeps t above 0 and so is read as
    // raw bytes.
    const bool oem = options.chosenFormat == kFormatDosText && t == 0;
    auto file = std::make_unique<CZTPlainTextFile>(path, mode, oem);
    // A failed Open gives null, with error set by Open.
    if (!file->Open(error)) return nullptr;
    return file;
}

// Example: UTF-8 text with an accented Latin letter comes back as Windows-1252 bytes, while text
// with a Greek letter, which Windows-1252 lacks, comes back as page RTF.
std::string PlainTextToPageText(std::string_view bytes) {
    if (IsRtfText(bytes)) return std::string(bytes);
    // Plain text in its encoding: Windows-1252 bytes when it has room for
    // every character, else page RTF that holds them.
    const DecodedText text = DecodeText(bytes);
    bool lossless = true;
    std::string ansi = Utf8ToCp1252(text.utf8, '?', &lossless);
    return lossless ? ansi : Utf8TextToPageRtf(text.utf8);
}

bool ReadTextForPage(const std::string& path, std::string& out, std::string& error, const TextFileOptions& options) {
    out.clear();
    struct stat st;
    // The stat check refuses a file that is too large before anything is read; when stat fails,
    // the opener reports the error.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kMaxTextPageBytes) {
        error = FormatMessage(ExchangeMsg::TextFileTooLarge, {path, std::to_string(kMaxTextPageBytes >> 20)});
        return false;
    }
    std::unique_ptr<CZTTextFile> file = OpenTextFile(path, TextOpenMode::Read, error, options);
    if (!file) return false;
    if (!file->ReadAll(out, error)) return false;
    // Checked again after reading, since the bytes read, such as a converted file's RTF, can be
    // more than the size stat gave.
    if (out.size() > kMaxTextPageBytes) {
        out.clear();
        error = FormatMessage(ExchangeMsg::TextFileTooLarge, {path, std::to_string(kMaxTextPageBytes >> 20)});
        return false;
    }
    // MS-DOS text was already put into Windows-1252 by ReadAll and is kept as it is.
    const bool oem = options.chosenFormat == kFormatDosText && file->Type() == 0;
    if (!file->Converted() && !oem && !IsRtfText(out)) {
        const std::string name = Lower(FileNamePart(path));
        const size_t dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
        // The extension is taken from the last dot of the lowered name, so "Page.HTML" also
        // counts.
        if (ext == ".htm" || ext == ".html") {
            // A saved web page: its formatting, tables and pictures.
            HtmlImportOptions html;
            const size_t slash = path.rfind('/');
            // Example: "/docs/a.html" gives "/docs", "/a.html" gives "/", and "a.html" gives ".".
            html.baseDir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
            auto rtf = HtmlToPageRtf(out, html);
            // When the HTML import gives no result, out keeps the file's raw bytes.
            if (rtf) out = std::move(*rtf);
        } else {
            out = PlainTextToPageText(out);
        }
    }
    // For a read file Close has nothing to do, so success here is success of the whole read.
    return file->Close(error);
}

} // namespace zt
