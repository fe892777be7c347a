// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/SqliteQuery.h"

#include <sqlite3.h>

namespace history {

namespace {

[[noreturn]] void fail(sqlite3* db, int code, const char* what) {
    throw SqliteError(code & 0xff, std::string("sqlite ") + what + ": " + sqlite3_errmsg(db));
}

} // namespace

bool SqliteError::damaged() const {
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

SqliteQuery::SqliteQuery(sqlite3* db, const char* sql) : db_(db) {
    check(sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr), "prepare");
}

SqliteQuery::~SqliteQuery() {
    sqlite3_finalize(statement_);
}

void SqliteQuery::check(int code, const char* what) const {
    if (code != SQLITE_OK)
        fail(db_, code, what);
}

SqliteQuery& SqliteQuery::bind(int index, qint64 value) {
    check(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    check(
        sqlite3_bind_text(statement_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
        "bind");
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, const std::optional<qint64>& value) {
    if (value)
        return bind(index, *value);
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, const std::optional<QString>& value) {
    if (value)
        return bind(index, *value);
    check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

bool SqliteQuery::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(db_, code, "step");
}

void SqliteQuery::run() {
    while (step()) {
    }
    reset();
}

void SqliteQuery::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

qint64 SqliteQuery::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

QString SqliteQuery::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
}

std::optional<qint64> SqliteQuery::optionalInteger(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return integer(column);
}

std::optional<QString> SqliteQuery::optionalText(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return text(column);
}

void SqliteQuery::execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return;
    const std::string what = std::string("sqlite exec: ") + (message ? message : "");
    sqlite3_free(message);
    throw SqliteError(code & 0xff, what);
}

} // namespace history
