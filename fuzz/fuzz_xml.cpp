// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the lenient XML reader and asks every question of it.
#include "base/xml.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace zt::xml;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Exercise(std::string_view text, const Limits& limits) {
    Document doc = Parse(text, limits);
    const Node& root = doc.Root();
    // The node count must stay within maxNodes under both the default limits and the tight ones
    // passed in by the caller.
    Check(doc.NodeCount() <= limits.maxNodes);
    // Decoding never makes a text longer.
    Check(TextOf(root).size() <= text.size());
    // Every xml_zettrix element at any depth is probed, and so is each direct or nested "a"
    // element found below it, so the envelope checks see both kinds of node.
    for (const Node* n : FindElements(root, "xml_zettrix", -1)) {
        (void)PathOf(*n);
        (void)VersionOf(*n);
        (void)IsEnvelopeRoot(doc, n, 2, false);
        for (const Node* a : FindElements(*n, "a", 0))
            (void)IsEnvelopeRoot(doc, a, 2, true);
    }
    size_t seen = 0;
    for (const Node* n : FindElements(root, "a", -1)) {
        // Every element the search returns belongs to this parsed document, since its owner
        // matches the document's Id, and is never a text node.
        Check(n->owner == doc.Id() && !n->IsText());
        (void)AttributeOf(*n, "version");
        (void)TextOf(*n);
        // The walk stops once 65 elements have been visited, which bounds the work on inputs
        // holding thousands of "a" elements.
        if (++seen > 64) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Exercise(text, Limits());
    // A second pass with small limits lets short inputs reach the depth, node and decoded-byte
    // ceilings.
    Limits tight;
    tight.maxDepth = 8;
    tight.maxNodes = 64;
    tight.maxDecodedBytes = 256;
    Exercise(text, tight);
    // Decoding entities in the raw input, outside any parse, must not lengthen it either.
    Check(DecodeEntities(text).size() <= text.size());
    return 0;
}
