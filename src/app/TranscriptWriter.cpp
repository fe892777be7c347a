/*
 * Keeps a text file in step with what the window shows. Signals from the application, the chat
 * screen, its view model and the text-entry presenter lead to schedule(), which starts a short
 * timer; when it fires, write() has render() turn the current state into lines and replaces the
 * file with them. The state is read only at that moment, so the signals need to carry no data.
 * render() also reports whether an answer is complete, which decides when write() takes its
 * picture.
 */
#include "app/TranscriptWriter.h"

#include "app/ParlovaWatchApp.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/ConversationRows.h"
#include "ui/ParlovaScreen.h"
#include "ui/TextEntryPresenter.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

namespace app {

TranscriptWriter::TranscriptWriter(Parlova_Watch_Watch_AppApp& application, QQuickWindow& window,
                                   QString transcriptPath, QString screenshotPath, QObject* parent)
    : QObject(parent), application_(application), window_(window),
      transcriptPath_(std::move(transcriptPath)), screenshotPath_(std::move(screenshotPath)) {
    // A streaming answer changes many times a second; one write per burst is enough.
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(50);
    connect(&coalesce_, &QTimer::timeout, this, &TranscriptWriter::write);
    connect(&application_, &Parlova_Watch_Watch_AppApp::chatScreenShownChanged, this,
            &TranscriptWriter::followScreens);
    // Null when the window has no presenter; the sheet is then reported as closed.
    presenter_ = window_.findChild<ui::TextEntryPresenter*>();
    if (presenter_)
        connect(presenter_, &ui::TextEntryPresenter::presentedChanged, this,
                &TranscriptWriter::schedule);
    // Called once by hand: it picks up a chat screen that is already shown and schedules the first
    // write, so the file does not wait for a signal.
    followScreens();
}

void TranscriptWriter::followScreens() {
    // The window's loader heard of the change first (it connected earlier) and has already
    // built the chat screen.
    if (application_.chatScreenShown() && !screen_) {
        // `screen_` turns null by itself when the chat screen is destroyed, so the next one is
        // looked up and connected anew. While it is set this block is skipped, which keeps the
        // signals from being connected twice.
        screen_ = window_.findChild<ui::ParlovaScreen*>();
        if (screen_) {
            for (auto signal : {&ui::ParlovaScreen::welcomeShownChanged,
                                &ui::ParlovaScreen::messageWaitingChanged,
                                &ui::ParlovaScreen::scrollToEndRequested})
                connect(screen_, signal, this, &TranscriptWriter::schedule);
            connect(&screen_->viewModel(), &chat::ChatViewModel::messageCompletedChanged, this,
                    &TranscriptWriter::schedule);
        }
    }
    schedule();
}

// A running timer is not restarted, so a steady stream of changes cannot put off the write.
// Signals at 0, 20 and 40 ms give one write at about 50 ms; one at 60 ms starts the next wait.
void TranscriptWriter::schedule() {
    if (!coalesce_.isActive())
        coalesce_.start();
}

QString TranscriptWriter::render(bool& answerComplete) const {
    QString text;
    const auto line = [&text](const QString& name, const QString& value) {
        QString shown = value;
        // Indents continuation lines so that text starting in the first column begins a new entry:
        // "Hi\nthere" becomes "Hi" and, below it, "  there".
        shown.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        text += name + QStringLiteral(": ") + shown + QLatin1Char('\n');
    };
    answerComplete = false;
    line(QStringLiteral("screen"), screen_ ? QStringLiteral("chat") : QStringLiteral("splash"));
    line(QStringLiteral("sheet"),
         presenter_ && presenter_->presented() ? QStringLiteral("open") : QStringLiteral("closed"));
    if (!screen_)
        return text;
    line(QStringLiteral("layout"),
         screen_->welcomeShown() ? QStringLiteral("welcome") : QStringLiteral("conversation"));
    line(QStringLiteral("waiting"),
         screen_->messageWaiting() ? QStringLiteral("yes") : QStringLiteral("no"));
    const ui::ConversationRows& messages = *screen_->messages();
    const int rows = messages.rowCount();
    // The check for rows comes first so that an empty conversation never asks for row -1.
    const bool lastIsAnswer = rows > 0 && messages.data(messages.index(rows - 1, 0),
                                                        chat::ChatMessagesModel::WriterRole) ==
                                              QStringLiteral("assistant");
    // When the last row is not the assistant's, the answer is pending whatever messageCompleted()
    // says.
    answerComplete =
        lastIsAnswer && !screen_->messageWaiting() && screen_->viewModel().messageCompleted();
    line(QStringLiteral("answer"),
         answerComplete ? QStringLiteral("complete") : QStringLiteral("pending"));
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = messages.index(row, 0);
        line(messages.data(index, chat::ChatMessagesModel::WriterRole).toString(),
             messages.data(index, chat::ChatMessagesModel::TextRole).toString());
    }
    return text;
}

void TranscriptWriter::write() {
    bool answerComplete = false;
    const QString text = render(answerComplete);
    // Keeps the result of save(), so a failed picture is tried again at the next write and a saved
    // one is never replaced. It is taken before the text is written: a script that reads "answer:
    // complete" need not wait for the picture.
    if (answerComplete && !screenshotSaved_ && !screenshotPath_.isEmpty())
        screenshotSaved_ = window_.grabWindow().save(screenshotPath_);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so readers see the
    // old text or the new, never half of it.
    QSaveFile file(transcriptPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace app
