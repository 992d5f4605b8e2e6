// SPDX-License-Identifier: GPL-3.0-or-later
// PostgreSQL engine: a pool of connections; a transaction takes one for the
// calling thread and gives it back at its end. Several server processes can
// share one database: locks, leases and document times live in its rows,
// writers lock the document row (SELECT ... FOR UPDATE) and time is the
// database's. Texts travel as LATIN1 so that every byte of a name round-trips.
#include "sqldb.h"

#include <libpq-fe.h>

#include <mutex>

namespace zt::docsrv {

namespace {

// The connection of the transaction this thread has open, or null outside one. Run uses it when it
// is set, and the shared main_ otherwise. It is thread_local at namespace scope, so each thread
// has one slot for every CPostgresDb object.
thread_local PGconn* tlConn = nullptr;

// A transaction takes a connection from idle_ in Begin and hands it back in Commit or Rollback,
// unless it broke. Statements outside a transaction share main_, one at a time under mainMutex_.
class CPostgresDb final : public CSqlDb {
  public:
    // main_ is connected here, so a bad conninfo makes OpenPostgresDb throw SqlError before the
    // object is ever used.
    explicit CPostgresDb(std::string conninfo) : conninfo_(std::move(conninfo)) { main_ = Connect(); }
    ~CPostgresDb() override {
        for (PGconn* c : idle_) PQfinish(c);
        PQfinish(main_);
    }

    const char* EngineName() const override { return "postgresql"; }

    // Rewrites the text in one left-to-right pass. Each "?" becomes $1, $2, ... in order of
    // appearance, and each brace word becomes its PostgreSQL form. Example: "WHERE x=? AND y=?
    // {FORUPDATE}" gives "WHERE x=$1 AND y=$2 FOR UPDATE".
    std::string Dialect(const std::string& sql) const override {
        std::string s;
        s.reserve(sql.size() + 16);
        int n = 0;
        for (size_t i = 0; i < sql.size(); ++i) {
            if (sql[i] == '?') {
                s += '$' + std::to_string(++n);
            } else if (sql.compare(i, 4, "{PK}") == 0) {
                s += "BIGSERIAL PRIMARY KEY";
                // The word's length minus one, because the loop's ++i steps past the closing
                // brace.
                i += 3;
            } else if (sql.compare(i, 5, "{INT}") == 0) {
                s += "BIGINT";
                i += 4;
            } else if (sql.compare(i, 6, "{BLOB}") == 0) {
                s += "BYTEA";
                i += 5;
            } else if (sql.compare(i, 11, "{FORUPDATE}") == 0) {
                s += "FOR UPDATE";
                i += 10;
            } else {
                s += sql[i];
            }
        }
        return s;
    }

    void Exec(const std::string& sql, const std::vector<SqlValue>& params) override { Run(sql, params, nullptr); }

    std::vector<Row> Query(const std::string& sql, const std::vector<SqlValue>& params) override {
        std::vector<Row> rows;
        Run(sql, params, &rows);
        return rows;
    }

    void Begin(bool write) override {
        // A pooled connection may have died with a database restart; it is
        // only found out when used. Such connections are dropped (with the
        // rest of the idle pool, which went down with it) and a new one is
        // made, once.
        for (int attempt = 0;; ++attempt) {
            tlConn = Acquire();
            try {
                // Writers take READ COMMITTED and rely on FOR UPDATE row locks; readers take
                // REPEATABLE READ so that all their queries see one snapshot.
                Plain(tlConn, write ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                    : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
                return;
            } catch (const SqlError& e) {
                bool lost = PQstatus(tlConn) != CONNECTION_OK;
                Release(tlConn, true);
                tlConn = nullptr;
                // An error on a live connection is rethrown at once, and so is a second failure.
                // Only one reconnect is tried.
                if (!lost || attempt > 0) throw;
                // The pool is now empty, so the next Acquire makes a fresh connection through
                // Connect.
                DropIdle();
            }
        }
    }
    void Commit() override {
        PGconn* c = tlConn;
        // tlConn is cleared first, so the thread is outside the transaction whether or not COMMIT
        // succeeds. After a failed COMMIT the connection is closed, not pooled.
        tlConn = nullptr;
        try {
            Plain(c, "COMMIT");
        } catch (...) {
            Release(c, true);
            throw;
        }
        Release(c, false);
    }
    void Rollback() override {
        PGconn* c = tlConn;
        tlConn = nullptr;
        // Returns when no transaction is open. InTransactionOnce can then roll back after a Begin
        // that failed, since Begin already released and cleared tlConn. The ROLLBACK result is
        // ignored; only the connection's status decides between pooling and closing it.
        if (!c) return;
        PGresult* r = PQexec(c, "ROLLBACK");
        PQclear(r);
        Release(c, PQstatus(c) != CONNECTION_OK);
    }
    int64_t DbNow() override {
        // Inside a transaction this runs on tlConn, where now() is the transaction's start time.
        // The floor and cast give whole seconds as decimal text for stoll. An empty result gives
        // 0.
        auto rows = Query("SELECT CAST(floor(extract(epoch FROM now())) AS BIGINT)", {});
        return rows.empty() ? 0 : std::stoll(rows[0][0]);
    }

  private:
    PGconn* Connect() {
        PGconn* c = PQconnectdb(conninfo_.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            std::string why = PQerrorMessage(c);
            PQfinish(c);
            throw SqlError("cannot connect to PostgreSQL: " + why);
        }
        // In LATIN1 each byte is one character, so byte strings in names pass through unchanged.
        PQsetClientEncoding(c, "LATIN1");
        Plain(c, "SET client_min_messages TO WARNING");
        return c;
    }
    // Takes the most recently released connection. The lock covers only the pool; Connect runs
    // outside it, so a slow connect does not hold up threads that are releasing.
    PGconn* Acquire() {
        {
            std::lock_guard<std::mutex> g(poolMutex_);
            if (!idle_.empty()) {
                PGconn* c = idle_.back();
                idle_.pop_back();
                return c;
            }
        }
        return Connect();
    }
    // A null connection is ignored. One that is broken, by the caller's flag or by libpq's status,
    // is closed rather than pooled, so Acquire hands out only connections last seen OK.
    void Release(PGconn* c, bool broken) {
        if (!c) return;
        if (broken || PQstatus(c) != CONNECTION_OK) {
            PQfinish(c);
            return;
        }
        std::lock_guard<std::mutex> g(poolMutex_);
        idle_.push_back(c);
    }
    static void Plain(PGconn* c, const char* sql) {
        PGresult* r = PQexec(c, sql);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        std::string why = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        // lost is set from the connection's status. Begin and InTransaction use it to decide
        // whether to try again.
        if (!ok) throw SqlError(std::string(sql) + ": " + why, false, PQstatus(c) != CONNECTION_OK);
    }
    void DropIdle() {
        std::vector<PGconn*> idle;
        {
            std::lock_guard<std::mutex> g(poolMutex_);
            idle.swap(idle_);
        }
        // The pool is swapped out under the lock, and the connections are closed after it is
        // released.
        for (PGconn* c : idle) PQfinish(c);
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // Any character that is not a hex digit counts as 0.
        return 0;
    }

    void Run(const std::string& text, const std::vector<SqlValue>& params, std::vector<Row>* rows) {
        std::string sql = Dialect(text);
        // Holds the decimal text of integer parameters. values points into it, so it must stay
        // alive until PQexecParams returns.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            if (auto n = std::get_if<int64_t>(&v)) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (auto t = std::get_if<std::string>(&v)) {
                values[i] = t->c_str();
            } else if (auto b = std::get_if<Blob>(&v)) {
                values[i] = b->bytes.data();
                lengths[i] = int(b->bytes.size());
                // Blobs go in binary format with an explicit length. Other parameters are text,
                // for which libpq ignores lengths, and monostate becomes NULL through a null value
                // pointer.
                formats[i] = 1;
            } else {
                values[i] = nullptr;
            }
        }
        // Outside a transaction, mainMutex_ stays held until g goes out of scope at the end of
        // Run, covering both the call and the reading of its rows.
        std::unique_lock<std::mutex> g(mainMutex_, std::defer_lock);
        PGconn* c = tlConn;
        if (!c) {
            g.lock();
            c = main_;
        }
        PGresult* r = PQexecParams(c, sql.c_str(), int(params.size()), nullptr, values.data(), lengths.data(),
                                   formats.data(), 0);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            // SQLSTATE 23505 is PostgreSQL's unique_violation, reported as SqlError::unique.
            bool unique = state && std::string(state) == "23505";
            std::string why = PQresultErrorMessage(r);
            PQclear(r);
            bool lost = PQstatus(c) != CONNECTION_OK;
            // The connection outside transactions is made again for the next use.
            if (lost && c == main_) PQreset(main_);
            throw SqlError(why, unique, lost);
        }
        if (rows) {
            int nr = PQntuples(r), nc = PQnfields(r);
            rows->reserve(size_t(nr));
            for (int i = 0; i < nr; ++i) {
                Row row(static_cast<size_t>(nc));
                for (int j = 0; j < nc; ++j) {
                    // NULL columns stay empty strings, following the Row convention.
                    if (PQgetisnull(r, i, j)) continue;
                    const char* p = PQgetvalue(r, i, j);
                    int len = PQgetlength(r, i, j);
                    // Bytea values (type 17) come in hex text form and are decoded to raw bytes:
                    // "\x41ff" has length 6, giving (6-2)/2 = 2 bytes, 0x41 and 0xFF. Other
                    // columns are copied as they are.
                    if (PQftype(r, j) == 17 && len >= 2 && p[0] == '\\' && p[1] == 'x') {
                        std::string& out = row[size_t(j)];
                        out.resize(size_t(len - 2) / 2);
                        for (size_t k = 0; k < out.size(); ++k)
                            out[k] = char(Hex(p[2 + 2 * k]) << 4 | Hex(p[3 + 2 * k]));
                    } else {
                        row[size_t(j)].assign(p, size_t(len));
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(r);
    }

    std::string conninfo_;
    // Used only for statements outside transactions, guarded by mainMutex_. poolMutex_ guards
    // idle_.
    PGconn* main_ = nullptr;
    std::mutex mainMutex_, poolMutex_;
    std::vector<PGconn*> idle_;
};

} // namespace

std::unique_ptr<CSqlDb> OpenPostgresDb(const std::string& conninfo) {
    return std::make_unique<CPostgresDb>(conninfo);
}

} // namespace zt::docsrv
