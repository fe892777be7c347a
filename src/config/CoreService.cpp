// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/CoreService.h"

#include "platform/DecodedRequest.h"
#include "platform/Endpoints.h"
#include "platform/Scheduler.h"

namespace config {

namespace {

// Turns an address that may be missing into one decoded document and a single call of `done`. The
// two public functions only pick the address and the type to decode, and the shared template does
// the rest. Nothing is kept between calls.
template <class T>
void fetchDocument(const std::optional<QString>& url, QObject* owner,
                   std::function<void(bool, std::optional<T>)> done) {
    if (!url) {
        // Posted instead of called here, so the caller gets its failure through the main queue and
        // not from inside its own call.
        platform::mainQueue().post(owner, [done = std::move(done)] { done(false, std::nullopt); });
        return;
    }
    platform::getDecoded<T>(*url, owner,
                            [done = std::move(done)](const platform::DecodedResponse<T>& response) {
                                done(response.value.has_value(), response.value);
                            });
}

} // namespace

void fetchSettings(QObject* owner, SettingsCompletion completion) {
    fetchDocument<SettingsModel>(platform::settingsUrl(), owner, std::move(completion));
}

void fetchLocalization(const QString& languageCode, QObject* owner,
                       LocalizationCompletion completion) {
    // A code that cannot stand as one path segment ("." or "..") is never requested.
    fetchDocument<LocalizationModel>(platform::localizationUrl(languageCode), owner,
                                     std::move(completion));
}

} // namespace config
