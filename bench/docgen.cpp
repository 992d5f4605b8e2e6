// SPDX-License-Identifier: GPL-3.0-or-later
#include "docgen.h"

#include "core/compress.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace zt::bench {

namespace {

const char* kWords[] = {"Notiz", "Projekt", "Besprechung", "Termin", "Aufgabe", "Kunde", "Angebot", "Rechnung",
                        "Protokoll", "Entwurf", "Zusammenfassung", "Gr\xF6\xDF" "e", "\xC4nderung", "und", "der",
                        "die", "das", "mit", "f\xFCr", "von", "auf", "nicht", "ist", "ein", "eine", "zum", "bei"};

std::string RtfText(std::mt19937& rng, size_t bytes, int page) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
                      "\\viewkind4\\uc1\\pard\\f0\\fs20 Seite " + std::to_string(page) + "\\par\r\n";
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> style(0, 40);
    size_t line = 0;
    while (out.size() < bytes) {
        int s = style(rng);
        if (s == 0) out += "\\b ";
        if (s == 1) out += "\\b0 ";
        if (s == 2) out += "\\i ";
        if (s == 3) out += "\\i0 ";
        const char* w = kWords[word(rng)];
        for (const char* p = w; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                static const char* hex = "0123456789abcdef";
                out += "\\'";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
        out += ' ';
        if (++line % 14 == 0) out += "\\par\r\n";
    }
    out += "\\par\r\n}\r\n";
    return out;
}

std::string FileContent(std::mt19937& rng, size_t bytes, int kind) {
    std::string out;
    out.reserve(bytes);
    if (kind == 0) { // text-like, compresses well
        std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
        while (out.size() < bytes) {
            out += kWords[word(rng)];
            out += (out.size() % 80 < 8) ? '\n' : ' ';
        }
    } else if (kind == 2) { // random: does not compress at all
        while (out.size() < bytes) {
            const uint32_t v = rng();
            out.append(reinterpret_cast<const char*>(&v), 4);
        }
    } else { // binary-like: random bytes with some structure, compresses little
        std::uniform_int_distribution<int> b(0, 255);
        while (out.size() < bytes) {
            unsigned char v = uint8_t(b(rng));
            out.push_back(char(v));
            if (v < 40) out.append(size_t(v % 8), char(v));
        }
    }
    out.resize(bytes);
    return out;
}

} // namespace

uint64_t Generate(CZTDocument& doc, const DocLayout& layout) {
    std::mt19937 rng(layout.seed);
    uint64_t total = 0;
    std::vector<CZTPageNode*> pages;
    CZTPageNode* parent = nullptr;
    const double lo = std::log(double(std::max<size_t>(layout.textMin, 1)));
    const double hi = std::log(double(layout.textBytes));
    std::uniform_real_distribution<double> scale(0.0, 1.0);
    for (int i = 0; i < layout.pages; ++i) {
        if (i % 25 == 0) parent = nullptr;
        CZTPageNode* node = doc.AddPage(parent, "Seite " + std::to_string(i + 1));
        if (i % 25 == 0) parent = node;
        const size_t bytes = layout.textMin > 0 ? size_t(std::exp(lo + (hi - lo) * scale(rng))) : layout.textBytes;
        std::string text = RtfText(rng, bytes, i + 1);
        total += text.size();
        if (layout.storedTexts) {
            CZTPageRecord r = doc.Archive().GetPage(node->Ident());
            r.SetCompressedText(zt::StoreBuffer(text), doc.Archive().User());
            doc.Archive().PutPage(node->Ident(), std::move(r));
        } else {
            doc.SetPageText(node, text);
        }
        pages.push_back(node);
    }
    const char* endings[] = {".txt", ".bin", ".jpg"};
    for (size_t f = 0; f < layout.fileSizes.size() && !pages.empty(); ++f) {
        CZTPageNode* node = pages[(f * 7919) % pages.size()];
        const int kind = int(f % size_t(std::max(layout.fileKinds, 1)));
        std::string content = FileContent(rng, layout.fileSizes[f], kind);
        total += content.size();
        CZTFileRecord r = CZTFileRecord::New("datei-" + std::to_string(f) + endings[kind], doc.Archive().User());
        if (layout.storedTexts) {
            r.data = zt::StoreBuffer(content);
            r.inMemory = true;
            r.method = 1;
            r.storedLength = int32_t(r.data.size());
            r.uncompressedLength = int32_t(content.size());
            r.crc = zt::Crc32(content);
        } else {
            r.SetContent(content, doc.Archive().User());
        }
        doc.AttachFile(node, r);
    }
    return total;
}

DocLayout Gigabyte(int pages) {
    DocLayout layout;
    layout.pages = pages;
    layout.textMin = 2000;
    layout.textBytes = 20000;
    layout.fileKinds = 3;
    layout.storedTexts = true;
    layout.seed = 7;
    // 1000 files per 100,000 pages, 16 KB to 1.6 MB on a logarithmic scale.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> scale(0.0, 1.0);
    const int files = std::max(1, pages / 100);
    for (int i = 0; i < files; ++i)
        layout.fileSizes.push_back(size_t(std::exp(std::log(16000.0) + (std::log(1600000.0) - std::log(16000.0)) * scale(rng))));
    return layout;
}

DocLayout HundredMegabytes() {
    DocLayout layout;
    layout.pages = 3000;
    layout.textBytes = 20000;
    for (int i = 0; i < 40; ++i) layout.fileSizes.push_back(size_t(1) << 20);
    return layout;
}

} // namespace zt::bench
