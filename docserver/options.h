// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of zettrix-server: the command line, the environment
// variables ZT_DB, ZT_LISTEN, ... and an optional configuration file, in
// that order of precedence.
#pragma once

#include "handler.h"

#include "base/result.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zt::docsrv {

struct ServerOptions {
    std::string db;
    std::string listen = "127.0.0.1:8080";
    std::string cert, key;
    std::string path;             // the script path; the protocol's default when empty
    ServerConfig config;
    size_t maxRequest = size_t(256) << 20;
    size_t maxConnections = 2000; // open connections served at once
    int threads = 0;              // event threads; 0: the number of processors
    int workers = 0;              // requests worked on at once; 0: one more than the processors
    int idleTimeout = 60;         // seconds a connection may stay silent
    std::vector<std::string> command;
    int level = 1;
    bool help = false, version = false;
};

// Reads the settings: the configuration file (--config FILE or ZT_CONFIG),
// then the environment, then the command line. A failure names the setting.
Result<ServerOptions> ReadServerOptions(int argc, char** argv);

// The text of --help.
std::string ServerUsage();

// One setting from "name = value" (a line of the configuration file, or the
// environment variable ZT_NAME); false when the name or the value is bad.
bool ApplySetting(ServerOptions& o, const std::string& name, const std::string& value);

} // namespace zt::docsrv
