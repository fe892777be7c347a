// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/CoreService.h"
#include "config/DocumentState.h"
#include "config/SettingsModel.h"

#include <QObject>

#include <functional>
#include <optional>

namespace config {

// Holds the remote settings for the life of the process. Loads are never retried or
// cancelled; their answers are applied in arrival order on the main queue. The two flags
// only ever go from false to true.
class SettingsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY settingsLoadedChanged)
    Q_PROPERTY(bool settingsLoadError READ settingsLoadError NOTIFY settingsLoadErrorChanged)
    Q_PROPERTY(std::optional<config::SettingsModel> settingsModel READ settingsModel NOTIFY
                   settingsModelChanged)
    Q_PROPERTY(qint64 tokenBudget READ tokenBudget NOTIFY settingsModelChanged)

public:
    // Fetches with the manager as the owner of the request.
    using Fetcher = std::function<void(QObject* owner, SettingsCompletion)>;
    using LoadCompletion = std::function<void(bool ok)>;

    // The answer length budget of a new chat when the settings do not give one.
    static constexpr qint64 defaultTokenBudget = 250;

    // Starts the first load at once; the answer arrives later.
    explicit SettingsManager(QObject* parent = nullptr);
    // As above, fetching through `fetcher` instead of the settings service.
    explicit SettingsManager(Fetcher fetcher, QObject* parent = nullptr);

    // Returns at once. A failure calls `completion(false)` before the error flag is set; a
    // success calls `completion(true)` after the document and the loaded flag are set. The
    // completion runs on the main queue unless `owner` is gone by then.
    void loadSettings();
    void loadSettings(const QObject* owner, LoadCompletion completion);

    bool settingsLoaded() const { return state_.loaded; }
    bool settingsLoadError() const { return state_.loadError; }
    const std::optional<SettingsModel>& settingsModel() const { return state_.document; }

    // The settings proper of the last successful load, when it had any.
    const SettingsListModel* list() const;
    // "max_token" of the settings, or defaultTokenBudget when absent.
    qint64 tokenBudget() const;

signals:
    void settingsLoadedChanged();
    void settingsLoadErrorChanged();
    void settingsModelChanged();
    // Every failed load, the first and each later one, after the error flag is set.
    void settingsLoadFailed();

private:
    Fetcher fetcher_;
    DocumentState<SettingsManager, SettingsModel> state_;
};

} // namespace config
