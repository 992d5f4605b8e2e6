// SPDX-License-Identifier: GPL-3.0-or-later
// HTML read in as a formatted page: a saved web page imported as text, and
// HTML pasted from a browser, take this one path. Headings, bold, italic,
// underline, strikethrough, code, superscript and subscript, lists (nested,
// bulleted and numbered), block quotes, preformatted text, links, tables
// and pictures become the page RTF the text view writes itself.
//
// The HTML is untrusted: it is read leniently (unclosed and stray tags,
// unknown entities) in one pass over a bounded list of tokens; scripts,
// styles and the head are left out; pictures come only from local files
// (below the page's own folder or given as file: addresses) and data:
// addresses, never from the network. A picture that is not PNG or JPEG, or
// cannot be read, is left out (its alternative text stays) and counted.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace zt {

struct HtmlImportOptions {
    // The folder relative picture addresses are read from (UTF-8); empty:
    // relative addresses are not read (HTML pasted from a browser).
    std::string baseDir;
    // Whether file: addresses may be read (the page's own pictures).
    bool fileAddresses = true;
    // The most bytes of pictures taken in.
    uint64_t maxPictureBytes = uint64_t(64) << 20;
};

// Page RTF for an HTML document or fragment (UTF-8 or Windows-1252 by its
// byte order mark, its meta charset, else as UTF-8 when it is valid UTF-8).
// Notes (German lines) about what was left out go to `notes` when given.
Result<std::string> HtmlToPageRtf(std::string_view html, const HtmlImportOptions& options,
                                  std::vector<std::string>* notes = nullptr);

// Whether bytes look like an HTML document (a doctype or an <html> tag near
// the start).
bool LooksLikeHtml(std::string_view bytes);

} // namespace zt
