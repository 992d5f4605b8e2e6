// SPDX-License-Identifier: GPL-3.0-or-later
// What zettrix-server needs from its surroundings as a service: telling
// systemd that it is ready (the notify protocol over $NOTIFY_SOCKET, without
// linking libsystemd) and log lines that stay one line.
#pragma once

#include <string>
#include <string_view>

namespace zt::docsrv {

// Sends `state` ("READY=1", "RELOADING=1", "STOPPING=1", "STATUS=...") to the
// socket named by NOTIFY_SOCKET; nothing when it is not set. False when it is
// set and the message could not be sent.
bool NotifyService(std::string_view state);

// `text` for a log field: backslash, line feed, carriage return and tab
// become \\, \n, \r and \t, other control bytes \xHH; nothing else changes.
std::string EscapeLogField(std::string_view text);

} // namespace zt::docsrv
