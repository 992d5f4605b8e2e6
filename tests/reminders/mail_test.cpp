// SPDX-License-Identifier: GPL-3.0-or-later
// Reminder mail end to end against a real SMTP server on loopback: the
// message, its attached document, and a server that refuses the login.
#include "base/cp1252.h"
#include "core/document.h"
#include "reminders/remindermail.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zt {
namespace {

// One interpreter path serves both the execl of the sink and the shell commands below.
const char* kPython = "/usr/bin/python3";

// The import succeeds, and std::system returns 0, only when the aiosmtpd module is present. SetUp
// skips every test otherwise.
bool HaveAiosmtpd() {
    return std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
}

// Polls every 20 ms for ms/20 rounds, so the default gives 3000 checks over about a minute. With
// ms below 20 the loop never runs and the result is false without a single check.
bool WaitFor(const std::string& path, int ms = 60000) {
    for (int i = 0; i < ms / 20; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The SMTP sink of smtp_sink.py in a directory of its own.
class SmtpSink {
public:
    // dir_ is a member, so it exists before fork and the child hands its path to the script.
    // stderr of the child goes to /dev/null. The credentials argument is passed only when
    // non-empty, and the sink then demands a login.
    explicit SmtpSink(const std::string& credentials = {}) {
        const std::string script = std::string(ZT_TEST_SCRIPTS) + "/smtp_sink.py";
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            if (credentials.empty()) execl(kPython, kPython, script.c_str(), dir_.path().c_str(), nullptr);
            else execl(kPython, kPython, script.c_str(), dir_.path().c_str(), credentials.c_str(), nullptr);
            // Reached only when execl fails, so the child never goes on running test code.
            _exit(127);
        }
        // The sink writes its port into the port file. If that file never appears, port_ stays 0,
        // which the tests reject with ASSERT_GT.
        if (WaitFor(dir_ / "port")) port_ = std::stoi(test::ReadFile(dir_ / "port"));
    }
    // The stop file asks the sink to end. The loop waits up to 250 × 20 ms = 5 s for the exit.
    ~SmtpSink() {
        test::WriteFile(dir_ / "stop", "");
        int status = 0;
        for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the loop already collected the child, waitpid no longer returns 0, so kill is reached
        // only for a sink that is still running.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    int Port() const { return port_; }
    // Base name of the n-th received mail, counted from 1. Callers append .eml for the message or
    // .env for the envelope.
    std::string Mail(int n) const { return dir_ / ("mail-" + std::to_string(n)); }
    bool Has(int n) const { return std::filesystem::exists(Mail(n) + ".eml"); }

private:
    test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Collects the command's standard output until EOF. Its exit status is ignored, and an empty
// string comes back when popen fails.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class ReminderMail : public testing::Test {
protected:
    // TMP points into the fixture's own directory so that TempFilesLeft can inspect it afterwards.
    // The tree is Übergabe with Kind and Enkel beneath it, plus Andere as a second top-level page.
    // Clearing the modified flag lets the tests detect any change made by sending.
    void SetUp() override {
        if (!HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/setup.sh installs it)";
        setenv("TMP", tmp.path().c_str(), 1);
        doc.New();
        doc.Archive().Header().title = "Mein Dokument";
        // The literal is split because \xDC followed directly by b would be read as a longer hex
        // escape. The same holds in MailReminder's text.
        root = doc.AddPage(nullptr, "\xDC" "bergabe");
        child = doc.AddPage(root, "Kind");
        doc.AddPage(child, "Enkel");
        doc.AddPage(nullptr, "Andere");
        doc.SetPageText(root, "{\\rtf1 Hallo}");
        doc.Archive().SetModified(false);
    }
    void TearDown() override { unsetenv("TMP"); }

    // The address carries an SMTP: prefix and the recipient is Windows-1252. The tests expect a
    // bare address in the envelope and a UTF-8 name in the To header.
    CZTReminder MailReminder(int32_t flags) {
        CZTReminder r;
        r.time = 1800000000;
        r.page = root->Ident();
        r.text = "Termin \xDC" "bergabe"; // Windows-1252
        r.address = "SMTP:bob@example.org";
        r.recipient = "Bob M\xFCller";
        r.flags = kReminderActive | kReminderMail | flags;
        return r;
    }
    // Plain connection to loopback without TLS. composeBody writes Baum or Seite plus the UTF-8
    // page title, text that the tests then search for in plain bodies.
    CZTReminderMailContext Context(int port) {
        CZTReminderMailContext c;
        c.settings.server = "127.0.0.1";
        c.settings.port = port;
        c.settings.tls = MailTls::None;
        c.settings.sender = "alice@example.org";
        c.passwords = &passwords;
        c.composeBody = [](CZTPageNode* page, bool subtree) {
            return std::string("Text von ") + (subtree ? "Baum " : "Seite ") + Cp1252ToUtf8(page->Title());
        };
        return c;
    }
    // Decodes mail n of the sink into `out`.
    void Extract(const SmtpSink& sink, int n, const test::TempDir& out) {
        ASSERT_TRUE(WaitFor(sink.Mail(n) + ".eml"));
        // The script splits the message into headers, body, attachment-name and attachment files
        // inside out.
        const std::string cmd = std::string(kPython) + " " + ZT_TEST_SCRIPTS + "/extract_mail.py " + sink.Mail(n) +
                                ".eml " + out.path();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // rfind with position 0 is a prefix test, so only names starting with afx count.
    bool TempFilesLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
            if (e.path().filename().string().rfind("afx", 0) == 0) return true;
        return false;
    }

    // Declaration order is initialisation order: prompter must come before doc and passwords,
    // which take it in their constructors.
    test::TempDir tmp;
    test::ScriptedPrompter prompter;
    CZTDocument doc{prompter};
    CZTMailPasswords passwords{prompter};
    CZTPageNode* root = nullptr;
    CZTPageNode* child = nullptr;
    CZTReminderList list;
};

TEST_F(ReminderMail, SubtreeArrivesAsDocument) {
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    const CZTMailResult result =
        SendReminderMail(doc, list, MailReminder(kReminderAttach | kReminderSubtree), 1800000000, Context(sink.Port()), prompter);
    ASSERT_TRUE(result.ok) << result.error;
    test::TempDir out;
    Extract(sink, 1, out);
    // The envelope file lists the sender, then the bare recipient.
    EXPECT_EQ(test::ReadFile(sink.Mail(1) + ".env"), "alice@example.org\nbob@example.org\n");
    EXPECT_EQ(test::ReadFile(out / "headers"),
              "From: alice@example.org\nTo: Bob Müller <bob@example.org>\nSubject: Termin Übergabe\n");
    EXPECT_EQ(test::ReadFile(out / "body").rfind("Text siehe Anlage.\n", 0), 0u);
    EXPECT_EQ(test::ReadFile(out / "attachment-name"), "Übergabe.ztd");
    const std::string listing = Shell(std::string(ZT_ZTD) + " ls " + out / "attachment");
    // Only the reminder's subtree is attached; Andere is absent.
    EXPECT_EQ(listing, "Übergabe\n  Kind\n    Enkel\n");
    EXPECT_NE(Shell(std::string(ZT_ZTD) + " cat " + out / "attachment" + " '/Übergabe'").find("Hallo"), std::string::npos);
    // The document itself is as it was.
    EXPECT_EQ(doc.Archive().Header().title, "Mein Dokument");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(TempFilesLeft());
    EXPECT_TRUE(prompter.messages.empty());
    // Success adds no follow-up reminder to the list.
    EXPECT_TRUE(list.Empty());
}

TEST_F(ReminderMail, PageAloneAndPlainBodies) {
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    const auto ctx = Context(sink.Port());
    ASSERT_TRUE(SendReminderMail(doc, list, MailReminder(kReminderAttach), 1800000000, ctx, prompter).ok);
    ASSERT_TRUE(SendReminderMail(doc, list, MailReminder(kReminderSubtree), 1800000000, ctx, prompter).ok);
    CZTReminder general = MailReminder(0);
    general.page = 0;
    ASSERT_TRUE(SendReminderMail(doc, list, general, 1800000000, ctx, prompter).ok);
    test::TempDir one, two, three;
    // The sink numbers mails in arrival order: attachment of the page alone, subtree as plain
    // body, then the reminder with page 0, whose body is empty.
    Extract(sink, 1, one);
    Extract(sink, 2, two);
    Extract(sink, 3, three);
    EXPECT_EQ(Shell(std::string(ZT_ZTD) + " ls " + one / "attachment"), "Übergabe\n");
    EXPECT_NE(test::ReadFile(two / "body").find("Text von Baum Übergabe"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(two / "attachment"));
    EXPECT_EQ(test::ReadFile(three / "body"), "");
    EXPECT_FALSE(TempFilesLeft());
}

TEST_F(ReminderMail, ForeignReminderNotAllowedSendsNothing) {
    SmtpSink sink;
    CZTReminder r = MailReminder(kReminderAttach);
    r.mayMail = false;
    // A reminder with mayMail false counts as success but sends nothing. The 200 ms pause gives a
    // stray mail time to arrive.
    EXPECT_TRUE(SendReminderMail(doc, list, r, 1800000000, Context(sink.Port()), prompter).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(sink.Has(1));
}

TEST_F(ReminderMail, RefusedLoginTellsOnceAndKeepsTheReminderDue) {
    SmtpSink sink("alice:secret");
    ASSERT_GT(sink.Port(), 0);
    auto ctx = Context(sink.Port());
    ctx.settings.user = "alice";
    // Each credentials entry answers one password question, in order.
    prompter.credentials.push_back(std::make_pair(std::string("alice"), std::string("wrong")));
    const int64_t now = 1800000000;
    const CZTMailResult first = SendReminderMail(doc, list, MailReminder(kReminderAttach), now, ctx, prompter);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.loginRefused);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].find("Der E-Mail-Server hat die Anmeldung abgelehnt."), std::string::npos);
    EXPECT_NE(prompter.messages[0].find("Termin Übergabe"), std::string::npos);
    ASSERT_EQ(list.Size(), 1u);
    const CZTReminder retry = list.Items()[0];
    // The refused login puts a copy into the list, due again after kMailRetryDelay and marked as a
    // retry.
    EXPECT_EQ(retry.time, now + kMailRetryDelay);
    EXPECT_TRUE(retry.Mail());
    EXPECT_TRUE(retry.mailRetry);
    EXPECT_EQ(list.Due(now + kMailRetryDelay).size(), 1u);
    EXPECT_FALSE(TempFilesLeft());

    // The retry fails again: no second message, still due.
    list.Clear();
    prompter.credentials.push_back(std::make_pair(std::string("alice"), std::string("still wrong")));
    // A second refusal brings no second message but still queues another retry.
    EXPECT_FALSE(SendReminderMail(doc, list, retry, now + 300, ctx, prompter).ok);
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(list.Size(), 1u);

    // With the right password the mail goes, and the password is kept for the run.
    list.Clear();
    prompter.credentials.push_back(std::make_pair(std::string("alice"), std::string("secret")));
    // The second send asks no question, so three questions in all means the accepted password was
    // kept. Both mails arrive, as mail-1 and mail-2.
    EXPECT_TRUE(SendReminderMail(doc, list, retry, now + 600, ctx, prompter).ok);
    EXPECT_TRUE(SendReminderMail(doc, list, retry, now + 600, ctx, prompter).ok);
    EXPECT_EQ(prompter.credentialQuestions.size(), 3u);
    EXPECT_TRUE(WaitFor(sink.Mail(2) + ".eml"));
    EXPECT_TRUE(list.Empty());
}

TEST_F(ReminderMail, AddressForms) {
    EXPECT_EQ(BareAddress("SMTP:a@b.de"), "a@b.de");
    EXPECT_EQ(BareAddress("smtp:a@b.de"), "a@b.de");
    EXPECT_EQ(BareAddress("a@b.de"), "a@b.de");
    CZTMailJob job;
    // The address carries CR LF and a second RCPT TO command. SendMail must reject it with the
    // invalid-address error.
    job.address = "a@b.de>\r\nRCPT TO:<c@d.de";
    CZTMailSettings s;
    s.server = "127.0.0.1";
    s.port = 1;
    s.sender = "x@y.de";
    const CZTMailResult r = SendMail(job, s, "");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Ungültige E-Mail-Adresse"), std::string::npos);
    // Default settings, with no server or sender, must also fail.
    EXPECT_FALSE(SendMail(job, CZTMailSettings{}, "").ok);
}

} // namespace
} // namespace zt
