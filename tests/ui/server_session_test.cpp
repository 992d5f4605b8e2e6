// SPDX-License-Identifier: GPL-3.0-or-later
// The server session of the main window against zettrix-server on loopback:
// "&Verbinden..." with its dialogs, the server document shown, edited, saved
// back and reloaded, the question before another document replaces it, a
// page that cannot be fetched, and the lock released when the window closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "base/cp1252.h"
#include "core/document.h"
#include "fixture.h"
#include "harness.h"
#include "remote/remotedoc.h"
#include "remote/remotemessages.h"
#include "support/modal.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"
#include "ui/app/mainframe.h"
#include "ui/host/commands.h"
#include "ui/host/settings.h"
#include "ui/exchange/formatcommands.h"
#include "ui/server/servercommands.h"
#include "ui/server/serverdialogs.h"
#include "ui/server/transferdialog.h"
#include "ui/files/listview.h"
#include "ui/reminders/remindercenter.h"
#include "reminders/reminder.h"
#include "ui/text/textview.h"
#include "ui/tree/leftview.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace zt::ui;
using zt::test::OnNextModal;
using zt::test::ScriptedPrompter;

namespace {

class ServerSession : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<zt::test::CServerProcess>(dir / "zt.db", dir.path());
        ASSERT_TRUE(server->AddUser("alice", "alice-pw", 2));
        ASSERT_TRUE(server->Start()) << server->LogText();
        // A document of three pages side by side, the second with a file.
        auto link = Link();
        ASSERT_TRUE(link->CreateDocument("Buch"));
        zt::srv::GetContentAnswer list;
        ASSERT_TRUE(link->LoadContentList(list));
        ASSERT_EQ(list.docs.size(), 1u);
        ident = list.docs[0].ident;
        zt::remote::CRemoteDocument doc(*link);
        ASSERT_TRUE(doc.Open("Buch", ident, true));
        for (int i = 1; i <= 3; ++i) {
            int p = doc.AppendPage("Seite " + std::to_string(i), "n");
            ASSERT_TRUE(doc.PutPage(p, zt::test::RecordWith("Text " + std::to_string(i))));
        }
        ASSERT_TRUE(doc.PutFile(2, zt::test::FileWith("a.txt", "Inhalt")));
        ASSERT_TRUE(doc.Save());
        doc.Close();

        CZTSettings::Open()->clear();
        settings.Load();
        settings.help.ssl = 0; // plain HTTP to the test server
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPrompter(&prompter);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override {
        if (frame) {
            frame->Document().Archive().SetModified(false);
            frame->close();
            frame.reset();
        }
        server.reset();
    }

    std::unique_ptr<zt::remote::CServerLink> Link(int port = 0) {
        zt::remote::Connection c;
        c.user = "alice";
        c.password = "alice-pw";
        c.hostPort = "127.0.0.1:" + std::to_string(port ? port : server->Port());
        c.scriptPath = "ztweb/ztDB.php";
        return std::make_unique<zt::remote::CServerLink>(quiet, c);
    }

    // The notice about plain HTTP was given for this server before.
    static void PlainHttpToldBefore(int port) {
        std::unique_ptr<QSettings> s = CZTSettings::Open();
        QStringList told = s->value(QStringLiteral("Server/PlainHttpWarned")).toStringList();
        told.append(QStringLiteral("127.0.0.1:%1").arg(port));
        s->setValue(QStringLiteral("Server/PlainHttpWarned"), told);
    }

    // Answers the connect dialog and the document choice, then runs the
    // command; `choiceSeen` receives the choice list's entries. Without an
    // address the server is reached by plain HTTP, told about before;
    // `inspect` sees the connect dialog before it is answered.
    void ConnectAndOpen(int port, bool readWrite, QStringList* choiceSeen = nullptr, QString docName = {},
                        QString address = {}, std::function<void(CZTConnectDialog*)> inspect = {}) {
        if (address.isEmpty()) {
            address = QStringLiteral("127.0.0.1:%1/ztweb/ztDB.php").arg(port);
            PlainHttpToldBefore(port);
        }
        OnNextModal<CZTConnectDialog>([=](CZTConnectDialog* d) {
            if (inspect) inspect(d);
            d->findChild<QComboBox*>(QStringLiteral("address"))->setEditText(address);
            d->findChild<QLineEdit*>(QStringLiteral("user"))->setText(QStringLiteral("alice"));
            d->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("alice-pw"));
            OnNextModal<CZTDocChoiceDialog>([=](CZTDocChoiceDialog* c) {
                auto* list = c->findChild<QListWidget*>(QStringLiteral("documents"));
                if (choiceSeen)
                    for (int i = 0; i < list->count(); ++i) choiceSeen->append(list->item(i)->text());
                if (!docName.isEmpty())
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->text().startsWith(docName + QLatin1Char(' '))) list->setCurrentRow(i);
                c->findChild<QCheckBox*>(QStringLiteral("readWrite"))->setChecked(readWrite);
                c->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            });
            d->accept();
        });
        frame->Execute(ID_CONNECT);
    }

    // A document of `count` pages side by side ("Text n" each), page 5 with
    // a file, saved in one request.
    void MakeLargeDocument(const std::string& name, int count) {
        auto link = Link();
        ASSERT_TRUE(link->CreateDocument(name));
        zt::srv::GetContentAnswer list;
        ASSERT_TRUE(link->LoadContentList(list));
        std::string id;
        for (const auto& d : list.docs)
            if (d.name == name) id = d.ident;
        ASSERT_FALSE(id.empty());
        zt::remote::CRemoteDocument doc(*link);
        ASSERT_TRUE(doc.Open(name, id, true));
        for (int i = 1; i <= count; ++i) {
            int p = doc.AppendPage("Seite " + std::to_string(i), "n");
            ASSERT_TRUE(doc.PutPage(p, zt::test::RecordWith("Text " + std::to_string(i))));
        }
        ASSERT_TRUE(doc.PutFile(5, zt::test::FileWith("b.txt", "Datei fuenf")));
        ASSERT_TRUE(doc.Save());
        doc.Close();
        largeIdent = id;
    }
    int LoadedPages() {
        zt::remote::CRemoteDocument* doc = frame->Server().Document();
        int n = 0;
        for (int p = 1; p <= doc->PageCount(); ++p) n += doc->PageLoaded(p) ? 1 : 0;
        return n;
    }
    int64_t Requests() { return frame->Server().Link()->Transport().RequestCount(); }

    CZTPageNode* Page(int n) {
        CZTPageNode* p = frame->Document().Tree().FirstRootPage();
        for (int i = 1; i < n && p; ++i) p = p->NextSibling();
        return p;
    }

    zt::test::TempDir dir;
    std::unique_ptr<zt::test::CServerProcess> server;
    std::string ident, largeIdent;
    zt::SilentPrompter quiet;
    ScriptedPrompter prompter;
    CZTSettings settings;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(ServerSession, ConnectOpenEditSaveReloadAndClose) {
    QStringList seen;
    ConnectAndOpen(server->Port(), true, &seen);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Buch (rwgg)")});
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(frame->IsEditable());
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral("Buch")));
    EXPECT_EQ(frame->Server().StatusText(), QString::fromUtf8(zt::MessageText(zt::RemoteMsg::RemoteConnected)));
    // The host list keeps the server with the way it was reached.
    EXPECT_EQ(settings.prefs.hosts.value(0), QStringLiteral("http://127.0.0.1:%1/ztweb/ztDB.php").arg(server->Port()));
    ASSERT_TRUE(Page(1) && Page(2) && Page(3));
    EXPECT_EQ(Page(1)->Title(), "Seite 1");
    EXPECT_EQ(frame->Document().PageText(Page(1)), "Text 1");
    EXPECT_EQ(frame->Document().PageText(Page(2)), "Text 2");
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_TRUE(frame->IsCommandEnabled(ID_RELOAD));

    // Edited in the window and saved: the server has it, and only the
    // changed page went (the tree with one body).
    ASSERT_TRUE(frame->Document().SetPageText(Page(3), "Text 3 neu"));
    ASSERT_TRUE(frame->Document().RenamePage(Page(1), "Erste"));
    ASSERT_TRUE(frame->Document().IsModified());
    const int64_t before = frame->Server().Link()->Transport().RequestCount();
    frame->Execute(zt::ui::ID_FILE_SAVE);
    EXPECT_EQ(frame->Server().Link()->Transport().RequestCount() - before, 1);
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];
    {
        auto link = Link();
        zt::remote::CRemoteDocument check(*link);
        ASSERT_TRUE(check.Open("Buch", ident, false));
        EXPECT_EQ(check.Entry(1).title, "Erste");
        EXPECT_EQ(zt::test::TextOf(check.GetPage(3)), "Text 3 neu");
        EXPECT_EQ(zt::test::TextOf(check.GetPage(2)), "Text 2");
        EXPECT_EQ(check.FileNames(2), std::vector<std::string>{"a.txt"});
        // The window holds the lock.
        zt::remote::CRemoteDocument writer(*link);
        ASSERT_TRUE(writer.Open("Buch", ident, true));
        EXPECT_FALSE(writer.Writable());
    }

    // Unchanged on the server: the reload keeps the window as it is.
    CZTPageNode* first = Page(1);
    frame->Execute(ID_RELOAD);
    EXPECT_EQ(Page(1), first);
    EXPECT_TRUE(prompter.messages.empty());

    // Before another document replaces it, unsaved changes are asked for;
    // "Abbrechen" keeps everything.
    ASSERT_TRUE(frame->Document().SetPageText(Page(2), "nicht gespeichert"));
    prompter.threeWayAnswers = {zt::Prompter::Answer::Cancel};
    ConnectAndOpen(server->Port(), true);
    EXPECT_EQ(prompter.questions.size(), 1u);
    EXPECT_TRUE(frame->Server().Active());
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_EQ(frame->Document().PageText(Page(2)), "nicht gespeichert");

    // Closing the window (changes discarded) releases the lock.
    prompter.threeWayAnswers = {zt::Prompter::Answer::No};
    frame->close();
    frame.reset();
    auto link = Link();
    zt::remote::CRemoteDocument after(*link);
    ASSERT_TRUE(after.Open("Buch", ident, true));
    EXPECT_TRUE(after.Writable());
    EXPECT_EQ(zt::test::TextOf(after.GetPage(2)), "Text 2");
    after.Close();
}

// A page whose answer cannot be trusted leaves the copy incomplete: it is
// shown read-only, and saving is refused instead of writing an empty page.
TEST_F(ServerSession, FetchFailureShowsTheDocumentReadOnly) {
    zt::test::CAnswerProxy proxy(server->Port(), "alice", "alice-pw");
    proxy.only = "A_GETPAGE";
    proxy.mode = zt::test::CAnswerProxy::Mode::Tamper;
    ConnectAndOpen(proxy.Port(), true);
    ASSERT_TRUE(frame->Server().Active());
    // The first page shown could not be fetched: it is read-only, empty in
    // the window, and refuses changes.
    EXPECT_TRUE(frame->TextView()->isReadOnly());
    EXPECT_TRUE(frame->Document().Archive().Core().Pending(Page(1)->Ident()));
    EXPECT_FALSE(frame->Document().SetPageText(Page(1), "darf nicht"));
    EXPECT_FALSE(prompter.messages.empty());
    proxy.mode = zt::test::CAnswerProxy::Mode::Pass;
    prompter.messages.clear();
    frame->Execute(zt::ui::ID_FILE_SAVE);
    auto link = Link();
    zt::remote::CRemoteDocument check(*link);
    ASSERT_TRUE(check.Open("Buch", ident, false));
    EXPECT_EQ(zt::test::TextOf(check.GetPage(1)), "Text 1");
}

// "Speichern unter" makes the shown server document a local file: the
// server document is let go and its lock released.
TEST_F(ServerSession, SaveAsMakesItALocalFile) {
    ConnectAndOpen(server->Port(), true);
    ASSERT_TRUE(frame->Server().Active());
    ASSERT_TRUE(frame->Document().SetPageText(Page(1), "lokal weiter"));
    const QString file = QString::fromStdString((dir / "Buch.ztd"));
    frame->chooseFile = [&](bool, const QString&) { return file; };
    frame->Execute(ID_FILE_SAVE_AS);
    EXPECT_FALSE(frame->Server().Active());
    EXPECT_TRUE(frame->IsEditable());
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(frame->DocumentPath(), file);
    CZTDocument back(quiet);
    ASSERT_TRUE(back.Open(file.toStdString()));
    EXPECT_EQ(back.PageText(back.Tree().FirstRootPage()), "lokal weiter");
    auto link = Link();
    zt::remote::CRemoteDocument after(*link);
    ASSERT_TRUE(after.Open("Buch", ident, true));
    EXPECT_TRUE(after.Writable());
    EXPECT_EQ(zt::test::TextOf(after.GetPage(1)), "Text 1");
    after.Close();
}

// A large server document opens with its page list alone; a page's body
// comes when the page is shown, and a save sends only the changed page.
// A page that cannot be fetched stays read-only and is never written back.
TEST_F(ServerSession, PagesArriveWhenShownAndOnlyChangedOnesGoBack) {
    MakeLargeDocument("Gross", 300);
    zt::test::CAnswerProxy proxy(server->Port(), "alice", "alice-pw");
    proxy.only = "A_GETPAGE";
    ConnectAndOpen(proxy.Port(), true, nullptr, QStringLiteral("Gross"));
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    ASSERT_EQ(frame->Server().Document()->Name(), "Gross");
    EXPECT_TRUE(frame->IsEditable());
    // The document list, the page list, and the body of the page shown.
    EXPECT_EQ(Requests(), 3);
    EXPECT_LE(LoadedPages(), 1);
    ASSERT_TRUE(Page(300));
    EXPECT_EQ(Page(300)->Title(), "Seite 300");
    // The tree marks a page with files without fetching it.
    EXPECT_EQ(frame->Document().Archive().FileCount(Page(5)->Ident()), 1);
    EXPECT_EQ(Requests(), 3);

    // Showing a page not fetched yet: one round trip; again: none.
    int64_t before = Requests();
    frame->TreeView()->SelectPage(Page(150));
    EXPECT_EQ(Requests() - before, 1);
    EXPECT_EQ(frame->Document().PageText(Page(150)), "Text 150");
    EXPECT_FALSE(frame->TextView()->isReadOnly());
    frame->TreeView()->SelectPage(Page(1));
    before = Requests();
    frame->TreeView()->SelectPage(Page(150));
    EXPECT_EQ(Requests(), before);
    // Its files come with it when it is read.
    before = Requests();
    CZTFileRecord file = frame->Document().Archive().GetFile(Page(5)->Ident(), "b.txt");
    ASSERT_TRUE(file.valid && file.GetText());
    EXPECT_EQ(*file.GetText(), "Datei fuenf");
    // The page, and the file unless its answer brought it.
    EXPECT_GE(Requests() - before, 1);
    EXPECT_LE(Requests() - before, 2);

    // Edited and saved: one request with the changed page; the pages never
    // fetched keep their text on the server.
    ASSERT_TRUE(frame->Document().SetPageText(Page(150), "Text 150 neu"));
    before = Requests();
    frame->Execute(ID_FILE_SAVE);
    EXPECT_EQ(Requests() - before, 1);
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];
    EXPECT_LE(LoadedPages(), 4);

    // A fetch that fails: the page stays read-only, changes to it are
    // refused, and a save leaves the server's text alone.
    prompter.messages.clear();
    proxy.mode = zt::test::CAnswerProxy::Mode::Tamper;
    frame->TreeView()->SelectPage(Page(200));
    EXPECT_TRUE(frame->TextView()->isReadOnly());
    EXPECT_TRUE(frame->Document().Archive().Core().FetchFailure(Page(200)->Ident()));
    EXPECT_FALSE(prompter.messages.empty());
    EXPECT_FALSE(frame->Document().SetPageText(Page(200), "leer"));
    proxy.mode = zt::test::CAnswerProxy::Mode::Pass;
    ASSERT_TRUE(frame->Document().SetPageText(Page(2), "Text 2 neu"));
    prompter.messages.clear();
    frame->Execute(ID_FILE_SAVE);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];
    {
        auto link = Link();
        zt::remote::CRemoteDocument check(*link);
        ASSERT_TRUE(check.Open("Gross", largeIdent, false));
        ASSERT_EQ(check.PageCount(), 300);
        EXPECT_EQ(zt::test::TextOf(check.GetPage(150)), "Text 150 neu");
        EXPECT_EQ(zt::test::TextOf(check.GetPage(2)), "Text 2 neu");
        EXPECT_EQ(zt::test::TextOf(check.GetPage(200)), "Text 200");
        EXPECT_EQ(zt::test::TextOf(check.GetPage(299)), "Text 299");
        EXPECT_EQ(check.FileNames(5), std::vector<std::string>{"b.txt"});
    }

    // A command that reads every page fetches what is missing first, under
    // one transfer; afterwards nothing is pending. For exports the format's
    // registration says so: every export command of the menus has the fact.
    for (int id : {int(ID_EXPORT_HTML), int(ID_EXPORT_TEXT), int(ID_EXPORT_TEXT_PAGES), int(ID_EXPORT_DIRECTORY),
                   int(ID_EXPORT_DIRECTORY_PAGES), int(ID_EXPORT_SPECIAL_DIRECTORY)})
        EXPECT_TRUE(zt::ui::CommandNeedsAllPages(id)) << id;
    for (const auto& c : zt::ui::FormatCommandInfos()) EXPECT_TRUE(zt::ui::CommandNeedsAllPages(c.id)) << c.menuText;
    EXPECT_FALSE(zt::ui::CommandNeedsAllPages(ID_IMPORT_DIRECTORY));
    before = Requests();
    EXPECT_TRUE(frame->Server().PrepareCommand(ID_EXPORT_HTML));
    EXPECT_FALSE(frame->Document().Archive().Core().AnyPending());
    EXPECT_GT(Requests() - before, 0);
    EXPECT_EQ(frame->Document().PageText(Page(250)), "Text 250");
}

// The address says how the server is reached: "http://" takes plain HTTP
// even where the switch stood on HTTPS, and the switch follows the address
// (and rewrites its scheme). The host list keeps the way per server, and the
// notice that plain HTTP has no transport encryption comes once.
TEST_F(ServerSession, PlainHttpOrHttpsAsTheAddressSays) {
    settings.help.ssl = 1;
    const QString address = QStringLiteral("http://127.0.0.1:%1/ztweb/ztDB.php").arg(server->Port());
    bool visible = false, followed = true, rewritten = false;
    ConnectAndOpen(server->Port(), false, nullptr, {}, address, [&](CZTConnectDialog* d) {
        auto* ssl = d->findChild<QCheckBox*>(QStringLiteral("ssl"));
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("address"));
        visible = ssl->isVisibleTo(d);
        combo->setEditText(QStringLiteral("https://example.org/x"));
        followed = ssl->isChecked();
        ssl->setChecked(false);
        rewritten = combo->currentText() == QStringLiteral("http://example.org/x");
    });
    EXPECT_TRUE(visible);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(rewritten);
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    EXPECT_EQ(frame->Document().PageText(Page(1)), "Text 1");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0],
              zt::FormatMessage(zt::RemoteMsg::RemotePlainHttp, {"127.0.0.1:" + std::to_string(server->Port())}));
    EXPECT_EQ(settings.prefs.hosts.value(0), address);

    // Next time the list offers it first, the switch off, and nothing is told.
    QString first;
    bool sslOn = true;
    ConnectAndOpen(server->Port(), false, nullptr, {}, address, [&](CZTConnectDialog* d) {
        first = d->findChild<QComboBox*>(QStringLiteral("address"))->itemText(0);
        sslOn = d->findChild<QCheckBox*>(QStringLiteral("ssl"))->isChecked();
    });
    EXPECT_EQ(first, address);
    EXPECT_FALSE(sslOn);
    EXPECT_TRUE(frame->Server().Active());
    EXPECT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(settings.prefs.hosts.size(), 1); // the offered default is not stored
}

// HTTPS in the window: a certificate no authority vouches for goes to the
// question "Vertrauen" / "Ablehnen" / "Ansehen"; trusted, it is kept. When the
// server later shows another one, the question says that it changed, and
// "Ablehnen" ends the command with the shown document left as it was.
TEST_F(ServerSession, HttpsCertificateQuestion) {
    if (zt::test::RunProgram({"openssl", "version"}) != 0) GTEST_SKIP() << "openssl is not installed";
    for (const char* name : {"one", "two"})
        ASSERT_EQ(zt::test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                        dir / (std::string(name) + ".key"), "-out", dir / (std::string(name) + ".crt"),
                                        "-days", "2", "-subj", "/CN=127.0.0.1"}),
                  0);
    server->Stop();
    ASSERT_TRUE(server->Start({"--cert", dir / "one.crt", "--key", dir / "one.key"})) << server->LogText();
    const int port = server->Port();
    const QString address = QStringLiteral("https://127.0.0.1:%1/ztweb/ztDB.php").arg(port);
    const QString changed = QString::fromUtf8(zt::MessageText(zt::RemoteMsg::RemoteCertChanged));
    QStringList asked;
    auto answer = [&](const char* button) {
        OnNextModal<QMessageBox>([&asked, button](QMessageBox* box) {
            asked.append(box->text());
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(button)) b->click();
        });
    };
    answer("Vertrauen");
    ConnectAndOpen(port, false, nullptr, {}, address);
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QString::fromUtf8(zt::MessageText(zt::RemoteMsg::RemoteCertUnknown))));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];
    EXPECT_EQ(frame->Document().PageText(Page(2)), "Text 2");
    EXPECT_EQ(settings.prefs.hosts.value(0), address);
    EXPECT_EQ(zt::remote::DecodeTrustedList(
                  CZTSettings::Open()->value(QStringLiteral("Certificates/ServerSSL")).toByteArray().toStdString())
                  .size(),
              1u);
    // Trusted: the next connection asks nothing.
    ConnectAndOpen(port, false, nullptr, {}, address);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(frame->Server().Active());

    // Another certificate on the same server: said to have changed.
    server->Stop();
    ASSERT_TRUE(server->Start({"--listen", "127.0.0.1:" + std::to_string(port), "--cert", dir / "two.crt", "--key",
                               dir / "two.key"}))
        << server->LogText();
    answer("Ablehnen");
    OnNextModal<CZTConnectDialog>([&](CZTConnectDialog* d) {
        d->findChild<QComboBox*>(QStringLiteral("address"))->setEditText(address);
        d->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("alice-pw"));
        d->accept();
    });
    frame->Execute(ID_CONNECT);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].startsWith(changed)) << asked[1].toStdString();
    EXPECT_TRUE(frame->Server().Active());
    EXPECT_EQ(frame->Document().PageText(Page(1)), "Text 1");
}

// Showing a page fetches its body; its files are listed with it and their
// content comes when it is needed, the wanted files of a page in one
// transfer. A save of the page leaves files never fetched as the server has
// them, and saving the copy as a local file fetches them all.
TEST_F(ServerSession, FilesArriveWhenTheirContentIsNeeded) {
    {
        auto link = Link();
        zt::remote::CRemoteDocument doc(*link);
        ASSERT_TRUE(doc.Open("Buch", ident, true));
        ASSERT_TRUE(doc.GetPage(2).valid);
        ASSERT_TRUE(doc.PutFile(2, zt::test::FileWith("b.txt", "Zweite Datei")));
        ASSERT_TRUE(doc.Save());
        doc.Close();
    }
    // Files never travel with their page here.
    server->Stop();
    ASSERT_TRUE(server->Start({"--inline-files", "0"})) << server->LogText();
    ConnectAndOpen(server->Port(), true);
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    CZTDocCore& core = frame->Document().Archive().Core();
    const int32_t page = Page(2)->Ident();

    int64_t before = Requests();
    frame->TreeView()->SelectPage(Page(2));
    EXPECT_EQ(Requests() - before, 1); // the body alone
    EXPECT_TRUE(core.FilePending(page, "a.txt"));
    EXPECT_TRUE(core.FilePending(page, "b.txt"));
    CZTListView* files = frame->FilesView();
    ASSERT_EQ(files->topLevelItemCount(), 2);
    EXPECT_EQ(files->Names(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(files->topLevelItem(0)->text(1), QStringLiteral("6")); // "Inhalt", as the server listed it

    // Both exported: one transfer with the two files.
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    files->chooseFolder = [&] { return QString::fromStdString(out); };
    files->selectAll();
    before = Requests();
    const int transfers = frame->Server().TransferCount();
    files->Execute(ID_FILES_EXPORT);
    EXPECT_EQ(frame->Server().TransferCount() - transfers, 1);
    EXPECT_EQ(Requests() - before, 2);
    EXPECT_FALSE(core.FilePending(page, "a.txt"));
    std::ifstream in(out + "/b.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Zweite Datei");
    // Here now: read again without a request.
    before = Requests();
    EXPECT_TRUE(frame->Document().Archive().GetFile(page, "a.txt").valid);
    EXPECT_EQ(Requests(), before);

    // Page 2 of a second copy: its files stay on the server untouched by a
    // save of the page's text.
    ConnectAndOpen(server->Port(), true);
    ASSERT_TRUE(frame->Server().Active());
    ASSERT_TRUE(frame->Document().SetPageText(Page(2), "Text 2 neu"));
    EXPECT_TRUE(frame->Document().Archive().Core().FilePending(Page(2)->Ident(), "b.txt"));
    before = Requests();
    frame->Execute(ID_FILE_SAVE);
    EXPECT_EQ(Requests() - before, 1);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];
    {
        auto link = Link();
        zt::remote::CRemoteDocument check(*link);
        ASSERT_TRUE(check.Open("Buch", ident, false));
        EXPECT_EQ(zt::test::TextOf(check.GetPage(2)), "Text 2 neu");
        EXPECT_EQ(check.FileNames(2), (std::vector<std::string>{"a.txt", "b.txt"}));
        CZTFileRecord b = check.GetFile(2, "b.txt");
        ASSERT_TRUE(b.valid && b.GetText());
        EXPECT_EQ(*b.GetText(), "Zweite Datei");
    }

    // Saved as a local file: every file comes first.
    const QString file = QString::fromStdString(dir / "Buch.ztd");
    frame->chooseFile = [&](bool, const QString&) { return file; };
    frame->Execute(ID_FILE_SAVE_AS);
    ASSERT_FALSE(frame->Server().Active());
    CZTDocument back(quiet);
    ASSERT_TRUE(back.Open(file.toStdString()));
    CZTPageNode* second = back.Tree().FirstRootPage()->NextSibling();
    ASSERT_TRUE(second);
    CZTFileRecord b = back.Archive().GetFile(second->Ident(), "b.txt");
    ASSERT_TRUE(b.valid && b.GetText());
    EXPECT_EQ(*b.GetText(), "Zweite Datei");
}

// The transfer dialog's texts for the cases of a load.
TEST(TransferDialog, Texts) {
    struct Case {
        bool receiving;
        int64_t done, total;
        double seconds;
        int64_t more;
        const char* amount;
        const char* remaining;
        int percent;
    } cases[] = {
        {true, 1000, 0, 0.5, 0, "Empfangen  1000 bytes", "", -1},
        {false, 300, 8192, 0.2, 0, "Gesendet   300 bytes", "", 3},
        {true, 2048, 8192, 2.0, 0, "Empfangen  2048 bytes von  8192 bytes (bei 1.0 KB/s)", "Verbleibende Zeit: 00m:06s", 25},
        {false, 204800, 409600, 10, 0, "Gesendet 200 KB von 400 KB (bei 20.0 KB/s)", "Verbleibende Zeit: 00m:10s", 50},
        {true, 102400, 0, 4, 3, "Empfangen   100 KB (bei 25.0 KB/s)", "Keine Längenangabe", -1},
        {false, 500, 0, 2, 0, "Gesendet   500 bytes (bei 0.2 KB/s)", "Keine Längenangabe", -1},
        {true, 1000, 4000, 75, 0, "Empfangen  1000 bytes von  4000 bytes (bei 0.0 KB/s)", "Verbleibende Zeit: 03m:45s", -1},
    };
    for (const auto& c : cases) {
        zt::ui::TransferFigures f{c.receiving, c.done, c.total, c.seconds, c.more};
        const zt::ui::TransferTexts t = zt::ui::FormatTransfer(f);
        EXPECT_EQ(t.amount.toStdString(), c.amount);
        EXPECT_EQ(t.remaining.toStdString(), c.remaining) << c.amount;
        EXPECT_EQ(t.percent, c.percent) << c.amount;
        EXPECT_EQ(t.caption, QString::fromUtf8(c.receiving ? "Empfangen..." : "Senden..."));
        if (c.percent >= 0) EXPECT_EQ(t.percentText, QString::asprintf("%3d %%", c.percent));
        EXPECT_EQ(t.more.toStdString(), c.more ? "Anzahl weiterer Dateien:    3" : "");
    }
    EXPECT_EQ(zt::ui::FormatTransfer({true, 1, 0, 75, 0}).elapsed, QStringLiteral("Verstrichene Zeit: 01m:15s"));
}

// A load shows its phases in the status bar and its item in the dialog;
// "Abbrechen" stops it at once and leaves the document as it was.
TEST_F(ServerSession, TransferPhasesAndCancel) {
    server->Stop();
    ASSERT_TRUE(server->Start({"--inline-files", "0"})) << server->LogText();
    zt::test::CAnswerProxy proxy(server->Port(), "alice", "alice-pw");
    ConnectAndOpen(proxy.Port(), true);
    ASSERT_TRUE(frame->Server().Active()) << (prompter.messages.empty() ? "" : prompter.messages[0]);
    for (const char* text : {"Loading via HTTP...", "Resolving name...", "Connecting...", "Sending request...",
                             "Receiving response...", "Closing connection..."})
        EXPECT_NE(std::find(prompter.statuses.begin(), prompter.statuses.end(), text), prompter.statuses.end()) << text;
    frame->TreeView()->SelectPage(Page(2));
    const int32_t page = Page(2)->Ident();
    ASSERT_TRUE(frame->Document().Archive().Core().FilePending(page, "a.txt"));

    // The file's answer is held back: the dialog names the file; cancelled.
    proxy.only = "A_GETPAGEFILE";
    proxy.mode = zt::test::CAnswerProxy::Mode::Slow;
    QString item;
    OnNextModal<CZTTransferDialog>([&](CZTTransferDialog* d) {
        auto* label = d->findChild<QLabel*>(QStringLiteral("item"));
        QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 30000);
        item = label->text();
        d->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    prompter.messages.clear();
    EXPECT_FALSE(frame->Document().Archive().GetFile(page, "a.txt").valid);
    EXPECT_EQ(item, QStringLiteral("a.txt"));
    EXPECT_TRUE(frame->Document().Archive().Core().FilePending(page, "a.txt"));
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(frame->Document().PageText(Page(2)), "Text 2");
    // The next try, not held back, brings it.
    proxy.mode = zt::test::CAnswerProxy::Mode::Pass;
    CZTFileRecord a = frame->Document().Archive().GetFile(page, "a.txt");
    ASSERT_TRUE(a.valid && a.GetText());
    EXPECT_EQ(*a.GetText(), "Inhalt");
}

// Saving a server document stores its reminders first, as a local save does;
// a reload that no longer gets the write access asks again, and "Abbrechen"
// closes the document.
TEST_F(ServerSession, SaveStoresRemindersAndReloadAsksForWriting) {
    ConnectAndOpen(server->Port(), true);
    ASSERT_TRUE(frame->Server().Active());
    zt::CZTReminder r;
    r.time = (int64_t(std::time(nullptr)) / 60 + 24 * 60) * 60;
    r.text = "Besprechung";
    r.page = Page(1)->Ident();
    frame->Reminders().List().Add(r);
    ASSERT_TRUE(frame->Document().SetPageText(Page(3), "Text 3 neu"));
    frame->Execute(ID_FILE_SAVE);
    EXPECT_FALSE(frame->Document().IsModified());
    std::string_view data;
    EXPECT_TRUE(frame->Document().Archive().GetExtItem(Page(1)->Ident(), 4, data));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0];

    // The window's lease runs out (the server's clock jumps past it) and
    // another session takes the lock: the reload asks again, and
    // "Abbrechen" closes the document.
    server->SetClockOffset(3600);
    auto link = Link();
    zt::remote::CRemoteDocument other(*link);
    ASSERT_TRUE(other.Open("Buch", ident, true));
    ASSERT_TRUE(other.Writable());
    prompter.answers = {false};
    frame->Execute(ID_RELOAD);
    ASSERT_FALSE(prompter.questions.empty());
    EXPECT_EQ(prompter.questions.back(), zt::MessageText(zt::RemoteMsg::RemoteOpenForWriteFailed));
    EXPECT_FALSE(frame->Server().Active());
    other.Close();
}
