// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/PictureShelf.h"

#include <QUuid>

namespace service {

// Keeps pictures in a list under a mutex: a new one goes on the end and pushes out the first once
// 64 are held, so a name handed out earlier may later find nothing.
QString PictureShelf::keep(const QByteArray& png) {
    const QString name = QUuid::createUuid().toString(QUuid::Id128) + ".png";
    const std::lock_guard lock(mutex_);
    if (pictures_.size() >= capacity)
        pictures_.removeFirst();
    pictures_.append({name, png});
    return name;
}

std::optional<QByteArray> PictureShelf::find(const QString& name) const {
    const std::lock_guard lock(mutex_);
    // The picture is returned by value, so it outlives the lock and its removal from the list.
    for (const auto& [kept, png] : pictures_)
        if (kept == name)
            return png;
    return std::nullopt;
}

} // namespace service
