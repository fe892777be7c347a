// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/CoreService.h"
#include "config/DocumentState.h"
#include "config/LocalizationModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace config {

// Holds the interface texts of one language for the life of the process. Answers are
// applied in arrival order, so the last answer to arrive decides the texts and
// currentLanguageCode. The two flags only ever go from false to true.
class LocalizationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool localizationLoaded READ localizationLoaded NOTIFY localizationLoadedChanged)
    Q_PROPERTY(
        bool localizationLoadError READ localizationLoadError NOTIFY localizationLoadErrorChanged)
    Q_PROPERTY(
        QString currentLanguageCode READ currentLanguageCode NOTIFY currentLanguageCodeChanged)
    Q_PROPERTY(std::optional<config::LocalizationModel> localizationModel READ localizationModel
                   NOTIFY localizationModelChanged)
    Q_PROPERTY(QString defaultLanguage READ defaultLanguage CONSTANT)

public:
    // Fetches with the manager as the owner of the request.
    using Fetcher =
        std::function<void(const QString& languageCode, QObject* owner, LocalizationCompletion)>;

    // Chooses the default language (the stored preference, even an empty one; otherwise the
    // device's language) and starts loading it.
    explicit LocalizationManager(QObject* parent = nullptr);
    // As above, fetching through `fetcher` instead of the settings service.
    explicit LocalizationManager(Fetcher fetcher, QObject* parent = nullptr);

    // Returns at once; the outcome shows only in the properties.
    Q_INVOKABLE void loadLocalization(const QString& languageCode);

    // The loaded text of `key`, or `fallback` when there is none; empty texts stay empty.
    // Re-read it whenever localizationModelChanged is emitted.
    Q_INVOKABLE QString text(const QString& key, const QString& fallback) const;

    bool localizationLoaded() const { return state_.loaded; }
    bool localizationLoadError() const { return state_.loadError; }
    QString currentLanguageCode() const { return currentLanguageCode_; }
    const std::optional<LocalizationModel>& localizationModel() const { return state_.document; }
    QString defaultLanguage() const { return defaultLanguage_; }

signals:
    void localizationLoadedChanged();
    void localizationLoadErrorChanged();
    // Every failed load, the first and each later one, after the error flag is set.
    void localizationLoadFailed();
    void currentLanguageCodeChanged();
    void localizationModelChanged();

private:
    void applySuccess(LocalizationModel model, const QString& languageCode);

    Fetcher fetcher_;
    DocumentState<LocalizationManager, LocalizationModel> state_;
    QString currentLanguageCode_;
    QString defaultLanguage_;
};

} // namespace config
