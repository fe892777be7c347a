// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace config {

// One element of the image lists; "image" is required.
struct ImageReference {
    QString image;

    // The result is empty when the value does not decode, so test it before reading the record.
    static std::optional<ImageReference> fromJson(const QJsonValue& value);
    bool operator==(const ImageReference&) const = default;
};

using Avatar = ImageReference;
using SliderImage = ImageReference;

// The settings proper. Shared read-only once decoded; the quotas and the rate values are
// required, everything else may be absent.
struct SettingsListModel {
    std::optional<QList<Avatar>> avatar;
    std::optional<qint64> maxToken;
    std::optional<bool> customInstructions;
    std::optional<qint64> sliderCount;
    std::optional<QList<SliderImage>> sliderImage;
    std::optional<qint64> onboardCount;
    std::optional<QList<SliderImage>> onboardImage;
    std::optional<qint64> howToCount;
    std::optional<QList<SliderImage>> howToImage;
    qint64 gpt4PremiumDaily = 0;
    qint64 gpt4PremiumMonthly = 0;
    qint64 gpt4PremiumTotal = 0;
    qint64 dallePremiumDaily = 0;
    qint64 dallePremiumMonthly = 0;
    qint64 dallePremiumTotal = 0;
    std::optional<bool> actionShow;
    std::optional<bool> categoryCacheClear;
    std::optional<bool> shakeActive;
    qint64 rateGpt4Limit = 0;
    qint64 rateDalleLimit = 0;
    qint64 rateHour = 72;
    std::optional<bool> rateOn;
    std::optional<QString> wembrinDailyRight;
    std::optional<QString> emptyLikedImage;
    std::optional<QString> popupImage;
    std::optional<bool> settingsAllPopup;
    std::optional<QString> settingsPopupImage;
    std::optional<QString> settingsAllUrl;
    std::optional<bool> showRating;
    qint64 analyze = 0;
    std::optional<bool> badgeNotification;
    std::optional<bool> locationQuestionShow;
    std::optional<bool> profileQuestionShow;
    std::optional<bool> search;
    std::optional<bool> thinking;
    std::optional<QString> defaultModel;
    std::optional<QString> defaultModelName;
    std::optional<bool> fileSearch;
    std::optional<bool> thinkingSummaryStop;
    std::optional<bool> thinkingTitleStop;
    std::optional<QString> defaultModelAll;
    std::optional<qint64> analyseTimeout;
    std::optional<QString> mainSupportedModels;
    std::optional<QString> mainDefaultModel;
    std::optional<QString> openaiIcon;
    std::optional<QString> xaiIcon;
    std::optional<QString> googleIcon;
    std::optional<QString> anthropicIcon;
    std::optional<QString> metaIcon;
    // Whether the service transcribes recordings the watch sends (absent: it does not).
    std::optional<bool> transcription;
    // Whether the service transcribes on the machine it runs on, so that a recording stays
    // there (absent: it may go further).
    std::optional<bool> transcriptionOnDevice;
    // The languages (ISO 639-1) in which the service reads answers aloud with a voice of its
    // own (absent: none).
    std::optional<QList<QString>> speechSynthesis;

    static std::optional<SettingsListModel> fromJson(const QJsonValue& value);
    // Compares every member, so an absent optional differs from one that holds false, 0 or an
    // empty string.
    bool operator==(const SettingsListModel&) const = default;
};

// The body of the settings answer. Both fields are optional, so any JSON object decodes.
struct SettingsModel {
    std::optional<QString> status;
    // Null when the answer had no list. The pointee is const because several holders may share it;
    // to change settings, build a new record and replace the pointer.
    std::shared_ptr<const SettingsListModel> list;

    static std::optional<SettingsModel> fromJson(const QJsonValue& value);
    // A defaulted comparison would compare the addresses held in `list`, not the settings behind
    // them.
    bool operator==(const SettingsModel& other) const;
};

} // namespace config
