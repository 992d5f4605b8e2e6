// SPDX-License-Identifier: GPL-3.0-or-later
// Dates the program writes: German day and month names through QLocale in
// the program and the same text from the reminders library that ztd uses,
// whatever the process's C locale is.
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <clocale>

#include "reminders/reminder.h"
#include "ui/reminders/reminderwindows.h"

TEST(ReminderDates, ProgramAndZtdWriteTheSameGermanText) {
    std::setlocale(LC_TIME, "C");
    // Every weekday and every month once, at noon local time.
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= 7; ++d) {
            const QDateTime at(QDate(2026, m, d), QTime(12, 5));
            const int64_t t = at.toSecsSinceEpoch();
            SCOPED_TRACE(at.toString(Qt::ISODate).toStdString());
            EXPECT_EQ(zt::ui::ReminderTimeText(t).toStdString(), zt::FormatReminderTime(t));
        }
    }
    const int64_t t = QDateTime(QDate(2026, 12, 10), QTime(15, 36)).toSecsSinceEpoch();
    EXPECT_EQ(zt::FormatReminderTime(t), "15:36 Uhr am Do. den 10. Dez. 2026");
    const int64_t march = QDateTime(QDate(2027, 3, 1), QTime(8, 0)).toSecsSinceEpoch();
    EXPECT_EQ(zt::FormatReminderTime(march), "08:00 Uhr am Mo. den 01. März 2027");
}
