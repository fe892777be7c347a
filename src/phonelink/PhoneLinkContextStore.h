// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace phonelink {

// Keeps the last application context the phone sent, so the next launch can offer it
// before the phone sends anything. One JSON file, private to this user.
class PhoneLinkContextStore {
public:
    explicit PhoneLinkContextStore(QString filePath);

    // <app data dir>/parlova-watch/phone-link-context.json
    static QString defaultFile();

    // The stored context; an empty object when there is none or the file is unreadable.
    QJsonObject load() const;
    // Replaces the stored context atomically. Returns the reason on failure.
    std::optional<QString> save(const QJsonObject& context) const;

    const QString& filePath() const { return filePath_; }

private:
    QString filePath_;
};

} // namespace phonelink
