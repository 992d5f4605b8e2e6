// SPDX-License-Identifier: GPL-3.0-or-later
// GUI tests: answering a modal dialog once it shows.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zt::test {

namespace detail {
inline std::string RunningTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}
} // namespace detail

// How long a handler waits for its dialog. Only a safety stop, so that a
// dialog that never shows fails the test instead of leaving it hanging in
// another dialog; no test relies on it.
inline constexpr int kModalPatienceMs = 120000;

// Runs `f` on the next modal dialog of type D once it shows: a repeating
// timer looks for it, so it does not matter how long the code takes to get
// there. A handler belongs to the test that armed it; once that test has
// ended it answers nothing. Handlers that answer a dialog sequence arm the
// next step from inside `f`, so the steps cannot race each other.
template <class D> void OnNextModal(std::function<void(D*)> f) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    const std::string test = detail::RunningTest();
    const QDeadlineTimer patience(kModalPatienceMs);
    QObject::connect(timer, &QTimer::timeout, [timer, f, test, patience] {
        auto stop = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        if (detail::RunningTest() != test) return stop();
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            stop();
            const bool failedBefore = ::testing::Test::HasFatalFailure();
            QPointer<D> dialog(d);
            f(d);
            // An ASSERT that ended the handler early leaves the dialog open:
            // close it, so that the test fails instead of waiting in it.
            if (!failedBefore && ::testing::Test::HasFatalFailure() && dialog && dialog->isVisible()) {
                if (auto* q = qobject_cast<QDialog*>(dialog.data()))
                    q->reject();
                else
                    dialog->close();
            }
            return;
        }
        if (patience.hasExpired()) {
            stop();
            ADD_FAILURE() << "no " << D::staticMetaObject.className() << " showed";
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            else if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        }
    });
    timer->start();
}

// Runs `f` once `ready` holds, looking every 10 ms while the code under test
// runs its event loop (a script that runs, a dialog that waits); like
// OnNextModal it belongs to the test that armed it.
inline void OnceTrue(std::function<bool()> ready, std::function<void()> f) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    const std::string test = detail::RunningTest();
    const QDeadlineTimer patience(kModalPatienceMs);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, f, test, patience] {
        const bool ours = detail::RunningTest() == test;
        if (ours && !ready() && !patience.hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!ours) return;
        if (ready())
            f();
        else
            ADD_FAILURE() << "the awaited state never came";
    });
    timer->start();
}

} // namespace zt::test
