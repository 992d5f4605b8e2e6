// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and picture twins written as files beside the HTML, and their image tags.
#include "exchange/rtfhtml/rtfoutputs.h"

#include "base/fileio.h"
#include "exchange/rtfhtml/rtfpictures.h"
#include "text/pagertf.h"

#include <cstdio>

namespace zt {

namespace {

using Impl = RtfConverter::Impl;
using rtfhtml::Pict;

// The pixel size at 96 per inch of a twip goal (1440 twips to the inch), or else the raw size plus
// one, is scaled by any percentage other than 100 and clamped to 0..100000. For example, goal 2880
// gives (276480+96)/1440 = 192, and at scale 50 that becomes 96; goal 0 with raw 40 gives 41.
int PixelSize(int64_t goal, int64_t raw, int64_t scale) {
    int64_t px = goal > 0 ? (goal * 96 + 96) / 1440 : raw + 1;
    if (scale > 0 && scale != 100) px = px * scale / 100;
    return int(std::clamp<int64_t>(px, 0, 100000));
}

// Pictures beside an HTML file take the atomic path of every output file.
bool WriteFile(const std::string& path, std::string_view head, std::string_view data) {
    // The chain short-circuits: a failed Open, Write or Commit returns false at once and the later
    // steps are not tried.
    zt::CAtomicFileWriter f;
    return f.Open(path) && f.Write(head) && f.Write(data) && f.Commit();
}

} // namespace

// A missing parameter reads as 0, except that \wmetafile without one takes mapping mode 1.
// \emfblip and \wbitmap mark the kind Unknown, and any other destination word skips its group so
// its contents never reach the picture.
void Impl::PictWord(RtfKw kw, const RtfToken& t) {
    int64_t v = t.hasParam ? t.param : 0;
    switch (kw) {
    case RtfKw::jpegblip: pict_.kind = RtfPictureKind::Jpeg; break;
    case RtfKw::pngblip: pict_.kind = RtfPictureKind::Png; break;
    case RtfKw::dibitmap: pict_.kind = RtfPictureKind::Bitmap; break;
    case RtfKw::wmetafile:
        pict_.kind = RtfPictureKind::Metafile;
        pict_.mapMode = t.hasParam ? t.param : 1;
        break;
    case RtfKw::macpict: pict_.kind = RtfPictureKind::MacPict; break;
    case RtfKw::emfblip:
    case RtfKw::wbitmap: pict_.kind = RtfPictureKind::Unknown; break;
    case RtfKw::picw: pict_.picw = v; break;
    case RtfKw::pich: pict_.pich = v; break;
    case RtfKw::picwgoal: pict_.goalw = v; break;
    case RtfKw::pichgoal: pict_.goalh = v; break;
    case RtfKw::picscalex: pict_.scalex = v; break;
    case RtfKw::picscaley: pict_.scaley = v; break;
    default:
        if (RtfWordKind(kw) == RtfKwKind::Dest) SkipGroup();
        break;
    }
}

// Each finished picture takes the next number, which names its file, and counts toward
// shppictPictures_.
void Impl::FinishPicture() {
    int number = pictureCounter++;
    ++shppictPictures_;
    out_->Picture(number, pict_);
}

// The twin's text is decoded and its buffer released before the check, so it is freed on failure
// too. Data that fails to decode or is empty takes no number and writes nothing.
void Impl::FinishTwin() {
    std::string data;
    bool ok = DecodeLines(twin_.text, data) && !data.empty();
    twin_.text.clear();
    twin_.text.shrink_to_fit();
    if (!ok) return;
    int number = pictureCounter++;
    ++shppictPictures_;
    out_->Twin(number, data, twin_.png, twin_.width, twin_.height);
}

// ---- the HTML writer's picture files

std::string rtfhtml::HtmlOutput::PictureName(int number, const char* ext) const {
    return pictureBase_ + "Img" + Impl::Int(number) + "." + ext;
}

void rtfhtml::HtmlOutput::Picture(int number, Pict& pict) {
    // Without a picture base, no file and no image tag are written.
    if (pictureBase_.empty()) return;
    const char* ext = "unknown";
    std::string head;
    switch (pict.kind) {
    case RtfPictureKind::Jpeg: ext = "jpg"; break;
    case RtfPictureKind::Png: ext = "png"; break;
    case RtfPictureKind::Bitmap:
        ext = "bmp";
        // An unrecognised DIB gives an empty header, and the data is then written without one.
        head = rtfhtml::BitmapFileHeader(pict.data);
        break;
    case RtfPictureKind::Metafile:
        ext = "wmf";
        head = rtfhtml::PlaceableMetafileHeader(rtfhtml::MetafileExtent(pict.picw, pict.mapMode),
                                                rtfhtml::MetafileExtent(pict.pich, pict.mapMode));
        break;
    case RtfPictureKind::MacPict:
        ext = "pict";
        head = rtfhtml::MacPictPrefix();
        break;
    case RtfPictureKind::Unknown: break;
    }
    std::string path = PictureName(number, ext);
    // On a failed write the message is set and no image tag follows.
    if (!WriteFile(path, head, pict.data)) {
        r.message = "Can't open picture file '" + path + "'";
        return;
    }
    // The size comes from the RTF values of the stored picture, so a converted JPEG keeps the same
    // tag size.
    int w = PixelSize(pict.goalw, pict.picw, pict.scalex);
    int h = PixelSize(pict.goalh, pict.pich, pict.scaley);
    // Formats other than JPEG and PNG go through the converter when one is set. Only on success
    // does the tag point at the .jpg, and the source file is removed if the options ask for it.
    if (pict.kind != RtfPictureKind::Jpeg && pict.kind != RtfPictureKind::Png && r.settings.pictureConverter) {
        std::string jpg = PictureName(number, "jpg");
        if (r.settings.pictureConverter(path, pict.kind, jpg)) {
            if (r.options.deleteSourcePictures) std::remove(path.c_str());
            path = jpg;
        }
    }
    // The picture data is released once it is on disk.
    pict.data.clear();
    pict.data.shrink_to_fit();
    WriteImageTag(path, w, h);
}

void rtfhtml::HtmlOutput::Twin(int number, std::string& data, bool png, int64_t width, int64_t height) {
    if (pictureBase_.empty()) return;
    std::string path = PictureName(number, png ? "png" : "jpg");
    if (!WriteFile(path, {}, data)) {
        r.message = "Can't open picture file '" + path + "'";
        return;
    }
    // Sizes are clamped as in PixelSize. If either is not positive, both come from the image data,
    // or are 100 by 100 when that can't be read.
    int w = int(std::clamp<int64_t>(width, 0, 100000));
    int h = int(std::clamp<int64_t>(height, 0, 100000));
    if (w <= 0 || h <= 0) {
        int pw = 0, ph = 0;
        if (rtfhtml::ImagePixelSize(data, pw, ph)) {
            w = pw;
            h = ph;
        } else {
            w = h = 100;
        }
    }
    WriteImageTag(path, w, h);
}

void rtfhtml::HtmlOutput::WriteImageTag(const std::string& path, int w, int h) {
    // The tag names only the part after the last slash, behind the image prefix, and both SRC and
    // ALT are HTML-escaped.
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    PrepareBlock();
    std::string m = "\n<IMG SRC=\"";
    rtfhtml::AppendHtmlEscaped(m, r.settings.imagePrefix + file);
    m += "\" ALT=\"";
    rtfhtml::AppendHtmlEscaped(m, file);
    m += "\" WIDTH=" + Impl::Int(w) + " HEIGHT=" + Impl::Int(h) + ">\n";
    Markup(m);
}

} // namespace zt
