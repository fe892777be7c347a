// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/AnswerNotice.h"

#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/markdown/MarkdownText.h"

#include <QRegularExpression>

namespace ui {

AnswerNotice::AnswerNotice(ParlovaScreen& screen, QObject* parent)
    : QObject(parent), screen_(&screen),
      show_(new LocalizedText(QStringLiteral("watch_notification_show"), QStringLiteral("Show"),
                              this)),
      picture_(new LocalizedText(QStringLiteral("watch_notification_picture"),
                                 QStringLiteral("The picture is ready"), this)) {
    followLocalization();
    connect(&screen, &ParlovaScreen::managersChanged, this, &AnswerNotice::followLocalization);
    connect(&screen.viewModel(), &chat::ChatViewModel::requestEnded, this,
            [this](chat::ChatViewModel::Ending ending) { onRequestEnded(int(ending)); });
    connect(&screen, &ParlovaScreen::showLimitAlertChanged, this, &AnswerNotice::onLimitAlert);
}

QString AnswerNotice::firstLine(const QString& markdown) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    const QStringList lines = MarkdownText::plainText(markdown).split(lineBreak);
    for (const QString& line : lines) {
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        if (text.size() <= maxLength)
            return text;
        // Room for the ellipsis, and never half of a surrogate pair.
        qsizetype cut = maxLength - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        return text.left(cut) + QChar(0x2026);
    }
    return {};
}

void AnswerNotice::onRequestEnded(int ending) {
    using Ending = chat::ChatViewModel::Ending;
    if (!screen_)
        return;
    const ConversationRows& rows = *screen_->messages();
    const int last = rows.rowCount() - 1;
    switch (Ending(ending)) {
    case Ending::Answered: {
        const QString text =
            rows.data(rows.index(last, 0), chat::ChatMessagesModel::TextRole).toString();
        const QString line = firstLine(text);
        emit ready(line.isEmpty() ? picture_->text() : line, last);
        return;
    }
    case Ending::Failed:
    case Ending::Unanswered:
        emit ready(screen_->failureNotice()->text(), last);
        return;
    case Ending::Cancelled:
        return;
    }
}

void AnswerNotice::onLimitAlert() {
    if (screen_ && screen_->showLimitAlert())
        emit ready(screen_->limitAlertMessage()->text(), -1);
}

void AnswerNotice::followLocalization() {
    config::LocalizationManager* manager = screen_ ? screen_->localizationManager() : nullptr;
    show_->setLocalizationManager(manager);
    picture_->setLocalizationManager(manager);
}

} // namespace ui
