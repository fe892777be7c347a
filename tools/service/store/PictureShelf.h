// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <mutex>
#include <optional>

namespace service {

// The pictures the built-in responder drew, kept in memory to be served by their names.
// Names are random, so a picture is read only by whom its answer went to; the oldest go
// first past a fixed number. Safe from any request thread.
class PictureShelf {
public:
    static constexpr qsizetype capacity = 64;

    // Keeps a PNG picture; gives its name, as "<32 hex digits>.png".
    QString keep(const QByteArray& png);
    std::optional<QByteArray> find(const QString& name) const;

private:
    mutable std::mutex mutex_;
    QList<QPair<QString, QByteArray>> pictures_; // oldest first
};

} // namespace service
