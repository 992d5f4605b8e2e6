// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's outputs for every RTF fixture and fuzz seed of the
// repository, as CRC-32 and length of the HTML (without picture files) and
// of the three text forms and the search form's source map, compared with
// the list tests/data/converter_outputs.tsv. The list was written by the
// converter before it wrote through its output interface; a change of the
// converter's output shows here. After an intended change the list is
// written again with `build/bench/rtf_outputs --no-pictures tests/data
// fuzz/corpus > tests/data/converter_outputs.tsv` (run in the source folder).
#include "exchange/rtfhtml/rtfconverter.h"

#include "core/compress.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Line(const std::string& name, const char* form, bool ok, std::string_view bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%s\t%d\t%zu\t%08x", form, ok ? 1 : 0, bytes.size(),
                  unsigned(zt::Crc32(bytes)));
    return name + buf;
}

std::vector<std::string> Outputs(const std::string& name, const std::string& rtf) {
    std::vector<std::string> lines;
    zt::RtfConverter c;
    std::string out;
    bool ok = c.RtfToHtml(rtf, out);
    lines.push_back(Line(name, "html", ok, out));
    const struct {
        zt::RtfTextMode mode;
        const char* form;
    } kForms[] = {{zt::RtfTextMode::Text, "text"}, {zt::RtfTextMode::Search, "search"},
                  {zt::RtfTextMode::Utf8, "utf8"}};
    for (const auto& f : kForms) {
        ok = c.RtfToText(rtf, f.mode, out);
        lines.push_back(Line(name, f.form, ok, out));
    }
    std::vector<zt::RtfTextSpan> spans;
    ok = c.RtfToText(rtf, zt::RtfTextMode::Search, out, spans);
    for (const auto& s : spans) {
        out.append(reinterpret_cast<const char*>(&s.begin), 4);
        out.append(reinterpret_cast<const char*>(&s.end), 4);
        out.push_back(s.ansi ? 1 : 0);
    }
    lines.push_back(Line(name, "spans", ok, out));
    return lines;
}

} // namespace

TEST(ConverterOutputs, EveryFixtureConvertsAsItDidBefore) {
    const std::string root = std::string(ZT_TEST_DATA) + "/../../";
    std::ifstream list(std::string(ZT_TEST_DATA) + "/converter_outputs.tsv");
    ASSERT_TRUE(list.good());
    std::vector<std::string> expected;
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) expected.push_back(line);
    ASSERT_GE(expected.size(), 150u);
    size_t checked = 0;
    for (size_t i = 0; i < expected.size(); i += 5) {
        const std::string name = expected[i].substr(0, expected[i].find('\t'));
        SCOPED_TRACE(name);
        const std::string rtf = zt::test::ReadFile(root + name);
        ASSERT_FALSE(rtf.empty());
        const std::vector<std::string> got = Outputs(name, rtf);
        for (size_t k = 0; k < got.size(); ++k) {
            ASSERT_LT(i + k, expected.size());
            EXPECT_EQ(got[k], expected[i + k]);
        }
        ++checked;
    }
    EXPECT_EQ(checked * 5, expected.size());
}
