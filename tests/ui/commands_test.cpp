// SPDX-License-Identifier: GPL-3.0-or-later
// The command table and the dispatch by it: every command reaches the part
// the table names, the checks run before a part's handler, and a command that
// changes the document stays off while the document is read-only.
#include <gtest/gtest.h>

#include <set>

#include "ui/app/mainframe.h"
#include "ui/host/commandrouter.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/exchange/formatcommands.h"

using namespace zt::ui;

TEST(CommandTable, EveryIdentifierOnceAndEveryBuiltCommandReachesItsPart) {
    CZTSettings settings;
    CMainFrame frame(settings);
    std::set<int> ids;
    for (const CommandInfo& c : AllCommands()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        EXPECT_EQ(frame.Commands().Handles(c.id), c.part != Part::None) << c.menuText;
    }
}

TEST(CommandTable, ChecksRunBeforeTheHandlerAndCanStopIt) {
    CommandRouter router;
    std::vector<int> ran;
    router.Register(Part::Print, {[](int, bool*) { return true; }, [&](int id) { ran.push_back(id); }});
    router.Register(Part::Window, {[](int, bool*) { return true; }, [&](int id) { ran.push_back(id); }});
    // A server document that cannot fetch its pages refuses what reads them.
    router.AddCheck([](const CommandInfo& c) { return !(c.facts & kNeedsAllPages); });
    EXPECT_FALSE(router.Execute(ID_FILE_PRINT_PDF)); // prints the whole document
    EXPECT_FALSE(router.Execute(ID_FILE_PRINT));
    EXPECT_TRUE(router.Execute(ID_FILE_PRINT_SETUP));
    EXPECT_TRUE(router.Execute(ID_FILE_NEW));
    EXPECT_FALSE(router.Execute(ID_TREE_SORT)); // no tree registered
    EXPECT_EQ(ran, (std::vector<int>{ID_FILE_PRINT_SETUP, ID_FILE_NEW}));
}

TEST(CommandTable, WhatChangesTheDocumentIsOffWhileItIsReadOnly) {
    CZTSettings settings;
    CMainFrame frame(settings);
    frame.SetReadOnly(true);
    for (const CommandInfo& c : AllCommands())
        if (c.facts & kChangesDocument) EXPECT_FALSE(frame.IsCommandEnabled(c.id)) << c.menuText;
    frame.SetReadOnly(false);
    EXPECT_TRUE(frame.IsCommandEnabled(ID_TREE_NEW_MEMO));
}

// Exports name their formats in the registry; whether a server document must
// fetch every page first is said once there and reaches the command table, for
// the commands of the built-in dialogs and the generic format commands alike.
TEST(CommandTable, ExportCommandsTakeTheirPageFactFromTheFormatRegistry) {
    CZTSettings settings;
    CMainFrame frame(settings);
    int formats = 0;
    for (const CommandInfo& c : AllCommands()) {
        bool pages = false;
        const zt::FormatEntry* format = FormatOfCommand(c.id, &pages);
        if (!format) continue;
        ++formats;
        EXPECT_EQ(bool(c.facts & kNeedsAllPages), format->needsAllPages) << c.menuText;
        EXPECT_EQ(c.part, Part::Exchange) << c.menuText;
    }
    EXPECT_GT(formats, 6);
}
