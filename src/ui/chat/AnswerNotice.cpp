// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/AnswerNotice.h"

#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/common/InterfaceTexts.h"
#include "ui/markdown/MarkdownText.h"

#include <QRegularExpression>

namespace ui {

// Turns the end of a request, or a raised limit alert, into one ready() signal with the text to
// show and the row it belongs to. An answer is reduced to its first line with text by firstLine(),
// while failures and refusals take the screen's own notices. A cancelled request gives no signal.
// The screen is held through a QPointer and checked before each use.
AnswerNotice::AnswerNotice(ParlovaScreen& screen, QObject* parent)
    : QObject(parent), screen_(&screen) {
    connect(&screen.viewModel(), &chat::ChatViewModel::requestEnded, this,
            [this](chat::ChatViewModel::Ending ending) { onRequestEnded(int(ending)); });
    connect(&screen, &ParlovaScreen::showLimitAlertChanged, this, &AnswerNotice::onLimitAlert);
}

QString AnswerNotice::firstLine(const QString& markdown) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    const QStringList lines = MarkdownText::plainText(markdown).split(lineBreak);
    for (const QString& line : lines) {
        // Collapses inner whitespace as well, so the length is measured on what is shown. Lines
        // left empty, such as the one between "\r" and "\n", are skipped.
        const QString text = line.simplified();
        if (text.isEmpty())
            continue;
        if (text.size() <= maxLength)
            return text;
        // Room for the ellipsis, and never half of a surrogate pair.
        qsizetype cut = maxLength - 1;
        // With maxLength 200 the cut is at 199. If character 198 is a high surrogate the cut moves
        // to 198, and the result has 199 characters with the ellipsis.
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
        // An answer without a line of text is announced as a picture.
        emit ready(line.isEmpty()
                       ? interfaceText(screen_->localizationManager(), "watch_notification_picture",
                                       "The picture is ready")
                       : line,
                   last);
        return;
    }
    case Ending::Failed:
    case Ending::Unanswered:
        emit ready(screen_->failureNotice(), last);
        return;
    case Ending::Cancelled:
        return;
    }
}

void AnswerNotice::onLimitAlert() {
    // The signal also comes when the alert is dismissed; only its appearance is announced.
    if (screen_ && screen_->showLimitAlert())
        emit ready(screen_->limitNotice(), -1);
}

QString AnswerNotice::actionLabel() const {
    return interfaceText(screen_ ? screen_->localizationManager() : nullptr,
                         "watch_notification_show", "Show");
}

} // namespace ui
