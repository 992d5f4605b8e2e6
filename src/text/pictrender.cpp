// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/pictrender.h"

#include "text/rtfcodepage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zt {

namespace {

// Bytes skipped before the picture data; ReadPictHeader and DrawPict both slice at this offset, so
// the size field sits at kPrefix and the version bytes at kPrefix + 10.
constexpr size_t kPrefix = 512;
// Play reads at most this many opcodes (1,048,576), so data that keeps producing opcodes without
// an end still stops.
constexpr size_t kMaxOps = 1 << 20;
// Bits rejects any bitmap wider or taller than 16384 pixels before it allocates its QImage.
constexpr int kMaxBitmapSide = 1 << 14;

// Big-endian reading with bounds: a read past the end sets `bad` and gives 0.
class Reader {
public:
    // Only a view is kept, so the caller's bytes must outlive the Reader. Copying a Reader, as
    // QuickTime does, gives a separate cursor over the same bytes.
    explicit Reader(std::string_view d) : d_(d) {}
    size_t Pos() const { return pos_; }
    // Cannot underflow: once pos_ reaches the end, Left is 0, which is also the state every failed
    // read leaves behind.
    size_t Left() const { return pos_ < d_.size() ? d_.size() - pos_ : 0; }
    bool Bad() const { return bad_; }
    // A target past the end clamps to the end and marks the reader bad, so the next read fails
    // instead of going out of range.
    void Seek(size_t p) {
        if (p > d_.size()) bad_ = true;
        pos_ = std::min(p, d_.size());
    }
    // An overlong skip moves to the end and sets bad, so any loop that tests Left or Bad stops at
    // its next check.
    void Skip(size_t n) {
        if (n > Left()) {
            bad_ = true;
            pos_ = d_.size();
        } else {
            pos_ += n;
        }
    }
    uint8_t U8() {
        if (Left() < 1) return Fail();
        return uint8_t(d_[pos_++]);
    }
    uint16_t U16() {
        if (Left() < 2) return Fail();
        uint16_t v = uint16_t(uint8_t(d_[pos_]) << 8 | uint8_t(d_[pos_ + 1]));
        pos_ += 2;
        return v;
    }
    int16_t S16() { return int16_t(U16()); }
    // Joins two big-endian halves, so bytes 00 01 00 02 give 0x00010002. If the first half fails,
    // the second also returns 0 and the result is 0.
    uint32_t U32() {
        uint32_t hi = U16();
        return hi << 16 | U16();
    }
    // Returns a view into the reader's data. On a short read it returns an empty view and sets
    // bad.
    std::string_view Bytes(size_t n) {
        if (n > Left()) {
            Fail();
            return {};
        }
        std::string_view s = d_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    // top, left, bottom, right
    QRectF Rect() {
        // Read order is top, left, bottom, right. normalized swaps corners that are stored
        // reversed, so top 10 and bottom 2 give y from 2 to 10 with a positive height.
        int16_t t = S16(), l = S16(), b = S16(), r = S16();
        return QRectF(QPointF(l, t), QPointF(r, b)).normalized();
    }
    QPointF Point() {
        // Points are stored vertical first, so the two values are swapped into QPointF(h, v).
        int16_t v = S16(), h = S16();
        return QPointF(h, v);
    }

private:
    // Returns 0 so U8 and U16 can pass it back directly as the value read.
    uint8_t Fail() {
        bad_ = true;
        pos_ = d_.size();
        return 0;
    }
    std::string_view d_;
    size_t pos_ = 0;
    bool bad_ = false;
};

// Unpacks one PackBits row of `unit`-byte items into exactly `want` bytes.
bool UnpackBits(std::string_view in, size_t unit, size_t want, std::vector<uint8_t>& out) {
    // Control byte n from 0 to 127 copies n+1 items literally, n from -1 to -127 repeats one item
    // 1-n times, and -128 is ignored. With unit 2, control -2 repeats the next 2 bytes 3 times,
    // giving 6 bytes.
    out.clear();
    size_t i = 0;
    while (out.size() < want && i < in.size()) {
        int n = int8_t(in[i++]);
        if (n >= 0) {
            size_t bytes = (size_t(n) + 1) * unit;
            // A literal run longer than the remaining input fails the row instead of reading past
            // `in`.
            if (bytes > in.size() - i) return false;
            out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + bytes));
            i += bytes;
        } else if (n != -128) {
            if (unit > in.size() - i) return false;
            for (int k = 0; k < 1 - n; ++k) out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + unit));
            i += unit;
        }
    }
    // The last run may overshoot `want` and is trimmed here, but a row whose input runs out short
    // of `want` fails.
    if (out.size() < want) return false;
    out.resize(want);
    return true;
}

QColor Rgb48(Reader& r) {
    // Each channel is 16 bits wide. Keeping the high byte maps 0xFFFF to 255 and 0x8000 to 128.
    int red = r.U16() >> 8, green = r.U16() >> 8, blue = r.U16() >> 8;
    return QColor(red, green, blue);
}

// seed, flags, size - 1, then value and colour per entry; a device table
// (flags bit 15) is in order and its values mean nothing.
bool ReadColorTable(Reader& r, QList<QRgb>& table) {
    // Skips the 4-byte seed; the flags word and the entry count minus one follow.
    r.Skip(4);
    const bool device = r.U16() & 0x8000;
    const int entries = r.U16() + 1;
    // More than 256 entries is rejected. After the fill the table always holds 256 entries, so
    // every 8-bit index is in range.
    if (entries > 256 || r.Bad()) return false;
    // Slots the data does not name stay black.
    table.fill(qRgb(0, 0, 0), 256);
    for (int i = 0; i < entries; ++i) {
        // In a device table the slot is the entry's position and the stored value is read only to
        // move past it. Otherwise the value's low byte picks the slot, so a repeated value
        // overwrites the earlier colour.
        int index = r.U16() & 0xFF;
        table[device ? i : index] = Rgb48(r).rgb();
    }
    return !r.Bad();
}

// Pixel data rows: packed with a byte count of one byte (rows up to 250
// bytes) or two, unless rows are shorter than 8 bytes.
bool SkipRows(Reader& r, size_t rowBytes, int height) {
    // Rows shorter than 8 bytes are stored unpacked at full length. Longer rows carry a packed
    // byte count, two bytes when rowBytes exceeds 250, and only that count is skipped.
    for (int y = 0; y < height && !r.Bad(); ++y) r.Skip(rowBytes < 8 ? rowBytes : rowBytes > 250 ? r.U16() : r.U8());
    return !r.Bad();
}

// A pixel pattern: type, the old 8-byte pattern, then a full pixel map
// with its colour table and rows (type 1) or one colour (type 2).
bool SkipPixPat(Reader& r) {
    // Only moves the reader forward; nothing is kept or drawn. Types other than 1 and 2 consume
    // just the type and the 8-byte pattern.
    const uint16_t type = r.U16();
    r.Skip(8);
    if (type == 2) {
        r.Skip(6);
    } else if (type == 1) {
        // The top two bits of the field are flags and are masked off. The row count is bottom -
        // top; zero or negative makes SkipRows read nothing.
        const size_t rowBytes = r.U16() & 0x3FFF;
        const int16_t top = r.S16();
        r.Skip(2);
        const int16_t bottom = r.S16();
        r.Skip(2 + 36);
        QList<QRgb> table;
        if (!ReadColorTable(r, table)) return false;
        if (!SkipRows(r, rowBytes, bottom - top)) return false;
    }
    return !r.Bad();
}

class PictPlayer {
public:
    // map_ sends frame coordinates onto target. A frame 100 wide at x 0 drawn into a target 200
    // wide at x 10 gives sx = 2 and dx = 10, so picture x 50 lands at 110. budget_ allows 64 units
    // per target pixel plus 4,000,000.
    PictPlayer(QPainter& painter, const QRectF& frame, const QRectF& target) : p_(painter) {
        const double sx = target.width() / frame.width(), sy = target.height() / frame.height();
        map_ = QTransform(sx, 0, 0, sy, target.left() - frame.left() * sx, target.top() - frame.top() * sy);
        const QPaintDevice* dev = painter.device();
        deviceArea_ = dev ? double(dev->width()) * dev->height() : target.width() * target.height();
        budget_ = 64.0 * std::max(1.0, target.width() * target.height()) + 4e6;
        // Text draws only when the running application object is a QGuiApplication. Under a
        // core-only application it still charges its cost.
        fonts_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    }

    void Play(Reader& r, bool version2);

private:
    // The cost is the mapped area with 2 pixels of slack, capped at the device area, plus extra
    // and 64. A 10x10 rectangle at scale 2 costs 22*22 + 64 = 548. A false result makes callers
    // stop drawing.
    bool Charge(const QRectF& r, double extra = 0) {
        QRectF d = map_.mapRect(r);
        budget_ -= std::min(deviceArea_, std::max(0.0, d.width() + 2) * std::max(0.0, d.height() + 2)) + extra + 64;
        return budget_ >= 0;
    }
    // verb is the low bits of the opcode. Fill uses the foreground because pattern data is
    // skipped, and the stroke width is the larger pen dimension.
    void Shape(int verb, const QPainterPath& path) {
        // frame, paint, erase, invert, fill
        p_.setTransform(map_);
        switch (verb) {
        case 0: {
            QPen pen(fg_);
            pen.setWidthF(std::max(penSize_.x(), penSize_.y()));
            pen.setJoinStyle(Qt::MiterJoin);
            p_.strokePath(path, pen);
            break;
        }
        case 1:
        case 4: p_.fillPath(path, fg_); break;
        case 2: p_.fillPath(path, bg_); break;
        case 3:
            // NotDestination ignores the source colour, so black is arbitrary. The mode must be
            // reset afterwards, or every later fill would invert too.
            p_.setCompositionMode(QPainter::RasterOp_NotDestination);
            p_.fillPath(path, Qt::black);
            p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        default: break;
        }
    }
    void Line(QPointF from, QPointF to) {
        // When the charge fails, the line is skipped and pen_ stays where it was.
        if (!Charge(QRectF(from, to).normalized())) return;
        // The end point is stored so opcode 0x23 continues from here.
        pen_ = to;
        p_.setTransform(map_);
        QPen pen(fg_);
        pen.setWidthF(std::max(penSize_.x(), penSize_.y()));
        pen.setCapStyle(Qt::SquareCap);
        p_.setPen(pen);
        p_.drawLine(from, to);
    }
    void Text(std::string_view bytes);
    bool Bits(Reader& r, uint16_t op);
    bool QuickTime(Reader& r, size_t end);

    QPainter& p_;
    QTransform map_;
    double budget_ = 0, deviceArea_ = 0;
    bool fonts_ = false;
    QColor fg_ = Qt::black, bg_ = Qt::white;
    QPointF penSize_{1, 1}, pen_, textAt_;
    QRectF lastRect_, lastRRect_, lastOval_;
    QPointF ovalSize_;
    int textSize_ = 12, textFace_ = 0;
    QString fontName_ = QStringLiteral("Helvetica");
};

void PictPlayer::Text(std::string_view bytes) {
    // Charged before any early return, so text uses budget even when it is not drawn. Each byte
    // costs textSize² × 4, capped at the device area, plus 64 per run.
    budget_ -= double(bytes.size()) * std::min(deviceArea_, double(textSize_) * textSize_ * 4) + 64;
    if (!fonts_ || bytes.empty() || budget_ < 0) return;
    // Bytes are mapped through code page 10000. Characters that map to 0, fall outside the 16-bit
    // range or are carriage returns are dropped.
    const RtfCodePage& mac = RtfCodePageFor(10000);
    QString text;
    for (unsigned char c : bytes) {
        char32_t u = mac.Map(c);
        if (u && u < 0x10000 && u != '\r') text.append(QChar(char16_t(u)));
    }
    // The position is mapped by hand and the transform is reset, so glyphs are sized in device
    // pixels. Size 12 at a vertical scale of 2 gives 24 pixels, clamped to 1..2048.
    QPointF at = map_.map(textAt_);
    double pixels = std::clamp(textSize_ * std::abs(map_.m22()), 1.0, 2048.0);
    QFont font(fontName_);
    font.setPixelSize(int(std::lround(pixels)));
    // Face bits 1, 2 and 4 give bold, italic and underline; other bits are ignored.
    font.setBold(textFace_ & 1);
    font.setItalic(textFace_ & 2);
    font.setUnderline(textFace_ & 4);
    p_.resetTransform();
    p_.setFont(font);
    p_.setPen(fg_);
    p_.drawText(at, text);
}

bool PictPlayer::Bits(Reader& r, uint16_t op) {
    // Opcodes 0x9A and 0x9B carry a base address and no colour table. 0x91, 0x99 and 0x9B carry a
    // mask region, which is skipped. Any false return ends Play.
    const bool direct = op == 0x9A || op == 0x9B;
    const bool region = op == 0x91 || op == 0x99 || op == 0x9B;
    if (direct) r.Skip(4);  // base address
    uint16_t rowBytesField = r.U16();
    // Without bit 15 the data is a 1-bit bitmap, read with the two-entry white and black table.
    const bool pixmap = direct || (rowBytesField & 0x8000);
    const size_t rowBytes = rowBytesField & 0x3FFF;
    QRectF bounds = r.Rect();
    int pixelSize = 1, packType = 0, cmpCount = 1;
    QList<QRgb> table;
    if (pixmap) {
        r.Skip(2);  // version
        packType = r.U16();
        r.Skip(4 + 8);  // packed size, resolutions
        r.Skip(2);      // pixel type
        pixelSize = r.U16();
        cmpCount = r.U16();
        r.Skip(2 + 4 + 4 + 4);  // component size, plane bytes, table, reserved
        if (!direct && !ReadColorTable(r, table)) return false;
    } else {
        table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    }
    QRectF src = r.Rect(), dst = r.Rect();
    r.Skip(2);  // transfer mode
    // The region size counts its own two bytes; the max keeps a size under 2 from wrapping.
    if (region) r.Skip(std::max<size_t>(r.U16(), 2) - 2);
    const int width = int(bounds.width()), height = int(bounds.height());
    if (r.Bad() || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 && pixelSize != 16 && pixelSize != 32)
        return false;
    // Rows must be wide enough for the pixels (3 bytes a pixel when the pad
    // byte of 32 bits is left out).
    const size_t need = size_t(width) * size_t(pixelSize == 32 && packType == 2 ? 24 : pixelSize) / 8;
    // Width 100 at 8 bits needs 100 row bytes. At 32 bits with packType 2 it needs 300, because
    // the pad byte is absent.
    if (rowBytes < need || rowBytes == 0) return false;
    // The pixel count is charged before the image is allocated, then the drawn area is charged on
    // top.
    budget_ -= double(width) * height;
    if (!Charge(dst) || budget_ < 0) return false;

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return false;
    // The bytes one row's pixels are read from, whatever the packing.
    const size_t w = size_t(width);
    // rowNeed is the highest byte count the pixel loop indexes, so the check at the row read keeps
    // every row[] access in range. For 32-bit packType 4, width 10 with 4 components needs 10 + 30
    // = 40 bytes.
    size_t rowNeed = (w * size_t(pixelSize) + 7) / 8;
    if (pixelSize == 32)
        rowNeed = packType == 4 ? (cmpCount >= 4 ? w : 0) + 3 * w : (packType == 2 ? 3 * w : 4 * w);
    std::vector<uint8_t> row;
    // Packed rows are used when rowBytes is at least 8 and packType is not 1. 32-bit packType 2
    // rows are raw 3-byte pixels with no count.
    const bool packed = rowBytes >= 8 && packType != 1 && !(pixelSize == 32 && packType == 2);
    // Plane-packed 32-bit rows unpack to width × cmpCount bytes rather than rowBytes.
    const size_t stored = pixelSize == 32 && packType == 4 ? size_t(width) * size_t(cmpCount) : rowBytes;
    for (int y = 0; y < height; ++y) {
        if (packed) {
            // Same count-width rule as SkipRows: two bytes above 250 row bytes.
            size_t count = rowBytes > 250 ? r.U16() : r.U8();
            std::string_view in = r.Bytes(count);
            // Unpacked 16-bit rows use 2-byte items, so runs repeat whole pixels.
            if (r.Bad() || !UnpackBits(in, pixelSize == 16 && packType != 4 ? 2 : 1, stored, row)) return false;
        } else {
            // 32-bit packType 2 rows are read as exactly 3 bytes per pixel; all other unpacked
            // rows are read as rowBytes.
            std::string_view in = r.Bytes(pixelSize == 32 && packType == 2 ? size_t(width) * 3 : rowBytes);
            if (r.Bad()) return false;
            row.assign(in.begin(), in.end());
        }
        if (row.size() < rowNeed) return false; // a row shorter than its pixels: damaged
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (pixelSize) {
            case 16: {
                uint16_t v = uint16_t(row[2 * size_t(x)] << 8 | row[2 * size_t(x) + 1]);
                // Widens 5 bits to 8 by repeating the top bits: 31 gives 255 and 16 gives 132.
                auto c5 = [](int v5) { return v5 << 3 | v5 >> 2; };
                line[x] = qRgb(c5(v >> 10 & 31), c5(v >> 5 & 31), c5(v & 31));
                break;
            }
            case 32:
                if (packType == 4) {
                    size_t off = cmpCount >= 4 ? size_t(width) : 0;  // alpha plane first
                    line[x] = qRgb(row[off + size_t(x)], row[off + size_t(width) + size_t(x)],
                                   row[off + 2 * size_t(width) + size_t(x)]);
                } else if (packType == 2) {
                    line[x] = qRgb(row[3 * size_t(x)], row[3 * size_t(x) + 1], row[3 * size_t(x) + 2]);
                } else {
                    // The first byte of each four is skipped; bytes 1 to 3 hold red, green and
                    // blue.
                    line[x] = qRgb(row[4 * size_t(x) + 1], row[4 * size_t(x) + 2], row[4 * size_t(x) + 3]);
                }
                break;
            default: {
                // Pixels fill each byte from the high bits. At 2 bits, x = 5 is in byte 1 at shift
                // 8 - 2*2 = 4.
                const int perByte = 8 / pixelSize;
                int index = row[size_t(x / perByte)] >> (8 - pixelSize * (x % perByte + 1)) & ((1 << pixelSize) - 1);
                // An index past the table, such as 2 in the two-entry bitmap table, draws black.
                line[x] = index < table.size() ? table[index] : qRgb(0, 0, 0);
                break;
            }
            }
        }
    }
    // src is in bounds coordinates. Shifting by the bounds' corner gives image pixels, and the
    // intersection drops any part outside the image.
    QRectF from = src.translated(-bounds.topLeft()) & QRectF(image.rect());
    p_.setTransform(map_);
    if (!from.isEmpty()) p_.drawImage(dst, image, from);
    return true;
}

bool PictPlayer::QuickTime(Reader& r, size_t end) {
    // version, matrix (3 x 3 fixed), matte size and rectangle, mode, source
    // rectangle, accuracy, mask size, then matte, mask and the image
    // description with the compressed data.
    const size_t start = r.Pos();
    // Reads the matrix scale a and d and the translation tx and ty as 16.16 fixed values. The JPEG
    // is then found by searching the whole opcode body for the signature RasterFormat also treats
    // as JPEG.
    r.Skip(2);
    const double a = int32_t(r.U32()) / 65536.0;
    r.Skip(8);  // b, u
    r.Skip(4);  // c
    const double d = int32_t(r.U32()) / 65536.0;
    r.Skip(4);  // v
    const double tx = int32_t(r.U32()) / 65536.0, ty = int32_t(r.U32()) / 65536.0;
    r.Skip(4);          // w
    r.Skip(4 + 8 + 2);  // matte size and rectangle, mode
    QRectF src = r.Rect();
    // Fails when the fixed fields run past this opcode's end.
    if (r.Bad() || r.Pos() > end) return false;
    std::string_view rest = std::string_view();
    {
        // The copy rereads from start, so r's own position is untouched. Play seeks r to end
        // afterwards.
        Reader all = r;
        all.Seek(start);
        rest = all.Bytes(end - start);
    }
    size_t soi = rest.find("\xff\xd8\xff");
    // Returning true lets Play continue after opcodes whose data is not JPEG.
    if (soi == std::string_view::npos) return true;  // other codecs are not drawn
    std::string_view jpeg = rest.substr(soi);
    QImage image = QImage::fromData(QByteArray::fromRawData(jpeg.data(), qsizetype(jpeg.size())), "JPEG");
    if (image.isNull()) return true;
    budget_ -= double(image.width()) * image.height();
    if (budget_ < 0) return false;
    // A scale outside (0, 1000) falls back to 1. With a = 2 and tx = 10, a source left of 5 is
    // placed at 20.
    const double sx = a > 0 && a < 1000 ? a : 1, sy = d > 0 && d < 1000 ? d : 1;
    QRectF dst(src.left() * sx + tx, src.top() * sy + ty, src.width() * sx, src.height() * sy);
    if (!Charge(dst)) return false;
    p_.setTransform(map_);
    p_.setRenderHint(QPainter::SmoothPixmapTransform);
    p_.drawImage(dst, image);
    return true;
}

void PictPlayer::Play(Reader& r, bool v2) {
    // Version 2 opcodes are two bytes at even offsets counted from the reader's start; version 1
    // opcodes are one byte. Play stops at the end opcode, on bad data, on an unknown opcode, when
    // the budget runs out, or after kMaxOps opcodes.
    for (size_t n = 0; n < kMaxOps && !r.Bad() && r.Left() > 0; ++n) {
        if (v2 && (r.Pos() & 1)) r.Skip(1);
        const uint16_t op = v2 ? r.U16() : r.U8();
        if (r.Bad()) return;
        if (op == 0x00FF) return;  // end of picture
        if (op >= 0x30 && op <= 0x5F) {
            // Rectangles, rounded rectangles and ovals, or the same as last time.
            const int kind = (op - 0x30) / 0x10, verb = op & 7;
            QRectF& last = kind == 0 ? lastRect_ : kind == 1 ? lastRRect_ : lastOval_;
            if (!(op & 8)) last = r.Rect();
            if (r.Bad() || verb > 4) continue;
            if (!Charge(last)) return;
            QPainterPath path;
            if (kind == 0)
                path.addRect(last);
            else if (kind == 1)
                path.addRoundedRect(last, ovalSize_.x() / 2, ovalSize_.y() / 2);
            else
                path.addEllipse(last);
            // The stored oval size is a full diameter, so it is halved into radii.
            Shape(verb, path);
            continue;
        }
        switch (op) {
        case 0x0000:
        case 0x001C:
        case 0x001E: break;
        // The operand is 2 bytes in version 2 and 1 byte in version 1.
        case 0x0011: r.Skip(v2 ? 2 : 1); break;
        case 0x0001:
        case 0x0080:
        case 0x0081:
        case 0x0082:
        case 0x0083:
        case 0x0084: {  // regions: size includes itself
            uint16_t size = r.U16();
            // The size counts its own two bytes; the max keeps a size under 2 from wrapping.
            r.Skip(std::max<size_t>(size, 2) - 2);
            break;
        }
        case 0x0002:
        case 0x0009:
        case 0x000A:
        case 0x0010: r.Skip(8); break;
        case 0x0003:
        case 0x0005:
        case 0x0008:
        case 0x0015:
        case 0x0016:
        case 0x00A0: r.Skip(2); break;
        case 0x0004: textFace_ = r.U8(); break;
        case 0x0006:
        case 0x000C:
        case 0x0021: r.Skip(4); break;
        case 0x0007: {
            QPointF s = r.Point();
            // The clamp keeps stroke widths between 0 and 1000.
            penSize_ = QPointF(std::clamp(s.x(), 0.0, 1000.0), std::clamp(s.y(), 0.0, 1000.0));
            break;
        }
        case 0x000B: ovalSize_ = r.Point(); break;
        // The clamp keeps Text's cost and font size finite.
        case 0x000D: textSize_ = std::clamp<int>(r.S16(), 1, 2000); break;
        case 0x000E: {  // old-style colours
            uint32_t c = r.U32();
            // Only these eight values change the foreground; any other value leaves it as it was.
            fg_ = c == 33 ? Qt::black : c == 30 ? Qt::white : c == 205 ? Qt::red : c == 341 ? Qt::green
                : c == 409 ? Qt::blue : c == 273 ? Qt::cyan : c == 137 ? Qt::magenta : c == 69 ? Qt::yellow : fg_;
            break;
        }
        case 0x000F: r.Skip(4); break;
        case 0x0012:
        case 0x0013:
        case 0x0014:  // pixel patterns are drawn as the plain colours
            // After a failed skip the reader's position is unknown, so drawing ends.
            if (!SkipPixPat(r)) return;
            break;
        case 0x001A: fg_ = Rgb48(r); break;
        case 0x001B: bg_ = Rgb48(r); break;
        case 0x001D:
        case 0x001F: r.Skip(6); break;
        case 0x0020: {
            QPointF from = r.Point(), to = r.Point();
            Line(from, to);
            break;
        }
        case 0x0022: {
            QPointF from = r.Point();
            // Deltas are signed single bytes, from -128 to 127.
            int dh = int8_t(r.U8()), dv = int8_t(r.U8());
            Line(from, from + QPointF(dh, dv));
            break;
        }
        case 0x0023: {
            int dh = int8_t(r.U8()), dv = int8_t(r.U8());
            // Continues from the end of the last line drawn.
            Line(pen_, pen_ + QPointF(dh, dv));
            break;
        }
        case 0x0028: {
            textAt_ = r.Point();
            // The length is one byte, so a run holds at most 255 bytes; the position is absolute.
            Text(r.Bytes(r.U8()));
            break;
        }
        case 0x0029: {
            // Relative offsets are unsigned bytes, so text only moves right or down, by 0 to 255.
            textAt_.rx() += r.U8();
            Text(r.Bytes(r.U8()));
            break;
        }
        case 0x002A: {
            textAt_.ry() += r.U8();
            Text(r.Bytes(r.U8()));
            break;
        }
        case 0x002B: {
            textAt_.rx() += r.U8();
            textAt_.ry() += r.U8();
            Text(r.Bytes(r.U8()));
            break;
        }
        case 0x002C: {  // font name: length, font id, name
            uint16_t len = r.U16();
            std::string_view data = r.Bytes(len);
            if (data.size() >= 3) {
                // Byte 2 follows a 2-byte font id and holds the name length. It is clamped to the
                // bytes actually present.
                size_t n = std::min<size_t>(uint8_t(data[2]), data.size() - 3);
                fontName_ = QString::fromLatin1(data.data() + 3, qsizetype(n));
            }
            break;
        }
        case 0x0070:
        case 0x0071:
        case 0x0072:
        case 0x0073:
        case 0x0074: {
            uint16_t size = r.U16();
            if (size < 10) return;
            r.Skip(8);  // bounding box
            // The size counts its own 2 bytes and the 8-byte box, and each point is 4 bytes, so
            // size 22 gives 3 points. A size under 10 ends drawing.
            size_t points = (size - 10) / 4;
            QPolygonF poly;
            for (size_t i = 0; i < points && !r.Bad(); ++i) poly << r.Point();
            // Adds 8 units per point on top of the area cost.
            if (!Charge(poly.boundingRect(), 8.0 * double(points))) return;
            QPainterPath path;
            path.addPolygon(poly);
            // op - 0x70 gives verbs 0 to 4, the same order Shape uses.
            Shape(op - 0x70, path);
            break;
        }
        case 0x0090:
        case 0x0091:
        case 0x0098:
        case 0x0099:
        case 0x009A:
        case 0x009B:
            if (!Bits(r, op)) return;
            break;
        case 0x00A1: {
            r.Skip(2);
            // Skips the 2-byte kind, then that many bytes of data.
            r.Skip(r.U16());
            break;
        }
        case 0x0C00: r.Skip(24); break;
        case 0x8200: {
            uint32_t len = r.U32();
            size_t end = r.Pos() + len;
            // The length is checked against the remaining bytes before `end` is used. The later
            // Seek skips whatever QuickTime did not read.
            if (len > r.Left()) return;
            if (!QuickTime(r, end)) return;
            r.Seek(end);
            break;
        }
        default:
            // Operands of unhandled opcodes are skipped by range: 12 bytes for 0x60 to 0x67 and 4
            // for 0x68 to 0x6F.
            if (op >= 0x0060 && op <= 0x0067) {
                r.Skip(12);  // arcs
            } else if (op >= 0x0068 && op <= 0x006F) {
                r.Skip(4);
            } else if ((op >= 0x0024 && op <= 0x0027) || (op >= 0x002D && op <= 0x002F) ||
                       (op >= 0x0092 && op <= 0x0097) || (op >= 0x009C && op <= 0x009F) ||
                       (op >= 0x00A2 && op <= 0x00AF)) {
                // These ranges carry a 2-byte length followed by that many bytes.
                r.Skip(r.U16());
            } else if ((op >= 0x0017 && op <= 0x0019) || (op >= 0x0078 && op <= 0x007F) ||
                       (op >= 0x0088 && op <= 0x008F) || (op >= 0x00B0 && op <= 0x00CF) ||
                       (op >= 0x8000 && op <= 0x80FF)) {
                // no data
            } else if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) {
                // These carry a 4-byte length followed by that many bytes.
                r.Skip(r.U32());
            } else if (op >= 0x0100 && op <= 0x7FFF) {
                // Two bytes per unit of the high byte, so 0x0300 skips 6.
                r.Skip(size_t(op >> 8) * 2);
            } else {
                // The operand length of any other opcode cannot be known, so drawing stops.
                return;
            }
            break;
        }
    }
}

} // namespace

bool ReadPictHeader(std::string_view file, PictHeader& header) {
    // Needs the prefix, the 2-byte size, the 8-byte frame and at least the first two version
    // bytes. The version 1 test uses only those two bytes; the version 2 test needs all four.
    if (file.size() < kPrefix + 12) return false;
    Reader r(file.substr(kPrefix));
    r.Skip(2);  // size
    int top = r.S16(), left = r.S16(), bottom = r.S16(), right = r.S16();
    std::string_view version = file.substr(kPrefix + 10, 4);
    bool v1 = version.substr(0, 2) == std::string_view("\x11\x01", 2);
    bool v2 = version == std::string_view("\x00\x11\x02\xff", 4);
    if (!v1 && !v2) return false;
    // The default is 72 dpi with the frame from the picture header. Fields are in left, top,
    // right, bottom order.
    header = PictHeader{left, top, right, bottom, 72};
    // The extended header needs 2 + 24 bytes after the 4 version bytes.
    if (v2 && file.size() >= kPrefix + 14 + 2 + 24) {
        // The extended header gives the resolution and the frame at it.
        Reader h(file.substr(kPrefix + 14));
        // Only a 0x0C00 opcode followed by -2 replaces the frame. The resolution is 16.16 fixed
        // and is kept only between 1 and 10000 with a non-empty source rectangle.
        if (h.U16() == 0x0C00 && h.S16() == -2) {
            h.Skip(2);
            double res = int32_t(h.U32()) / 65536.0;
            h.Skip(4);
            QRectF src = h.Rect();
            if (res >= 1 && res <= 10000 && !src.isEmpty()) {
                header = PictHeader{int(src.left()), int(src.top()), int(src.right()), int(src.bottom()), res};
            }
        }
    }
    // Rejects empty or inverted frames, so callers can divide by their width and height.
    return header.right > header.left && header.bottom > header.top;
}

bool DrawPict(std::string_view file, QPainter& painter, const QRectF& target) {
    PictHeader header;
    if (!ReadPictHeader(file, header)) return false;
    // The version 2 marker checked in ReadPictHeader starts with a zero byte and the version 1
    // marker does not, so this one byte tells them apart.
    const bool v2 = file[kPrefix + 10] == 0;
    // Playing starts at the version bytes, which Play reads as an ordinary opcode.
    Reader r(file.substr(kPrefix + 10));
    // Play changes the transform, pen, font, composition mode and render hints. The player is
    // scoped so it is gone before restore returns the painter to its earlier state.
    painter.save();
    {
        PictPlayer player(painter, QRectF(QPointF(header.left, header.top), QPointF(header.right, header.bottom)),
                          target);
        player.Play(r, v2);
    }
    painter.restore();
    // True means a PICT was recognised, even if drawing stopped early.
    return true;
}

} // namespace zt
