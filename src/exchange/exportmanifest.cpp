// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/exportmanifest.h"
#include "exchange/exchangemessages.h"

#include "base/cp1252.h"
#include "exchange/exchangeutil.h"

#include <cstdlib>

namespace zt {

namespace {

// Parse requires this exact first line, after a trailing CR is stripped.
constexpr std::string_view kHeader = "Zettrix-Export 1";
constexpr size_t kMaxManifest = size_t(256) << 20;
constexpr int kMaxDepth = 10000;

// Each field starts with a tab, and backslash, tab, LF and CR are escaped. A value can therefore
// never end its record or split into two fields; for example, a tab inside "a<TAB>b" is written as
// the two characters backslash and t.
void Field(std::string& out, std::string_view s) {
    out.push_back('\t');
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out.push_back(c);
        }
    }
}

// Reverses Field. A lone backslash at the end is kept as it is, and an unknown escape such as
// backslash-x gives just "x".
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char n = s[++i];
        out.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    }
    return out;
}

// Splits only on raw tabs; escaped tabs are still text at this point. The result always has at
// least one field, so f[0], the record key, can be read without a check.
std::vector<std::string> Split(std::string_view line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (true) {
        size_t tab = line.find('\t', pos);
        fields.push_back(Unescape(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos)));
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    return fields;
}

// Allows empty and "." (a page without a directory). Otherwise the path must be relative, with no
// NUL or backslash, no empty, "." or ".." component (so "a//b" and "a/" fail), and valid UTF-8.
bool SafeRelative(std::string_view p) {
    if (p.empty() || p == ".") return true;
    if (p.front() == '/' || p.find('\0') != std::string_view::npos || p.find('\\') != std::string_view::npos) return false;
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t slash = p.find('/', pos);
        if (slash == std::string_view::npos) slash = p.size();
        const std::string_view c = p.substr(pos, slash - pos);
        if (c.empty() || c == "." || c == "..") return false;
        pos = slash + 1;
    }
    return IsUtf8(p);
}

// The whole string must be consumed, so "12x" and "" fail. The length limit of 20 covers a sign
// plus the 19 digits of int64.
bool Number(const std::string& s, int64_t& v) {
    if (s.empty() || s.size() > 20) return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return end && *end == '\0';
}

// Indexed by format number, matching TextFormatIndex (0 "txt", 1 "dos", 2 "rtf", 6 "any"), one
// name for each of the kTextFormatCount rows.
const char* kFormatNames[] = {"txt", "dos", "rtf", "doc", "doc97", "wri", "any"};

// The error's text says where the list is wrong; the caller names the file.
Failure Bad(std::string_view what) {
    return Fail(MsgId{MsgDomain::Exchange, int(ExchangeMsg::ExportManifestDamaged)}, std::string(what), "manifest");
}

} // namespace

// After the header come the scope, format, encoding and content lines, then each page record
// followed by its file records. A file record belongs to the page before it. A format out of range
// is written as "rtf".
std::string ExportManifest::Write() const {
    std::string out(kHeader);
    out += "\nscope";
    Field(out, scope == ExportWhat::Document ? "document" : scope == ExportWhat::Subtree ? "subtree" : "page");
    out += "\nformat";
    Field(out, format >= 0 && format < kTextFormatCount ? kFormatNames[format] : "rtf");
    out += "\nencoding";
    Field(out, TextEncodingName(encoding));
    out += "\ncontent";
    Field(out, std::to_string(int(content)));
    out += "\n";
    for (const ManifestPage& p : pages) {
        out += "page";
        Field(out, std::to_string(p.depth));
        Field(out, std::to_string(p.mtime));
        Field(out, std::to_string(p.ctime));
        Field(out, p.dir);
        Field(out, p.text);
        // Titles are stored in Windows-1252 and written as UTF-8; Parse converts them back and
        // writes '_' for characters that cannot be converted.
        Field(out, Cp1252ToUtf8(p.title));
        out += "\n";
        for (const ManifestFile& f : p.files) {
            out += "file";
            Field(out, std::to_string(f.mtime));
            Field(out, f.path);
            Field(out, Cp1252ToUtf8(f.name));
            out += "\n";
        }
    }
    return out;
}

Result<ExportManifest> ExportManifest::Parse(std::string_view bytes) {
    if (bytes.size() > kMaxManifest) return Bad("zu groß");
    ExportManifest m;
    size_t pos = 0, lineNo = 0;
    bool header = false;
    // Records are split at LF and a trailing CR is dropped, so CRLF files read the same. lineNo
    // counts every line, header and blank lines included, so the position in a message matches the
    // file.
    while (pos < bytes.size()) {
        size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) lf = bytes.size();
        std::string_view line = bytes.substr(pos, lf - pos);
        pos = lf + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!header) {
            if (line != kHeader) return Bad("unbekannte Fassung");
            header = true;
            continue;
        }
        if (line.empty()) continue;
        const std::vector<std::string> f = Split(line);
        const std::string where = "Zeile " + std::to_string(lineNo);
        // A later scope, format, encoding or content line overrides an earlier one. Lines with an
        // unknown key, or with fewer fields than their key needs, fall to the last branch and are
        // ignored.
        if (f[0] == "scope" && f.size() >= 2) {
            if (f[1] == "document") m.scope = ExportWhat::Document;
            else if (f[1] == "subtree") m.scope = ExportWhat::Subtree;
            else if (f[1] == "page") m.scope = ExportWhat::Page;
            else return Bad(where);
        } else if (f[0] == "format" && f.size() >= 2) {
            m.format = -1;
            for (int i = 0; i < kTextFormatCount; ++i)
                if (f[1] == kFormatNames[i]) m.format = i;
            if (m.format < 0) return Bad(where);
        } else if (f[0] == "encoding" && f.size() >= 2) {
            auto e = ParseTextEncoding(f[1]);
            if (!e) return Bad(where);
            m.encoding = *e;
        } else if (f[0] == "content" && f.size() >= 2) {
            if (f[1] != "0" && f[1] != "1" && f[1] != "2") return Bad(where);
            // Only "0", "1" and "2" get here, so the digit maps straight onto ExportContent.
            m.content = ExportContent(f[1][0] - '0');
        } else if (f[0] == "page" && f.size() >= 7) {
            ManifestPage p;
            int64_t depth = 0;
            if (!Number(f[1], depth) || depth < 0 || depth > kMaxDepth || !Number(f[2], p.mtime) ||
                !Number(f[3], p.ctime) || !SafeRelative(f[4]) || !SafeRelative(f[5]) || f[5] == "." || !IsUtf8(f[6]))
                return Bad(where);
            // The walk climbs one level at a time.
            const int previous = m.pages.empty() ? -1 : m.pages.back().depth;
            // The first page must be at depth 0, and each later page may go at most one level
            // deeper but any number shallower. Depths 0,1,2,1,0 are accepted; 0,2 is rejected.
            if (depth > previous + 1 || (m.pages.empty() && depth != 0)) return Bad(where);
            p.depth = int(depth);
            p.dir = f[4];
            p.text = f[5];
            p.title = Utf8ToCp1252(f[6], '_');
            m.pages.push_back(std::move(p));
        } else if (f[0] == "file" && f.size() >= 4) {
            ManifestFile file;
            // A file record needs a page before it and a path that is neither empty nor ".".
            if (m.pages.empty() || !Number(f[1], file.mtime) || !SafeRelative(f[2]) || f[2].empty() || f[2] == "." ||
                !IsUtf8(f[3]))
                return Bad(where);
            file.path = f[2];
            file.name = Utf8ToCp1252(f[3], '_');
            m.pages.back().files.push_back(std::move(file));
        } else {
            // Records of a later version are skipped.
        }
    }
    // Input with no lines at all has no header. A header alone gives a manifest with default
    // settings and no pages.
    if (!header) return Bad("leer");
    return m;
}

} // namespace zt
