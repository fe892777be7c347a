#pragma once

#include "config/CoreService.h"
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
    using Fetcher = std::function<void(SettingsCompletion)>;
    using LoadCompletion = std::function<void(bool ok)>;

    // The answer length budget of a new chat when the settings do not give one.
    static constexpr qint64 defaultTokenBudget = 250;

    // Starts the first load at once; the answer arrives later.
    explicit SettingsManager(QObject* parent = nullptr);
    // As above, fetching through `fetcher` instead of the settings service.
    explicit SettingsManager(Fetcher fetcher, QObject* parent = nullptr);

    // Returns at once. A failure calls `completion(false)` before the error flag is set; a
    // success calls `completion(true)` after the document and the loaded flag are set.
    void loadSettings(LoadCompletion completion = {});

    bool settingsLoaded() const { return settingsLoaded_; }
    bool settingsLoadError() const { return settingsLoadError_; }
    const std::optional<SettingsModel>& settingsModel() const { return settingsModel_; }

    // The settings proper of the last successful load, when it had any.
    const SettingsListModel* list() const;
    // "max_token" of the settings, or defaultTokenBudget when absent.
    qint64 tokenBudget() const;

signals:
    void settingsLoadedChanged();
    void settingsLoadErrorChanged();
    void settingsModelChanged();

private:
    void applySuccess(SettingsModel model);
    void applyFailure();

    Fetcher fetcher_;
    bool settingsLoaded_ = false;
    bool settingsLoadError_ = false;
    std::optional<SettingsModel> settingsModel_;
};

} // namespace config
