// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/htmlsearch.h"

#include "exchange/htmlexport.h"

#include "base/cp1252.h"
#include "exchange/rtfhtml/htmlchars.h"

#include <cstdint>
#include <unordered_map>

namespace zt::htmlsite {

void AppendJsonString(std::string& out, std::string_view utf8) {
    static const char* kHex = "0123456789abcdef";
    out.push_back('"');
    size_t plain = 0; // start of the run of bytes that go out as they are
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Printable ASCII other than the quote, the backslash and the three markup characters
        // stays in the run, as does every byte from 0x80 up except 0xE2.
        if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c != 0xE2) continue;
        // 0xE2 leads the three-byte forms E2 80 A8 (U+2028) and E2 80 A9 (U+2029); masking the
        // third byte with 0xFE accepts just those two, and any other character starting with 0xE2
        // stays in the run.
        if (c == 0xE2) {
            // U+2028 and U+2029 end a line inside a script's string in older browsers.
            if (i + 2 < utf8.size() && uint8_t(utf8[i + 1]) == 0x80 && (uint8_t(utf8[i + 2]) & 0xFE) == 0xA8) {
                out.append(utf8.data() + plain, i - plain);
                out += uint8_t(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                plain = i + 3;
                // This skips the two continuation bytes; the loop's ++i skips the lead byte.
                i += 2;
            }
            continue;
        }
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        // A carriage return is flushed past and writes nothing, so CR LF comes out as \n.
        case '\r': break;
        case '\t': out += "\\t"; break;
        default: // "<", ">", "&" (so that the index can sit in a script) and control characters
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    // The run after the last escape, or the whole input if nothing needed one.
    out.append(utf8.data() + plain, utf8.size() - plain);
    out.push_back('"');
}

namespace {

// Gives the code point of an entity name taken without "&" and ";", or 0 when the name is unknown
// or invalid; the caller reads 0 as "no entity". The name table is built on the first call from
// HtmlEntityName for every code point from 0x20 to 0x26FF. Since emplace never overwrites, a name
// given for several code points keeps the lowest one.
char32_t EntityValue(std::string_view name) {
    static const std::unordered_map<std::string_view, char32_t> kNames = [] {
        std::unordered_map<std::string_view, char32_t> m;
        for (char32_t c = 0x20; c < 0x2700; ++c) {
            const std::string_view n = rtfhtml::HtmlEntityName(c);
            if (!n.empty()) m.emplace(n, c);
        }
        m.emplace("apos", U'\'');
        return m;
    }();
    // A numeric reference is "#" with decimal digits, or "#x"/"#X" with hex digits; any other
    // character, or no digits at all, gives 0.
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        uint32_t v = 0;
        size_t i = hex ? 2 : 1;
        if (i == name.size()) return 0;
        for (; i < name.size(); ++i) {
            const char c = name[i];
            int d = c >= '0' && c <= '9' ? c - '0' : -1;
            if (hex && d < 0) d = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return 0;
            v = v * (hex ? 16 : 10) + uint32_t(d);
            // This is checked after every digit, so v stays below 0x10FFFF * 16 + 16 and cannot
            // overflow. For example, "#x110000" returns 0 at its last digit.
            if (v > 0x10FFFF) return 0;
        }
        // Surrogates give 0, and so does "#0", since 0 is the failure value.
        return (v >= 0xD800 && v <= 0xDFFF) ? 0 : char32_t(v);
    }
    const auto it = kNames.find(name);
    return it == kNames.end() ? 0 : it->second;
}

// Whether a tag (its name folded to upper case) ends a line of the text.
bool BreaksLine(std::string_view name) {
    // Switching on the length first compares each name only with the names of that length; names
    // arrive upper case from AppendHtmlText.
    switch (name.size()) {
    case 1: return name[0] == 'P';
    case 2:
        return name == "BR" || name == "TR" || name == "LI" || name == "UL" || name == "OL" || name == "HR" ||
               name == "DT" || name == "DD" || (name[0] == 'H' && name[1] >= '1' && name[1] <= '6');
    case 3: return name == "DIV" || name == "PRE";
    case 5: return name == "TABLE";
    case 10: return name == "BLOCKQUOTE";
    default: return false;
    }
}

} // namespace

// One pass over the HTML. Runs of printable ASCII are appended whole, and every other byte flushes
// the run and is handled alone. `start` protects the text already in `out`: separating and the
// final trim never reach before it. For example, "<p>a  b</p>" gives "a b": the first P finds
// nothing to separate, the two blanks collapse into one, and the line feed from the closing P is
// trimmed away.
void AppendHtmlText(std::string& out, std::string_view html) {
    const size_t start = out.size();
    // What ends the text so far: nothing (at the start), a blank or a line feed.
    auto separate = [&](char c) {
        // Nothing goes before the first text, and nothing after a line feed. A trailing blank
        // becomes `c`, so "a <br>" ends as "a\n" and not "a \n".
        if (out.size() == start) return;
        char& last = out.back();
        if (last == '\n') return;
        if (last == ' ') last = c;
        else out.push_back(c);
    };
    size_t plain = 0; // start of the run of bytes that go out as they are
    const size_t n = html.size();
    auto flush = [&](size_t i) {
        if (i > plain) out.append(html.data() + plain, i - plain);
    };
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(html[i]);
        if (c >= 0x21 && c < 0x80 && c != '<' && c != '&') {
            ++i;
            continue;
        }
        flush(i);
        if (c == '<') {
            // An unclosed comment swallows the rest of the input.
            if (html.compare(i, 4, "<!--") == 0) {
                const size_t close = html.find("-->", i + 4);
                i = close == std::string_view::npos ? n : close + 3;
            } else {
                // The tag ends at its first ">", even one inside a quoted attribute value; without
                // any ">" the rest of the input is dropped.
                const size_t close = html.find('>', i + 1);
                size_t k = i + 1;
                // The slash is skipped, so closing tags separate text just as opening tags do.
                if (k < n && html[k] == '/') ++k;
                // Names are folded into at most 12 bytes; a longer name is cut off there.
                char name[12];
                size_t len = 0;
                for (; k < n && len < sizeof name; ++k, ++len) {
                    const char a = html[k];
                    if (!((a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z') || (a >= '0' && a <= '9'))) break;
                    name[len] = a >= 'a' && a <= 'z' ? char(a - 32) : a;
                }
                const std::string_view tag(name, len);
                if (BreaksLine(tag)) separate('\n');
                else if (tag == "TD" || tag == "TH") separate(' ');
                i = close == std::string_view::npos ? n : close + 1;
            }
        } else if (c == '&') {
            // The ";" must lie within 12 bytes of "&", so names of up to 11 characters are tried.
            // Otherwise, or for an unknown name, the "&" is kept as text and scanning goes on
            // right after it.
            const size_t semi = html.find(';', i + 1);
            const char32_t v =
                semi != std::string_view::npos && semi - i <= 12 ? EntityValue(html.substr(i + 1, semi - i - 1)) : 0;
            if (v) {
                // A reference to a blank or tab, such as &#32;, collapses like literal white
                // space.
                if (v == ' ' || v == '\t') separate(' ');
                else AppendUtf8(out, v);
                i = semi + 1;
            } else {
                out.push_back('&');
                ++i;
            }
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            separate(' ');
            ++i;
        } else if (c >= 0x80) {
            // Each byte from 0x80 up is read as one Windows-1252 character and written as UTF-8.
            AppendUtf8(out, Cp1252ToUnicode(c));
            ++i;
        } else {
            ++i; // other control characters
        }
        // The next run starts after the byte or construct just handled.
        plain = i;
    }
    // The last run goes out, and then trailing blanks and line feeds are trimmed, but only back to
    // `start`.
    flush(n);
    while (out.size() > start && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
}

// Each entry goes into script_ as one JSON object, with a separator before every entry but the
// first. The keys t, u and x are the p.t, p.u and p.x the search page reads.
void SearchIndex::Add(std::string_view titleUtf8, std::string_view href, std::string_view textUtf8) {
    if (count_++ > 0) script_ += ",\n";
    script_ += "{\"t\":";
    AppendJsonString(script_, titleUtf8);
    script_ += ",\"u\":";
    AppendJsonString(script_, href);
    script_ += ",\"x\":";
    AppendJsonString(script_, textUtf8);
    script_ += "}";
}

// Closes the array and the call, hands the text over, and resets to an empty array, so the object
// can collect a new index.
std::string SearchIndex::TakeScript() {
    script_ += kScriptTail;
    std::string out = std::move(script_);
    script_ = std::string(kScriptHead) + "[";
    count_ = 0;
    return out;
}

// Strips the head and the last three bytes ");\n". For an empty index, "ztSearchIndex([]\n);\n"
// gives "[]\n".
std::string_view SearchIndex::JsonIn(std::string_view script) {
    // The JSON ends with its line feed, before ");\n".
    if (script.size() < kScriptHead.size() + 3) return {};
    return script.substr(kScriptHead.size(), script.size() - kScriptHead.size() - 3);
}

// The document name is HTML-escaped before it goes into the title and the heading. The first
// script defines ztSearchIndex before ztSearch.js calls it. A page is a hit when every typed word
// occurs in its title or text, both folded with German case rules. Its context is up to 60
// characters before and 80 after the first word's first hit in the text.
std::string SearchPage(std::string_view documentNameUtf8) {
    const std::string name = HtmlEscape(documentNameUtf8);
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">\n<title>Suche in: " + name +
            "</title>\n";
    page += "<style>body{font-family:sans-serif;margin:1em 2em}input{font-size:1.1em;width:60%}"
            "li{margin:.4em 0}.ctx{color:#555;font-size:.9em}mark{background:#ff6}</style>\n";
    page += "</head><body>\n<h2>Suche in: " + name + "</h2>\n";
    page += "<p><a href=\"ztContent.htm\">Inhaltsverzeichnis</a></p>\n";
    page += "<form id=\"f\"><input id=\"q\" type=\"search\" autofocus placeholder=\"Suchbegriffe\">"
            " <button type=\"submit\">Suchen</button></form>\n";
    page += "<p id=\"n\"></p><ol id=\"r\"></ol>\n";
    page += "<noscript><p>Die Suche braucht JavaScript.</p></noscript>\n";
    // The last script reads ?q= from the address, with "+" as a blank, and searches at once; a
    // malformed escape leaves the field empty.
    page += R"JS(<script>
var ztPages = [];
function ztSearchIndex(pages) { ztPages = pages; }
function ztFold(s) { return s.toLocaleLowerCase('de'); }
function ztRun() {
  var q = ztFold(document.getElementById('q').value).split(/\s+/).filter(function (w) { return w.length > 0; });
  var list = document.getElementById('r'), count = document.getElementById('n');
  while (list.firstChild) list.removeChild(list.firstChild);
  if (q.length === 0) { count.textContent = ''; return false; }
  var hits = 0;
  ztPages.forEach(function (p) {
    var title = ztFold(p.t), text = ztFold(p.x);
    for (var i = 0; i < q.length; ++i)
      if (title.indexOf(q[i]) < 0 && text.indexOf(q[i]) < 0) return;
    ++hits;
    var li = document.createElement('li'), a = document.createElement('a');
    a.href = p.u; a.textContent = p.t; li.appendChild(a);
    var at = text.indexOf(q[0]);
    if (at >= 0) {
      var ctx = document.createElement('div'); ctx.className = 'ctx';
      var from = Math.max(0, at - 60);
      ctx.appendChild(document.createTextNode((from > 0 ? '\u2026' : '') + p.x.substring(from, at)));
      var m = document.createElement('mark'); m.textContent = p.x.substr(at, q[0].length); ctx.appendChild(m);
      ctx.appendChild(document.createTextNode(p.x.substr(at + q[0].length, 80) + '\u2026'));
      li.appendChild(ctx);
    }
    list.appendChild(li);
  });
  count.textContent = hits === 1 ? '1 Seite gefunden' : hits + ' Seiten gefunden';
  return false;
}
document.getElementById('f').onsubmit = function () { ztRun(); return false; };
document.getElementById('q').oninput = ztRun;
</script>
<script src="ztSearch.js"></script>
<script>
(function () {
  var m = /[?&]q=([^&#]*)/.exec(location.search);
  if (!m) return;
  try { document.getElementById('q').value = decodeURIComponent(m[1].replace(/\+/g, ' ')); } catch (e) { return; }
  ztRun();
})();
</script>
</body></html>
)JS";
    return page;
}

} // namespace zt::htmlsite
