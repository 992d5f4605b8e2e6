// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/rulerbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/text/tabdialog.h"
#include "ui/text/textformat.h"

namespace zt::ui {

namespace {
// Fixed scale between screen and twips used by TwipsAt and XAt: 720 twips are drawn 48 pixels
// right of the origin.
constexpr double kTwipsPerPixel = 15.0;
constexpr int kMarkerHalf = 5;      // pixels
// A press counts as on a marker or tab when it lies within 90 twips of it, which is 6 pixels at
// the 15-twips-per-pixel scale.
constexpr int kHitTwips = 6 * 15;   // hit distance
} // namespace

CZTRulerBar::CZTRulerBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rulerBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
}

void CZTRulerBar::SetState(const State& state) {
    // While a drag runs, the marker positions belong to the drag; an outside update of the
    // paragraph would make them jump under the mouse. The result reaches the outside through
    // indentsChanged on release.
    if (drag_ != Hit::None) return; // the user is dragging
    state_ = state;
    update();
}

void CZTRulerBar::SetTextWidth(int twips) {
    // A floor of 720 twips keeps the band and the clamp ranges in Drag non-empty even for zero or
    // negative widths.
    textWidth_ = std::max(720, twips);
    update();
}

void CZTRulerBar::SetUnit(int unit) {
    unit_ = unit;
    update();
}

void CZTRulerBar::SetOrigin(int px) {
    origin_ = px;
    update();
}

int CZTRulerBar::Snap(int twips) const {
    const int s = CZTRulerUnit::Of(unit_).snap;
    // Rounds to the nearest multiple of the unit's snap step, halves away from zero. With cm (snap
    // 142), 300 twips give 300/142 = 2.11, then 2, then 284.
    return int(std::lround(double(twips) / s)) * s;
}

// Inverse of XAt. With origin 10, x = 58 gives (58 - 10) * 15 = 720 twips.
int CZTRulerBar::TwipsAt(int x) const { return int(std::lround((x - origin_) * kTwipsPerPixel)); }
int CZTRulerBar::XAt(int twips) const { return origin_ + int(std::lround(twips / kTwipsPerPixel)); }

CZTRulerBar::Hit CZTRulerBar::Press(int twips, int y) {
    // Cleared first, so a press that hits nothing leaves drag_ at None and later moves and the
    // release do nothing.
    drag_ = Hit::None;
    moveBoth_ = false;
    // The left marker is the first-line start plus the offset, so a hanging indent has a negative
    // offset.
    const int left = state_.start + state_.offset;
    const int lowerTop = kHeight - 7;
    // The left and first-line markers may stand at the same twips. The half of the ruler that is
    // pressed tells them apart: lower half for left, upper half for first line.
    if (std::abs(twips - left) <= kHitTwips && y >= kHeight / 2) {
        drag_ = Hit::Left;
        // The lower square is drawn from kHeight - 7 down, the same band tested here.
        moveBoth_ = y >= lowerTop; // the lower square moves both markers
        // Equals -offset. Drag adds it back to the new left position so the first line keeps its
        // distance to the left marker.
        grabDelta_ = state_.start - left;
    } else if (std::abs(twips - state_.start) <= kHitTwips && y < kHeight / 2) {
        drag_ = Hit::FirstLine;
    } else if (std::abs(twips - RightMarkerTwips()) <= kHitTwips && y >= kHeight / 2) {
        drag_ = Hit::Right;
    } else {
        for (size_t i = 0; i < state_.tabs.size(); ++i)
            if (std::abs(twips - state_.tabs[i]) <= kHitTwips) {
                drag_ = Hit::Tab;
                dragTab_ = int(i);
                break;
            }
        // A press on free space inside the tab band, between 0 and the right marker, creates a
        // tab. It continues as an ordinary Tab drag but is reported as NewTab.
        if (drag_ == Hit::None && twips > 0 && twips < RightMarkerTwips() && y >= 2 && y <= 17) {
            // At the tab limit the press creates nothing and starts no drag.
            if (state_.tabs.size() >= size_t(kMaxTabStops)) return Hit::None;
            state_.tabs.push_back(Snap(twips));
            dragTab_ = int(state_.tabs.size() - 1);
            drag_ = Hit::Tab;
            update();
            return Hit::NewTab;
        }
    }
    return drag_;
}

void CZTRulerBar::Drag(int twips, int y) {
    const int t = Snap(twips);
    const int rightMarker = RightMarkerTwips();
    switch (drag_) {
    case Hit::None: return;
    case Hit::Left: {
        // With moveBoth_, the first line follows at grabDelta_ but is clamped on its own. The
        // offset is recomputed from the clamped value, so at a bound the gap shrinks while the
        // left marker still follows the mouse.
        const int left = std::clamp(t, 0, rightMarker);
        if (moveBoth_) {
            const int first = std::clamp(left + grabDelta_, 0, rightMarker);
            state_.start = first;
            state_.offset = left - first;
        } else {
            state_.offset = left - state_.start;
        }
        break;
    }
    case Hit::FirstLine: {
        // Only the first line moves; the offset compensates so start + offset stays put. From
        // start 0 and offset 360, a drag to 142 gives start 142 and offset 218.
        const int left = state_.start + state_.offset;
        state_.start = std::clamp(t, 0, rightMarker);
        state_.offset = left - state_.start;
        break;
    }
    case Hit::Right: {
        // The right marker cannot pass the further right of the first-line and left markers, nor
        // the text width. It is stored as a distance from the width: width 9026 and t 8000 give
        // right 1026.
        const int lo = std::max(state_.start, state_.start + state_.offset);
        state_.right = textWidth_ - std::clamp(t, lo, textWidth_);
        break;
    }
    case Hit::Tab:
    case Hit::NewTab:
        // Dragging a tab more than 8 pixels above or below the ruler sets it to 0, which Release
        // then removes. The index check keeps a stale dragTab_ from writing out of range.
        if (dragTab_ >= 0 && size_t(dragTab_) < state_.tabs.size())
            state_.tabs[size_t(dragTab_)] = (y < -8 || y > kHeight + 8) ? 0 : std::clamp(t, 0, textWidth_);
        break;
    }
    update();
}

void CZTRulerBar::Release() {
    if (drag_ == Hit::None) return;
    drag_ = Hit::None;
    // Sorting, de-duplicating and dropping the zeros of removed tabs restores the ascending list.
    // {1440, 720, 0, 720} becomes {720, 1440}.
    std::vector<int> tabs = state_.tabs;
    std::sort(tabs.begin(), tabs.end());
    tabs.erase(std::unique(tabs.begin(), tabs.end()), tabs.end());
    tabs.erase(std::remove(tabs.begin(), tabs.end(), 0), tabs.end());
    state_.tabs = tabs;
    update();
    // Emitted after every press that hit something, even when nothing moved.
    emit indentsChanged(state_.start, state_.offset, state_.right, tabs);
}

void CZTRulerBar::mousePressEvent(QMouseEvent* e) {
    // When the ruler is not editable no drag starts, so moves and releases stay without effect
    // too.
    if (!editable_) return;
    if (e->button() == Qt::RightButton) {
        emit tabDialogRequested();
        return;
    }
    if (e->button() == Qt::LeftButton) Press(TwipsAt(int(e->position().x())), int(e->position().y()));
}

void CZTRulerBar::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ != Hit::None) Drag(TwipsAt(int(e->position().x())), int(e->position().y()));
}

void CZTRulerBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Release();
}

void CZTRulerBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    // The white band of the text width.
    const QRect band(XAt(0), 3, XAt(textWidth_) - XAt(0), kHeight - 8);
    p.fillRect(band, pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(band.adjusted(0, 0, -1, -1));
    const CZTRulerUnit& u = CZTRulerUnit::Of(unit_);
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(pal.color(QPalette::WindowText));
    // Each step of smallTick gets a mark. A multiple of numberEvery shows its count of units as a
    // number, a multiple of mediumTick a longer line, the rest a short one. For inch, 720 gets a
    // long line and 1440 the number 1.
    for (int t = u.smallTick; t < textWidth_; t += u.smallTick) {
        const int x = XAt(t);
        if (t % u.numberEvery == 0) {
            const QString n = QString::number(t / u.numberEvery);
            const int w = p.fontMetrics().horizontalAdvance(n);
            p.drawText(x - w / 2, band.center().y() + 4, n);
        } else if (t % u.mediumTick == 0) {
            p.drawLine(x, band.center().y() - 3, x, band.center().y() + 3);
        } else {
            p.drawLine(x, band.center().y() - 1, x, band.center().y() + 1);
        }
    }
    // Default tab ticks every 720 twips after the last tab stop.
    const int lastTab = state_.tabs.empty() ? 0 : state_.tabs.back();
    p.setPen(pal.color(QPalette::Mid));
    for (int t = (lastTab / 720 + 1) * 720; t < textWidth_; t += 720) p.drawLine(XAt(t), band.bottom(), XAt(t), band.bottom() + 2);
    // Tab stops: an "L".
    p.setPen(QPen(pal.color(QPalette::WindowText), 2));
    for (int t : state_.tabs) {
        // During a drag a tab pulled off the ruler is 0, and then it is not drawn.
        if (t <= 0) continue;
        const int x = XAt(t);
        p.drawLine(x, band.top() + 4, x, band.bottom() - 4);
        p.drawLine(x, band.bottom() - 4, x + 5, band.bottom() - 4);
    }
    // Markers: first line (down triangle at the top), left (up triangle with
    // a square below), right (up triangle).
    p.setPen(pal.color(QPalette::WindowText));
    p.setBrush(pal.color(QPalette::Button));
    // A triangle 10 pixels wide and 6 high, with its point down or up.
    auto triangle = [&](int x, int y, bool down) {
        QPainterPath path;
        const int h = 6;
        if (down) {
            path.moveTo(x - kMarkerHalf, y);
            path.lineTo(x + kMarkerHalf, y);
            path.lineTo(x, y + h);
        } else {
            path.moveTo(x - kMarkerHalf, y + h);
            path.lineTo(x + kMarkerHalf, y + h);
            path.lineTo(x, y);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    triangle(XAt(state_.start), 0, true);
    const int lx = XAt(state_.start + state_.offset);
    // The left marker and its square fill the bottom 14 pixels, matching the areas Press tests for
    // the left marker and its lower square.
    triangle(lx, kHeight - 14, false);
    p.drawRect(lx - kMarkerHalf, kHeight - 7, 2 * kMarkerHalf, 6);
    triangle(XAt(RightMarkerTwips()), kHeight - 14, false);
}

} // namespace zt::ui
