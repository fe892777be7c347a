// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/SendParameters.h"

namespace ui {

namespace {

// Builds the key-value sets that go out with a prompt, one for opening a chat and one for
// continuing it. Each builder inserts its own keys first and then lets addCommonParameters() add
// the shared ones. The helper here picks the first assistant message in list order, skipping null
// entries, and stops there even if its text is empty.
QString firstAssistantText(const std::optional<chat::Chat>& chat) {
    if (!chat)
        return {};
    for (const chat::MessagePtr& message : chat->messages)
        if (message && message->writer() == QLatin1String("assistant"))
            return message->message();
    return {};
}

// What every prompt of the watch sends: no search, no files, no thinking.
void addCommonParameters(chat::ChatParameters& parameters, const QString& prompt) {
    parameters.insert(QStringLiteral("message"), prompt);
    parameters.insert(QStringLiteral("search"), qint64(0));
    parameters.insert(QStringLiteral("file_search"), qint64(0));
    parameters.insert(QStringLiteral("source_title"), QStringLiteral("Sources;"));
    parameters.insert(QStringLiteral("thinking"), qint64(0));
    parameters.insert(QStringLiteral("visionPrompt"), QString());
    parameters.insert(QStringLiteral("fileCount"), qint64(0));
    parameters.insert(QStringLiteral("thinking_title_stop"), false);
    parameters.insert(QStringLiteral("thinking_summary_stop"), false);
}

} // namespace

chat::ChatParameters newChatParameters(const QString& prompt, qint64 maxToken,
                                       const std::optional<chat::Chat>& chat) {
    chat::ChatParameters parameters;
    parameters.insert(QStringLiteral("max_token"), maxToken);
    // Sent empty: the prompt's text goes under "message", which addCommonParameters() sets.
    parameters.insert(QStringLiteral("prompt"), QString());
    parameters.insert(QStringLiteral("assistant"), firstAssistantText(chat));
    parameters.insert(QStringLiteral("category_id"), qint64(0));
    // The shared keys overlap none of those above, so neither insertion order nor overwriting
    // matters here; a key added to both places would change that.
    addCommonParameters(parameters, prompt);
    return parameters;
}

chat::ChatParameters continueChatParameters(const QString& prompt, qint64 chatId) {
    chat::ChatParameters parameters;
    parameters.insert(QStringLiteral("chat"), chatId);
    addCommonParameters(parameters, prompt);
    return parameters;
}

} // namespace ui
