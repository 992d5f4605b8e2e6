// SPDX-License-Identifier: GPL-3.0-or-later
// Markdown (CommonMark with GitHub's tables, strikethrough, task lists and
// autolinks, read by cmark-gfm) to page RTF. Links and pictures are handed to
// a MarkdownTargets, which knows the files around the text: a relative link
// to another Markdown file becomes a page link, a picture a picture in the
// text, another local file an attached file. "[[Wiki Links]]",
// "[[Link|Text]]" and "![[bild.png]]" are read in text as Obsidian writes
// them. "<u>", "<br>", "<sup>", "<sub>" and "<s>" are understood; other HTML
// stays as text.
#pragma once

#include "exchange/import/importmodel.h"

#include <string>
#include <string_view>

namespace zt::import {

struct LinkTarget {
    enum class Kind { None, External, Page, File } kind = Kind::None;
    std::string target; // External: the address; Page: a placeholder; File: the page's file name
};

struct PictureTarget {
    enum class Kind { None, Picture, Link } kind = Kind::None;
    std::string bytes;  // Picture: PNG or JPEG bytes
    LinkTarget link;    // Link: what the picture's text links to instead
};

class MarkdownTargets {
public:
    virtual ~MarkdownTargets() = default;
    // `destination` as written in the link (URL-encoded for Markdown links,
    // plain for wiki links, which `wiki` marks). None keeps the link text
    // alone (the reader notes it).
    virtual LinkTarget Link(std::string_view destination, bool wiki, ImportedPage& page) = 0;
    virtual PictureTarget Picture(std::string_view source, bool wiki, ImportedPage& page) = 0;
};

// A target set that knows no files: web addresses stay links, everything
// else is text.
class WebOnlyTargets : public MarkdownTargets {
public:
    LinkTarget Link(std::string_view destination, bool wiki, ImportedPage& page) override;
    PictureTarget Picture(std::string_view source, bool wiki, ImportedPage& page) override;
};

// True for an address with a scheme of the web or mail ("https:", "mailto:" ...).
bool IsExternalAddress(std::string_view destination);

// The page RTF of a Markdown text; notes go to `page`, which also counts the
// pictures placed.
std::string MarkdownToRtf(std::string_view markdown, MarkdownTargets& targets, ImportedPage& page);

} // namespace zt::import
