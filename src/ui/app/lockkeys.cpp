// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/lockkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#ifdef ZT_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace zt::ui {

CZTLockKeys::CZTLockKeys(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    Query();
}

CZTLockKeys::~CZTLockKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

void CZTLockKeys::Set(bool caps, bool num) {
    if (caps == caps_ && num == num_) return;
    caps_ = caps;
    num_ = num;
    emit changed();
}

bool CZTLockKeys::Query() {
#if defined(ZT_HAVE_XCB) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return false;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!r) return false;
    // Lock is Caps Lock; Num Lock sits on Mod2 on every common keymap.
    Set((r->mask & XCB_MOD_MASK_LOCK) != 0, (r->mask & XCB_MOD_MASK_2) != 0);
    std::free(r);
    return true;
#else
    return false;
#endif
}

bool CZTLockKeys::eventFilter(QObject* watched, QEvent* event) {
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::KeyRelease:
        lastEvent_ = nullptr; // the next press is a new one
        Query();
        break;
    case QEvent::ApplicationActivate:
        Query();
        break;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        // Without a display to ask, a lock key pressed here toggles its
        // state (the state before the program started is not known). A key
        // event passes the filter once for each receiver it is forwarded or
        // propagated to: it counts once, until a key is released.
        if (k->isAutoRepeat() || (k == lastEvent_ && k->timestamp() == lastTime_)) break;
        lastEvent_ = k;
        lastTime_ = k->timestamp();
        if (k->key() == Qt::Key_CapsLock) Set(!caps_, num_);
        else if (k->key() == Qt::Key_NumLock) Set(caps_, !num_);
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zt::ui
