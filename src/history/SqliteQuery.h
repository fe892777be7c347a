// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace history {

// A failed SQLite call, with SQLite's primary result code, so that a damaged file can be told
// from a full disk.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // The file is not a database, or its pages do not hold together.
    bool damaged() const;

private:
    int code_;
};

// One prepared statement of the history's database. Titles and message texts come from
// outside, so values are only ever bound, never written into the SQL.
class SqliteQuery {
public:
    SqliteQuery(sqlite3* db, const char* sql);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    SqliteQuery& bind(int index, qint64 value);
    SqliteQuery& bind(int index, const QString& value);
    SqliteQuery& bind(int index, const std::optional<qint64>& value);
    SqliteQuery& bind(int index, const std::optional<QString>& value);

    // Steps once: true while a row is available, false when done.
    bool step();
    // Steps to the end, then makes the statement ready to bind and run again.
    void run();
    void reset();

    qint64 integer(int column) const;
    QString text(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    std::optional<QString> optionalText(int column) const;

    // Runs SQL without parameters (the schema, pragmas, transactions).
    static void execute(sqlite3* db, const char* sql);

private:
    void check(int code, const char* what) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace history
