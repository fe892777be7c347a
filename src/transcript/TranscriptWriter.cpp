// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcript/TranscriptWriter.h"

#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "history/StoredChat.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"
#include "ui/common/InterfaceTexts.h"
#include "ui/conversation/ConversationRows.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/history/HistoryScreen.h"
#include "ui/markdown/MarkdownText.h"

#include <QImage>
#include <QQuickWindow>
#include <QSaveFile>

namespace transcript {

// The screens and the window are held by reference and must outlive the writer. A chat screen or
// sheet may exist already, so both are followed at once and not only on their change signals; this
// also schedules the first write.
TranscriptWriter::TranscriptWriter(const ui::ShownScreens& screens, QQuickWindow& window,
                                   QString transcriptPath, QString screenshotPath, QObject* parent)
    : QObject(parent), screens_(screens), window_(window),
      transcriptPath_(std::move(transcriptPath)), screenshotPath_(std::move(screenshotPath)) {
    // A streaming answer changes many times a second; one write per burst is enough.
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(50);
    connect(&coalesce_, &QTimer::timeout, this, &TranscriptWriter::write);
    connect(&screens_, &ui::ShownScreens::chatChanged, this, &TranscriptWriter::followChatScreen);
    connect(&screens_, &ui::ShownScreens::sheetChanged, this, &TranscriptWriter::followSheet);
    followChatScreen();
    followSheet();
}

// Moves the connections from the chat screen followed so far to the one now shown, which may be
// none. The signals carry nothing that is used: each only schedules a write, and write() reads the
// whole state afresh. A value newly added to the transcript therefore also needs a signal here
// that tells of its change, or it appears only when something else happens to schedule a write.
void TranscriptWriter::followChatScreen() {
    if (screen_) {
        disconnect(screen_, nullptr, this, nullptr);
        disconnect(&screen_->viewModel(), nullptr, this, nullptr);
    }
    screen_ = screens_.chat();
    if (screen_) {
        for (auto signal :
             {&ui::ParlovaScreen::welcomeShownChanged, &ui::ParlovaScreen::messageWaitingChanged,
              &ui::ParlovaScreen::scrollToEndRequested, &ui::ParlovaScreen::inputRowCentreChanged})
            connect(screen_, signal, this, &TranscriptWriter::schedule);
        connect(&screen_->viewModel(), &chat::ChatViewModel::lastEndingChanged, this,
                &TranscriptWriter::schedule);
        connect(&screen_->viewModel(), &chat::ChatViewModel::requestRunningChanged, this,
                &TranscriptWriter::schedule);
        connect(screen_, &ui::ParlovaScreen::historyControlCentreChanged, this,
                &TranscriptWriter::schedule);
        const ui::HistoryScreen* history = screen_->history();
        for (auto signal :
             {&ui::HistoryScreen::shownChanged, &ui::HistoryScreen::emptyChanged,
              &ui::HistoryScreen::firstRowCentreChanged, &ui::HistoryScreen::confirmingChanged})
            connect(history, signal, this, &TranscriptWriter::schedule);
        connect(history->chats(), &QAbstractItemModel::modelReset, this,
                &TranscriptWriter::schedule);
        connect(history->chats(), &QAbstractItemModel::dataChanged, this,
                &TranscriptWriter::schedule);
        connect(&screen_->viewModel(), &chat::ChatViewModel::isSpeakingChanged, this,
                &TranscriptWriter::schedule);
        for (auto signal : {&ui::ReadAloud::spokenChanged, &ui::ReadAloud::noticeChanged})
            connect(screen_->readAloud(), signal, this, &TranscriptWriter::schedule);
    }
    // Also without a chat screen, so that the transcript goes over to "splash".
    schedule();
}

// The presenter is followed whether or not its sheet is open. presentedChanged is among the
// signals because opening and closing alter both the "sheet" line and whether sheetLines() gives
// anything.
void TranscriptWriter::followSheet() {
    if (presenter_)
        disconnect(presenter_, nullptr, this, nullptr);
    presenter_ = screens_.sheet();
    if (presenter_)
        for (auto signal :
             {&ui::TextEntryPresenter::presentedChanged, &ui::TextEntryPresenter::listeningChanged,
              &ui::TextEntryPresenter::dictatedTextChanged, &ui::TextEntryPresenter::noticeChanged,
              &ui::TextEntryPresenter::transcribingChanged})
            connect(presenter_, signal, this, &TranscriptWriter::schedule);
    schedule();
}

// A running timer is left alone and not restarted. Changes that keep coming every 10 ms are thus
// written about every 50 ms; restarting would put the write off until they paused.
void TranscriptWriter::schedule() {
    if (!coalesce_.isActive())
        coalesce_.start();
}

namespace {

// A picture answer as a line: its size once shown, else why it is not, else that it loads.
QString pictureLine(const QModelIndex& index) {
    const QImage image = index.data(chat::ChatMessagesModel::ImageRole).value<QImage>();
    if (!image.isNull())
        return QStringLiteral("[picture: %1 × %2]").arg(image.width()).arg(image.height());
    const QString error = index.data(chat::ChatMessagesModel::ImageErrorRole).toString();
    if (!error.isEmpty())
        return QStringLiteral("[picture not available: %1]").arg(error);
    return QStringLiteral("[picture loading]");
}

bool isPicture(const QModelIndex& index) {
    return index.data(chat::ChatMessagesModel::TypeRole) == QStringLiteral("image");
}

// A message as the window shows it: an answer without its markup.
QString shownText(const QModelIndex& index) {
    const QString text = index.data(chat::ChatMessagesModel::TextRole).toString();
    return index.data(chat::ChatMessagesModel::WriterRole) == QStringLiteral("assistant")
               ? ui::MarkdownText::plainText(text)
               : text;
}

// A picture is settled once it has either an image or an error. Until then answerState() reports
// "pending", even though the request itself has been answered.
bool pictureSettled(const QModelIndex& index) {
    return !index.data(chat::ChatMessagesModel::ImageRole).value<QImage>().isNull() ||
           !index.data(chat::ChatMessagesModel::ImageErrorRole).toString().isEmpty();
}

// How the latest request of the conversation in view stands. An answered one is complete,
// but a picture at its end only once it is shown or known not to show.
QString answerState(const chat::ChatViewModel& session, const QModelIndex& last) {
    using Ending = chat::ChatViewModel::Ending;
    const std::optional<Ending> ending = session.lastEnding();
    // Running, nothing asked yet, or the conversation it answered was cleared.
    if (!ending || !last.isValid())
        return QStringLiteral("pending");
    switch (*ending) {
    // The one ending that goes on to the picture check below; the others are final as they stand.
    case Ending::Answered:
        break;
    case Ending::Failed:
        return QStringLiteral("failed");
    case Ending::Unanswered:
        return QStringLiteral("unanswered");
    case Ending::Cancelled:
        return QStringLiteral("stopped");
    }
    // Only the last row counts: a picture further up that is still loading does not hold back
    // "complete".
    const bool pictureLoading = isPicture(last) && !pictureSettled(last);
    return pictureLoading ? QStringLiteral("pending") : QStringLiteral("complete");
}

// While the sheet is open: whether it listens, whether the chat service transcribes what it
// heard, the words it heard and the line that says why it offers the keyboard.
QString sheetLines(const ui::TextEntryPresenter& sheet) {
    if (!sheet.presented())
        return {};
    QString text = QStringLiteral("listening: %1\n")
                       .arg(sheet.listening() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (sheet.transcribing())
        text += QStringLiteral("transcribing: yes\n");
    if (!sheet.dictatedText().isEmpty())
        text += QStringLiteral("heard: %1\n").arg(sheet.dictatedText());
    if (!sheet.notice().isEmpty())
        text += QStringLiteral("notice: %1\n").arg(sheet.notice());
    return text;
}

// Rounds to the nearest whole coordinates, so (120.6, 48.2) gives "121 48".
QString point(QPointF at) {
    const QPoint rounded = at.toPoint();
    return QStringLiteral("%1 %2").arg(rounded.x()).arg(rounded.y());
}

} // namespace

// Gives one of two sets of lines. A closed history tells where its control is, but only in the
// welcome layout; an open one lists its chats and any question it asks.
QString TranscriptWriter::historyLines(const ui::ParlovaScreen& screen) {
    const ui::HistoryScreen& history = *screen.history();
    if (!history.shown()) {
        QString text = QStringLiteral("history: closed\n");
        if (screen.welcomeShown())
            text +=
                QStringLiteral("history control: %1\n").arg(point(screen.historyControlCentre()));
        return text;
    }
    QString text = QStringLiteral("history: open\n");
    const ui::HistoryList& chats = *history.chats();
    // An empty list that is still loading gets neither line, so "history empty" tells that loading
    // is over and there are no chats.
    if (chats.rowCount() > 0)
        text += QStringLiteral("history first row: %1\n").arg(point(history.firstRowCentre()));
    else if (!history.loading())
        text += QStringLiteral("history empty: %1\n")
                    .arg(ui::interfaceText(screen.localizationManager(), "history_empty_title",
                                           "No chats yet"));
    for (int row = 0; row < chats.rowCount(); ++row)
        text +=
            QStringLiteral("history chat: %1 · %2\n").arg(chats.chat(row).title, chats.when(row));
    if (history.confirming() != ui::HistoryScreen::Confirming::Nothing)
        text += QStringLiteral("history asks: %1\n").arg(history.confirmQuestion());
    return text;
}

// Builds the text from nothing at each call, so it depends only on the present state.
// `answerComplete` is cleared first because the splash returns early, with just the "screen" and
// "sheet" lines.
QString TranscriptWriter::render(const ui::ParlovaScreen* screen, bool sheetOpen,
                                 bool& answerComplete) {
    QString text;
    // Further lines of a value are indented by two spaces, so that text inside a message cannot
    // pass for an entry of its own. An assistant's "one\ntwo" becomes "assistant: one" followed by
    // "  two".
    const auto line = [&text](const QString& name, const QString& value) {
        QString shown = value;
        shown.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        text += name + QStringLiteral(": ") + shown + QLatin1Char('\n');
    };
    answerComplete = false;
    line(QStringLiteral("screen"), screen ? QStringLiteral("chat") : QStringLiteral("splash"));
    line(QStringLiteral("sheet"), sheetOpen ? QStringLiteral("open") : QStringLiteral("closed"));
    if (!screen)
        return text;
    text += historyLines(*screen);
    line(QStringLiteral("layout"),
         screen->welcomeShown() ? QStringLiteral("welcome") : QStringLiteral("conversation"));
    if (screen->welcomeShown()) {
        const QPoint centre = screen->inputRowCentre().toPoint();
        line(QStringLiteral("input row"), QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y()));
    }
    line(QStringLiteral("waiting"),
         screen->messageWaiting() ? QStringLiteral("yes") : QStringLiteral("no"));
    const ui::ConversationRows& messages = *screen->messages();
    const int rows = messages.rowCount();
    // Without any rows this asks for row -1, which has no valid index; answerState() takes an
    // invalid index as "pending".
    const QString state = answerState(screen->viewModel(), messages.index(rows - 1, 0));
    answerComplete = state == QStringLiteral("complete");
    line(QStringLiteral("answer"), state);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = messages.index(row, 0);
        const QString writer = index.data(chat::ChatMessagesModel::WriterRole).toString();
        // A failure is a row of the conversation too, but its wording is taken from the screen and
        // not from the row.
        if (writer == history::failureWriter)
            line(QStringLiteral("notice"), screen->failureNotice());
        else
            line(writer, isPicture(index) ? pictureLine(index) : shownText(index));
    }
    // While an answer is read: the words being said now (none between two of its pieces).
    if (screen->viewModel().isSpeaking())
        line(QStringLiteral("speaking"), screen->readAloud()->spoken());
    // Outside the speaking check, since a notice may have to be shown when nothing is being read.
    if (!screen->readAloud()->notice().isEmpty())
        line(QStringLiteral("read-aloud"), screen->readAloud()->notice());
    return text;
}

// Renders the state, takes a screenshot when an answer has just ended, and then replaces the
// transcript. The screenshot comes before the commit, so whoever waits for "answer: complete" in
// the file finds that the screenshot step for it has already run.
void TranscriptWriter::write() {
    bool answerComplete = false;
    QString text = render(screen_, presenter_ && presenter_->presented(), answerComplete);
    if (presenter_)
        text += sheetLines(*presenter_);
    // Each answer as it completes or fails, so that a chat opened from the history and then
    // continued is pictured with its new answer or its failure notice.
    using Ending = chat::ChatViewModel::Ending;
    const std::optional<Ending> ending = screen_ ? screen_->viewModel().lastEnding() : std::nullopt;
    // A cancelled request does not count as ended and gets no screenshot. An answer that closes
    // with a picture counts only once the picture is settled, as `answerComplete` stays false
    // until then.
    const bool ended = answerComplete || ending == Ending::Failed || ending == Ending::Unanswered;
    // Acts only on the change from not ended to ended, so later writes in the same state, such as
    // those while the answer is read aloud, do not take the screenshot again. A write that finds a
    // new request running sets `lastEnded_` back to false, which readies it for the next ending.
    // An empty path turns screenshots off.
    if (ended && !lastEnded_ && !screenshotPath_.isEmpty())
        window_.grabWindow().save(screenshotPath_);
    lastEnded_ = ended;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader polling
    // the path sees the old or the new transcript whole, not a half-written one. If opening or
    // writing fails, the previous transcript stays until a later write succeeds.
    QSaveFile file(transcriptPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace transcript
