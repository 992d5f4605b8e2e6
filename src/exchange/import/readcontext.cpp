// SPDX-License-Identifier: GPL-3.0-or-later
// The reading context shared by the readers, and pictures for page texts.
#include "exchange/import/readers.h"

#include "exchange/exchange.h"
#include "exchange/import/rtfbuilder.h"
#include "exchange/import/sourcetree.h"
#include "text/pictures.h"

namespace zt::import {

// Adds amount to done and reports the running total. Once progress returns false, cancelled stays
// true and progress is not asked again. Without a progress object only an earlier cancel stops.
bool ReadContext::Step(uint64_t amount) {
    done += amount;
    if (!cancelled && progress && !progress->Step(done, 0)) cancelled = true;
    return !cancelled;
}

// PNG or JPEG with a readable size is returned unchanged. Other data of at least 4 bytes is
// converted to JPEG and kept only if the result passes the same check; an empty result means
// unusable.
std::string PictureForText(std::string_view bytes) {
    bool png = false;
    int w = 0, h = 0;
    if (PictureInfo(bytes, png, w, h)) return std::string(bytes);
    std::string jpeg;
    if (bytes.size() >= 4 && ConvertPictureDataToJpeg(bytes, kPictureJpegQuality, jpeg) && PictureInfo(jpeg, png, w, h))
        return jpeg;
    return {};
}

bool IsPictureName(std::string_view name) {
    // The extension is compared lowercased.
    const std::string ext = LowerExtension(name);
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "bmp" || ext == "webp" ||
           ext == "svg" || ext == "tif" || ext == "tiff";
}

} // namespace zt::import
