// SPDX-License-Identifier: GPL-3.0-or-later
// ztd: the headless face of Zettrix. Reads and changes documents from the
// command line. Titles and names are UTF-8 on the command line and in the
// output; pages are named by their link path (for example /Projekte/Kap%2E2).
//
// Exit status: 0 success, 1 usage error, 2 document error; ztd merge: 3 when
// conflicts were kept as copies.

#include "ztd.h"

#include "base/basemessages.h"
#include "base/fileio.h"
#include "ztdmessages.h"

#include <cerrno>

#include <cstdio>
#include <iostream>
#include <new>
#include <cstring>
#include <string>

using namespace ztd;

namespace {

// Help and version go out through stdio: a failed write is an error too.
int StdioDone() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kOk;
    std::fprintf(stderr, "Fehler: %s\n",
                 zt::FormatMessage(zt::ZtdMsg::OutputWriteFailed, {zt::SystemErrorText(errno ? errno : EIO)}).c_str());
    return kDocError;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Command> commands;
    AddDocumentCommands(commands);
    AddCryptoCommands(commands);
    AddHistoryCommands(commands);
    AddMergeCommands(commands);
#ifdef ZT_HAVE_SEARCH
    AddSearchCommands(commands);
#endif
    AddExchangeCommands(commands);
    AddReminderCommands(commands);
#ifdef ZT_HAVE_PRINT
    AddPrintCommands(commands);
#endif
#ifdef ZT_HAVE_REMOTE
    AddRemoteCommands(commands);
#endif
#ifdef ZT_HAVE_SCRIPT
    AddRunCommands(commands);
#endif

    Args args;
    std::string argError;
    const bool parsed = ParseArgs(commands, argc, argv, args, argError);
    // "ztd help [BEFEHL]", "ztd [BEFEHL] --help": all commands, or one.
    const bool helpCommand = parsed && !args.positional.empty() && args.positional[0] == "help";
    if (helpCommand || (parsed && (args.Has("--help") || args.Has("-h")))) {
        const size_t at = helpCommand ? 1 : 0;
        if (args.positional.size() <= at) {
            PrintUsage(commands, stdout);
            return StdioDone();
        }
        for (const auto& c : commands)
            if (c.name == args.positional[at]) {
                std::fputs("Aufruf:\n", stdout);
                PrintCommandUsage(c, stdout);
                return StdioDone();
            }
        std::fprintf(stderr, "%s\n", zt::FormatMessage(zt::ZtdMsg::UnknownCommand, {args.positional[at]}).c_str());
        return kUsage;
    }
    if (parsed && args.Has("--version") && args.positional.empty()) {
        std::printf("ztd %s\n", ZT_VERSION);
        return StdioDone();
    }
    if (!parsed) {
        std::fprintf(stderr, "%s\n", argError.c_str());
        return kUsage;
    }
    const Command* command = nullptr;
    for (const auto& c : commands)
        if (!args.positional.empty() && args.positional[0] == c.name) command = &c;
    if (!command && !args.positional.empty()) {
        std::fprintf(stderr, "%s\n", zt::FormatMessage(zt::ZtdMsg::UnknownCommand, {args.positional[0]}).c_str());
        return kUsage;
    }
    if (!command || int(args.positional.size()) - 1 < command->minArgs) {
        PrintUsage(commands, stderr);
        return kUsage;
    }
    for (const auto& [option, value] : args.options)
        if (!AcceptsOption(*command, option)) {
            std::fprintf(stderr, "%s\n", zt::FormatMessage(zt::ZtdMsg::UnknownOption, {option, command->name}).c_str());
            return kUsage;
        }
    Context context;
    context.lockDocument = command->changes;
    context.prompter.assumeYes = args.Has("--yes");
    context.verbose = args.Has("--verbose");
    context.prompter.hasName = args.Has("--name");
    context.prompter.name = args.Get("--name");
    context.prompter.keyFile = args.Get("--p12");
    context.prompter.module = args.Get("--pkcs11");
    context.prompter.token = args.Get("--token");
    context.prompter.cert = args.Get("--cert");
    RouteStandardOutput();
    int rc = kDocError;
    try {
        rc = command->run(context, args);
    } catch (const std::bad_alloc&) {
        std::cerr << "Fehler: " << zt::MessageText(zt::BaseMsg::OutOfMemory) << "\n";
        rc = kDocError;
    }
    if (rc == kUsage) PrintUsage(commands, stderr);
    return FinishOutput(rc);
}
