// SPDX-License-Identifier: GPL-3.0-or-later
// ztd's options are declared by each command; the export and import commands
// take theirs from the format registry, so a format registered here appears
// in the help and its switch and options are parsed without any list of
// ztd's being touched.
#include "ztd.h"

#include "exchange/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace ztd;

namespace {

struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "ztd");
        for (auto& s : words) ptrs.push_back(s.data());
    }
    int argc() const { return int(ptrs.size()); }
    char** argv() { return ptrs.data(); }
};

std::string Help(const std::vector<Command>& commands) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    PrintUsage(commands, f);
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

} // namespace

TEST(ZtdOptions, ARegisteredFormatAppearsInHelpAndParsing) {
    zt::FormatEntry probe;
    probe.id = "probe";
    probe.name = "Probeformat";
    probe.valueName = "ZIEL.probe";
    probe.options = {{"--level", "N", "Stufe der Probe", {"1", "2"}}, {"--loud", "", "laut"}};
    probe.run = [](zt::FormatJob& job) -> zt::Result<zt::FormatReport> {
        zt::FormatReport r;
        r.written = job.paths[0];
        return r;
    };
    ASSERT_TRUE(zt::FormatRegistry::Global().Register(probe));

    std::vector<Command> commands;
    AddExchangeCommands(commands);
    ASSERT_EQ(commands.size(), 2u);
    const std::string help = Help(commands);
    EXPECT_NE(help.find("--probe ZIEL.probe"), std::string::npos) << help;
    EXPECT_NE(help.find("Probeformat [--level N] [--loud]"), std::string::npos) << help;
    EXPECT_NE(help.find("--level N"), std::string::npos) << help;
    EXPECT_NE(help.find("Stufe der Probe"), std::string::npos) << help;
    // Every built-in format is in the help too.
    for (const char* s : {"--dir ZIEL", "--zip ZIEL.zip", "--csv ZIEL.csv", "--zt-dir ZIEL", "--html ZIEL",
                          "--text ZIEL.txt", "--ztd ANDERES.ztd", "--text DATEI..."})
        EXPECT_NE(help.find(s), std::string::npos) << s;

    Args args;
    std::string error;
    Argv a({"export", "doc.ztd", "/Seite", "--probe", "out.probe", "--level", "2", "--loud", "--page"});
    ASSERT_TRUE(ParseArgs(commands, a.argc(), a.argv(), args, error)) << error;
    EXPECT_EQ(args.positional, (std::vector<std::string>{"export", "doc.ztd", "/Seite"}));
    EXPECT_EQ(args.Get("--probe"), "out.probe");
    EXPECT_EQ(args.Get("--level"), "2");
    EXPECT_TRUE(args.Has("--loud"));
    for (const auto& [option, value] : args.options) EXPECT_TRUE(AcceptsOption(commands[0], option)) << option;
    EXPECT_FALSE(AcceptsOption(commands[0], "--louder"));
    EXPECT_FALSE(AcceptsOption(commands[1], "--probe")); // an export, not an import

    // A value option at the end lacks its value.
    Args missing;
    Argv b({"export", "doc.ztd", "--probe"});
    EXPECT_FALSE(ParseArgs(commands, b.argc(), b.argv(), missing, error));
    EXPECT_NE(error.find("--probe"), std::string::npos);

    // Several files after import's --text, up to the next option.
    Args many;
    Argv c({"import", "doc.ztd", "--text", "a.txt", "b.rtf", "--binary", "2"});
    ASSERT_TRUE(ParseArgs(commands, c.argc(), c.argv(), many, error));
    EXPECT_EQ(many.Get("--text"), std::string("a.txt\0b.rtf", 11));
    EXPECT_EQ(many.Get("--binary"), "2");
    zt::FormatRegistry::Global().Unregister(zt::FormatDirection::Export, "probe");
}
