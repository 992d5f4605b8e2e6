// SPDX-License-Identifier: GPL-3.0-or-later
// The order a file manager shows the entries of a folder in: names compared
// without regard to case, runs of digits as numbers ("Kapitel 2" before
// "Kapitel 10"), so that pages made from a folder or an archive come in the
// order the user sees.
#pragma once

#include <string_view>

namespace zt {

// True when `a` comes before `b` (UTF-8 names). Names that compare equal so
// (only case or leading zeros differ) are ordered by their bytes, so the
// order is total.
bool NaturalLess(std::string_view a, std::string_view b);

} // namespace zt
