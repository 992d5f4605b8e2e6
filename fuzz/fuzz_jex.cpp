// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the JEX reader as a Joplin archive: the tar layer
// must never return a member name that climbs out or is absolute, nor data
// outside the input, and the items must give pages or a message.
#include "exchange/import/readers.h"
#include "exchange/import/tar.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto members = zt::import::ReadTar(bytes, "fuzz");
    if (members) {
        for (const auto& m : *members) {
            if (m.name.empty() || m.name[0] == '/' || m.name.find("..") == 0 || m.name.find("/../") != std::string::npos)
                __builtin_trap();
            if (m.data.data() < bytes.data() || m.data.data() + m.data.size() > bytes.data() + bytes.size())
                __builtin_trap();
        }
    }
    zt::import::ReadContext context;
    auto tree = zt::import::ReadJoplinArchive(bytes, "fuzz", context);
    if (!tree && tree.error().text.empty()) __builtin_trap();
    return 0;
}
