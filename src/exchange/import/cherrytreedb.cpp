// SPDX-License-Identifier: GPL-3.0-or-later
// CherryTree's SQLite notebook (.ctb): the tables "node" (name, text as an
// XML fragment of "rich_text" runs, or plain text for code nodes, times),
// "children" (father and sequence: the tree), "codebox", "grid" (tables,
// "table" in old files) and "image" (pictures, embedded files, anchors).
// The file is opened from memory, read-only, with SQLite's limits lowered,
// the schema distrusted and a budget of steps, so that a hostile file can
// neither write anything nor make a query run without end.
#include "exchange/import/cherrytreetext.h"
#include "exchange/import/importmessages.h"
#include "exchange/import/readers.h"

#include "base/xml.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

namespace zt::import {

namespace {

// Reads a CherryTree SQLite notebook into an imported page tree. Db wraps one in-memory, read-only
// SQLite connection over a private copy of the file's bytes, with a step counter that can
// interrupt any running query. ReadCherryTreeDb reads in a fixed order: the node rows first, then
// the codebox, grid/table and image objects attached to the nodes they name, then the parent
// links. It then numbers every node in tree order and builds the pages by walking the parent links
// from father 0. All queries must finish before the budget check, because an interrupted query
// also shows up as a plain query failure.
constexpr size_t kMaxTreeDepth = 200;
// The progress handler runs once per 1000 virtual machine steps, so this allows about 500 million
// steps over all queries of one file together.
constexpr int64_t kMaxProgressCalls = 500000; // of 1000 virtual machine steps each

// An SQL NULL gives an empty string; the length comes from sqlite3_column_bytes, so text with
// embedded NUL bytes is kept whole.
std::string Column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// Same as Column but for BLOB data such as picture bytes; NULL or an empty blob gives an empty
// string.
std::string Blob(sqlite3_stmt* s, int i) {
    const void* b = sqlite3_column_blob(s, i);
    return b ? std::string(static_cast<const char*>(b), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// Owns one SQLite connection; Open must succeed before Query or IsTable are used, and error_ keeps
// the message of the last failed query.
class Db {
public:
    // db_ is closed here before copy_ is destroyed, so SQLite never outlives the buffer it reads
    // from.
    ~Db() {
        if (db_) sqlite3_close(db_);
    }

    Status Open(std::string_view bytes, const std::string& name, ReadContext& context) {
        name_ = name;
        context_ = &context;
        // An SQLite file starts with a 100-byte header whose first 16 bytes are the magic string
        // including its terminating NUL, so shorter input is rejected before SQLite sees it.
        if (bytes.size() < 100 || std::memcmp(bytes.data(), "SQLite format 3", 16) != 0)
            return ImportFailure(ImportMsg::NotANotebook, {name, "CherryTree"}, "no SQLite header");
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK)
            return Damaged("cannot open");
        // The limits are lowered before the file is attached: values up to 512 MiB, SQL text up to
        // 64 KiB, expression depth 64, at most 8 compound SELECT terms and no ATTACH.
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 512 << 20);
        sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
        sqlite3_limit(db_, SQLITE_LIMIT_EXPR_DEPTH, 64);
        sqlite3_limit(db_, SQLITE_LIMIT_COMPOUND_SELECT, 8);
        sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
        // Schema contents are not trusted, defensive mode blocks writes to the schema, and
        // triggers and views from the file are disabled, so reading runs only the queries written
        // here.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        // Installed before deserialize, so the step budget already covers the first read of the
        // schema.
        sqlite3_progress_handler(db_, 1000, &Db::Progress, this);
        // sqlite3_deserialize is given no flag to free the buffer, so SQLite reads this member
        // directly and it must stay unchanged while db_ is open.
        copy_.assign(bytes.data(), bytes.size());
        const int rc = sqlite3_deserialize(db_, "main", reinterpret_cast<unsigned char*>(copy_.data()),
                                           sqlite3_int64(copy_.size()), sqlite3_int64(copy_.size()),
                                           SQLITE_DESERIALIZE_READONLY);
        if (rc != SQLITE_OK) return Damaged(sqlite3_errmsg(db_));
        // Reading sqlite_master forces SQLite to parse the schema, so a damaged file fails here as
        // "damaged" rather than later in a data query.
        if (!Query("SELECT name FROM sqlite_master", [](sqlite3_stmt*) {})) return Damaged(error_);
        // Both tables are required; codebox, grid, table and image are optional and checked later
        // with IsTable.
        if (!IsTable("node") || !IsTable("children"))
            return ImportFailure(ImportMsg::NotANotebook, {name, "CherryTree"}, "tables node/children missing");
        return {};
    }

    // A view or index with the same name gives false; only an entry of type "table" counts. A
    // failed lookup also gives false.
    bool IsTable(const char* table) {
        bool found = false;
        Query("SELECT type FROM sqlite_master WHERE name = ?1", [&](sqlite3_stmt* s) {
            found = Column(s, 0) == "table";
        }, table);
        return found;
    }

    // Runs a query and calls `row` for every row; false on an error.
    bool Query(const char* sql, const std::function<void(sqlite3_stmt*)>& row, const char* bind = nullptr) {
        // The row callback runs while the statement is stepping, so it must not run another query
        // on this connection through the same statement.
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
        // SQLITE_STATIC means SQLite does not copy the text, so `bind` must stay valid until the
        // statement is finalized below.
        if (bind) sqlite3_bind_text(s, 1, bind, -1, SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
        sqlite3_finalize(s);
        // An interrupt from Progress also ends here with a result other than SQLITE_DONE, so
        // callers check Stopped before trusting error_.
        if (rc != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
        return true;
    }

    // Builds the "damaged notebook" failure with the notebook's name stored by Open; detail
    // carries the SQLite message or the reason.
    Failure Damaged(std::string detail) {
        return ImportFailure(ImportMsg::NotebookDamaged, {name_, "die Datenbank ist nicht lesbar"}, std::move(detail));
    }

    const std::string& LastError() const { return error_; }
    bool Stopped() const { return stopped_; }

private:
    // Counts every call; after kMaxProgressCalls it stops for good, and on every 100th call it
    // asks the read context whether to go on. Returning 1 makes SQLite interrupt the running
    // statement.
    static int Progress(void* self) {
        Db* d = static_cast<Db*>(self);
        ++d->steps_;
        // Step(0) is asked for only every 100 calls, i.e. every 100,000 virtual machine steps,
        // which keeps the check cheap.
        if (d->steps_ > kMaxProgressCalls || (d->steps_ % 100 == 0 && !d->context_->Step(0))) {
            d->stopped_ = true;
            return 1;
        }
        return 0;
    }

    sqlite3* db_ = nullptr;
    std::string copy_;
    std::string name_, error_;
    ReadContext* context_ = nullptr;
    int64_t steps_ = 0;
    bool stopped_ = false;
};

// A node as read from the table; `rich` is the is_richtxt flag, used only while choosing how to
// read its text.
struct DbNode {
    CtNode node;
    bool rich = true;
};

// The node's txt column is an XML fragment; only "rich_text" elements down to the depth passed as
// 2 become runs, in document order. Anything else in the fragment is ignored.
void RunsFromXml(const std::string& txt, CtNode& node) {
    xml::Limits limits;
    limits.maxDepth = 8;
    limits.keepLineBreaks = true;
    const xml::Document doc = xml::Parse(txt, limits);
    std::vector<const xml::Node*> runs = xml::FindElements(doc.Root(), "rich_text", 2);
    for (const xml::Node* r : runs) node.runs.push_back(RunFromElement(*r));
}

} // namespace

Result<ImportedTree> ReadCherryTreeDb(std::string_view bytes, const std::string& name, ReadContext& context) {
    Db db;
    ZT_TRY(db.Open(bytes, name, context));
    // Keyed by node_id; a duplicate id in the table replaces the earlier row.
    std::unordered_map<int64_t, DbNode> nodes;
    bool ok = db.Query("SELECT node_id, name, txt, syntax, is_richtxt, ts_creation, ts_lastsave FROM node",
                       [&](sqlite3_stmt* s) {
                           DbNode n;
                           n.node.id = sqlite3_column_int64(s, 0);
                           n.node.name = Column(s, 1);
                           n.node.progLang = Column(s, 3);
                           n.rich = sqlite3_column_int(s, 4) != 0;
                           // Times are stored as floating-point seconds; the fraction is cut off.
                           n.node.ctime = int64_t(sqlite3_column_double(s, 5));
                           n.node.mtime = int64_t(sqlite3_column_double(s, 6));
                           const std::string txt = Column(s, 2);
                           // Only nodes flagged rich and marked "custom-colors" are parsed as XML;
                           // code and plain nodes keep their whole txt as one unstyled run.
                           if (n.rich && n.node.progLang == "custom-colors") RunsFromXml(txt, n.node);
                           else n.node.runs.push_back(CtRun{txt, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
                           nodes[n.node.id] = std::move(n);
                           // Advances the read context once per node row.
                           context.Step();
                       });
    // Objects whose node_id matches no node are dropped without a note.
    auto object = [&](int64_t id, CtObject o) {
        auto it = nodes.find(id);
        if (it != nodes.end()) it->second.node.objects.push_back(std::move(o));
    };
    if (ok && db.IsTable("codebox"))
        ok = db.Query("SELECT node_id, offset, justification, txt FROM codebox", [&](sqlite3_stmt* s) {
            CtObject o;
            o.kind = CtObject::Kind::Codebox;
            o.offset = sqlite3_column_int64(s, 1);
            o.justification = Column(s, 2);
            o.text = Column(s, 3);
            object(sqlite3_column_int64(s, 0), std::move(o));
        });
    // Both spellings are read if present, so a file with both tables contributes objects from
    // each. The name comes only from this fixed list, and it is quoted because "table" is an SQL
    // keyword.
    for (const char* table : {"grid", "table"})
        if (ok && db.IsTable(table))
            ok = db.Query(std::string("SELECT node_id, offset, justification, txt FROM \"").append(table).append("\"").c_str(),
                          [&](sqlite3_stmt* s) {
                              CtObject o;
                              o.kind = CtObject::Kind::Table;
                              o.offset = sqlite3_column_int64(s, 1);
                              o.justification = Column(s, 2);
                              xml::Limits limits;
                              limits.maxDepth = 8;
                              limits.keepLineBreaks = true;
                              const xml::Document doc = xml::Parse(Column(s, 3), limits);
                              // The txt column holds a "table" XML element; if it is missing,
                              // o.rows stays empty and the table is later written as nothing.
                              for (const xml::Node* t : xml::FindElements(doc.Root(), "table", 1)) o.rows = RowsFromElement(*t);
                              object(sqlite3_column_int64(s, 0), std::move(o));
                          });
    if (ok && db.IsTable("image"))
        ok = db.Query("SELECT node_id, offset, justification, anchor, png, filename, time FROM image", [&](sqlite3_stmt* s) {
            CtObject o;
            o.offset = sqlite3_column_int64(s, 1);
            o.justification = Column(s, 2);
            const std::string anchor = Column(s, 3);
            o.name = Column(s, 5);
            o.time = int64_t(sqlite3_column_double(s, 6));
            // The same table holds three object kinds: a non-empty anchor makes an anchor with no
            // bytes, otherwise a filename makes an embedded file and no filename makes a picture.
            if (!anchor.empty()) {
                o.kind = CtObject::Kind::Anchor;
                o.name = anchor;
            } else {
                o.kind = o.name.empty() ? CtObject::Kind::Picture : CtObject::Kind::File;
                o.bytes = Blob(s, 4);
            }
            object(sqlite3_column_int64(s, 0), std::move(o));
        });
    // std::map keeps fathers in key order; each list holds (sequence, node_id) pairs so that
    // sorting gives sibling order.
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> childrenOf; // father -> (sequence, node)
    if (ok)
        ok = db.Query("SELECT node_id, father_id, sequence FROM children", [&](sqlite3_stmt* s) {
            childrenOf[sqlite3_column_int64(s, 1)].emplace_back(sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 0));
        });
    // Checked before `ok`, because an interrupted query also leaves `ok` false; a user cancel and
    // an exhausted budget give different failures.
    if (db.Stopped()) {
        if (context.cancelled) return ImportFailure(ImportMsg::Cancelled);
        return db.Damaged("step budget exhausted");
    }
    if (!ok) return db.Damaged(db.LastError());
    // Pairs compare by sequence first, so siblings follow their sequence numbers and ties fall
    // back to the smaller node id.
    for (auto& [father, list] : childrenOf) std::stable_sort(list.begin(), list.end());

    ImportedTree tree;
    // Page ids in the tree's order, as the XML form gives them; nodes
    // outside the tree last.
    CtIds ids;
    {
        // `seen` stops a node listed under several fathers, or in a loop, from being numbered
        // twice.
        std::set<int64_t> seen;
        std::function<void(int64_t, size_t)> number = [&](int64_t father, size_t depth) {
            auto it = childrenOf.find(father);
            if (it == childrenOf.end() || depth > kMaxTreeDepth) return;
            for (const auto& [sequence, id] : it->second)
                if (nodes.count(id) && seen.insert(id).second) {
                    ids.PageId(id);
                    number(id, depth + 1);
                }
        };
        // Top-level nodes have father 0. Nodes reached this way get ids in pre-order; the second
        // loop gives the rest their ids after them, and PageId leaves already-numbered nodes
        // unchanged. Those remaining ids follow the unordered_map's order.
        number(0, 0);
        for (const auto& [id, node] : nodes) ids.PageId(id);
    }
    // `placed` plays the same role for building as `seen` does for numbering: each node becomes at
    // most one page, at its first position in tree order.
    std::set<int64_t> placed;
    std::function<bool(int64_t, std::vector<ImportedPage>&, size_t)> build = [&](int64_t father,
                                                                              std::vector<ImportedPage>& out,
                                                                              size_t depth) {
        auto it = childrenOf.find(father);
        if (it == childrenOf.end()) return true;
        for (const auto& [sequence, id] : it->second) {
            auto n = nodes.find(id);
            if (n == nodes.end() || !placed.insert(id).second) continue; // unknown, or a loop
            // A false Step here is taken as the user's cancel, and the whole build unwinds.
            if (!context.Step()) return false;
            ImportedPage page;
            CtNodeToPage(n->second.node, page, ids);
            // Below kMaxTreeDepth a page keeps no children; those descendants stay unplaced and
            // are counted in the note below.
            if (depth < kMaxTreeDepth) {
                if (!build(id, page.children, depth + 1)) return false;
            }
            out.push_back(std::move(page));
        }
        return true;
    };
    if (!build(0, tree.pages, 0)) return ImportFailure(ImportMsg::Cancelled);
    // Counts nodes that never became pages, for example those with an unknown father or below the
    // depth cap: 10 nodes with 8 placed gives a note with 2.
    if (placed.size() < nodes.size())
        tree.notes.push_back(ImportText(ImportMsg::NotebookDamaged, {name, std::to_string(nodes.size() - placed.size()) +
                                                                              " Knoten ohne Platz im Baum"}));
    return tree;
}

} // namespace zt::import
