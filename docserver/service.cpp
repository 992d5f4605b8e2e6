// SPDX-License-Identifier: GPL-3.0-or-later
#include "service.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstddef>
#include <cstring>

namespace zt::docsrv {

// Returns true when NOTIFY_SOCKET is unset or empty, and false for a path that starts with neither
// '/' nor '@' or does not fit sun_path. For '@' the first byte becomes NUL and the address length
// counts just the name bytes: "@x" becomes "\0x" with length offsetof + 2.
bool NotifyService(std::string_view state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return true;
    size_t len = std::strlen(path);
    sockaddr_un addr{};
    if ((path[0] != '/' && path[0] != '@') || len >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, len);
    if (path[0] == '@') addr.sun_path[0] = '\0'; // an abstract socket
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    socklen_t alen = socklen_t(offsetof(sockaddr_un, sun_path) + len);
    // One datagram per call. MSG_NOSIGNAL keeps SIGPIPE away, and the call succeeds only if the
    // whole state was sent.
    ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), alen);
    close(fd);
    return sent == ssize_t(state.size());
}

std::string EscapeLogField(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other bytes below 0x20, and 0x7f, become \x with two lowercase digits, so ESC (0x1b)
            // becomes "\x1b". Bytes from 0x80 up are copied unchanged.
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

} // namespace zt::docsrv
