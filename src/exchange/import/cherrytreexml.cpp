// SPDX-License-Identifier: GPL-3.0-or-later
// CherryTree's XML notebook (.ctd): "cherrytree" holding "node" elements
// nested as the tree, each with its "rich_text" runs and the "table",
// "codebox" and "encoded_png" objects anchored in them by "char_offset".
// Read with the project's bounded XML reader: no entity is expanded beyond
// the predefined ones, depth, node count and decoded size are capped.
#include "exchange/import/cherrytreetext.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"

#include "base/xml.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace zt::import {

namespace {

// Reads a CherryTree XML notebook into an imported page tree. The whole file is parsed once under
// size and depth limits. Skeleton then builds empty pages in the nesting of the "node" elements,
// giving page ids and keeping the elements in pre-order. Fill converts each element to a CtNode
// and then to page RTF. Order lists the pages in the same pre-order as the elements, and that
// order pairs page i with element i. All ids exist before any page is filled, so links to later
// nodes resolve.
constexpr size_t kMaxTreeDepth = 200;

// Text that is not a number gives 0.
int64_t Number(const std::string& s) {
    // Times may carry fractions ("1700000500.0").
    return int64_t(std::strtod(s.c_str(), nullptr));
}

// The root is looked for at the top level and also inside an "?xml" declaration node, where the
// parser may hold the following content.
const xml::Node* FindRoot(const xml::Document& doc) {
    for (const xml::Node* n : doc.Root().children) {
        if (n->IsText()) continue;
        if (xml::NamesEqual(n->name, "cherrytree")) return n;
        if (n->name == "?xml")
            for (const xml::Node* m : n->children)
                if (!m->IsText() && xml::NamesEqual(m->name, "cherrytree")) return m;
    }
    return nullptr;
}

// Child "node" elements and unknown elements are skipped here; Skeleton handles the nesting. An
// encoded_png with bad base64 is noted on the page and left out.
CtNode NodeOf(const xml::Node& n, ImportedPage& page) {
    CtNode node;
    node.id = std::strtoll(xml::AttributeOf(n, "unique_id").c_str(), nullptr, 10);
    node.name = xml::AttributeOf(n, "name");
    node.progLang = xml::AttributeOf(n, "prog_lang");
    node.ctime = Number(xml::AttributeOf(n, "ts_creation"));
    node.mtime = Number(xml::AttributeOf(n, "ts_lastsave"));
    for (const xml::Node* c : n.children) {
        if (c->IsText()) continue;
        if (xml::NamesEqual(c->name, "rich_text")) {
            node.runs.push_back(RunFromElement(*c));
            continue;
        }
        CtObject o;
        o.offset = std::strtoll(xml::AttributeOf(*c, "char_offset").c_str(), nullptr, 10);
        o.justification = xml::AttributeOf(*c, "justification");
        if (xml::NamesEqual(c->name, "table")) {
            o.kind = CtObject::Kind::Table;
            o.rows = RowsFromElement(*c);
        } else if (xml::NamesEqual(c->name, "codebox")) {
            o.kind = CtObject::Kind::Codebox;
            o.text = xml::TextOf(*c);
        } else if (xml::NamesEqual(c->name, "encoded_png")) {
            const std::string anchor = xml::AttributeOf(*c, "anchor");
            const std::string file = xml::AttributeOf(*c, "filename");
            if (!anchor.empty()) {
                o.kind = CtObject::Kind::Anchor;
                o.name = anchor;
            } else {
                o.kind = file.empty() ? CtObject::Kind::Picture : CtObject::Kind::File;
                o.name = file;
                o.time = Number(xml::AttributeOf(*c, "time"));
                if (!DecodeBase64(xml::TextOf(*c), o.bytes)) {
                    page.Note(ImportText(ImportMsg::NotePictureUnreadable, {file.empty() ? node.name : file}));
                    continue;
                }
            }
        } else {
            continue; // the node's children, latex boxes of newer versions
        }
        node.objects.push_back(std::move(o));
    }
    return node;
}

struct XmlReader {
    ReadContext& context;
    CtIds ids;
    // Indexed in the same order as the page pointers from Order; Fill relies on this.
    std::vector<const xml::Node*> elements; // the node elements in pre-order

    // The tree of pages, empty yet, and every node's page id.
    void Skeleton(const xml::Node& parent, std::vector<ImportedPage>& out, size_t depth) {
        // Pages at depth kMaxTreeDepth keep no children, and their descendants are neither
        // numbered nor recorded. The page list and the element list therefore stay the same length
        // and in the same order.
        for (const xml::Node* n : parent.children) {
            if (n->IsText() || !xml::NamesEqual(n->name, "node")) continue;
            ImportedPage page;
            page.id = ids.PageId(std::strtoll(xml::AttributeOf(*n, "unique_id").c_str(), nullptr, 10));
            elements.push_back(n);
            if (depth < kMaxTreeDepth) Skeleton(*n, page.children, depth + 1);
            else page.Note(ImportText(ImportMsg::NoteNestingFlattened));
            out.push_back(std::move(page));
        }
    }

    // Pointers stay valid because no page vector is resized after Skeleton.
    static void Order(std::vector<ImportedPage>& pages, std::vector<ImportedPage*>& out) {
        for (ImportedPage& p : pages) {
            out.push_back(&p);
            Order(p.children, out);
        }
    }

    // Every page filled from its element; the nodes are independent, so
    // two threads share them. False when the user stopped it.
    bool Fill(std::vector<ImportedPage>& pages) {
        // Both threads take the next index from `next`, so each page is filled exactly once. Only
        // the calling thread asks the context to go on, and once `stop` is set both threads leave
        // after the page they hold.
        std::vector<ImportedPage*> order;
        Order(pages, order);
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        auto work = [&](bool asking) {
            for (size_t i; !stop && (i = next.fetch_add(1)) < order.size();) {
                if (asking && !context.Step()) stop = true;
                ImportedPage& page = *order[i];
                CtNode node = NodeOf(*elements[i], page);
                // The children are set aside during CtNodeToPage and moved back afterwards; moving
                // a vector keeps its buffer, so the child pointers in `order` stay valid.
                std::vector<ImportedPage> children = std::move(page.children);
                CtNodeToPage(node, page, ids);
                page.children = std::move(children);
            }
        };
        std::vector<std::thread> helpers;
        // At most one helper thread, and only for more than 16 pages on a machine with more than
        // one hardware thread.
        if (order.size() > 16 && std::thread::hardware_concurrency() > 1) helpers.emplace_back(work, false);
        work(true);
        for (std::thread& t : helpers) t.join();
        return !stop;
    }
};

} // namespace

Result<ImportedTree> ReadCherryTreeXml(std::string_view text, const std::string& name, ReadContext& context) {
    xml::Limits limits;
    // A depth of 416 and 2^24 nodes, with up to 1 GiB of decoded text; reaching any limit rejects
    // the file as a whole.
    limits.maxDepth = 2 * kMaxTreeDepth + 16;
    limits.maxNodes = size_t(1) << 24;
    limits.maxDecodedBytes = size_t(1) << 30;
    limits.keepLineBreaks = true;
    const xml::Document doc = xml::Parse(text, limits);
    if (doc.LimitReached())
        return ImportFailure(ImportMsg::NotebookDamaged, {name, "zu groß oder zu tief verschachtelt"}, "XML limit reached");
    const xml::Node* root = FindRoot(doc);
    if (!root) return ImportFailure(ImportMsg::NotANotebook, {name, "CherryTree"}, "no cherrytree element");
    // An unclosed root means the file was cut short, so a partial tree is not imported.
    if (!root->closed)
        return ImportFailure(ImportMsg::NotebookDamaged, {name, "die Datei endet vorzeitig"}, "cherrytree element not closed");
    XmlReader reader{context, {}, {}};
    ImportedTree tree;
    reader.Skeleton(*root, tree.pages, 0);
    if (!reader.Fill(tree.pages)) return ImportFailure(ImportMsg::Cancelled);
    return tree;
}

} // namespace zt::import
