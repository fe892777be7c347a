// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace config {

// Every text of one language, one slot per entry of localizedTextFields() in the same order.
// Shared read-only once decoded.
struct LocalizationListModel {
    QList<std::optional<QString>> texts;

    // The text of a wire key or of a field name; absent when the document had none or the
    // table does not know the name.
    std::optional<QString> byKey(QStringView key) const;
    std::optional<QString> byField(QStringView field) const;

    static std::optional<LocalizationListModel> fromJson(const QJsonValue& value);
    bool operator==(const LocalizationListModel&) const = default;
};

// The body of the localization answer.
struct LocalizationModel {
    std::optional<QString> status;
    std::optional<QString> lang;
    std::shared_ptr<const LocalizationListModel> list;

    static std::optional<LocalizationModel> fromJson(const QJsonValue& value);
    bool operator==(const LocalizationModel& other) const;
};

// The text a screen shows for `key`: document, then its list, then the text; `fallback` when
// any of them is missing. A text that is present but empty is returned empty.
QString localizedText(const std::optional<LocalizationModel>& model, QStringView key,
                      const QString& fallback);

} // namespace config
