#include "config/CoreService.h"

#include "backend/Endpoints.h"
#include "platform/DecodedRequest.h"
#include "platform/Scheduler.h"

namespace config {

namespace {

template <class T>
void fetchDocument(const std::optional<QString>& url,
                   std::function<void(bool, std::optional<T>)> done) {
    if (!url) {
        platform::mainQueue().post([done = std::move(done)] { done(false, std::nullopt); });
        return;
    }
    platform::getDecoded<T>(*url,
                            [done = std::move(done)](const platform::DecodedResponse<T>& response) {
                                done(response.value.has_value(), response.value);
                            });
}

} // namespace

void fetchSettings(SettingsCompletion completion) {
    fetchDocument<SettingsModel>(backend::settingsUrl(), std::move(completion));
}

void fetchLocalization(const QString& languageCode, LocalizationCompletion completion) {
    // A code that cannot stand as one path segment ("." or "..") is never requested.
    fetchDocument<LocalizationModel>(backend::localizationUrl(languageCode), std::move(completion));
}

} // namespace config
