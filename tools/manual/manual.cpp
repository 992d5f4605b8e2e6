// SPDX-License-Identifier: GPL-3.0-or-later
// zt-manual: turns the user manual (docs/manual/*.md, CommonMark with GitHub
// tables) into HTML pages, and checks it.
//
//   zt-manual html SRC OUT   every page as OUT/NAME.html, the pictures it shows
//                            in OUT/images/, the contents list OUT/contents.tsv
//   zt-manual check SRC      every page reachable from index.md, every link to
//                            a page, an anchor or a picture resolves; exit 1
//                            with one line per fault otherwise
//
// Headings get anchors as a forge makes them ("Termine & Mail" becomes
// "termine--mail"), so the Markdown reads the same on a forge and in the
// program. Page order (previous, next) is the order in which index.md names
// the pages.

#include "manualpages.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "html") == 0) return ztman::WriteHtml(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return ztman::Check(argv[2]);
    std::fputs("usage: zt-manual html SRC OUT | zt-manual check SRC\n", stderr);
    return 2;
}
