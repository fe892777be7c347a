// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

// A failed SQLite call; the store turns it into a 500 for the one request.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement; values are only ever bound, never spliced into the SQL.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bindNull(int index);

    // Steps once: true while a row is available, false when done.
    bool step();
    // Steps to the end; for statements that return no rows.
    void run();

    qint64 integer(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;

private:
    void check(int code, const char* what) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace service
