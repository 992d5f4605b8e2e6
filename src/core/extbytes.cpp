// SPDX-License-Identifier: GPL-3.0-or-later
#include "extbytes.h"

#include "base/bytes.h"

namespace zt {

bool FindExtItem(std::string_view ext, uint32_t kind, std::string_view& data) {
    size_t pos = 0;
    while (ext.size() - pos > 8) {
        uint32_t k = GetLE32(ext.data() + pos);
        uint32_t size = GetLE32(ext.data() + pos + 4);
        // The size is compared with the bytes that remain rather than added to pos first, so a
        // huge size cannot overflow and simply ends the search.
        if (size > ext.size() - pos - 8) return false;
        if (k == kind) {
            data = ext.substr(pos + 8, size);
            return true;
        }
        pos += 8 + size_t(size);
    }
    return false;
}

std::string SetExtItem(std::string_view ext, uint32_t kind, std::string_view data) {
    std::string out;
    // The new item goes first. Empty data writes nothing, which turns the call into a plain
    // removal.
    if (!data.empty()) {
        PutLE32(out, kind);
        PutLE32(out, uint32_t(data.size()));
        out.append(data);
    }
    std::string rest;
    size_t pos = 0;
    bool malformed = false;
    if (ext.size() >= 8) {
        while (ext.size() - pos >= 8) {
            uint32_t k = GetLE32(ext.data() + pos);
            uint32_t size = GetLE32(ext.data() + pos + 4);
            if (size > ext.size() - pos - 8) {
                malformed = true;
                break;
            }
            if (k != kind) rest.append(ext.substr(pos, 8 + size_t(size)));
            pos += 8 + size_t(size);
        }
    }
    // On a malformed size every old item is dropped. Example: a header claiming 1000 bytes with 10
    // left yields only the new item, or an empty buffer.
    if (!malformed) out += rest;
    return out;
}

} // namespace zt
