// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's limits for the large-document benchmark (bench_bigdoc.sh),
// measured on the document itself: the raw work every command needs at
// least, with nothing of the program around it. Prints "name seconds" lines.
//
//   inflate        inflate every chunk of the newest body, two threads
//   inflate_zlib   the same with zlib on one thread (the yardstick of old)
//   inflate_sha1   inflate and SHA-1 of every stored chunk, two threads
//   inflate_text   inflate and RTF to text of every page text, two threads
#include "base/prompter.h"
#include "core/compress.h"
#include "core/document.h"
#include "core/lazybody.h"
#include "exchange/rtfhtml/rtfconverter.h"
#include "security/crypto.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs work(i) for i in [0, n) on two threads.
void TwoThreads(size_t n, const std::function<void(size_t, std::string&, std::string&)>& work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        std::string a, b;
        for (size_t i; (i = next.fetch_add(1)) < n;) work(i, a, b);
    };
    std::thread helper(run);
    run();
    helper.join();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zt_rawlimits DOC\n");
        return 1;
    }
    zt::SilentPrompter prompter(true);
    CZTDocument doc(prompter);
    if (!doc.Open(argv[1])) return 2;
    const CZTHistory& history = doc.Archive().Core().history;
    auto body = history.MakeNewestBody();
    if (!body) return 2;
    const auto& chunks = body->Chunks();

    const double inflateTwo = Seconds([&] {
        TwoThreads(chunks.size(), [&](size_t i, std::string& scratch, std::string& out) {
            out.resize(chunks[i].place.size);
            (void)body->InflateChunk(i, scratch, out.data());
        });
    });
    const double inflateZlib = Seconds([&] {
        std::string scratch, out;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const auto& p = chunks[i].place;
            scratch.resize(p.storedSize);
            (void)body->File()->ReadAtUnchecked(p.fileOffset, scratch.data(), p.storedSize);
            out.resize(p.size);
            z_stream zs{};
            inflateInit2(&zs, -15);
            zs.next_in = reinterpret_cast<Bytef*>(scratch.data() + 8);
            zs.avail_in = uInt(scratch.size() - 8);
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            inflate(&zs, Z_FINISH);
            inflateEnd(&zs);
        }
    });
    std::vector<const CZTStoredChunk*> stored;
    for (const auto& c : history.Chunks()) stored.push_back(&c);
    const double inflateSha1 = Seconds([&] {
        TwoThreads(stored.size(), [&](size_t i, std::string& scratch, std::string& out) {
            auto bytes = history.ChunkBytes(*stored[i], scratch);
            if (!bytes) return;
            zt::DecompressBuffer(*bytes, out);
            zt::Sha1Hasher h;
            h.Update(out);
            uint8_t d[zt::kSha1Size];
            h.Final(d);
        });
    });
    std::vector<const CZTContent*> texts;
    for (const auto& e : doc.Tree().BuildPageList())
        if (const CZTNode* n = doc.Archive().Core().Node(e.ident); n && n->method == 1) texts.push_back(&n->content);
    const double inflateText = Seconds([&] {
        TwoThreads(texts.size(), [&](size_t i, std::string& rtf, std::string& text) {
            thread_local zt::RtfConverter converter;
            texts[i]->ReadShared(rtf);
            converter.RtfToText(rtf, zt::RtfTextMode::Search, text);
        });
    });
    std::printf("inflate %.3f\ninflate_zlib %.3f\ninflate_sha1 %.3f\ninflate_text %.3f\n", inflateTwo, inflateZlib,
                inflateSha1, inflateText);
    std::printf("body_bytes %llu\nchunks %zu\npages %zu\n", (unsigned long long)body->Size(), chunks.size(),
                texts.size());
    return 0;
}
