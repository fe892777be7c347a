// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SqliteStatement.h"

#include <sqlite3.h>

namespace service {

// Ties a prepared statement to the life of an object: it is prepared here, given its values by
// bind(), moved along by step() or run(), and finalized by the destructor. The bind methods return
// the object, so calls can be chained. A failed call becomes a StoreError carrying the
// connection's latest message.
SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
    check(sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr), "prepare");
}

// Must run before the connection is closed, as sqlite3_close() refuses while a statement is still
// open.
SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

void SqliteStatement::check(int code, const char* what) const {
    if (code != SQLITE_OK)
        throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value) {
    check(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because `utf8` is gone when
    // this method returns.
    check(
        sqlite3_bind_text(statement_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Every other code is an error, including a database still locked when the busy timeout runs
    // out.
    throw StoreError(std::string("sqlite step: ") + sqlite3_errmsg(db_));
}

void SqliteStatement::run() {
    while (step()) {
    }
}

// Columns count from 0, while the parameters of bind() count from 1.
qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

QString SqliteStatement::text(int column) const {
    // The text is fetched before its length, because fetching may convert the value and the length
    // must be that of the UTF-8 form. A NULL column reads as an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
}

// Ask this before text(): SQLite leaves the type undefined once a value has been converted.
bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

} // namespace service
