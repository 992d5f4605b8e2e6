// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the document reader, as an opened file, as an
// inserted file and as a listing.
#include "core/docstream.h"
#include "core/serializer.h"
#include "core/ztexception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Modes 0 and 1 call Read with its last flag true and false; mode 2 reads only the listing.
    // Each mode builds fresh objects, so no state carries over from one mode to the next.
    for (int mode = 0; mode < 3; ++mode) {
        CZTDocCore core;
        CZTPageList pages;
        CZTDiscInfo header;
        CZTDocStream stream = CZTDocStream::Loading(bytes, "/nonexistent/fuzz.ztd");
        CZTDocSerializer serializer(stream);
        // CZTDocCoreException is the expected failure for bad input. Any other exception escapes
        // to the fuzzer.
        try {
            if (mode == 2) {
                serializer.ReadListing(pages, &header);
            } else if (serializer.Read(core, pages, &header, mode == 0)) {
                for (const auto& p : pages) {
                    CZTPageRecord r = core.GetPage(p.ident);
                    r.GetText();
                    int32_t pos = 0;
                    // The loop ends once FileName leaves pos negative. Each name it returns before
                    // that is opened and its text read.
                    for (std::string n = core.FileName(p.ident, pos); pos >= 0; n = core.FileName(p.ident, pos))
                        core.GetFile(p.ident, n).GetText();
                }
            }
        } catch (const CZTDocCoreException&) {
        }
    }
    return 0;
}
