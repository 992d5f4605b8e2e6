// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders/remindermail.h"

#include "base/cp1252.h"
#include "base/names.h"
#include "base/prompter.h"
#include "base/system.h"
#include "core/document.h"
#include "reminders/remindermessages.h"
#include "reminders/secretstore.h"

#include <cstdlib>
#include <unistd.h>

namespace zt {

bool CZTMailPasswords::Get(const CZTMailSettings& settings, std::string& password) {
    // Only for the server and user it was given for.
    if (haveCached_ && cachedFor_ == settings.server + '\n' + settings.user) {
        password = cached_;
        return true;
    }
    // The order is the cache, then the secret store, then the prompt. A prompted password is
    // cached only when Accepted is called after a successful send.
    if (LookupMailPassword(settings.server, settings.user, password)) return true;
    Prompter::CredentialsQuestion q;
    q.document = FormatMessage(ReminderMsg::MailServerCredentials, {settings.server});
    std::string name;
    // The prompt returns false, for instance on cancel, and Get then fails. The name the prompt
    // returns is not used; settings.user stays the login.
    if (!prompter_.AskCredentials(q, name, password)) return false;
    return true;
}

void CZTMailPasswords::Accepted(const CZTMailSettings& settings, const std::string& password) {
    cached_ = password;
    cachedFor_ = settings.server + '\n' + settings.user;
    haveCached_ = true;
    StoreMailPassword(settings.server, settings.user, password);
}

void CZTMailPasswords::Refused(const CZTMailSettings& settings) {
    cached_.clear();
    haveCached_ = false;
    // Clearing both the cache and the stored password makes the next Get prompt again.
    ClearMailPassword(settings.server, settings.user);
}

bool AttachDocumentCopy(CZTDocument& doc, CZTPageNode* page, bool subtree, const CZTReminderOptions& options,
                        CZTMailJob& job) {
    if (!page) return false;
    std::string path = TempDirectory() + "/afxXXXXXX";
    // mkstemp replaces the X's to create a unique file. It is closed at once because SaveCopy
    // writes by path.
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    close(fd);
    CZTArchive& archive = doc.Archive();
    // The modified flag and the header title are saved first. SaveCopy runs with the page's title
    // in the header, and restoring both afterwards keeps the document looking unchanged to the
    // user.
    const bool modified = archive.IsModified();
    const std::string title = archive.Header().title;
    CZTPageList pages = subtree ? doc.Tree().BuildPageList(page) : doc.Tree().BuildPageList(page, 1);
    if (!pages.empty()) pages.front().indicator = "c";
    bool ok;
    {
        CZTPartialReminderGuard guard(doc, options);
        CZTArchive::CopyOptions copy;
        copy.kind = CZTArchive::CopyKind::External;
        copy.wholeDocument = false;
        copy.subtreeTitle = page->Title();
        archive.Header().title = page->Title();
        ok = archive.SaveCopy(path, pages, copy);
        archive.Header().title = title;
    }
    archive.SetModified(modified);
    // On failure the temporary file is removed and the job is left without an attachment.
    if (!ok) {
        unlink(path.c_str());
        return false;
    }
    // The title is cut to 255 bytes, passed through the disk-name rule, given ".ztd", and
    // converted from Windows-1252 to UTF-8 for the mail.
    std::string name = page->Title().substr(0, 255);
    job.attachmentPath = path;
    job.attachmentName = Cp1252ToUtf8(DiskNameRule(name) + ".ztd");
    // From here the job owns the file, and its destructor unlinks it after sending.
    job.deleteAttachment = true;
    return true;
}

void ComposeReminderMail(CZTDocument& doc, const CZTReminder& r, const CZTReminderMailContext& context,
                         CZTMailJob& job) {
    job.address = Cp1252ToUtf8(r.address);
    job.name = Cp1252ToUtf8(r.recipient);
    job.subject = Cp1252ToUtf8(r.text);
    // Page 0, or a page that no longer exists, yields a mail with subject only and an empty body.
    CZTPageNode* page = r.page ? doc.Tree().FindPage(r.page) : nullptr;
    const bool subtree = r.flags & kReminderSubtree;
    if (!page) {
        job.body.clear();
    } else if (r.flags & kReminderAttach) {
        job.body = MessageText(ReminderMsg::ReminderMailBody);
        AttachDocumentCopy(doc, page, subtree, context.options, job); // without it the mail goes without
    } else {
        job.body = context.composeBody ? context.composeBody(page, subtree) : std::string();
    }
}

CZTMailResult SendReminderMail(CZTDocument& doc, CZTReminderList& list, const CZTReminder& r, int64_t now,
                               const CZTReminderMailContext& context, Prompter& prompter) {
    CZTMailResult result;
    // A reminder that does not mail, or whose mail is not allowed, counts as sent: nothing goes
    // out and no retry is queued.
    if (!r.Mail() || !r.mayMail) {
        result.ok = true;
        return result;
    }
    std::string password;
    bool asked = true;
    // Without a login no password is needed. With a login but no password store object, the send
    // is treated as a refused login.
    if (!context.settings.user.empty())
        asked = context.passwords ? context.passwords->Get(context.settings, password) : false;
    if (!asked) {
        result.error = MessageText(ReminderMsg::MailAuthFailed);
        result.loginRefused = true;
    } else {
        CZTMailJob job;
        ComposeReminderMail(doc, r, context, job);
        result = SendMail(job, context.settings, password);
        // Only sends with a login touch the store. Success caches and stores the password, a
        // refused login clears it, and other errors leave it alone.
        if (context.passwords && !context.settings.user.empty()) {
            if (result.ok) context.passwords->Accepted(context.settings, password);
            else if (result.loginRefused) context.passwords->Refused(context.settings);
        }
    }
    if (result.ok) return result;
    // The user is warned once. Later retries of the same mail fail silently but keep being queued.
    if (!r.mailRetry)
        prompter.Message(FormatMessage(ReminderMsg::ReminderMailFailed, {Cp1252ToUtf8(r.text), result.error}),
                         Prompter::Icon::Warning);
    // Each failure adds a one-shot, active retry without a window, kMailRetryDelay seconds after
    // the current minute. It is added through Add to keep the list's time order.
    CZTReminder retry = r;
    retry.repeat = kRepeatNone;
    retry.flags |= kReminderNoWindow | kReminderActive;
    retry.mailRetry = true;
    retry.snoozed = false;
    retry.time = CutToMinute(now) + kMailRetryDelay;
    list.Add(std::move(retry));
    return result;
}

} // namespace zt
