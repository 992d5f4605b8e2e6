// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/server/transferdialog.h"

#include "remote/remotemessages.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zt::ui {

namespace {

// Formats whole seconds after the prefix as minutes and seconds. Negative input shows 00m:00s and
// fractions are dropped, so 125.7 gives "02m:05s"; minutes above 99 widen the field.
QString Span(const char* prefix, double seconds) {
    const long s = seconds < 0 ? 0 : long(seconds);
    return QString::asprintf("%s%02ldm:%02lds", prefix, s / 60, s % 60);
}

} // namespace

// Turns the raw figures into the label texts without touching any widget; texts that do not apply
// keep their defaults.
TransferTexts FormatTransfer(const TransferFigures& f) {
    TransferTexts t;
    const bool in = f.receiving;
    t.caption = QString::fromUtf8(in ? "Empfangen..." : "Senden...");
    t.elapsed = Span("Verstrichene Zeit: ", f.seconds);
    const bool known = f.total > 0;
    // A percentage is shown only when the total is known and above 4096 bytes. It is capped at
    // 100, and 5000 of 8192 gives 61.
    if (known && f.total > 4096) {
        t.percent = int(std::min<int64_t>(100, f.done * 100 / f.total));
        t.percentText = QString::asprintf("%3d %%", t.percent);
    }
    if (f.moreFiles > 0) t.more = QString::asprintf("Anzahl weiterer Dateien: %4ld", long(f.moreFiles));
    // During the first second only the plain byte count is shown, with no rate or remaining time.
    if (f.seconds < 1) {
        t.amount = QString::asprintf(in ? "Empfangen %5ld bytes" : "Gesendet %5ld bytes", long(f.done));
        return t;
    }
    // The rate is in KB/s: 204800 bytes after 4 s gives 50.0.
    const double rate = double(f.done) / (f.seconds * 1024);
    if (known) {
        // From 65001 bytes on, amounts are shown in KB; below that, in bytes.
        if (f.total >= 65001)
            t.amount = QString::asprintf(in ? "Empfangen %2.0f KB von %2.0f KB (bei %2.1f KB/s)"
                                            : "Gesendet %2.0f KB von %2.0f KB (bei %2.1f KB/s)",
                                         double(f.done) / 1024, double(f.total) / 1024, rate);
        else
            t.amount = QString::asprintf(in ? "Empfangen %5ld bytes von %5ld bytes (bei %2.1f KB/s)"
                                            : "Gesendet %5ld bytes von %5ld bytes (bei %2.1f KB/s)",
                                         long(f.done), long(f.total), rate);
        // The remaining time extrapolates the average speed: 100000 of 400000 bytes after 10 s
        // leaves 30 s. It is skipped while done is 0, which would divide by zero.
        if (f.done > 0) t.remaining = Span("Verbleibende Zeit: ", double(f.total - f.done) * f.seconds / double(f.done));
    } else {
        if (f.done >= 65001)
            t.amount = QString::asprintf(in ? "Empfangen %5.0f KB (bei %2.1f KB/s)" : "Gesendet %5.0f KB (bei %2.1f KB/s)",
                                         double(f.done) / 1024, rate);
        else
            t.amount = QString::asprintf(in ? "Empfangen %5ld bytes (bei %2.1f KB/s)"
                                            : "Gesendet %5ld bytes (bei %2.1f KB/s)",
                                         long(f.done), rate);
        // Without a known total no remaining time can be estimated.
        t.remaining = QString::fromUtf8("Keine Längenangabe");
    }
    return t;
}

CZTTransferDialog::CZTTransferDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("progressDialog"));
    setWindowTitle(QString::fromUtf8(MessageText(RemoteMsg::RemoteLoadTitle)));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    item_ = label("item");
    caption_ = label("caption");
    amount_ = label("amount");
    elapsed_ = label("elapsed");
    remaining_ = label("remaining");
    more_ = label("more");
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setRange(0, 100);
    bar_->setFormat(QStringLiteral("%p %"));
    bar_->setVisible(false);
    cancel_ = new QPushButton(QString::fromUtf8(MessageText(RemoteMsg::RemoteCancel)), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // The button disables itself, so each item emits cancelRequested only once; the dialog itself
    // stays open.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        emit cancelRequested();
    });
    auto* v = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(item_), static_cast<QWidget*>(caption_), static_cast<QWidget*>(bar_),
                       static_cast<QWidget*>(amount_), static_cast<QWidget*>(elapsed_),
                       static_cast<QWidget*>(remaining_), static_cast<QWidget*>(more_)})
        v->addWidget(w);
    v->addWidget(cancel_, 0, Qt::AlignHCenter);
    setMinimumWidth(380);
    // The clock starts here and NextItem restarts it, so the elapsed time and rate apply to each
    // item on its own.
    clock_.start();
}

// Resets the figures and labels for the next item; the more-files line is shown at once, before
// any progress arrives.
void CZTTransferDialog::NextItem(const QString& name, int64_t moreFiles) {
    item_->setText(name);
    for (QLabel* l : {caption_, amount_, elapsed_, remaining_, more_}) l->clear();
    bar_->setVisible(false);
    sent_ = sentTotal_ = received_ = receivedTotal_ = 0;
    moreFiles_ = moreFiles;
    shownSecond_ = -1;
    clock_.restart();
    if (moreFiles > 0) more_->setText(QString::asprintf("Anzahl weiterer Dateien: %4ld", long(moreFiles)));
}

void CZTTransferDialog::Progress(int64_t sent, int64_t sentTotal, int64_t received, int64_t receivedTotal) {
    sent_ = sent;
    sentTotal_ = sentTotal;
    received_ = received;
    receivedTotal_ = receivedTotal;
    // The figures are stored on every call, but the labels are redrawn only when the whole-second
    // count changes. Because NextItem sets shownSecond_ to -1, the first call for an item always
    // redraws.
    const qint64 second = clock_.elapsed() / 1000;
    if (second == shownSecond_) return; // at most one update a second
    shownSecond_ = second;
    Show();
}

void CZTTransferDialog::Show() {
    // Nothing is shown until some bytes have moved. Once any byte is received the receiving side
    // is reported, even if bytes were also sent.
    if (sent_ <= 0 && received_ <= 0) return;
    TransferFigures f;
    f.receiving = received_ > 0;
    f.done = f.receiving ? received_ : sent_;
    f.total = f.receiving ? receivedTotal_ : sentTotal_;
    f.seconds = double(clock_.elapsed()) / 1000.0;
    f.moreFiles = moreFiles_;
    const TransferTexts t = FormatTransfer(f);
    caption_->setText(t.caption);
    amount_->setText(t.amount);
    elapsed_->setText(t.elapsed);
    remaining_->setText(t.remaining);
    more_->setText(t.more);
    bar_->setVisible(t.percent >= 0);
    if (t.percent >= 0) {
        bar_->setValue(t.percent);
        // The bar's format reads % as a placeholder, so the literal % in percentText is doubled: "
        // 61 %" becomes " 61 %%" and shows as " 61 %".
        bar_->setFormat(QString(t.percentText).replace(QLatin1Char('%'), QStringLiteral("%%")));
    }
}

} // namespace zt::ui
