// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zt::Error;
using zt::Fail;
using zt::MsgDomain;
using zt::MsgId;
using zt::Result;

constexpr MsgId kId{MsgDomain::Base, 7};

// Accepts only non-empty strings made entirely of digits. Anything else fails with text, detail
// and code 22.
Result<int> Parse(const std::string& s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return Fail(kId, "Keine Zahl: " + s, "not a number", 22);
    return std::stoi(s);
}

Result<int> Twice(const std::string& s) {
    auto r = Parse(s);
    // ZT_TRY returns r's error from Twice as soon as r holds one. That is why Twice("x1") carries
    // Parse's id, text, detail and code unchanged.
    ZT_TRY(r);
    return *r * 2;
}

zt::Status Check(const std::string& s) {
    // Here ZT_TRY takes a temporary Result<int> and passes its error on as a Status. A successful
    // parse falls through to the empty, ok Status.
    ZT_TRY(Parse(s));
    return {};
}

TEST(Result, CarriesTheValueOrTheWholeError) {
    EXPECT_EQ(*Twice("21"), 42);
    auto bad = Twice("x1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().id, kId);
    EXPECT_EQ(bad.error().text, "Keine Zahl: x1");
    EXPECT_EQ(bad.error().code, 22);
    // Describe(true) adds the detail in parentheses after the text; Describe(false) gives the text
    // alone.
    EXPECT_EQ(bad.error().Describe(true), "Keine Zahl: x1 (not a number)");
    EXPECT_EQ(bad.error().Describe(false), "Keine Zahl: x1");
    EXPECT_EQ(bad.value_or(-1), -1);
    EXPECT_TRUE(Check("5").ok());
    EXPECT_EQ(Check("").error().detail, "not a number");
}

TEST(Result, MovesAndAssignsAcrossBothStates) {
    Result<std::unique_ptr<std::string>> r = std::make_unique<std::string>("Seite");
    ASSERT_TRUE(r);
    // unique_ptr cannot be copied, so these lines show that Result can be moved and reassigned
    // with a move-only value in either state.
    Result<std::unique_ptr<std::string>> moved = std::move(r);
    EXPECT_EQ(**moved, "Seite");
    moved = Fail(kId, "weg");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text, "weg");
    moved = std::make_unique<std::string>("wieder");
    EXPECT_EQ(**moved, "wieder");

    Result<std::string> a = std::string("x"), b = Fail(kId, "y");
    // Copy assignment from a failed Result turns a holding Result into a failed one. The reverse
    // follows on the next lines.
    a = b;
    EXPECT_FALSE(a);
    b = std::string("z");
    a = b;
    EXPECT_EQ(*a, "z");
}

}  // namespace
