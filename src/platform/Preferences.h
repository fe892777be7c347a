// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

// The language chosen at sign-in: written by the account, read by the interface texts.
inline constexpr char defaultLanguagePreference[] = "default_language";

// The per-user preferences store: texts, integers and arrays by key, kept in an INI file
// under the XDG config dir. Main thread only.
class Preferences {
public:
    explicit Preferences(const QString& filePath);

    // The application's store (<config dir>/parlova-watch/preferences.ini).
    static Preferences& shared();
    // Points the shared store at another file; tests use this to isolate themselves.
    static void setSharedFile(const QString& filePath);

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    // The stored value when it is a text (or reads back as one from the file).
    std::optional<QString> text(const QString& key) const;
    // The stored value as an integer, 0 when absent or not a number.
    qint64 integer(const QString& key) const;
    // The stored array, when the key holds one. A text reads as an array of that one text: in
    // the file, the two look the same.
    std::optional<QVariantList> array(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk now.
    void sync();

    QString filePath() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace platform
