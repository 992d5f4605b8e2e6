// SPDX-License-Identifier: GPL-3.0-or-later
// Editing helpers of the control: units, indents, bullets, plain text and
// pictures. The reader is in rtfreader.cpp, the writer in rtfwriter.cpp.
#include "text/qt/rtfdocument.h"
#include "text/qt/rtfinternal.h"
#include "text/qt/rtfproperties.h"

#include "base/cp1252.h"
#include "text/pictures.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include <cmath>

namespace zt::textqt {

// Rounds to the nearest whole twip: 37.8666 units times 15 gives 568, and 2.5 units gives 37.5,
// which std::lround rounds away from zero to 38.
int UnitsToTwips(double units) { return static_cast<int>(std::lround(units * kTwipsPerUnit)); }

namespace detail {

// The image is registered as a document resource under a generated name, and the inserted image
// format refers to it only by that name. The stored file bytes and their kind ride along as format
// properties, so the picture's file travels with the image format.
void InsertImage(QTextCursor& cursor, const QImage& image, const QByteArray& bytes, const QString& kind,
                 double widthUnits, double heightUnits) {
    QTextDocument* doc = cursor.document();
    // Every picture gets a name of its own within the document.
    qlonglong n = doc->property("ztPictureCounter").toLongLong() + 1;
    doc->setProperty("ztPictureCounter", n);
    QString name = QStringLiteral("zt-picture:%1").arg(n);
    doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    // Sizes are layout units rather than image pixels; InsertPicture passes the pixel size, which
    // at 96 dpi equals units.
    f.setWidth(widthUnits);
    f.setHeight(heightUnits);
    f.setProperty(kPictureBytesProperty, bytes);
    f.setProperty(kPictureKindProperty, kind);
    cursor.insertImage(f);
}

void SetBlockBullet(QTextCursor& cursor, bool on) {
    QTextBlock block = cursor.block();
    QTextList* list = block.textList();
    // Turning off removes the block from whatever list holds it, numbered or bulleted, restores
    // the first-line indent from the hang property, and drops the bullet mark and the block
    // indent.
    if (!on) {
        if (list) list->remove(block);
        SetListHang(cursor, false);
        QTextBlockFormat f = cursor.blockFormat();
        f.clearProperty(kBulletProperty);
        f.setIndent(0);
        cursor.setBlockFormat(f);
        return;
    }
    QTextBlockFormat f = cursor.blockFormat();
    // Written only when missing, so a repeated call leaves the block format untouched.
    if (!f.boolProperty(kBulletProperty)) {
        f.setProperty(kBulletProperty, true);
        cursor.setBlockFormat(f);
    }
    // A numbered paragraph leaves its numbering for the bullet.
    if (list && !IsNumberStyle(list->format().style())) return;
    // Only a numbered list or no list gets here; a block already in a non-numbering list returned
    // above and keeps its place.
    if (list) list->remove(block);
    QTextBlock prev = block.previous();
    // Joining needs the previous block both in a list and carrying the bullet mark, so consecutive
    // bulleted paragraphs share one QTextList and a bullet never joins a numbered list.
    if (prev.isValid() && prev.textList() && prev.blockFormat().boolProperty(kBulletProperty)) {
        prev.textList()->add(block);
        SetListHang(cursor, true);
        return;
    }
    // The list shows the disc; its own indent stays 0 so that the paragraph
    // keeps its indents.
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    lf.setIndent(0);
    QTextBlockFormat keep = cursor.blockFormat();
    cursor.createList(lf);
    // createList resets the block's indent; margins and the bullet mark stay.
    QTextBlockFormat now = cursor.blockFormat();
    // Copying back the saved margin and first-line indent keeps the paragraph where it was;
    // SetListHang then moves that indent into the hang property.
    now.setLeftMargin(keep.leftMargin());
    now.setTextIndent(keep.textIndent());
    cursor.setBlockFormat(now);
    SetListHang(cursor, true);
}

// The early return keeps this idempotent: calling with true twice does not overwrite the saved
// indent with 0. Example: textIndent -24 entering a list becomes hang -24 with textIndent 0;
// leaving restores -24.
void SetListHang(QTextCursor& cursor, bool inList) {
    QTextBlockFormat f = cursor.blockFormat();
    if (inList == f.hasProperty(kListHangProperty)) return;
    if (inList) {
        f.setProperty(kListHangProperty, f.textIndent());
        f.setTextIndent(0);
    } else {
        f.setTextIndent(f.doubleProperty(kListHangProperty));
        f.clearProperty(kListHangProperty);
    }
    cursor.setBlockFormat(f);
}

// Bullet styles (disc, circle, square) and any unknown value give false.
bool IsNumberStyle(int style) {
    switch (style) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: return true;
    default: return false;
    }
}

void SetBlockNumber(QTextCursor& cursor, int style) {
    QTextBlock block = cursor.block();
    QTextList* list = block.textList();
    // A non-number style only takes the block out of a numbered list; bullet lists are left alone.
    if (!IsNumberStyle(style)) {
        if (list && IsNumberStyle(list->format().style())) {
            list->remove(block);
            SetListHang(cursor, false);
        }
        return;
    }
    // Same style already: nothing changes, so re-applying numbering keeps the block's place and
    // count.
    if (list && list->format().style() == style) return;
    if (list) list->remove(block);
    QTextBlock prev = block.previous();
    // The previous block must be in a list of exactly this style and must not carry the bullet
    // mark.
    if (prev.isValid() && prev.textList() && prev.textList()->format().style() == style &&
        !prev.blockFormat().boolProperty(kBulletProperty)) {
        prev.textList()->add(block);
        SetListHang(cursor, true);
        return;
    }
    // As with bullets, the list's own indent stays 0 and the paragraph keeps
    // its indents.
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::Style(style));
    lf.setIndent(0);
    QTextBlockFormat keep = cursor.blockFormat();
    cursor.createList(lf);
    QTextBlockFormat now = cursor.blockFormat();
    now.setLeftMargin(keep.leftMargin());
    now.setTextIndent(keep.textIndent());
    cursor.setBlockFormat(now);
    SetListHang(cursor, true);
}

} // namespace detail

// CR LF and a lone CR each become one LF, a lone LF stays, and NUL bytes are dropped: "a", CR, LF,
// "b", CR, "c" becomes "a\nb\nc" before the code-page conversion.
void InsertPlainText(std::string_view cp1252, QTextCursor& cursor) {
    std::string norm;
    norm.reserve(cp1252.size());
    for (size_t i = 0; i < cp1252.size(); ++i) {
        char ch = cp1252[i];
        if (ch == '\r') {
            norm += '\n';
            if (i + 1 < cp1252.size() && cp1252[i + 1] == '\n') ++i;
        } else if (ch != '\0') {
            norm += ch;
        }
    }
    cursor.insertText(QString::fromStdString(Cp1252ToUtf8(norm)));
}

ParaIndents GetIndents(const QTextBlockFormat& f) {
    ParaIndents p;
    // offset is the negated first-line indent, read from the hang property when the block is a
    // list item. Example: leftMargin 48.0 and textIndent -24.0 give offset 360 and start 720 - 360
    // = 360.
    p.offset = -UnitsToTwips(f.hasProperty(kListHangProperty) ? f.doubleProperty(kListHangProperty) : f.textIndent());
    p.start = UnitsToTwips(f.leftMargin()) - p.offset;
    p.right = UnitsToTwips(f.rightMargin());
    return p;
}

// Inverse of GetIndents; inside a list the first-line indent goes into the hang property, so the
// displayed textIndent stays 0.
void SetIndents(QTextBlockFormat& f, const ParaIndents& p) {
    f.setLeftMargin(TwipsToUnits(p.start + p.offset));
    if (f.hasProperty(kListHangProperty))
        f.setProperty(kListHangProperty, TwipsToUnits(-p.offset));
    else
        f.setTextIndent(TwipsToUnits(-p.offset));
    f.setRightMargin(TwipsToUnits(p.right));
}

bool HasBullet(const QTextBlock& block) { return block.blockFormat().boolProperty(kBulletProperty); }

void SetBullets(QTextCursor& cursor, bool on) {
    QTextDocument* doc = cursor.document();
    if (!doc) return;
    QTextBlock first = doc->findBlock(cursor.selectionStart());
    // The block holding selectionEnd is included, so a selection ending at the very start of a
    // paragraph still changes that paragraph.
    QTextBlock last = doc->findBlock(cursor.selectionEnd());
    // One edit block makes all the paragraph changes a single undo step.
    cursor.beginEditBlock();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        QTextCursor c(b);
        detail::SetBlockBullet(c, on);
        if (b == last) break;
    }
    cursor.endEditBlock();
}

bool InsertPicture(QTextCursor& cursor, const QByteArray& bytes, std::string* error) {
    std::string_view data(bytes.constData(), size_t(bytes.size()));
    int pw = 0, ph = 0;
    QByteArray stored = bytes;
    QString kind;
    QImage img;
    // When the pixel size can be read from the header, limits are checked before anything is
    // decoded. Other formats are decoded first, then re-encoded as PNG.
    if (ImagePixelSize(data, pw, ph)) {
        // The product is taken in int64 so it cannot overflow: 16384 x 16384 = 268,435,456 passes
        // the side limits but exceeds the 50,000,000 pixel limit and is rejected.
        if (pw <= 0 || ph <= 0 || pw > detail::kMaxPictureSide || ph > detail::kMaxPictureSide ||
            int64_t(pw) * ph > detail::kMaxPicturePixels) {
            if (error) *error = "picture too large";
            return false;
        }
        // The kind is png when the bytes start with the tested prefix and jpeg otherwise; the
        // bytes themselves are stored unchanged.
        kind = bytes.startsWith("\x89PNG") ? QStringLiteral("png") : QStringLiteral("jpeg");
        if (!img.loadFromData(bytes)) {
            if (error) *error = "unreadable picture";
            return false;
        }
    } else {
        if (!img.loadFromData(bytes) || img.width() > detail::kMaxPictureSide ||
            img.height() > detail::kMaxPictureSide) {
            if (error) *error = "unreadable picture";
            return false;
        }
        // Re-encoding as PNG means the stored bytes are always one of the two kinds the image
        // properties allow.
        stored.clear();
        QBuffer buf(&stored);
        buf.open(QIODevice::WriteOnly);
        if (!img.save(&buf, "PNG")) {
            if (error) *error = "unreadable picture";
            return false;
        }
        kind = QStringLiteral("png");
    }
    // The pixel size is passed as units, so the picture shows at its own size at 96 dpi.
    detail::InsertImage(cursor, img, stored, kind, img.width(), img.height());
    return true;
}

} // namespace zt::textqt
