// SPDX-License-Identifier: GPL-3.0-or-later
// The strict record decoder over the settings document against any bytes (see
// RecordWriter.h): a body that is not JSON gives nothing, the document written again by Qt
// reads the same, and a document read, written back field by field, reads back equal.
// Besides: the settings proper are read the same alone as inside the document, and any JSON
// object is a settings document (both of its fields are optional).

#include "FuzzCheck.h"
#include "RecordWriter.h"
#include "config/SettingsModel.h"

using fuzzcheck::require;

namespace config {

// These overloads sit beside the record types in namespace config, so an unqualified toJson call
// on such a record finds them by argument-dependent lookup.
QJsonValue toJson(const ImageReference& r) {
    return fuzzwrite::Writer{}.required("image", r.image).object;
}

// The keys are wire names and must match the decoder letter for letter, or a value read under one
// name is written under another and the record no longer reads back equal. They are not uniform:
// the five icon keys take a hyphen, and "analyze" stands beside "analyse_timeout". A field added
// to the record needs its line here, with required or optional chosen as the decoder treats it.
QJsonValue toJson(const SettingsListModel& r) {
    return fuzzwrite::Writer{}
        .optional("avatar", r.avatar)
        .optional("max_token", r.maxToken)
        .optional("custom_instructions", r.customInstructions)
        .optional("slider_count", r.sliderCount)
        .optional("slider_image", r.sliderImage)
        .optional("onboard_count", r.onboardCount)
        .optional("onboard_image", r.onboardImage)
        .optional("how_to_count", r.howToCount)
        .optional("how_to_image", r.howToImage)
        .required("gpt4_premium_daily", r.gpt4PremiumDaily)
        .required("gpt4_premium_monthly", r.gpt4PremiumMonthly)
        .required("gpt4_premium_total", r.gpt4PremiumTotal)
        .required("dalle_premium_daily", r.dallePremiumDaily)
        .required("dalle_premium_monthly", r.dallePremiumMonthly)
        .required("dalle_premium_total", r.dallePremiumTotal)
        .optional("action_show", r.actionShow)
        .optional("category_cache_clear", r.categoryCacheClear)
        .optional("shake_active", r.shakeActive)
        .required("rate_gpt4_limit", r.rateGpt4Limit)
        .required("rate_dalle_limit", r.rateDalleLimit)
        .required("rate_hour", r.rateHour)
        .optional("rate_on", r.rateOn)
        .optional("wembrin_daily_right", r.wembrinDailyRight)
        .optional("empty_liked_image", r.emptyLikedImage)
        .optional("popup_image", r.popupImage)
        .optional("settings_all_popup", r.settingsAllPopup)
        .optional("settings_popup_image", r.settingsPopupImage)
        .optional("settings_all_url", r.settingsAllUrl)
        .optional("show_rating", r.showRating)
        .required("analyze", r.analyze)
        .optional("badge_notification", r.badgeNotification)
        .optional("location_question_show", r.locationQuestionShow)
        .optional("profile_question_show", r.profileQuestionShow)
        .optional("search", r.search)
        .optional("thinking", r.thinking)
        .optional("default_model", r.defaultModel)
        .optional("default_model_name", r.defaultModelName)
        .optional("file_search", r.fileSearch)
        .optional("thinking_summary_stop", r.thinkingSummaryStop)
        .optional("thinking_title_stop", r.thinkingTitleStop)
        .optional("default_model_all", r.defaultModelAll)
        .optional("analyse_timeout", r.analyseTimeout)
        .optional("main_supported_models", r.mainSupportedModels)
        .optional("main_default_model", r.mainDefaultModel)
        .optional("openai-icon", r.openaiIcon)
        .optional("xai-icon", r.xaiIcon)
        .optional("google-icon", r.googleIcon)
        .optional("anthropic-icon", r.anthropicIcon)
        .optional("meta-icon", r.metaIcon)
        .optional("transcription", r.transcription)
        .object;
}

// The list is written by shared, not optional, and may be absent just as the status may.
QJsonValue toJson(const SettingsModel& r) {
    return fuzzwrite::Writer{}.optional("status", r.status).shared("list", r.list).object;
}

} // namespace config

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size keeps zero bytes inside the input as part of the body. An empty input
    // gives an empty body, which is not JSON, so no document may come of it.
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<config::SettingsModel> document =
        fuzzwrite::checkRecord<config::SettingsModel>(body);
    // The same bytes are tried as bare settings, so an input reaches that decoder without being
    // wrapped in a "list" member.
    fuzzwrite::checkRecord<config::SettingsListModel>(body);
    const QJsonDocument parsed = QJsonDocument::fromJson(body);
    // The equality works both ways: the decoder may neither refuse a body the rule on the right
    // allows nor accept one it forbids. For {} both members are undefined, so a document must come
    // back; for {"status":5} the status is a number, so none may; for [] isObject is false and the
    // lambda never runs.
    require(document.has_value() ==
                (parsed.isObject() &&
                 [&] {
                     const QJsonValue status = parsed.object().value("status");
                     const QJsonValue list = parsed.object().value("list");
                     // Missing and null both count as absent. A list that is present but
                     // unreadable must sink the whole document, not just be dropped from it.
                     return (status.isUndefined() || status.isNull() || status.isString()) &&
                            (list.isUndefined() || list.isNull() ||
                             config::SettingsListModel::fromJson(list).has_value());
                 }()),
            "a document is any object with a text status and readable settings, each optional");
    if (document && document->list) {
        const QJsonValue list = parsed.object().value("list");
        // An empty optional never equals a value, so this also fails if the list alone is refused.
        require(config::SettingsListModel::fromJson(list) == *document->list,
                "the settings read alone as inside the document");
    }
    return 0;
}
