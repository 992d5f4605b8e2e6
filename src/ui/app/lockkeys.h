// SPDX-License-Identifier: GPL-3.0-or-later
// The state of Caps Lock and Num Lock for the status bar's "UF" and "NUM"
// panes: read from the X server where the program runs on one, else
// followed through the lock keys pressed in the program.
#pragma once

#include <QObject>

namespace zt::ui {

class CZTLockKeys : public QObject {
    Q_OBJECT
public:
    explicit CZTLockKeys(QObject* parent = nullptr);
    ~CZTLockKeys() override;
    bool CapsLock() const { return caps_; }
    bool NumLock() const { return num_; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the state from the display; false where it cannot.
    bool Query();
    void Set(bool caps, bool num);

    bool caps_ = false;
    bool num_ = false;
    const void* lastEvent_ = nullptr; // the key event counted last
    quint64 lastTime_ = 0;
};

} // namespace zt::ui
