// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders/reminderlist.h"

#include <algorithm>

namespace zt {

void CZTReminderList::Add(CZTReminder reminder) {
    // upper_bound places the new item after every reminder of equal time. Adding time 20 to the
    // times 10, 20, 20, 30 inserts it at index 3, so same-time reminders keep their order of
    // arrival.
    auto at = std::upper_bound(items_.begin(), items_.end(), reminder.time,
                               [](int64_t t, const CZTReminder& r) { return t < r.time; });
    items_.insert(at, std::move(reminder));
}

void CZTReminderList::Reschedule(int64_t now) {
    std::vector<CZTReminder> moved;
    auto it = items_.begin();
    while (it != items_.end() && it->time <= now) ++it;
    for (auto d = items_.begin(); d != it; ++d) {
        // A result of 0 means no repetition, so the reminder is left in the prefix and erased.
        // Repeating ones are moved out first, and their moved-from shells are erased with the
        // rest.
        const int64_t next = NextOccurrence(*d, now);
        if (next != 0) {
            // The clock time is taken from the old time before it is overwritten, so later daily
            // or weekly steps return to the original wall-clock time.
            if (d->clock < 0 && (d->repeat == kRepeatDaily || d->repeat == kRepeatWeekly)) d->clock = ClockOf(d->time);
            d->time = next;
            moved.push_back(std::move(*d));
        }
    }
    items_.erase(items_.begin(), it);
    for (auto& r : moved) Add(std::move(r));
}

const CZTReminder* CZTReminderList::FirstActive() const {
    for (const auto& r : items_)
        if (r.Active()) return &r;
    return nullptr;
}

std::vector<CZTReminder> CZTReminderList::Due(int64_t now) const {
    std::vector<CZTReminder> out;
    for (const auto& r : items_) {
        if (r.time > now) break;
        if (r.Active()) out.push_back(r);
    }
    return out;
}

bool CZTReminderList::SameAs(const CZTReminderList& other) const {
    if (items_.size() != other.items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].SameAs(other.items_[i])) return false;
    return true;
}

CZTReminderList::Arming CZTReminderList::Arm(int64_t now, bool firing) {
    // During a firing the due reminders must stay in place for Due, so rescheduling is skipped.
    if (!firing) Reschedule(now);
    Arming a;
    const CZTReminder* first = FirstActive();
    if (!first) return a;
    // A past reminder gives a delay of 0. One 7 days ahead gives 604800, which exceeds kArmLimit,
    // so a 5-day wake-up is armed instead.
    const int64_t d = std::max<int64_t>(0, first->time - now);
    if (d <= kArmLimit) {
        a.kind = Arming::Reminder;
        a.delay = d;
    } else {
        a.kind = Arming::WakeUp;
        a.delay = kWakeUpDelay;
    }
    return a;
}

CZTReminder SnoozedCopy(const CZTReminder& reminder, int64_t now, int minutes, bool old) {
    CZTReminder copy = reminder;
    copy.repeat = kRepeatNone;
    if (!old) copy.flags &= ~kReminderMail;
    copy.snoozed = true;
    copy.time = CutToMinute(now) + int64_t(minutes) * 60;
    return copy;
}

// The 5-minute snooze is withheld for repetitions 1 to 5 and the 15-minute one for 1 to 6, so a
// snooze never lands past the reminder's own next step.
bool Snooze5Allowed(int repeat) { return !(repeat >= 1 && repeat <= 5); }
bool Snooze15Allowed(int repeat) { return !(repeat >= 1 && repeat <= 6); }

} // namespace zt
