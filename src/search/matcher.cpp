// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/matcher.h"

#include <array>
#include <cstring>

namespace zt {

namespace {

// Builds the case-folding table: every byte maps to itself, then A to Z and the bytes 0xC0 to 0xDE
// (except 0xD7) map to the byte 32 above, and four single pairs are set explicitly.
constexpr std::array<unsigned char, 256> BuildFold() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = static_cast<unsigned char>(c + 32);
    // À..Þ without the multiplication sign.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) t[size_t(c)] = static_cast<unsigned char>(c + 32);
    t[0x8A] = 0x9A; // Š
    t[0x8C] = 0x9C; // Œ
    t[0x8E] = 0x9E; // Ž
    t[0x9F] = 0xFF; // Ÿ
    return t;
}

// Computed at compile time, so FoldCp1252 and the matcher can read it with no start-up order to
// worry about.
constexpr std::array<unsigned char, 256> kFold = BuildFold();

} // namespace

unsigned char FoldCp1252(unsigned char c) { return kFold[c]; }

// Prepares a Horspool search. Without case matching, the stored pattern is folded once here, so
// later comparisons fold only the text side.
CZTMatcher::CZTMatcher(std::string_view pattern, bool matchCase, bool wholeWord)
    : pattern_(pattern), matchCase_(matchCase), wholeWord_(wholeWord) {
    if (!matchCase_)
        for (char& c : pattern_) c = char(kFold[uint8_t(c)]);
    const size_t m = pattern_.size();
    // Bytes not in the pattern shift by the whole pattern length. The value 1 for an empty pattern
    // is never used, because every search function returns early when m is 0.
    for (size_t& s : skip_) s = m ? m : 1;
    // The last pattern byte is left out on purpose, so that a match of the last byte alone never
    // gives a zero shift. For "abc": skip['a'] = 2, skip['b'] = 1, and every other byte, 'c'
    // included, gets 3.
    for (size_t i = 0; i + 1 < m; ++i) {
        unsigned char c = uint8_t(pattern_[i]);
        skip_[c] = m - 1 - i;
        // Find indexes skip_ with the raw, unfolded text byte. Every byte that folds to c
        // therefore needs the same shift, or a capital in the text would skip past a hit.
        if (!matchCase_) {
            // Both cases of a letter skip alike.
            for (int u = 0; u < 256; ++u)
                if (kFold[size_t(u)] == c) skip_[u] = m - 1 - i;
        }
    }
}

bool CZTMatcher::MatchesAt(std::string_view text, size_t pos) const {
    const size_t m = pattern_.size();
    // Testing pos > size first keeps text.size() - pos from wrapping around.
    if (m == 0 || pos > text.size() || text.size() - pos < m) return false;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern_.data());
    if (matchCase_) return std::memcmp(t, p, m) == 0;
    for (size_t i = 0; i < m; ++i)
        if (kFold[t[i]] != p[i]) return false;
    return true;
}

bool CZTMatcher::WordBounds(std::string_view text, size_t pos) const {
    if (!wholeWord_) return true;
    // The byte before the hit must be white space. A comma or letter there rejects the hit;
    // position 0 counts as a boundary.
    if (pos > 0 && !IsSearchSpace(uint8_t(text[pos - 1]))) return false;
    size_t end = pos + pattern_.size();
    // The end of the text counts as a boundary. Otherwise the byte right after the hit must be
    // white space.
    return end >= text.size() || IsSearchSpace(uint8_t(text[end]));
}

bool CZTMatcher::IsHit(std::string_view text, size_t pos) const {
    return MatchesAt(text, pos) && WordBounds(text, pos);
}

size_t CZTMatcher::Find(std::string_view text, size_t from) const {
    const size_t m = pattern_.size();
    const size_t n = text.size();
    if (m == 0 || from > n || n - from < m) return std::string_view::npos;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern_.data());
    const unsigned char last = p[m - 1];
    size_t pos = from;
    if (matchCase_) {
        // With a one-byte pattern there is nothing to skip. memchr jumps to each occurrence, and
        // one that fails the word rule resumes the search one byte later.
        if (m == 1) {
            while (pos < n) {
                const void* q = std::memchr(t + pos, last, n - pos);
                if (!q) return std::string_view::npos;
                pos = size_t(static_cast<const unsigned char*>(q) - t);
                if (WordBounds(text, pos)) return pos;
                ++pos;
            }
            return std::string_view::npos;
        }
        while (pos + m <= n) {
            unsigned char c = t[pos + m - 1];
            // The last byte is compared first, so memcmp checks only the other m - 1 bytes.
            if (c == last && std::memcmp(t + pos, p, m - 1) == 0 && WordBounds(text, pos)) return pos;
            // Shifts by the table entry of the byte under the pattern's last position. For "abc"
            // in "xxabc": at pos 0 that byte is 'a', so the shift is 2. At pos 2 it is 'c', which
            // matches, and 2 is returned.
            pos += skip_[c];
        }
        return std::string_view::npos;
    }
    while (pos + m <= n) {
        unsigned char c = t[pos + m - 1];
        // last is already folded, so only the text byte needs folding here.
        if (kFold[c] == last) {
            size_t i = 0;
            while (i + 1 < m && kFold[t[pos + i]] == p[i]) ++i;
            // i reaching m - 1 means all bytes before the last matched.
            if (i + 1 >= m && WordBounds(text, pos)) return pos;
        }
        pos += skip_[c];
    }
    return std::string_view::npos;
}

void CZTMatcher::FindAll(std::string_view text, std::vector<size_t>& hits) const {
    // Restarting at pos + 1, not pos + Length(), keeps overlapping hits. Appends to hits without
    // clearing it. Find returns npos once pos + 1 passes the end.
    for (size_t pos = Find(text, 0); pos != std::string_view::npos; pos = Find(text, pos + 1)) hits.push_back(pos);
}

} // namespace zt
