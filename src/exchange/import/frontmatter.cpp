// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/import/frontmatter.h"

#include <ctime>

namespace zt::import {

namespace {

// Strips spaces, tabs and carriage returns from both ends; a CR left by Windows line ends goes
// here, while newlines are never touched.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Double-quoted values know backslash escapes: "\n" and "\t" become control characters, and any
// other escaped character stands for itself, so "a\"b" gives a"b. Single-quoted values know only
// the doubled quote, so 'it''s' gives it's.
std::string Unquote(std::string_view v) {
    v = Trim(v);
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        const char q = v.front();
        v = v.substr(1, v.size() - 2);
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            // The i + 1 check keeps a backslash at the very end as a plain character.
            if (q == '"' && v[i] == '\\' && i + 1 < v.size()) {
                ++i;
                out += v[i] == 'n' ? '\n' : v[i] == 't' ? '\t' : v[i];
            } else if (q == '\'' && v[i] == '\'' && i + 1 < v.size() && v[i + 1] == '\'') {
                out += '\'';
                ++i;
            } else {
                out += v[i];
            }
        }
        return out;
    }
    // A comment after a plain scalar.
    const size_t hash = v.find(" #");
    // Only a '#' after a space starts a comment, so "C#" stays whole while "draft # later" gives
    // "draft".
    if (hash != std::string_view::npos) v = Trim(v.substr(0, hash));
    return std::string(v);
}

// "[a, b]" is split at commas only. Any other value is split at commas and spaces, so "a, b" and
// "a b" both give a and b; the empty item between ',' and ' ' is dropped.
std::vector<std::string> FlowList(std::string_view v) {
    std::vector<std::string> out;
    v = Trim(v);
    if (v.size() < 2 || v.front() != '[' || v.back() != ']') {
        if (!v.empty()) {
            // "tags: a b" or "tags: a, b"
            size_t from = 0;
            while (from < v.size()) {
                size_t end = v.find_first_of(", ", from);
                if (end == std::string_view::npos) end = v.size();
                std::string item = Unquote(v.substr(from, end - from));
                if (!item.empty()) out.push_back(item);
                from = end + 1;
            }
        }
        return out;
    }
    v = v.substr(1, v.size() - 2);
    size_t from = 0;
    // The <= lets the item after the last comma be read. For "[]" the single empty item is
    // dropped, so the result is empty.
    while (from <= v.size()) {
        size_t end = v.find(',', from);
        if (end == std::string_view::npos) end = v.size();
        std::string item = Unquote(v.substr(from, end - from));
        if (!item.empty()) out.push_back(item);
        from = end + 1;
    }
    return out;
}

// If the range runs past the end, false comes back with v untouched. On a non-digit, false comes
// back with v holding the digits before it.
bool Digits(std::string_view s, size_t at, size_t n, int& v) {
    if (at + n > s.size()) return false;
    v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// The names must be written in lower case with underscores: ASCII letters in the key are lowered,
// and '-' or ' ' count as '_', so "Last-Modified" matches "last_modified".
bool IsKey(std::string_view key, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (n.size() != key.size()) continue;
        bool same = true;
        for (size_t i = 0; i < n.size() && same; ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (c == '-' || c == ' ') c = '_';
            same = c == n[i];
        }
        if (same) return true;
    }
    return false;
}

} // namespace

int64_t ParseDateTime(std::string_view s) {
    s = Trim(s);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
    // A bare number of 9 to 16 digits is a timestamp. Above 100000000000 it counts as
    // milliseconds, so "1700000000000" gives 1700000000, while "1700000000" stays.
    if (s.size() >= 9 && s.size() <= 16 && s.find_first_not_of("0123456789") == std::string_view::npos) {
        int64_t v = 0;
        for (char c : s) v = v * 10 + (c - '0');
        return v > 100000000000LL ? v / 1000 : v;
    }
    std::tm tm{};
    int y, mo, d;
    if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
        !Digits(s, 8, 2, d))
        return 0;
    // Years outside 1970 to 9999 give 0, the same as no date.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1970 || y > 9999) return 0;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    size_t p = 10;
    int h = 0, mi = 0, se = 0;
    // Example: for "2023-11-14T22:13:05.5+01:00", p moves from 10 to 16 after the minutes, to 19
    // after the seconds, then past the fraction, whose digits are dropped, and stops at '+'.
    if (p < s.size() && (s[p] == 'T' || s[p] == ' ') && Digits(s, p + 1, 2, h) && p + 3 < s.size() &&
        s[p + 3] == ':' && Digits(s, p + 4, 2, mi)) {
        p += 6;
        if (p < s.size() && s[p] == ':' && Digits(s, p + 1, 2, se)) p += 3;
        if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
            ++p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        }
    }
    // Sixty seconds is allowed, as for a leap second.
    if (h > 23 || mi > 59 || se > 60) return 0;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    while (p < s.size() && s[p] == ' ') ++p;
    // timegm reads the fields as UTC.
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) return int64_t(timegm(&tm));
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        int oh = 0, om = 0;
        const int sign = s[p] == '-' ? -1 : 1;
        if (!Digits(s, p + 1, 2, oh)) return int64_t(timegm(&tm));
        size_t q = p + 3;
        if (q < s.size() && s[q] == ':') ++q;
        Digits(s, q, 2, om);
        // The offset is subtracted: "10:00-05:00" has sign -1 and gives 15:00 UTC. If the minutes
        // are missing, om stays 0, so "+01" counts as one hour.
        return int64_t(timegm(&tm)) - sign * (oh * 3600 + om * 60);
    }
    // With no zone the time is local. tm_isdst of -1 lets mktime decide on summer time, and its
    // failure value -1 becomes 0.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    return t < 0 ? 0 : int64_t(t);
}

std::string_view ReadFrontMatter(std::string_view text, FrontMatter& out) {
    // out is reset first, so a text without front matter leaves present false. An optional UTF-8
    // byte order mark may come before the opening "---".
    out = FrontMatter();
    std::string_view t = text;
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    if (t.substr(0, 3) != "---") return text;
    size_t p = 3;
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == '\r')) ++p;
    // Only blanks may follow the opening dashes, so "----" or "--- x" is no front matter.
    if (p >= t.size() || t[p] != '\n') return text;
    const size_t start = p + 1;
    size_t end = std::string_view::npos, after = 0;
    for (size_t line = start; line < t.size();) {
        size_t nl = t.find('\n', line);
        std::string_view l = Trim(t.substr(line, nl == std::string_view::npos ? std::string_view::npos : nl - line));
        if (l == "---" || l == "...") {
            end = line;
            after = nl == std::string_view::npos ? t.size() : nl + 1;
            break;
        }
        if (nl == std::string_view::npos) break;
        line = nl + 1;
    }
    // Without a closing "---" or "..." line, the text comes back whole.
    if (end == std::string_view::npos) return text;
    out.present = true;
    std::string_view yaml = t.substr(start, end - start);
    // listKey is the key of the last "key:" line that had nothing after it. The "- item" lines
    // that follow belong to it.
    std::string listKey;
    size_t line = 0;
    while (line < yaml.size()) {
        size_t nl = yaml.find('\n', line);
        std::string_view raw = yaml.substr(line, nl == std::string_view::npos ? std::string_view::npos : nl - line);
        line = nl == std::string_view::npos ? yaml.size() : nl + 1;
        std::string_view l = Trim(raw);
        if (l.empty() || l[0] == '#') continue;
        // List items are tested before the indent check, so "  - a" counts like "- a". A dash with
        // no list open falls through and is dropped.
        if (l[0] == '-' && (l.size() == 1 || l[1] == ' ') && !listKey.empty()) {
            std::string item = Unquote(l.substr(1));
            if (item.empty()) continue;
            if (IsKey(listKey, {"tags", "tag", "keywords"})) out.tags.push_back(item);
            else if (IsKey(listKey, {"author", "authors"}) && out.author.empty()) out.author = item;
            continue;
        }
        // Indented lines that are not list items are skipped and leave listKey as it is.
        if (raw.size() > 0 && (raw[0] == ' ' || raw[0] == '\t')) continue; // nested mapping: skipped
        const size_t colon = l.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = Trim(l.substr(0, colon));
        std::string_view value = Trim(l.substr(colon + 1));
        // Every top-level key line closes the previous list, and an empty value opens a new one.
        listKey = value.empty() ? std::string(key) : std::string();
        if (IsKey(key, {"title"})) out.title = Unquote(value);
        else if (IsKey(key, {"created", "date", "creation_date", "created_at", "date_created", "ctime"}))
            out.created = ParseDateTime(value);
        else if (IsKey(key, {"updated", "modified", "last_modified", "date_modified", "updated_at", "mtime",
                             "lastmod"}))
            out.updated = ParseDateTime(value);
        else if (IsKey(key, {"author", "authors"})) {
            auto list = FlowList(value);
            // A flow list gives its first author. Any other value is taken whole, so "a, b" stays
            // one author.
            if (!value.empty() && value.front() == '[' && !list.empty()) out.author = list.front();
            else out.author = Unquote(value);
        } else if (IsKey(key, {"tags", "tag", "keywords"})) {
            for (auto& tag : FlowList(value)) out.tags.push_back(tag);
        } else if (IsKey(key, {"order"})) {
            // A small positive number; anything else is no order.
            int n = 0;
            // The first non-digit makes n negative, and it stays negative after that, so "3a"
            // gives 0. The bound allows seven digits; "10000000" turns to -1 at its eighth.
            for (char c : value) n = c >= '0' && c <= '9' && n < 1000000 ? n * 10 + (c - '0') : -1;
            out.order = n > 0 ? n : 0;
        }
    }
    // The Markdown starts after the closing line's newline. When there is a byte order mark, the
    // result is cut from the text without it.
    return t.substr(after);
}

} // namespace zt::import
