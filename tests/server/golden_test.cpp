// SPDX-License-Identifier: GPL-3.0-or-later
// The golden protocol texts of tests/data/protocol: every request and answer
// kind, typed from the protocol's tables. The builders reproduce them byte
// for byte, the server's strict reader reads every request, and the
// program's readers read every answer.
#include "base/linecode.h"
#include "base/xml.h"
#include "server/answers.h"
#include "server/requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zt;
using namespace zt::srv;

namespace {

// The name mixes a raw 0xFC byte with "&" and double quotes, so the golden texts cover escaping
// and non-ASCII bytes.
const std::string kName = "B\xfc" "cher & \"Ideen\"";
const std::string kJoerg = "J\xf6rg";
// These are line-code texts, and the tests compare the bytes they decode to.
const std::string kPage1 = "fEgAAAIxAglkBEgDt.3tccnRmMSBIYWxsbyBXZWx0fQAA_A_";
const std::string kFile1 = "dEAAAADUtxkQBEADv.0luaGFsdCBkZXIgRGF0ZWkA_A_";
const std::string kPage2 = "tKAAAAK6vRhABKADX.3tccnRmMSBad2VpdGUgU2VpdGUgbWl0IGV0d2FzIG1l_IaHIgVGV4dH0A_A_";
// Temporary identifiers are 32 hex characters. The save and upload answers map them to the
// server's identifiers "22" and "11".
const std::string kTempPage = "0123456789ABCDEF0123456789ABCDEF";
const std::string kTempFile = "FEDCBA9876543210FEDCBA9876543210";

// Reads the whole file in binary mode, so the comparison sees every byte, including line ends. A
// missing file gives an empty string, which the tests catch.
std::string Golden(const std::string& name) {
    std::ifstream in(std::string(ZT_TEST_DATA) + "/protocol/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A bad line code records a test failure but still returns whatever was decoded.
std::string Bytes(const std::string& lineCode) {
    std::string out;
    EXPECT_TRUE(DecodeLines(lineCode, out));
    return out;
}

// Every request shares one head. Only q_getcontent.xml is built without the declaration flag.
Request Make(RequestBody body, bool declaration = true) {
    Request r;
    r.head = {"ZT: Wed Dec  9 01:33:48 2026", 1765000000, "anna",
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", declaration};
    r.body = std::move(body);
    return r;
}

SaveNode Page(std::string ident, std::string title) {
    SaveNode n;
    n.ident = std::move(ident);
    n.title = std::move(title);
    return n;
}

SaveDocRequest GoldenSave() {
    SaveDocRequest s{"Notizen", "3", "anna", 1764000000, 1765000050, 1765000100, "Meine Notizen", {}};
    SaveNode a = Page("17", "A");
    a.hasContent = true;
    a.time = 1765000090;
    a.ctime = 1764000000;
    a.cuser = a.muser = "anna";
    a.length = 18;
    a.content = Bytes(kPage1);
    a.filesLoaded = true;
    a.files = {{"bild.png", "9"}};
    SaveNode b = Page(kTempPage, "B");
    b.identIsTemp = true;
    b.filesLoaded = true;
    SaveNode c = Page("18", "C");
    c.hasContent = true;
    c.time = 1765000091;
    c.ctime = 1764000001;
    c.cuser = c.muser = "anna";
    c.filesLoaded = true;
    // c is copied into b before b is copied into a. In the reverse order, a would hold a b without
    // its child.
    b.children = {c};
    a.children = {b};
    SaveNode e = Page("20", "E");
    e.children = {Page("21", "F")};
    s.nodes = {a, Page("19", "D & <d>"), e};
    return s;
}

// The empty variant describes the existing file "10" with length 0 and no bytes. Otherwise the
// file is sent under kTempFile with the 16 decoded bytes of kFile1.
SetPageFileRequest GoldenUpload(bool empty) {
    SetPageFileRequest r{"Notizen", "3", "anna", 1764000000, 1765000050, 1765000101, "17", {}};
    if (empty) r.file = {"leer.txt", "10", false, 0, 1765000080, 1765000070, 1765000075, "anna", "anna", ""};
    else r.file = {"notiz.txt", kTempFile, true, 16, 1765000080, 1765000070, 0, "anna", "anna", Bytes(kFile1)};
    return r;
}

AdminRequest Admin(AdminCommand c, std::string name = "Notizen", std::string ident = "3") {
    AdminRequest a;
    a.command = c;
    a.docName = std::move(name);
    a.docIdent = std::move(ident);
    return a;
}

std::vector<std::pair<std::string, Request>> GoldenRequests() {
    AdminRequest add = Admin(AdminCommand::DocAdd, kName, "");
    AdminRequest post = Admin(AdminCommand::ChgDocPost);
    post.docNameNew = "Notizen 2026";
    post.users = {{"anna", kGrantGrant}, {kJoerg, kWrite}, {"gast", kRead}};
    AdminRequest pwd = Admin(AdminCommand::ChgPwd, "", "");
    // 32 repetitions of a two-character pair give the 64-character values pskNew and hauthNew.
    for (int i = 0; i < 32; ++i) {
        pwd.pskNew += "a1";
        pwd.hauthNew += "b2";
    }
    // Each golden file name is paired with the request that must build it.
    return {
        {"q_getcontent.xml", Make(GetContentRequest{}, false)},
        {"q_getcontent_declared.xml", Make(GetContentRequest{})},
        {"q_getdoc.xml", Make(GetDocRequest{true, "3", kName, 0})},
        {"q_getdoc_read.xml", Make(GetDocRequest{false, "", "Notizen", 1765000100})},
        {"q_getpage.xml", Make(GetPageRequest{"Notizen", 1765000100, "3", "17", 0})},
        {"q_getpagefile.xml", Make(GetPageFileRequest{"Notizen", "3", 1765000100, "9"})},
        {"q_savedoc.xml", Make(GoldenSave())},
        {"q_setpagefile.xml", Make(GoldenUpload(false))},
        {"q_setpagefile_empty.xml", Make(GoldenUpload(true))},
        {"q_alive.xml", Make(AliveRequest{true, "Notizen", "3", 1765000100})},
        {"q_alive_release.xml", Make(AliveRequest{false, "Notizen", "3", 1765000100})},
        {"q_admin_docadd.xml", Make(add)},
        {"q_admin_docdel.xml", Make(Admin(AdminCommand::DocDel))},
        {"q_admin_chgdocpre.xml", Make(Admin(AdminCommand::ChgDocPre))},
        {"q_admin_chgdocpost.xml", Make(post)},
        {"q_admin_chgpwd.xml", Make(pwd)},
    };
}

DocHeader Header(int64_t time, int64_t mtime) {
    return {"Notizen", "3", time, "Meine Notizen", "anna", kJoerg, 1764000000, mtime};
}

// A null lineCode means the file carries no content. An empty lineCode means content of zero
// bytes, so hasContent is true.
FileInfo File(std::string name, std::string ident, int64_t length, int64_t compr, int64_t stime,
              const std::string* lineCode) {
    FileInfo f{std::move(name), std::move(ident), length, compr, "anna", "anna", 1765000080, 1765000070, stime,
               lineCode != nullptr, ""};
    // An empty line code is left undecoded, so content stays empty.
    if (lineCode && !lineCode->empty()) f.content = Bytes(*lineCode);
    return f;
}

} // namespace

TEST(ProtocolGolden, RequestsAreBuiltByteForByteAndReadBack) {
    for (const auto& [file, request] : GoldenRequests()) {
        SCOPED_TRACE(file);
        std::string golden = Golden("requests/" + file);
        ASSERT_FALSE(golden.empty());
        // The built text must match the stored file byte for byte.
        EXPECT_EQ(BuildRequestText(request), golden);
        Request read;
        std::string error;
        ASSERT_TRUE(ReadRequestText(golden, read, error)) << error;
        EXPECT_EQ(read.kind(), request.kind());
        EXPECT_EQ(read.head.declaration, request.head.declaration);
        // Rebuilding from the parsed request must give the golden text again, so the reader keeps
        // every field the builder writes.
        EXPECT_EQ(BuildRequestText(read), golden);
    }
}

TEST(ProtocolGolden, EmptyContentsReadAsNoBytesOnTheServer) {
    Request read;
    std::string error;
    ASSERT_TRUE(ReadRequestText(Golden("requests/q_setpagefile_empty.xml"), read, error)) << error;
    EXPECT_TRUE(std::get<SetPageFileRequest>(read.body).file.content.empty());
    ASSERT_TRUE(ReadRequestText(Golden("requests/q_savedoc.xml"), read, error)) << error;
    // This is page "18" (C) under the temporary page under page 17 in GoldenSave.
    const SaveNode& c = std::get<SaveDocRequest>(read.body).nodes[0].children[0].children[0];
    EXPECT_TRUE(c.hasContent);
    EXPECT_EQ(c.length, 0);
    EXPECT_TRUE(c.content.empty());
    // A client that writes the line code of no bytes is read the same way.
    std::string text = Golden("requests/q_setpagefile_empty.xml");
    // 29 is the length of "<FILE_CONTENT></FILE_CONTENT>", which is 14 plus 15 characters. "A_" is
    // the line code of no bytes, and the server reads it as empty too.
    text.replace(text.find("<FILE_CONTENT></FILE_CONTENT>"), 29, "<FILE_CONTENT>A_</FILE_CONTENT>");
    ASSERT_TRUE(ReadRequestText(text, read, error)) << error;
    EXPECT_TRUE(std::get<SetPageFileRequest>(read.body).file.content.empty());
}

TEST(ProtocolGolden, AnswersAreBuiltByteForByteAndReadByTheProgram) {
    AnswerHead head{"ZT: Wed Dec  9 01:33:48 2026", 1765000000};
    // Each answer is built and compared, then the golden text, not the built one, is parsed for
    // the program's reader.
    auto check = [&](const std::string& file, const AnswerBody& body) -> xml::Document {
        SCOPED_TRACE(file);
        std::string golden = Golden("answers/" + file);
        EXPECT_FALSE(golden.empty());
        EXPECT_EQ(BuildAnswerText(head, body), golden);
        return xml::Parse(golden);
    };
    {
        GetContentAnswer a{"anna", 2, {{"Notizen", "3", kGrantGrant}, {kName, "4", kRead}}};
        auto doc = check("a_getcontent.xml", a);
        GetContentAnswer r;
        ASSERT_TRUE(ReadGetContentAnswer(doc, r).ok());
        EXPECT_EQ(r.user, "anna");
        EXPECT_EQ(r.level, 2);
        ASSERT_EQ(r.docs.size(), 2u);
        EXPECT_EQ(r.docs[1].name, kName);
        EXPECT_EQ(r.docs[0].right, kGrantGrant);
    }
    {
        GetDocAnswer a{Header(1765000100, 1765000100), true, {}};
        TreeNode top{"17", "A", 1, {TreeNode{"18", "C", 0, {}}}};
        a.nodes = {top, TreeNode{"19", "D & <d>", 0, {}}};
        auto doc = check("a_getdoc.xml", a);
        GetDocAnswer r;
        // Each reader is also given the request it answers.
        ASSERT_TRUE(ReadGetDocAnswer(doc, GetDocRequest{true, "3", "Notizen", 0}, r).ok());
        EXPECT_TRUE(r.write);
        EXPECT_EQ(r.header.cuser, kJoerg);
        ASSERT_EQ(r.nodes.size(), 2u);
        EXPECT_EQ(r.nodes[0].children[0].ident, "18");
        EXPECT_EQ(r.nodes[1].title, "D & <d>");
    }
    {
        GetPageAnswer a{"Notizen", "3", 1765000100, "17", {}, {}};
        a.page = {"A", 1765000090, 1764000000, "anna", kJoerg, true, Bytes(kPage2), false, ""};
        a.files = {File("notiz.txt", "8", 16, 29, 1765000081, &kFile1),
                   File("bild.png", "9", 2000000, 1500000, 1765000081, nullptr)};
        auto doc = check("a_getpage.xml", a);
        GetPageAnswer r;
        ASSERT_TRUE(ReadGetPageAnswer(doc, GetPageRequest{"Notizen", 1765000100, "3", "17", 0}, r).ok());
        EXPECT_TRUE(r.page.hasContent);
        EXPECT_FALSE(r.page.plainText);
        EXPECT_EQ(r.page.content, Bytes(kPage2));
        ASSERT_EQ(r.files.size(), 2u);
        EXPECT_EQ(r.files[0].content, Bytes(kFile1));
        EXPECT_FALSE(r.files[1].hasContent);
        EXPECT_EQ(r.files[1].lengthCompr, 1500000);
    }
    {
        // An empty but present line code, so the file is read as having content of zero bytes.
        const std::string none;
        GetPageAnswer a{"Notizen", "3", 1765000100, "18", {}, {}};
        a.page = {"C", 1765000091, 1764000001, "anna", "anna", true, "", false, ""};
        a.files = {File("leer.txt", "10", 0, 0, 1765000075, &none)};
        auto doc = check("a_getpage_empty.xml", a);
        GetPageAnswer r;
        GetPageRequest sent{"Notizen", 1765000100, "3", "18", 0};
        ASSERT_TRUE(ReadGetPageAnswer(doc, sent, r).ok());
        EXPECT_TRUE(r.page.hasContent);
        EXPECT_TRUE(r.page.plainText);
        EXPECT_EQ(r.page.text, "");
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_TRUE(r.files[0].hasContent);
        EXPECT_TRUE(r.files[0].content.empty());
        // Text that decodes to nothing is the page's text itself.
        std::string other = Golden("answers/a_getpage_empty.xml");
        // 16 is the length of "></PAGE_CONTENT>". On the program's side, a page text "A_" is kept
        // as plain text "A_" rather than decoded to nothing, unlike the server's file content
        // above.
        other.replace(other.find("></PAGE_CONTENT>"), 16, ">A_</PAGE_CONTENT>");
        ASSERT_TRUE(ReadGetPageAnswer(xml::Parse(other), sent, r).ok());
        EXPECT_TRUE(r.page.plainText);
        EXPECT_EQ(r.page.text, "A_");
    }
    {
        // Lengths of 0 are written here while the content still comes from kFile1.
        GetPageFileAnswer a{"Notizen", "3", 1765000100, File("notiz.txt", "9", 0, 0, 1765000081, &kFile1)};
        auto doc = check("a_getpagefile.xml", a);
        GetPageFileAnswer r;
        ASSERT_TRUE(ReadGetPageFileAnswer(doc, GetPageFileRequest{"Notizen", "3", 1765000100, "9"}, r).ok());
        EXPECT_EQ(r.file.content, Bytes(kFile1));
    }
    {
        // The answer reports the new identifier "22" for the temporary page ident.
        SaveDocAnswer a{Header(1765000101, 1765000101), {{kTempPage, "22"}}};
        auto doc = check("a_savedoc.xml", a);
        SaveDocAnswer r;
        ASSERT_TRUE(ReadSaveDocAnswer(doc, GoldenSave(), r).ok());
        EXPECT_EQ(r.header.docTime, 1765000101);
        EXPECT_EQ(r.identn, (std::vector<IdentPair>{{kTempPage, "22"}}));
    }
    {
        SetPageFileAnswer a{Header(1765000102, 1765000102), {{kTempFile, "11"}}};
        auto doc = check("a_setpagefile.xml", a);
        SetPageFileAnswer r;
        ASSERT_TRUE(ReadSetPageFileAnswer(doc, GoldenUpload(false), r).ok());
        EXPECT_EQ(r.identn, (std::vector<IdentPair>{{kTempFile, "11"}}));
    }
    {
        auto doc = check("a_alive.xml", AliveAnswer{"Notizen", "3", true});
        AliveAnswer r;
        EXPECT_TRUE(ReadAliveAnswer(doc, AliveRequest{true, "Notizen", "3", 1765000100}, r).ok());
    }
    {
        AdminAnswer add{AdminCommand::DocAdd, kName, "4", {}, {}};
        AdminAnswer r;
        // The DocAdd request has no identifier; the answer supplies "4".
        EXPECT_TRUE(ReadAdminAnswer(check("a_admin_docadd.xml", add), Admin(AdminCommand::DocAdd, kName, ""), r).ok());
        AdminAnswer del{AdminCommand::DocDel, "Notizen", "3", {}, {}};
        EXPECT_TRUE(ReadAdminAnswer(check("a_admin_docdel.xml", del), Admin(AdminCommand::DocDel), r).ok());
        AdminAnswer pre{AdminCommand::ChgDocPre, "Notizen", "3", {{"anna", kGrantGrant}, {kJoerg, kWrite}},
                        {"anna", "gast", kJoerg}};
        ASSERT_TRUE(ReadAdminAnswer(check("a_admin_chgdocpre.xml", pre), Admin(AdminCommand::ChgDocPre), r).ok());
        EXPECT_EQ(r.docUsers, pre.docUsers);
        EXPECT_EQ(r.allUsers, pre.allUsers);
        AdminRequest post = Admin(AdminCommand::ChgDocPost);
        post.docNameNew = "Notizen 2026";
        AdminAnswer postA{AdminCommand::ChgDocPost, "Notizen 2026", "3", {}, {}};
        EXPECT_TRUE(ReadAdminAnswer(check("a_admin_chgdocpost.xml", postA), post, r).ok());
        AdminAnswer pwd{AdminCommand::ChgPwd, "", "", {}, {}};
        EXPECT_TRUE(ReadAdminAnswer(check("a_admin_chgpwd.xml", pwd), Admin(AdminCommand::ChgPwd, "", ""), r).ok());
    }
    {
        // The error text carries the raw byte 0xF6 and the name of the user holding the lock.
        std::string text = "Das Dokument ist von " + kJoerg + " zum Schreiben ge\xf6" "ffnet.";
        std::string golden = Golden("answers/a_error_locked.xml");
        EXPECT_EQ(BuildErrorAnswerText(head, Kind::SaveDoc, {kErrLocked, text}), golden);
        SaveDocAnswer r;
        // An error answer is read as ServerError with its number and text, not as a parse failure.
        AnswerResult res = ReadSaveDocAnswer(xml::Parse(golden), GoldenSave(), r);
        EXPECT_EQ(res.code, AnswerResult::ServerError);
        EXPECT_EQ(res.errnum, kErrLocked);
        EXPECT_EQ(res.text, text);
    }
}
