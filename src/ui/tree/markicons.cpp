// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/markicons.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace zt::ui {

namespace {

// Indexes both colour tables directly with `mark`, so it must be 0..5; MarkIcon clamps it first.
// Qt pie angles are in sixteenths of a degree: the first pie starts at 90° (top) and sweeps 180°
// counter-clockwise over the left half, the second starts at -90° (bottom) and covers the right
// half. For example, mark 4 draws a blue left half and a red right half.
QPixmap DrawMark(int mark, int size) {
    static const QColor red(0xd0, 0x20, 0x20), blue(0x20, 0x50, 0xd0), yellow(0xf0, 0xc8, 0x10),
        green(0x20, 0xa0, 0x30);
    static const QColor left[6] = {red, red, red, blue, blue, blue};
    static const QColor right[6] = {red, yellow, green, yellow, red, green};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin is an eighth of the size, so a 16 px icon gets a 12 px disc at (2,2) and a 32 px
    // icon a 24 px disc at (4,4).
    const qreal m = size / 8.0;
    QRectF disc(m, m, size - 2 * m, size - 2 * m);
    p.setPen(Qt::NoPen);
    p.setBrush(left[mark]);
    p.drawPie(disc, 90 * 16, 180 * 16);
    p.setBrush(right[mark]);
    p.drawPie(disc, -90 * 16, 180 * 16);
    // A light rim and a highlight make the disc read as a button.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 110), size / 16.0));
    p.drawEllipse(disc);
    // The highlight's centre sits up and to the left of the disc centre by a fifth of the disc's
    // size. It fades from translucent white to fully transparent over half the disc's width.
    QRadialGradient shine(disc.center() - QPointF(disc.width() / 5, disc.height() / 5), disc.width() / 2);
    shine.setColorAt(0, QColor(255, 255, 255, 140));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(disc);
    return pm;
}

QPixmap DrawConflict(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = size / 8.0;
    QRectF disc(m, m, size - 2 * m, size - 2 * m);
    p.setPen(QPen(QColor(0, 0, 0, 110), size / 16.0));
    p.setBrush(QColor(0xf0, 0x80, 0x10));
    p.drawEllipse(disc);
    // A thick white stroke with round caps from 28 % to 56 % of the height forms the bar of the
    // exclamation mark. The round-capped point at 72 % forms its dot.
    p.setPen(QPen(Qt::white, size / 7.0, Qt::SolidLine, Qt::RoundCap));
    const qreal x = size / 2.0;
    p.drawLine(QPointF(x, size * 0.28), QPointF(x, size * 0.56));
    p.drawPoint(QPointF(x, size * 0.72));
    return pm;
}

} // namespace

const QIcon& ConflictIcon() {
    // The icon is built once, on the first call, and shared after that. It holds a 16 px and a 32
    // px pixmap so QIcon can pick the closer size.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 32}) i.addPixmap(DrawConflict(size));
        return i;
    }();
    return icon;
}

const QIcon& MarkIcon(int mark) {
    static const std::array<QIcon, 6> icons = [] {
        std::array<QIcon, 6> a;
        for (int i = 0; i < 6; ++i) {
            QIcon icon;
            for (int size : {16, 32}) icon.addPixmap(DrawMark(i, size));
            a[size_t(i)] = icon;
        }
        return a;
    }();
    // A mark outside 0..5 falls back to mark 0 rather than reading past the array.
    return icons[size_t(mark >= 0 && mark < 6 ? mark : 0)];
}

} // namespace zt::ui
