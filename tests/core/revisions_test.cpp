// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/bytes.h"
#include "base/system.h"
#include "core/archive.h"
#include "core/chunker.h"
#include "core/compress.h"
#include "core/document.h"
#include "core/revisions.h"
#include "core/serializer.h"
#include "core/ztexception.h"
#include "security/crypto.h"
#include "support/scripted_prompter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace zt;

namespace {

class TestClock : public Clock {
public:
    // Tests move this value by hand; saves take their time from it.
    int64_t now = 1700000000;
    int64_t Now() const override { return now; }
};

// Installs a clock the test moves by hand.
struct ClockScope {
    TestClock clock;
    // The destructor clears the installed clock, so it does not outlive the test.
    ClockScope() { SetClock(&clock); }
    ~ClockScope() { SetClock(nullptr); }
};

std::string RandomBytes(size_t n, uint32_t seed) {
    // The same seed gives the same bytes, so expectations can rebuild the content.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

// Text that looks like a page: words, some of them random.
std::string PageText(size_t n, uint32_t seed) {
    static const char* words[] = {"Notiz ", "Projekt ", "\\par ", "{\\b fett} ", "und ", "Termin "};
    std::mt19937 rng(seed);
    std::string s = "{\\rtf1 ";
    // The loop stops once n bytes are reached, so the text can exceed n by one word or number,
    // plus the closing brace.
    while (s.size() < n) {
        s += words[rng() % 6];
        if (rng() % 5 == 0) s += std::to_string(rng());
    }
    return s + "}";
}

// A document in a bare core: pages with texts, ext bytes and files.
struct Doc {
    CZTDocCore core;
    CZTPageList pages;

    int32_t Add(const std::string& indicator, const std::string& title, const std::string& text) {
        // AppendNode hands out the ident that the page entry uses.
        int32_t id = core.AppendNode();
        CZTPageRecord r = CZTPageRecord::New("autor");
        EXPECT_TRUE(r.SetText(text, "autor"));
        // Every page gets the same 144-byte ext item 2, so bodies carry ext data too.
        r.SetExtItem(2, std::string(144, '\x07'));
        core.PutPage(id, r);
        // The caller's indicator goes into the list unchecked, so callers must give a valid
        // sequence of codes.
        pages.push_back({indicator, title, id, {}});
        return id;
    }
    void Attach(int32_t id, const std::string& name, const std::string& content) {
        CZTFileRecord f = CZTFileRecord::New(name, "autor");
        // An ASSERT in a void helper returns from the helper only, not from the calling test.
        ASSERT_TRUE(f.SetContent(content, "autor"));
        ASSERT_NE(core.PutFile(id, f), 0);
    }
    void SetText(int32_t id, const std::string& text) {
        // Reads the stored record, changes its text and writes it back, so the other fields are
        // kept.
        CZTPageRecord r = core.GetPage(id);
        ASSERT_TRUE(r.SetText(text, "autor"));
        core.PutPage(id, r);
    }
    std::string Body() {
        std::string body;
        std::vector<std::string> problems;
        // The writer passes the body in pieces that are appended here; any reported problem fails
        // the test.
        WriteRevisionBody(core, pages, [&](std::string_view p) { body.append(p); }, problems);
        EXPECT_TRUE(problems.empty());
        return body;
    }
    std::string Save(bool asRevision = true) {
        CZTDocStream s = CZTDocStream::StoringMemory();
        CZTDocSerializer ser(s);
        // asRevision true writes the revision form; false writes a plain copy, as the shared-text
        // test does further down.
        EXPECT_TRUE(ser.Write(core, pages, nullptr, asRevision));
        return s.TakeData();
    }
};

void FillSample(Doc& d) {
    // Two "c"s make Zwei a child of Eins, and "p" puts Drei after Eins at the root. Drei has empty
    // text and gets an empty file; both read back with method 0.
    int32_t a = d.Add("c", "Eins \xE4", PageText(150000, 1));
    d.Add("c", "Zwei", PageText(3000, 2));
    int32_t c = d.Add("p", "Drei", "");
    d.Attach(a, "daten.bin", RandomBytes(90000, 3));
    d.Attach(c, "leer.txt", "");
}

std::string SampleFile() {
    Doc d;
    FillSample(d);
    return d.Save();
}

// Reads file bytes into `core`; returns the exception code (0 when none) and its text.
int Read(const std::string& bytes, CZTDocCore& core, CZTPageList& pages, std::string* message = nullptr,
         bool historyOnly = false, bool opening = true) {
    // Only CZTDocCoreException is turned into its code; other exceptions pass through to the test.
    CZTDocStream s = CZTDocStream::Loading(bytes);
    CZTDocSerializer ser(s);
    // Tests pass opening false to insert into an existing core, and historyOnly to read the
    // history without the pages.
    ser.SetHistoryOnly(historyOnly);
    try {
        ser.Read(core, pages, nullptr, opening);
    } catch (const CZTDocCoreException& e) {
        if (message) *message = e.UserMessage();
        return e.Code();
    }
    return 0;
}

std::string Text(CZTDocCore& core, int32_t id) {
    CZTPageRecord r = core.GetPage(id);
    const std::string* t = r.GetText();
    // A page with no text reads as the empty string.
    return t ? *t : std::string();
}

// Sha1's digest as raw bytes in a string.
std::string Sha(std::string_view s) { return std::string(std::string_view(Sha1(s))); }

// How often a chunk item for `hash` occurs in a file.
size_t ChunkItems(const std::string& file, const CZTDigest& hash) {
    // The pattern is the prefix ChunkItem writes before the digest, then the digest, then the byte
    // ChunkItem uses for compressed data. Each hit is therefore one compressed chunk item for that
    // hash. Searching from at + 1 also counts overlapping hits.
    std::string pattern("\x30\x80\x04\x14", 4);
    pattern.append(reinterpret_cast<const char*>(hash.data()), hash.size());
    pattern.push_back('\x80');
    size_t count = 0;
    for (size_t at = file.find(pattern); at != std::string::npos; at = file.find(pattern, at + 1)) ++count;
    return count;
}

// ---- hand-made containers

std::string Len(size_t n) {
    std::string s;
    // Short form below 0x80; then "\x81" with one byte up to 0xFF, else "\x82" with two bytes,
    // high byte first. Example: 300 gives "\x82", 0x01, 0x2C.
    if (n < 0x80) s.push_back(char(n));
    else if (n <= 0xFF) s += std::string("\x81") + char(n);
    else s += std::string("\x82") + char(n >> 8) + char(n & 0xFF);
    return s;
}
// Most significant byte first: 0x01020304 gives 01 02 03 04.
std::string BE(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
const std::string kOpen("\x30\x80", 2), kClose("\0\0", 2);

std::string ChunkItem(std::string_view plain, bool compressed = true) {
    // The digest is taken over plain, not the stored data, so a chunk keeps its hash whether
    // stored compressed or not; the byte before the length tells which.
    std::string data = compressed ? CompressBuffer(plain) : std::string(plain);
    return kOpen + "\x04\x14" + Sha(plain) + (compressed ? "\x80" : "\x04") + Len(data.size()) + data + kClose;
}

// An entry from its visibility element on (vis < 0 leaves it out).
std::string EntryRest(int vis, const std::string& items, const std::string& bodySha,
                      const std::vector<std::string>& chunkShas) {
    std::string e;
    // vis 1 writes 0xFF and 0 writes a zero byte. An entry without this element is read as
    // visible, as a test below shows.
    if (vis >= 0) e += std::string("\x81\x01", 2) + (vis ? '\xFF' : '\0');
    // Items come first, then the body digest, then the chunk digests, each inside its own
    // container.
    e += kOpen + kOpen + items + kClose + kOpen + "\x04\x14" + bodySha + kOpen;
    for (const auto& c : chunkShas) e += "\x04\x14" + c;
    return e + kClose + kClose + kClose;
}

std::string Entry(int32_t time, int vis, const std::string& items, const std::string& bodySha,
                  const std::vector<std::string>& chunkShas) {
    // The time goes in as four big-endian bytes after a fixed prefix; the damage test refuses an
    // entry with a changed prefix.
    return kOpen + std::string("\x02\x01\x02\x80\x04", 5) + BE(uint32_t(time)) +
           EntryRest(vis, items, bodySha, chunkShas) + kClose;
}

// A file: empty ext bytes, "ZT09" and the container around `entries`.
std::string File(const std::string& entries) {
    // The Adler-32 covers every container byte written so far, so damage anywhere before it makes
    // the check fail.
    std::string c = "\x01" + kOpen + kOpen + entries + kClose + "\x80\x04";
    c += BE(Adler32(c)) + kClose;
    return std::string("ZT04\0\0\0\0ZT09", 12) + c;
}

// An entry whose body is `body` in one chunk stored in the entry.
std::string OneChunkEntry(int32_t time, const std::string& body, int vis = 1, bool compressed = true) {
    // With one chunk, the body digest and the only chunk digest are the same.
    return Entry(time, vis, ChunkItem(body, compressed), Sha(body), {Sha(body)});
}

std::string S(std::string_view s) { return "\xC1" + Len(s.size()) + std::string(s); }
// Stores the integer as four big-endian bytes.
std::string I(int32_t v) { return "\xC0\x04" + BE(uint32_t(v)); }
std::string B(std::string_view s) { return "\x81" + Len(s.size()) + std::string(s); }

std::string BerPage(const std::string& indicator, const std::string& title, const std::string& text,
                    const std::string& files = {}) {
    // The reading test gets ctime 10 and modifiedBy "du" back from these fixed fields. The ext
    // element is empty, and files sit in the inner container.
    return kOpen + S(indicator) + S(title) + I(2) + S("ich") + S("du") + I(10) + I(20) + B("") + B(text) + kOpen +
           files + kClose + kClose;
}
std::string BerFile(const std::string& name, const std::string& content) {
    // The reading test gets ctime 40 back from this record.
    return kOpen + S(name) + I(0) + I(30) + I(40) + S("ich") + S("du") + B("") + B(content) + kClose;
}

} // namespace

// ------------------------------------------------------------------ chunking

// The cut rule taken literally: one rolling hash over the whole body.
std::vector<size_t> ReferenceChunks(std::string_view body) {
    const uint32_t* T = ChunkHashTable();
    uint32_t power = 1;
    // The hash of a 512-byte window is the sum of T[byte]·37^k, wrapping modulo 2^32. power is
    // 37^512, which is the factor the oldest byte carries after the next multiply by 37, so
    // subtracting T[old]*power drops that byte from the window.
    for (int i = 0; i < 512; ++i) power *= 37;
    std::vector<size_t> sizes;
    // Bodies of at most 512 bytes have no full window and make one chunk; an empty body makes
    // none.
    if (body.size() <= 512) {
        if (!body.empty()) sizes.push_back(body.size());
        return sizes;
    }
    uint32_t h = 0;
    for (size_t i = 0; i < 512; ++i) h = T[uint8_t(body[i])] + 37 * h;
    size_t start = 0;
    for (size_t i = 512; i < body.size(); ++i) {
        h = T[uint8_t(body[i])] + 37 * h - T[uint8_t(body[i - 512])] * power;
        const size_t held = i - start;
        // Cut before byte i when the chunk would exceed 65532 bytes, or when the low 14 bits of
        // the hash hit the target and at least 4096 bytes are held. Every chunk but the last is
        // thus 4096 to 65533 bytes long: 70000 zero bytes give 65533 and 4467.
        if (held > 65532 || ((h & 0x3FFF) == 0x222 && held > 4095)) {
            sizes.push_back(held);
            start = i;
        }
    }
    // Whatever remains after the last cut is the final chunk, however short.
    sizes.push_back(body.size() - start);
    return sizes;
}

std::vector<size_t> Chunk(std::string_view body, uint32_t seed) {
    std::vector<size_t> sizes;
    std::string joined;
    // The callback gets each chunk; joined checks that no byte is lost or repeated.
    CZTChunker chunker([&](std::string_view c) {
        sizes.push_back(c.size());
        joined.append(c);
    });
    std::mt19937 rng(seed);
    for (size_t at = 0; at < body.size();) {
        // About a third of the feeds are under 40 bytes and the rest up to 300000, so cuts fall
        // both inside pieces and at piece borders.
        size_t n = std::min<size_t>(body.size() - at, rng() % 3 == 0 ? rng() % 40 : rng() % 300000);
        chunker.Feed(body.substr(at, n));
        at += n;
    }
    // Finish hands out the trailing chunk.
    chunker.Finish();
    EXPECT_EQ(joined, body);
    return sizes;
}

TEST(Chunker, TableIsTheMersenneTwisterSeededWithZero) {
    EXPECT_EQ(ChunkHashTable()[0], 2357136044u);
    std::mt19937 g(0);
    // The table must equal the first 256 outputs of std::mt19937 seeded with 0.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ChunkHashTable()[i], uint32_t(g()));
}

TEST(Chunker, CutsWhereTheRuleSaysInWhateverPiecesItIsFed) {
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"512 bytes are one chunk", RandomBytes(512, 1)},
        {"random", RandomBytes(3 << 20, 2)},
        {"page texts", PageText(2 << 20, 3)},
        {"zeros are cut at the maximum", std::string(200000, '\0')},
        {"mixed", RandomBytes(100000, 4) + std::string(140000, 'x') + PageText(500000, 5)},
    };
    for (const auto& c : cases) {
        auto expected = ReferenceChunks(c.body);
        // Two seeds feed the same body in different pieces; both must match the one-pass
        // reference.
        EXPECT_EQ(Chunk(c.body, 7), expected) << c.name;
        EXPECT_EQ(Chunk(c.body, 8), expected) << c.name;
    }
    EXPECT_EQ(ReferenceChunks(RandomBytes(512, 1)), std::vector<size_t>{512});
    EXPECT_EQ(ReferenceChunks(std::string(70000, '\0')), (std::vector<size_t>{65533, 4467}));
}

TEST(Chunker, AnEditChangesOnlyTheChunksAroundIt) {
    std::string before = PageText(1 << 20, 9);
    std::string after = before;
    // Once the 512-byte window has passed the insert, the hash values match the old text again, so
    // the cuts line up again and only chunks near the edit are new.
    after.insert(500000, "eingefügt");
    auto a = ReferenceChunks(before), b = ReferenceChunks(after);
    std::set<std::string> old;
    size_t at = 0;
    for (size_t n : a) old.insert(before.substr(at, n)), at += n;
    size_t fresh = 0;
    at = 0;
    for (size_t n : b) fresh += old.count(after.substr(at, n)) ? 0 : 1, at += n;
    // The text must split into at least 20 chunks for the bound of three fresh ones to mean
    // something.
    EXPECT_GE(a.size(), 20u);
    EXPECT_LE(fresh, 3u);
}

// ------------------------------------------------------------------ round trips

TEST(Revisions, ThreeSavesKeepThreeBodiesAndEveryChunkOnce) {
    ClockScope clock;
    Doc d;
    FillSample(d);
    std::vector<std::string> bodies;
    std::string file;
    for (int save = 0; save < 3; ++save) {
        // Save 1 changes Zwei's text and save 2 adds a page; each body is captured right before
        // its save, to compare with the stored revision.
        if (save == 1) d.SetText(d.pages[1].ident, PageText(5000, 20));
        if (save == 2) d.Add("n", "Vier", PageText(70000, 21));
        bodies.push_back(d.Body());
        file = d.Save();
        // Moving the clock on by 60 seconds gives each save its own revision time.
        clock.clock.now += 60;
    }
    EXPECT_EQ(DetectForm(file), DocumentForm::Revision);
    ASSERT_EQ(d.core.history.Revisions().size(), 3u);

    CZTDocCore back;
    CZTPageList pages;
    ASSERT_EQ(Read(file, back, pages), 0);
    std::vector<CZTRevisionKey> keys;
    back.history.ListRevisions(keys);
    ASSERT_EQ(keys.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The revision times are the clock values of the three saves: offsets 0, 60 and 120.
        EXPECT_EQ(keys[i].time, 1700000000 + int32_t(60 * i));
        EXPECT_TRUE(keys[i].visible);
        std::string body;
        ASSERT_TRUE(back.history.GetRevisionBody(keys[i].time, true, body));
        EXPECT_EQ(body, bodies[i]) << i;
    }
    // The newest revision is the document.
    ASSERT_EQ(pages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pages[i].title, d.pages[i].title);
        EXPECT_EQ(Text(back, pages[i].ident), Text(d.core, d.pages[i].ident));
    }
    EXPECT_EQ(back.GetFile(pages[0].ident, "daten.bin").GetText()->size(), 90000u);
    EXPECT_EQ(back.GetFile(pages[2].ident, "leer.txt").method, 0);
    EXPECT_EQ(back.GetPage(pages[2].ident).method, 0);
    // Every chunk any revision names is stored exactly once.
    std::set<CZTDigest> named;
    for (const auto& [t, r] : back.history.Revisions()) named.insert(r.chunks.begin(), r.chunks.end());
    EXPECT_EQ(named.size(), back.history.Chunks().size());
    // Revisions share chunks, yet each stored chunk occurs exactly once in the file.
    for (const auto& c : back.history.Chunks()) EXPECT_EQ(ChunkItems(file, c.hash), 1u);
    // Saving the reopened document writes the same chunks again, once each.
    clock.clock.now += 60;
    CZTDocStream s = CZTDocStream::StoringMemory();
    CZTDocSerializer ser(s);
    ASSERT_TRUE(ser.Write(back, pages, nullptr, true));
    std::string resaved = s.TakeData();
    // The clock moved on again, so this save adds a fourth revision.
    EXPECT_EQ(back.history.Revisions().size(), 4u);
    for (const auto& c : back.history.Chunks()) EXPECT_EQ(ChunkItems(resaved, c.hash), 1u);
    EXPECT_LT(resaved.size(), file.size() + 2000); // nothing new but the hash list
}

TEST(Revisions, SavesInOneSecondLeaveOneRevision) {
    ClockScope clock;
    Doc d;
    FillSample(d);
    // Both saves run at the same clock value: the second replaces the first revision instead of
    // adding one.
    d.Save();
    d.SetText(d.pages[1].ident, "neu");
    std::string file = d.Save();
    CZTDocCore back;
    CZTPageList pages;
    ASSERT_EQ(Read(file, back, pages), 0);
    ASSERT_EQ(back.history.Revisions().size(), 1u);
    EXPECT_EQ(Text(back, pages[1].ident), "neu");
}

TEST(Revisions, AClockBehindTheNewestRevisionStillMakesTheNewestRevision) {
    ClockScope clock;
    Doc d;
    FillSample(d);
    d.Save();
    clock.clock.now -= 3600;
    d.SetText(d.pages[1].ident, "später gespeichert");
    std::string file = d.Save();
    CZTDocCore back;
    CZTPageList pages;
    ASSERT_EQ(Read(file, back, pages), 0);
    std::vector<CZTRevisionKey> keys;
    back.history.ListRevisions(keys);
    ASSERT_EQ(keys.size(), 2u);
    // The new revision goes one second after the newest one, not at the earlier clock value.
    EXPECT_EQ(keys[1].time, 1700000001);
    EXPECT_EQ(Text(back, pages[1].ident), "später gespeichert");
}

TEST(Revisions, ForgetKeepsTheChunksAndClearLeavesOnlyTheNewRevision) {
    ClockScope clock;
    Doc d;
    FillSample(d);
    // Saves at offsets 0, 10 and 20 each change Zwei's text; the clock ends at offset 30.
    for (int save = 0; save < 3; ++save) {
        d.SetText(d.pages[1].ident, PageText(20000, 100 + save));
        d.Save();
        clock.clock.now += 10;
    }
    const size_t stored = d.core.history.Chunks().size();
    const int32_t middle = 1700000010;
    // The visibility in the key must match: the middle revision is visible, so a key calling it
    // hidden finds nothing.
    EXPECT_FALSE(d.core.history.ChangeRevision({middle, false}, CZTHistory::RemoveReference));
    ASSERT_TRUE(d.core.history.ChangeRevision({middle, true}, CZTHistory::RemoveReference));
    // Hide keeps the revision but marks it invisible.
    ASSERT_TRUE(d.core.history.ChangeRevision({1700000000, true}, CZTHistory::Hide));
    // This save runs at offset 30 with the text of offset 20.
    std::string file = d.Save(); // same document again: no new chunk
    CZTDocCore back;
    CZTPageList pages;
    ASSERT_EQ(Read(file, back, pages), 0);
    std::vector<CZTRevisionKey> keys;
    back.history.ListRevisions(keys);
    // Offset 10 is gone, offset 0 is hidden, and offset 30 is the save just made.
    EXPECT_EQ(keys, (std::vector<CZTRevisionKey>{{1700000000, false}, {1700000020, true}, {1700000030, true}}));
    // Removing a reference leaves the stored chunks in place, so their count stays.
    EXPECT_EQ(back.history.Chunks().size(), stored);
    std::string hidden;
    EXPECT_TRUE(back.history.GetRevisionBody(1700000000, false, hidden));
    // A hidden revision is not found when asked for as visible.
    EXPECT_FALSE(back.history.GetRevisionBody(1700000000, true, hidden));

    EXPECT_TRUE(back.history.RemoveHistory());
    // A second RemoveHistory has nothing left to remove and returns false.
    EXPECT_FALSE(back.history.RemoveHistory());
    clock.clock.now += 10;
    CZTDocStream s = CZTDocStream::StoringMemory();
    CZTDocSerializer ser(s);
    ASSERT_TRUE(ser.Write(back, pages, nullptr, true));
    CZTDocCore last;
    CZTPageList lastPages;
    ASSERT_EQ(Read(s.Data(), last, lastPages), 0);
    ASSERT_EQ(last.history.Revisions().size(), 1u);
    // After clearing, the next save stores only the chunks of its one new revision.
    EXPECT_EQ(last.history.Chunks().size(), last.history.Revisions().begin()->second.chunks.size());
    EXPECT_EQ(CZTHistory::RevisionLabel(0).size(), 19u);
}

TEST(Revisions, InsertingARevisionFileLeavesTheHistoryAlone) {
    ClockScope clock;
    Doc other;
    FillSample(other);
    std::string file = other.Save();
    Doc d;
    d.Add("c", "Eigen", "x");
    d.Save();
    const auto before = d.core.history.Revisions().size();
    CZTPageList pages;
    // opening false adds the file's pages to d.core and leaves d's history as it was.
    ASSERT_EQ(Read(file, d.core, pages, nullptr, false, false), 0);
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_EQ(d.core.history.Revisions().size(), before);
    EXPECT_EQ(Text(d.core, pages[0].ident), Text(other.core, other.pages[0].ident));
}

TEST(Revisions, ListingOfARevisionFileNamesPagesAndFiles) {
    ClockScope clock;
    std::string file = SampleFile();
    CZTDocStream s = CZTDocStream::Loading(file);
    CZTDocSerializer ser(s);
    CZTPageList list;
    ser.ReadListing(list, nullptr);
    std::vector<std::string> seen;
    for (const auto& e : list) seen.push_back(e.indicator + ":" + e.title);
    // Files appear as "f" entries right after their page, in page order.
    EXPECT_EQ(seen, (std::vector<std::string>{"c:Eins \xE4", "f:daten.bin", "c:Zwei", "p:Drei", "f:leer.txt"}));
}

// ------------------------------------------------------------------ reading other forms

TEST(Revisions, ReadsEntriesWithoutVisibilityAndPlainChunks) {
    std::string body = kOpen + BerPage("c", "A", "Text A", BerFile("f.txt", "Inhalt")) + BerPage("n", "B", "") + kClose;
    // vis -1 leaves out the visibility element, and the chunk is stored uncompressed.
    std::string file = File(Entry(100, -1, ChunkItem(body, false), Sha(body), {Sha(body)}));
    CZTDocCore core;
    CZTPageList pages;
    ASSERT_EQ(Read(file, core, pages), 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(Text(core, pages[0].ident), "Text A");
    EXPECT_EQ(*core.GetFile(pages[0].ident, "f.txt").GetText(), "Inhalt");
    // ctime 40 comes from BerFile's fixed fields, as page B's 10 and "du" below come from BerPage.
    EXPECT_EQ(core.GetFile(pages[0].ident, "f.txt").ctime, 40);
    CZTPageRecord empty = core.GetPage(pages[1].ident);
    EXPECT_EQ(empty.method, 0);
    EXPECT_EQ(empty.ctime, 10);
    EXPECT_EQ(empty.modifiedBy, "du");
    std::vector<CZTRevisionKey> keys;
    core.history.ListRevisions(keys);
    // An entry without a visibility element reads as visible.
    EXPECT_EQ(keys, (std::vector<CZTRevisionKey>{{100, true}}));
    // Written again, the plain chunk is stored compressed.
    ClockScope clock;
    CZTDocStream s = CZTDocStream::StoringMemory();
    CZTDocSerializer ser(s);
    ASSERT_TRUE(ser.Write(core, pages, nullptr, true));
    CZTDocCore back;
    CZTPageList backPages;
    ASSERT_EQ(Read(s.Data(), back, backPages), 0);
    // The compressed-form pattern occurs once, so the plain chunk was rewritten compressed under
    // the same digest.
    EXPECT_EQ(ChunkItems(s.Data(), DigestOf(Sha(body))), 1u);
    std::string old;
    EXPECT_TRUE(back.history.GetRevisionBody(100, true, old));
    EXPECT_EQ(old, body);
}

TEST(Revisions, ReadsXmlBodiesUpToTheFirstMissingElement) {
    auto node = [](const std::string& title, const std::string& pageElement, const std::string& files) {
        return "<node><treeindicator>c</treeindicator><nodename>" + title +
               "</nodename><nMethod>0</nMethod><userC>ich</userC><userM>du</userM><pageCTime>5</pageCTime>"
               "<pageMTime>6</pageMTime><extBytes enc=\"hex\">0203</extBytes>" +
               pageElement + "<files>" + files + "</files></node>";
    };
    std::string file1 = "<file><name>a.txt</name><nMethod>0</nMethod><MTime>7</MTime><CTime>8</CTime>"
                        "<userCName>x</userCName><userMName>y</userMName><ExtBytes></ExtBytes>"
                        "<fileData enc=\"hex\">414243</fileData></file>";
    // The second node's hex text has an odd number of digits, the third has no page element, and
    // the fourth follows it.
    std::string xml = "<?xml version=\"1.0\"?><revision>" + node("Erste", "<page>Text &amp; mehr</page>", file1) +
                      node("Ungerade", "<page enc=\"hex\">414</page>", "") +
                      node("Fehlt", "", "") + node("Danach", "<page>nie</page>", "") + "</revision>";
    std::string file = File(OneChunkEntry(50, xml));
    CZTDocCore core;
    CZTPageList pages;
    ASSERT_EQ(Read(file, core, pages), 0);
    // Reading stops at "Fehlt", the first node without a page element, so "Danach" never becomes a
    // page.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].title, "Erste");
    EXPECT_EQ(Text(core, pages[0].ident), "Text & mehr");
    EXPECT_EQ(core.GetPage(pages[0].ident).ext, "\x02\x03");
    EXPECT_EQ(core.GetPage(pages[0].ident).mtime, 6);
    CZTFileRecord f = core.GetFile(pages[0].ident, "a.txt");
    EXPECT_EQ(*f.GetText(), "ABC");
    EXPECT_EQ(f.ctime, 8);
    // A hex text with an odd number of digits becomes an empty page.
    EXPECT_EQ(core.GetPage(pages[1].ident).method, 0); // odd number of digits: empty
}

TEST(Revisions, ReadsTheDeltaForm) {
    std::string body = kOpen + BerPage("c", "Delta", "aus der Deltaform") + kClose;
    std::string rest = EntryRest(1, ChunkItem(body), Sha(body), {Sha(body)});
    // A record is one type byte, a little-endian key and length, then the data.
    auto record = [](uint8_t type, uint32_t key, const std::string& data) {
        std::string r(1, char(type));
        PutLE32(r, key);
        PutLE32(r, uint32_t(data.size()));
        return r + data;
    };
    // The type 0 record does not become a page; the type 2 record with key 4000 carries the entry,
    // and 4000 becomes its revision key.
    std::string payload = record(0, 1, "skip") + record(2, 4000, rest);
    auto delta = [&](uint8_t n) {
        // Header, a zero byte, a count n with n filler bytes, flag byte 5, then the payload
        // length.
        std::string d = std::string("ZT04\0\0\0\0ZT09", 12) + '\0' + char(n) + std::string(n, '\x11') + '\x05';
        PutLE32(d, uint32_t(payload.size()));
        return d + payload;
    };
    // Counts 4 and 32 read; count 5 is refused with code 2 below.
    for (uint8_t n : {4, 32}) {
        CZTDocCore core;
        CZTPageList pages;
        ASSERT_EQ(Read(delta(n), core, pages), 0) << int(n);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Text(core, pages[0].ident), "aus der Deltaform");
        // The flag byte is kept in the history.
        EXPECT_EQ(core.history.deltaFlag, 5);
        EXPECT_TRUE(core.history.HasRevision(4000));
    }
    CZTDocCore core;
    CZTPageList pages;
    EXPECT_EQ(Read(delta(5), core, pages), 2);
}

// ------------------------------------------------------------------ damage

TEST(Revisions, DamagedContainersAreRefused) {
    ClockScope clock;
    const std::string good = SampleFile();
    // start is the first byte after the "ZT09" tag.
    const size_t start = good.find("ZT09") + 4;
    std::string flipped = good;
    // Flips one bit in the middle of the container.
    flipped[start + (good.size() - start) / 2] ^= 0x20;
    std::string badSum = good;
    badSum[good.size() - 4] ^= 1;
    std::string version2 = good;
    version2[start] = 2;
    std::string body = kOpen + BerPage("c", "A", "a") + kClose;
    // The entry names a chunk but carries no chunk item.
    std::string missing = File(Entry(7, 1, "", Sha(body), {Sha(body)}));
    // The page element is cut after nine bytes.
    std::string badBer = kOpen + BerPage("c", "A", "a").substr(0, 9) + kClose;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"flipped byte under the Adler-32", flipped},
        {"wrong Adler-32", badSum},
        {"first byte after the tag", version2},
        {"missing chunk", missing},
        {"damaged body", File(OneChunkEntry(8, badBer))},
        {"wrong entry version", File(std::string("\x30\x80\x02\x01\x03", 5) + OneChunkEntry(9, body).substr(5))},
        {"chunk hash too short", File(Entry(9, 1, kOpen + "\x04\x13" + Sha(body).substr(1) + kClose, Sha(body), {}))},
    };
    for (const auto& c : cases) {
        CZTDocCore core;
        CZTPageList pages;
        EXPECT_EQ(Read(c.bytes, core, pages), 2) << c.name;
        // A refused read must leave no partial pages or revisions behind.
        EXPECT_EQ(core.NodeCount(), 1) << c.name;
        EXPECT_TRUE(core.history.Empty()) << c.name;
    }
    // Cut anywhere, the container is refused.
    for (size_t cut = start; cut < good.size(); cut += 997) {
        CZTDocCore core;
        CZTPageList pages;
        ASSERT_EQ(Read(good.substr(0, cut), core, pages), 2) << cut;
    }
}

TEST(Revisions, ANewestRevisionThatFailsItsChecksumIsRefusedButOlderOnesStayReadable) {
    std::string older = kOpen + BerPage("c", "Alt", "alter Stand") + kClose;
    std::string newer = kOpen + BerPage("c", "Neu", "neuer Stand") + kClose;
    // The newer entry's body digest is taken over newer plus "x", so its joined chunks fail the
    // check.
    std::string file = File(OneChunkEntry(1000, older) +
                            Entry(2000, 1, ChunkItem(newer), Sha(newer + "x"), {Sha(newer)}));
    CZTDocCore core;
    CZTPageList pages;
    std::string message;
    // Opening needs the newest revision, so the whole read fails, and the message names that
    // revision's label.
    EXPECT_EQ(Read(file, core, pages, &message), 2);
    EXPECT_NE(message.find(CZTHistory::RevisionLabel(2000)), std::string::npos) << message;
    EXPECT_TRUE(pages.empty());

    CZTDocCore history;
    // historyOnly reads the history without pages, so the bad newest revision does not stop it.
    ASSERT_EQ(Read(file, history, pages, nullptr, true), 0);
    EXPECT_TRUE(pages.empty());
    std::string body, error;
    EXPECT_FALSE(history.history.GetRevisionBody(2000, true, body, &error));
    EXPECT_FALSE(error.empty());
    // The older revision passes its checks and reads back.
    ASSERT_TRUE(history.history.GetRevisionBody(1000, true, body));
    EXPECT_EQ(body, older);
}

TEST(Revisions, AnEncryptedDocumentKeepsItsHistoryInsideTheEncryption) {
    ClockScope clock;
    test::TempDir dir;
    const std::string path = dir / "geheim.ztd";
    test::ScriptedPrompter p;
    CZTArchive a(p);
    const int32_t id = a.AppendNode();
    CZTPageRecord r = CZTPageRecord::New(a.User());
    r.SetText("erster Stand", a.User());
    a.PutPage(id, r);
    const CZTPageList pages{{"c", "Seite", id, {}}};
    // Encryption is set up before the first save, so both saves go through it.
    ASSERT_TRUE(a.KeyRing().CreateEncryption(CredentialsFromUtf8("Alice", "pw")));
    ASSERT_TRUE(a.Save(path, pages));
    clock.clock.now += 5;
    r = a.GetPage(id);
    r.SetText("zweiter Stand", a.User());
    a.PutPage(id, r);
    ASSERT_TRUE(a.Save(path, pages));
    const std::string file = test::ReadFile(path);
    EXPECT_EQ(DetectForm(file), DocumentForm::Encrypted);
    // The container tag does not appear in the file, so the revision data sits inside the
    // encryption.
    EXPECT_EQ(file.find("ZT09"), std::string::npos);

    test::ScriptedPrompter p2;
    p2.credentials.push_back(std::make_pair(std::string("Alice"), std::string("pw")));
    CZTArchive b(p2);
    CZTPageList back;
    ASSERT_TRUE(b.Open(path, back));
    EXPECT_EQ(*b.GetPage(back[0].ident).GetText(), "zweiter Stand");
    std::vector<CZTRevisionKey> keys;
    b.Core().history.ListRevisions(keys);
    ASSERT_EQ(keys.size(), 2u);
    std::string old;
    // keys[0] is the older save.
    ASSERT_TRUE(b.Core().history.GetRevisionBody(keys[0].time, true, old));
    EXPECT_NE(old.find("erster Stand"), std::string::npos);
}

TEST(Revisions, ManyNewChunksAreAllWrittenOnceInOrder) {
    ClockScope clock;
    for (uint32_t round = 0; round < 3; ++round) {
        Doc d;
        const int32_t id = d.Add("c", "Gross", PageText(2 << 20, 40 + round));
        // Random bytes repeat nowhere, so their chunks are all distinct.
        d.Attach(id, "zufall.bin", RandomBytes(6 << 20, 50 + round));
        // The body ends in chunks that are all the same: the last new chunk is
        // long finished when the body ends.
        d.Add("n", "Gleich", std::string(4 << 20, 'z'));
        const std::string body = d.Body();
        const std::string file = d.Save();
        CZTDocCore back;
        CZTPageList pages;
        ASSERT_EQ(Read(file, back, pages), 0);
        EXPECT_GT(back.history.Chunks().size(), 300u);
        // The repeated 'z' chunks share one digest, and each chunk must still be written only
        // once.
        for (const auto& c : back.history.Chunks()) ASSERT_EQ(ChunkItems(file, c.hash), 1u);
        std::string old;
        // The newest body, joined from the stored chunks, must equal what was written.
        ASSERT_TRUE(back.history.GetNewestBody(old));
        EXPECT_EQ(old, body);
    }
}

// Opening keeps texts and contents as ranges of the newest body; every other
// road (records, plain copies, the next revision) must see the same bytes and
// checksums as if they had been copied.
TEST(Revisions, TextsHeldInTheOpenedBodyReadWriteAndCopyLikeCopiedOnes) {
    ClockScope clock;
    Doc d;
    FillSample(d);
    // Large enough for the joining and the checksums to run on two threads.
    const int32_t big = d.Add("n", "Gross", PageText(3 << 20, 7));
    d.Attach(big, "gross.bin", RandomBytes(3 << 20, 8));
    const std::string file = d.Save();

    CZTDocCore back;
    CZTPageList pages;
    ASSERT_EQ(Read(file, back, pages), 0);
    ASSERT_EQ(pages.size(), d.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const CZTNode& was = *d.core.Node(d.pages[i].ident);
        const CZTNode& n = *back.Node(pages[i].ident);
        const std::string text = Text(d.core, d.pages[i].ident);
        // Non-empty texts are held as shared ranges of the opened body; an empty text holds none.
        EXPECT_EQ(n.content.IsShared(), !text.empty()) << i;
        // Checksums and lengths must equal the originals, as if the text had been copied.
        EXPECT_EQ(n.crc, was.crc) << i;
        EXPECT_EQ(n.uncompressedLength, int32_t(text.size())) << i;
        // storedLength must agree with the content size even for shared content.
        EXPECT_EQ(size_t(n.storedLength), n.content.size()) << i;
        EXPECT_EQ(Text(back, pages[i].ident), text) << i;
        ASSERT_EQ(n.files.size(), was.files.size());
        for (size_t k = 0; k < n.files.size(); ++k) {
            EXPECT_EQ(n.files[k].crc, was.files[k].crc);
            CZTFileRecord r = back.GetFile(pages[i].ident, n.files[k].name);
            CZTFileRecord w = d.core.GetFile(d.pages[i].ident, n.files[k].name);
            ASSERT_EQ(r.GetText() != nullptr, w.GetText() != nullptr);
            if (r.GetText()) EXPECT_EQ(*r.GetText(), *w.GetText());
        }
    }
    // The stored buffer built on demand is the usual stored layout.
    const CZTNode& first = *back.Node(pages[0].ident);
    // Building the stored buffer from a shared range gives the same bytes StoreBuffer makes from
    // the text.
    EXPECT_EQ(first.content.str(), StoreBuffer(Text(d.core, d.pages[0].ident)));

    // A plain copy carries the texts with their checksums and reads back.
    CZTDocCore again;
    // A second core read from the same file is written as a plain copy, then read back into again.
    CZTDocCore shared;
    CZTPageList sharedPages;
    ASSERT_EQ(Read(file, shared, sharedPages), 0);
    {
        CZTDocStream s = CZTDocStream::StoringMemory();
        CZTDocSerializer ser(s);
        ASSERT_TRUE(ser.Write(shared, sharedPages, nullptr, false));
        CZTPageList plainPages;
        ASSERT_EQ(Read(s.TakeData(), again, plainPages), 0);
        for (size_t i = 0; i < plainPages.size(); ++i)
            EXPECT_EQ(Text(again, plainPages[i].ident), Text(d.core, d.pages[i].ident)) << i;
        // Page index 3 is "Gross", whose file must equal the random bytes it was given.
        EXPECT_EQ(*again.GetFile(plainPages[3].ident, "gross.bin").GetText(), RandomBytes(3 << 20, 8));
    }

    // The next revision of the opened document has the same body as the
    // document it was read from, plus the edit.
    clock.clock.now += 60;
    CZTPageRecord r = back.GetPage(pages[1].ident);
    ASSERT_TRUE(r.SetText("neu", "autor"));
    back.PutPage(pages[1].ident, r);
    d.SetText(d.pages[1].ident, "neu");
    // Copying mtime makes the two page records equal, so the expected body can be built from d.
    d.core.Node(d.pages[1].ident)->mtime = back.Node(pages[1].ident)->mtime;
    CZTDocStream s = CZTDocStream::StoringMemory();
    CZTDocSerializer ser(s);
    ASSERT_TRUE(ser.Write(back, pages, nullptr, true));
    std::string newest;
    ASSERT_TRUE(back.history.GetNewestBody(newest));
    // The newest body of the opened document must equal d's body: shared ranges plus the edit give
    // the same bytes as copied records.
    EXPECT_EQ(newest, d.Body());
}
