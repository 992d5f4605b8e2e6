// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog "Inhalt laden" of a server transfer: the item in
// transfer, the bytes sent or received with the rate, the share of a known
// total as a bar and "%3d %%", the elapsed and the remaining time, the number
// of files that follow in the same load, and "Abbrechen".
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zt::ui {

// What the dialog shows for one direction of a transfer.
struct TransferFigures {
    bool receiving = false;
    int64_t done = 0;
    int64_t total = 0;      // the expected total; not positive when unknown
    double seconds = 0;     // since the item started
    int64_t moreFiles = 0;  // requests that follow in the same load
};

struct TransferTexts {
    QString caption;   // "Empfangen..." / "Senden..."
    QString amount;    // the bytes, with the total and the rate when known
    QString elapsed;   // "Verstrichene Zeit: ..."
    QString remaining; // "Verbleibende Zeit: ..." or "Keine Längenangabe"
    QString more;      // "Anzahl weiterer Dateien: ..." or empty
    int percent = -1;  // -1: the bar is hidden
    QString percentText;
};

TransferTexts FormatTransfer(const TransferFigures& f);

class CZTTransferDialog : public QDialog {
    Q_OBJECT
public:
    explicit CZTTransferDialog(QWidget* parent = nullptr);

    // A new item of the load: its name, and how many requests follow it.
    // The lines, the counters and the clock start again; the bar hides.
    void NextItem(const QString& name, int64_t moreFiles);
    // The byte counts of the running request (at most one update a second
    // is shown; counts in between are only kept).
    void Progress(int64_t sent, int64_t sentTotal, int64_t received, int64_t receivedTotal);
    // Shows the counts now, whether a second has passed or not.
    void Show();

signals:
    void cancelRequested();

private:
    QLabel *item_, *caption_, *amount_, *elapsed_, *remaining_, *more_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QElapsedTimer clock_;
    qint64 shownSecond_ = -1;
    int64_t sent_ = 0, sentTotal_ = 0, received_ = 0, receivedTotal_ = 0, moreFiles_ = 0;
};

} // namespace zt::ui
