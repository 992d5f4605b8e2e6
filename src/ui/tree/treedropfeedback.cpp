// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/treedropfeedback.h"

#include <QDragMoveEvent>
#include <QScrollBar>

#include <algorithm>

#include "ui/tree/leftview.h"

namespace zt::ui {

// The feedback object becomes a child of the tree, so Qt deletes it together with the tree view.
CZTTreeDropFeedback::CZTTreeDropFeedback(CLeftView& tree, std::function<bool(const QDragMoveEvent&)> accepts)
    : QObject(&tree), tree_(tree), accepts_(std::move(accepts)) {
    // While a drag is over the view, this timer calls Step every kStepMs, so scrolling and opening
    // advance at most once per tick, whatever the rate of drag events.
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
    // Installed after the drop handling, so it sees every event first and
    // passes each on.
    tree_.viewport()->installEventFilter(this);
}

// Example: a font 16 px high gives row 20; in a viewport 60 px high, 60 / 4 = 15 wins, so the band
// is 15. A viewport under 4 px high gives 0, which the outer max raises to 1.
int CZTTreeDropFeedback::EdgeBand() const {
    // About one entry high, but never more than a quarter of the view.
    const int row = std::max(tree_.fontMetrics().height() + 4, 12);
    return std::max(1, std::min(row, tree_.viewport()->height() / 4));
}

bool CZTTreeDropFeedback::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport's events count. Returning false in every case lets the tree's own drag and
    // drop handling still receive each event.
    if (watched != tree_.viewport()) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Without an accepts function, every drag counts as accepted.
        Over(e->position().toPoint(), !accepts_ || accepts_(*e));
        break;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        End(); // the drop itself may ask a question: the highlight is gone before
        break;
    default:
        break;
    }
    return false;
}

void CZTTreeDropFeedback::Over(const QPoint& at, bool accepted) {
    at_ = at;
    accepted_ = accepted;
    // The resting clock restarts only when the entry under the pointer changes, so small moves
    // within one entry still count towards kOpenAfterMs. A refused drag still tracks the resting
    // entry but shows no target.
    const QModelIndex index = tree_.indexAt(at);
    if (index != QModelIndex(resting_)) {
        resting_ = index;
        restingSince_.start();
    }
    SetTarget(accepted ? index : QModelIndex());
    if (!timer_.isActive()) timer_.start();
}

void CZTTreeDropFeedback::Step() {
    QScrollBar* bar = tree_.verticalScrollBar();
    const int band = EdgeBand();
    const int before = bar->value();
    // Example: with a band of 15 in a viewport 300 px high, y below 15 scrolls up one step and y
    // at 285 or more scrolls down one step.
    if (at_.y() < band) bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at_.y() >= tree_.viewport()->height() - band) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // After a scroll the pointer has not moved, so Over is fed the old position. This finds the
    // new entry beneath it and restarts the resting clock, and opening waits for a step that does
    // not scroll.
    if (bar->value() != before) {
        // Another entry is under the resting pointer now.
        Over(at_, accepted_);
        return;
    }
    const QModelIndex index = resting_;
    // With 200 ms steps and 600 ms to open, an entry opens on the third or fourth tick after the
    // pointer comes to rest. Once expanded, isExpanded stops a repeat.
    if (accepted_ && index.isValid() && !tree_.isExpanded(index) && tree_.model()->hasChildren(index) &&
        restingSince_.elapsed() >= kOpenAfterMs) {
        tree_.expand(index);
        restingSince_.start();
    }
}

void CZTTreeDropFeedback::End() {
    timer_.stop();
    resting_ = QModelIndex();
    accepted_ = false;
    SetTarget({});
}

void CZTTreeDropFeedback::SetTarget(const QModelIndex& index) {
    // Comparing first avoids repainting on every drag move over the same entry.
    if (index == QModelIndex(target_)) return;
    const QModelIndex old = target_;
    target_ = index;
    tree_.SetDropTarget(index);
    // Only the rows of the old and the new target are repainted. `old` is taken before target_ is
    // overwritten so its highlight can be cleared.
    if (old.isValid()) tree_.viewport()->update(tree_.visualRect(old));
    if (index.isValid()) tree_.viewport()->update(tree_.visualRect(index));
}

} // namespace zt::ui
