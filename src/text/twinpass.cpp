// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/twinpass.h"

#include "text/pagertf.h"
#include "text/rtftokenizer.h"
#include "text/rtfwords.h"

#include <algorithm>

namespace zt {

namespace {

// These are exactly the bytes written right after the version word. Run looks for them there, past
// any line breaks, so a second pass over its own output adds no second marker.
constexpr std::string_view kMarker = "{\\*\\ztxpict}";

// What the picture group says about its picture.
struct PictInfo {
    PictureKind kind = PictureKind::Unknown;
    // Taken from the parameter of \wmetafile (1 when it has none) and handed to PictureFileOf
    // together with the metafile data.
    int mapMode = 1;
    int64_t picw = 0, pich = 0;
    int64_t goalw = 0, goalh = 0;      // 0: not given
    int64_t scalex = 100, scaley = 100;
    std::string data;
    // Holds -1, or the high hex digit still waiting for its partner. It is kept in the struct
    // because the digits of one byte can be split over two Text tokens; an odd digit left at the
    // end is dropped.
    int pendingNibble = -1;
    // Set when the tokenizer's truncation flag changes while this picture's binary data is read. A
    // damaged picture gets no twin.
    bool damaged = false;

    void Word(const RtfToken& t) {
        // A word without a parameter counts as 0, so a bare \picwgoal means no goal width.
        const int64_t v = t.hasParam ? t.param : 0;
        switch (LookupRtfWord(t.word)) {
        case RtfKw::pngblip: kind = PictureKind::Png; break;
        case RtfKw::jpegblip: kind = PictureKind::Jpeg; break;
        case RtfKw::dibitmap: kind = PictureKind::Bitmap; break;
        case RtfKw::macpict: kind = PictureKind::MacPict; break;
        case RtfKw::wmetafile:
            kind = PictureKind::Metafile;
            mapMode = t.hasParam ? t.param : 1;
            break;
        case RtfKw::emfblip:
        // The last format word in the group wins. These two clear any kind set earlier, and
        // MakeTwin then writes no twin.
        case RtfKw::wbitmap: kind = PictureKind::Unknown; break;
        case RtfKw::picw: picw = std::max<int64_t>(v, 0); break;
        case RtfKw::pich: pich = std::max<int64_t>(v, 0); break;
        case RtfKw::picwgoal: goalw = std::max<int64_t>(v, 0); break;
        case RtfKw::pichgoal: goalh = std::max<int64_t>(v, 0); break;
        // A scale that is missing, zero or negative leaves the size as it is.
        case RtfKw::picscalex: scalex = v > 0 ? v : 100; break;
        case RtfKw::picscaley: scaley = v > 0 ? v : 100; break;
        default: break;
        }
    }

    // Hex letters are folded to lower case with | 0x20 ('A' is 0x41, and 0x41 | 0x20 is 'a').
    // Every other byte, line breaks included, is passed over.
    void Hex(std::string_view text) {
        for (unsigned char c : text) {
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                v = (c | 0x20) - 'a' + 10;
            else
                continue;  // white space between the digits
            if (pendingNibble < 0) {
                pendingNibble = v;
            } else {
                // The digits "8" then "f" give the byte 0x8F.
                data.push_back(char(pendingNibble << 4 | v));
                pendingNibble = -1;
            }
        }
    }
};

// Pixel size at 96 dpi of one side: from the goal size in twips, else from
// the picture's own size, then scaled in percent.
int64_t TwinSide(int64_t goal, int64_t raw, int64_t scale) {
    // Example: a goal of 1440 twips gives (1441 * 96) / 1440 = 96 pixels; without a goal, raw 199
    // gives 200. At scale 50 the 96 becomes 50 * 96 / 100 = 48.
    int64_t p = goal > 0 ? (goal + 1) * 96 / 1440 : raw + 1;
    return std::clamp<int64_t>(scale * p / 100, 0, INT32_MAX);
}

class TwinWriter {
public:
    // A 1000-byte text gets 4000 + 1048576 bytes of look-ahead. Object and OldTwinEnd share it and
    // each deducts what it reads; once it is spent, their scans stop early and objects and old
    // twins stay as they are.
    TwinWriter(std::string_view rtf, const TwinConverter& convert) : in_(rtf), tok_(rtf), convert_(convert) {
        // Looking ahead for the result of objects may read the input a few
        // times over, never more.
        scanBudget_ = rtf.size() * 4 + (size_t(1) << 20);
    }

    std::string Run();

private:
    // Appends the input from copied_ up to pos; a pos at or before copied_ appends nothing. Moving
    // copied_ forward without calling this is how dropped input is left out of the output.
    void CopyTo(size_t pos) {
        if (pos > copied_) out_.append(in_.substr(copied_, pos - copied_));
        copied_ = std::max(copied_, pos);
    }
    void Object(const RtfToken& word);
    void Picture();
    bool MakeTwin(PictInfo& pict, std::string& twin);
    size_t OldTwinEnd(size_t pos);

    std::string_view in_;
    RtfTokenizer tok_;
    const TwinConverter& convert_;
    std::string out_;
    size_t copied_ = 0;
    size_t scanBudget_ = 0;
};

std::string TwinWriter::Run() {
    RtfToken t;
    // Input that fails IsRtfText, or doesn't open with "{" and the word rtf, is returned
    // untouched.
    if (!IsRtfText(in_) || !tok_.Next(t) || t.type != RtfTokenType::GroupOpen || !tok_.Next(t) ||
        t.type != RtfTokenType::Word || t.word != "rtf")
        return std::string(in_);
    out_.reserve(in_.size() + in_.size() / 2 + 64);
    // Copies through the end of the rtf word and its number, so the marker goes straight after it.
    CopyTo(t.end);
    // Line breaks after the version word are skipped only for this check, so a marker from an
    // earlier pass that sits on the next line is still seen.
    size_t next = t.end;
    while (next < in_.size() && (in_[next] == '\r' || in_[next] == '\n')) ++next;
    if (in_.substr(next, kMarker.size()) != kMarker) out_ += kMarker;

    // Records whether the token before the current one was "{". \pict is handled only as the first
    // word of a group, while \object is handled wherever it stands.
    bool afterOpen = false;
    while (tok_.Next(t)) {
        // From an error token on nothing more is changed; the final CopyTo writes the rest as it
        // was.
        if (t.type == RtfTokenType::Error) break;
        const bool groupStart = afterOpen;
        afterOpen = t.type == RtfTokenType::GroupOpen;
        if (t.type != RtfTokenType::Word) continue;
        if (t.word == "object")
            Object(t);
        else if (t.word == "pict" && groupStart)
            Picture();
    }
    CopyTo(in_.size());
    return std::move(out_);
}

// "\object" up to "\result" is dropped and "{" written in its place. The
// result must open a group directly inside the object's group; an object
// without one stays as it is.
void TwinWriter::Object(const RtfToken& word) {
    const int depth = tok_.Depth();
    // Scans a copy, so tok_ stays where it was when no result is found.
    RtfTokenizer scan = tok_;
    RtfToken t;
    const size_t start = scan.Position();
    bool found = false;
    while (scan.Next(t)) {
        if (scan.Position() - start > scanBudget_) break;
        if (t.type == RtfTokenType::Error) break;
        if (t.type == RtfTokenType::GroupClose && scan.Depth() < depth) break;
        // The object's depth plus one is a group directly inside the object's group, so a \result
        // nested deeper doesn't count.
        if (t.type == RtfTokenType::Word && t.word == "result" && scan.Depth() == depth + 1) {
            found = true;
            break;
        }
    }
    const size_t read = scan.Position() - start;
    scanBudget_ -= std::min(scanBudget_, read);
    if (!found) return;
    // Example: "{\object\objemb{\*\objdata ...}{\result{\pict ...}}}" becomes "{{{\pict ...}}}".
    // The dropped tokens held one unclosed "{", the one before \result, so the brace written here
    // keeps the groups balanced.
    CopyTo(word.offset);
    out_ += '{';
    copied_ = t.end;
    // The main loop resumes after \result, so pictures inside the result still get their twins.
    tok_ = scan;
}

void TwinWriter::Picture() {
    const int depth = tok_.Depth();
    const bool truncatedBefore = tok_.Truncated();
    PictInfo pict;
    RtfToken t;
    bool closed = false;
    while (tok_.Next(t)) {
        if (t.type == RtfTokenType::Error) return;
        if (t.type == RtfTokenType::GroupClose && tok_.Depth() < depth) {
            closed = true;
            break;
        }
        if (tok_.Depth() != depth) continue;  // nested groups (\picprop, \blipuid) hold no data
        switch (t.type) {
        case RtfTokenType::Word: pict.Word(t); break;
        case RtfTokenType::Text: pict.Hex(t.text); break;
        case RtfTokenType::Binary:
            pict.data.append(t.text);
            if (tok_.Truncated() != truncatedBefore) pict.damaged = true;
            break;
        default: break;
        }
    }
    // An unclosed group or damaged data leaves the picture as it is, with no twin.
    if (!closed || pict.damaged) return;
    // This is just past the "}" that closes the picture; the twin goes right there.
    const size_t end = t.end;
    std::string twin;
    if (!MakeTwin(pict, twin)) return;
    CopyTo(end);
    out_ += twin;
    // A twin from an earlier pass gives way to the fresh one.
    size_t old = OldTwinEnd(end);
    // The old twin is neither copied, because copied_ moves past it, nor tokenized, because the
    // tokenizer jumps there at the current depth.
    if (old > end) {
        copied_ = old;
        RtfTokenizer skip = tok_;
        skip.Seek(old, tok_.Depth());
        tok_ = skip;
    }
}

bool TwinWriter::MakeTwin(PictInfo& pict, std::string& twin) {
    std::string file;
    std::string_view twinData;
    // PNG data keeps its format; JPEG data and every converted picture are written as JPEG.
    const char* word = "ztxjpeg";
    switch (pict.kind) {
    case PictureKind::Png:
        word = "ztxpng";
        twinData = pict.data;
        break;
    case PictureKind::Jpeg: twinData = pict.data; break;
    case PictureKind::Metafile:
    case PictureKind::MacPict:
    case PictureKind::Bitmap:
        file = PictureFileOf(pict.kind, std::move(pict.data), pict.picw, pict.pich, pict.mapMode, pict.goalw,
                             pict.goalh);
        break;
    case PictureKind::Unknown: return false;
    }
    std::string jpeg;
    if (!file.empty()) {
        // No converter, or a failed conversion, means no twin.
        if (!convert_ || !convert_(pict.kind, file, jpeg)) return false;
        twinData = jpeg;
    }
    if (twinData.empty()) return false;

    // A twin must be a picture a browser can show.
    int pw = 0, ph = 0;
    if (!ImagePixelSize(twinData, pw, ph)) return false;
    // Without goal and picture size the picture's own size counts.
    int64_t rawW = pict.goalw <= 0 && pict.picw <= 0 ? pw - 1 : pict.picw;
    int64_t rawH = pict.goalh <= 0 && pict.pich <= 0 ? ph - 1 : pict.pich;
    int64_t w = TwinSide(pict.goalw, rawW, pict.scalex);
    int64_t h = TwinSide(pict.goalh, rawH, pict.scaley);
    twin.reserve(twinData.size() * 4 / 3 + twinData.size() / 45 * 2 + 64);
    // The twin reads "{\*\ztxpng\ztxwidthW\ztxheightH " (or the same with ztxjpeg), then the coded
    // data, "}" and a line break. The "\*" lets readers that skip ignorable destinations pass over
    // it.
    twin += "{\\*\\";
    twin += word;
    twin += "\\ztxwidth" + std::to_string(w) + "\\ztxheight" + std::to_string(h) + " ";
    twin += EncodeLines(twinData);
    // On a later pass, OldTwinEnd swallows exactly this "\r\n" along with the group.
    twin += "}\r\n";
    return true;
}

// The end of a twin group (and its line break) that starts at `pos`, after
// line breaks; `pos` when there is none.
size_t TwinWriter::OldTwinEnd(size_t pos) {
    size_t p = pos;
    while (p < in_.size() && (in_[p] == '\r' || in_[p] == '\n')) ++p;
    std::string_view rest = in_.substr(p);
    std::string_view kind;
    for (std::string_view k : {std::string_view("{\\*\\ztxpng"), std::string_view("{\\*\\ztxjpeg")})
        if (rest.substr(0, k.size()) == k) kind = k;
    if (kind.empty()) return pos;
    const char next = rest.size() > kind.size() ? rest[kind.size()] : '\0';
    // A letter right after the prefix makes a longer word, so the group is no twin.
    if ((next | 0x20) >= 'a' && (next | 0x20) <= 'z') return pos;
    RtfTokenizer scan(in_);
    // The scan starts at depth 0, so the first "}" that returns to depth 0 closes the twin group.
    scan.Seek(p, 0);
    RtfToken t;
    size_t end = pos;
    while (scan.Next(t)) {
        if (t.type == RtfTokenType::Error || scan.Position() - p > scanBudget_) break;
        if (t.type == RtfTokenType::GroupClose && scan.Depth() == 0) {
            end = t.end;
            if (in_.substr(end, 2) == "\r\n") end += 2;
            break;
        }
    }
    scanBudget_ -= std::min(scanBudget_, scan.Position() - p);
    // Returns pos itself when no end was found, so the caller skips nothing.
    return end;
}

} // namespace

std::string TwinPass(std::string_view rtf, const TwinConverter& convert) {
    TwinWriter writer(rtf, convert);
    return writer.Run();
}

std::string TwinPass(std::string_view rtf) {
    // Built once and kept for the rest of the run; every pass without its own converter uses it.
    static const TwinConverter kConvert = [](PictureKind, std::string_view file, std::string& jpeg) {
        return ConvertPictureDataToJpeg(file, kPictureJpegQuality, jpeg);
    };
    return TwinPass(rtf, kConvert);
}

} // namespace zt
