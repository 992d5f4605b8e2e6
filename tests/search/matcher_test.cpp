// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/matcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace zt {
namespace {

// One table row: the pattern and text as byte strings, the two switches, and the start offsets of
// every expected hit in ascending order, with overlapping hits included.
struct MatchCase {
    const char* pattern;
    const char* text;
    bool matchCase;
    bool wholeWord;
    std::vector<size_t> hits;
};

// With whole word on, only whitespace or the ends of the text bound a hit: "Test," and "Tests" are
// rejected, tab and newline are accepted. "aa" in "aaa" gives 0 and 1, so hits may overlap. An
// empty pattern, or one longer than the text, gives no hits.
TEST(Matcher, FindsEveryHitByTheRules) {
    const MatchCase cases[] = {
        {"Test", "ein Test ist", false, true, {4}},
        {"Test", "Tests", false, true, {}},
        {"Test", "ein Test, ist", false, true, {}},
        {"Test", "Test", false, true, {0}},
        {"Test", "a\tTest\nb", false, true, {2}},
        {"test", "test TEST Test tEsT", false, false, {0, 5, 10, 15}},
        {"test", "test TEST Test", true, false, {0}},
        {"aa", "aaa", true, false, {0, 1}},
        {"aa", "aaa", false, false, {0, 1}},
        {"\xe4rger", "\xc4rger und \xe4rger", false, false, {0, 10}},   // Ärger, ärger
        {"\xe4rger", "\xc4rger und \xe4rger", true, false, {10}},
        {"stra\xdf" "e", "STRA\xdf" "E", false, false, {0}},          // ß has no capital
        {"\x9a", "\x8a\x9a", false, false, {0, 1}},                    // Š, š
        {"x", "axbxc", true, false, {1, 3}},
        {"x", "axbxc", true, true, {}},
        {"abc", "ab", false, false, {}},
        {"", "abc", false, false, {}},
        {"ab", "xxabyyab", false, true, {}},
        {"ab", "ab ab", true, true, {0, 3}},
    };
    for (const MatchCase& c : cases) {
        CZTMatcher m(c.pattern, c.matchCase, c.wholeWord);
        std::vector<size_t> got;
        m.FindAll(c.text, got);
        // The message names the row's pattern, text and switches, because a table loop alone would
        // not show which row failed.
        EXPECT_EQ(got, c.hits) << c.pattern << " in " << c.text << " case " << c.matchCase << " word " << c.wholeWord;
    }
}

// Cross-checks FindAll against MatchesAt tried at every start offset, over 20000 pseudo-random
// bytes drawn from both cases of a and b, a space, and both cases of the umlaut.
TEST(Matcher, LongTextsAgreeWithTheNaiveSearch) {
    std::string text;
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        // Linear congruential step. seed is uint32_t, so it wraps modulo 2^32. The upper bits are
        // then taken because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        const char alphabet[] = "abAB \xe4\xc4";
        // The literal holds seven characters before its terminator, so "% 7" picks one of them and
        // never the terminating zero.
        text.push_back(alphabet[(seed >> 16) % 7]);
    }
    for (const char* p : {"ab", "aBa", "\xe4" "b", "a a", "bbb"}) {
        for (bool matchCase : {false, true}) {
            CZTMatcher m(p, matchCase, false);
            std::vector<size_t> got, want;
            m.FindAll(text, got);
            // The bound i + strlen(p) <= size keeps MatchesAt to start offsets where the whole
            // pattern fits. For "aBa", the last offset tried is 19997.
            for (size_t i = 0; i + strlen(p) <= text.size(); ++i)
                if (m.MatchesAt(text, i)) want.push_back(i);
            EXPECT_EQ(got, want) << p << " case " << matchCase;
        }
    }
}

} // namespace
} // namespace zt
