// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsModel.h"

#include "config/SharedRecord.h"

namespace config {

using platform::json::FieldReader;

using namespace Qt::StringLiterals;

// Turns the settings JSON into typed records, from the outer body through its list of settings
// down to the image entries. Each fromJson fills a fresh record through a FieldReader and lets
// finish decide whether the caller gets it. The list is held behind a shared pointer, so equality
// of the body has to look through that pointer.
std::optional<ImageReference> ImageReference::fromJson(const QJsonValue& value) {
    ImageReference r;
    FieldReader f(value);
    f.required("image"_L1, r.image);
    return f.finish(r);
}

// Each call ties one wire key to one member, and the key must match the wire spelling exactly. A
// new setting needs both a member and a line here; without the line the member keeps its initial
// value. The defaulted comparison picks up new members by itself.
std::optional<SettingsListModel> SettingsListModel::fromJson(const QJsonValue& value) {
    SettingsListModel r;
    FieldReader f(value);
    f.optional("avatar"_L1, r.avatar);
    // Left empty when absent, so that SettingsManager::tokenBudget can tell "not given" from 0 and
    // use its own default.
    f.optional("max_token"_L1, r.maxToken);
    f.optional("custom_instructions"_L1, r.customInstructions);
    // The counts are read independently of the image lists beside them. Nothing here compares the
    // two, so a count of 5 may come with 3 images.
    f.optional("slider_count"_L1, r.sliderCount);
    f.optional("slider_image"_L1, r.sliderImage);
    f.optional("onboard_count"_L1, r.onboardCount);
    f.optional("onboard_image"_L1, r.onboardImage);
    f.optional("how_to_count"_L1, r.howToCount);
    f.optional("how_to_image"_L1, r.howToImage);
    // The quotas are plain integers, so their initial 0 cannot be told from a sent 0; reading them
    // as required is what makes absence matter.
    f.required("gpt4_premium_daily"_L1, r.gpt4PremiumDaily);
    f.required("gpt4_premium_monthly"_L1, r.gpt4PremiumMonthly);
    f.required("gpt4_premium_total"_L1, r.gpt4PremiumTotal);
    f.required("dalle_premium_daily"_L1, r.dallePremiumDaily);
    f.required("dalle_premium_monthly"_L1, r.dallePremiumMonthly);
    f.required("dalle_premium_total"_L1, r.dallePremiumTotal);
    f.optional("action_show"_L1, r.actionShow);
    f.optional("category_cache_clear"_L1, r.categoryCacheClear);
    f.optional("shake_active"_L1, r.shakeActive);
    f.required("rate_gpt4_limit"_L1, r.rateGpt4Limit);
    f.required("rate_dalle_limit"_L1, r.rateDalleLimit);
    f.required("rate_hour"_L1, r.rateHour);
    f.optional("rate_on"_L1, r.rateOn);
    f.optional("wembrin_daily_right"_L1, r.wembrinDailyRight);
    f.optional("empty_liked_image"_L1, r.emptyLikedImage);
    f.optional("popup_image"_L1, r.popupImage);
    f.optional("settings_all_popup"_L1, r.settingsAllPopup);
    f.optional("settings_popup_image"_L1, r.settingsPopupImage);
    f.optional("settings_all_url"_L1, r.settingsAllUrl);
    f.optional("show_rating"_L1, r.showRating);
    // A required integer among optional switches. Its key is spelled with "z", while
    // "analyse_timeout" below has an "s".
    f.required("analyze"_L1, r.analyze);
    f.optional("badge_notification"_L1, r.badgeNotification);
    f.optional("location_question_show"_L1, r.locationQuestionShow);
    f.optional("profile_question_show"_L1, r.profileQuestionShow);
    f.optional("search"_L1, r.search);
    f.optional("thinking"_L1, r.thinking);
    f.optional("default_model"_L1, r.defaultModel);
    f.optional("default_model_name"_L1, r.defaultModelName);
    f.optional("file_search"_L1, r.fileSearch);
    f.optional("thinking_summary_stop"_L1, r.thinkingSummaryStop);
    f.optional("thinking_title_stop"_L1, r.thinkingTitleStop);
    f.optional("default_model_all"_L1, r.defaultModelAll);
    f.optional("analyse_timeout"_L1, r.analyseTimeout);
    // Read as one string, not as a list; any splitting is left to the reader of the value.
    f.optional("main_supported_models"_L1, r.mainSupportedModels);
    f.optional("main_default_model"_L1, r.mainDefaultModel);
    // These five are hyphenated on the wire.
    f.optional("openai-icon"_L1, r.openaiIcon);
    f.optional("xai-icon"_L1, r.xaiIcon);
    f.optional("google-icon"_L1, r.googleIcon);
    f.optional("anthropic-icon"_L1, r.anthropicIcon);
    f.optional("meta-icon"_L1, r.metaIcon);
    f.optional("transcription"_L1, r.transcription);
    f.optional("transcription_on_device"_L1, r.transcriptionOnDevice);
    f.optional("speech_synthesis"_L1, r.speechSynthesis);
    return f.finish(r);
}

std::optional<SettingsModel> SettingsModel::fromJson(const QJsonValue& value) {
    SettingsModel r;
    FieldReader f(value);
    f.optional("status"_L1, r.status);
    // An absent list leaves the pointer null, which users such as SettingsManager::list pass on as
    // "no settings".
    readShared(f, "list"_L1, r.list);
    return f.finish(r);
}

// A defaulted comparison would compare the list pointers, so two decodes of the same JSON would
// differ. sameContents compares the records instead: two null lists are equal, a null and a
// present one are not.
bool SettingsModel::operator==(const SettingsModel& other) const {
    return status == other.status && sameContents(list, other.list);
}

} // namespace config
