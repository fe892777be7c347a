// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcript/TranscriptWriter.h"

#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/ConversationRows.h"
#include "ui/MarkdownText.h"
#include "ui/ParlovaScreen.h"
#include "ui/ShownScreens.h"
#include "ui/TextEntryPresenter.h"

#include <QImage>
#include <QQuickWindow>
#include <QSaveFile>

namespace transcript {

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
        connect(&screen_->viewModel(), &chat::ChatViewModel::messageCompletedChanged, this,
                &TranscriptWriter::schedule);
        connect(&screen_->viewModel(), &chat::ChatViewModel::isSpeakingChanged, this,
                &TranscriptWriter::schedule);
        for (auto signal : {&ui::ReadAloud::spokenChanged, &ui::ReadAloud::noticeChanged})
            connect(screen_->readAloud(), signal, this, &TranscriptWriter::schedule);
    }
    schedule();
}

void TranscriptWriter::followSheet() {
    if (presenter_)
        disconnect(presenter_, nullptr, this, nullptr);
    presenter_ = screens_.sheet();
    if (presenter_)
        for (auto signal :
             {&ui::TextEntryPresenter::presentedChanged, &ui::TextEntryPresenter::listeningChanged,
              &ui::TextEntryPresenter::dictatedTextChanged, &ui::TextEntryPresenter::noticeChanged})
            connect(presenter_, signal, this, &TranscriptWriter::schedule);
    schedule();
}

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

bool pictureSettled(const QModelIndex& index) {
    return !index.data(chat::ChatMessagesModel::ImageRole).value<QImage>().isNull() ||
           !index.data(chat::ChatMessagesModel::ImageErrorRole).toString().isEmpty();
}

// While the sheet is open: whether it listens, the words it heard and the line that says
// why it offers the keyboard.
QString sheetLines(const ui::TextEntryPresenter& sheet) {
    if (!sheet.presented())
        return {};
    QString text = QStringLiteral("listening: %1\n")
                       .arg(sheet.listening() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!sheet.dictatedText().isEmpty())
        text += QStringLiteral("heard: %1\n").arg(sheet.dictatedText());
    if (!sheet.notice().isEmpty())
        text += QStringLiteral("notice: %1\n").arg(sheet.notice());
    return text;
}

} // namespace

QString TranscriptWriter::render(const ui::ParlovaScreen* screen, bool sheetOpen,
                                 bool& answerComplete) {
    QString text;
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
    const QModelIndex last = messages.index(rows - 1, 0);
    const bool lastIsAnswer =
        rows > 0 && last.data(chat::ChatMessagesModel::WriterRole) == QStringLiteral("assistant");
    const bool settled = lastIsAnswer && isPicture(last) ? pictureSettled(last)
                                                         : screen->viewModel().messageCompleted();
    answerComplete = lastIsAnswer && !screen->messageWaiting() && settled;
    line(QStringLiteral("answer"),
         answerComplete ? QStringLiteral("complete") : QStringLiteral("pending"));
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = messages.index(row, 0);
        line(index.data(chat::ChatMessagesModel::WriterRole).toString(),
             isPicture(index) ? pictureLine(index) : shownText(index));
    }
    // While an answer is read: the words being said now (none between two of its pieces).
    if (screen->viewModel().isSpeaking())
        line(QStringLiteral("speaking"), screen->readAloud()->spoken());
    if (!screen->readAloud()->notice().isEmpty())
        line(QStringLiteral("read-aloud"), screen->readAloud()->notice());
    return text;
}

void TranscriptWriter::write() {
    bool answerComplete = false;
    QString text = render(screen_, presenter_ && presenter_->presented(), answerComplete);
    if (presenter_)
        text += sheetLines(*presenter_);
    if (answerComplete && !screenshotSaved_ && !screenshotPath_.isEmpty())
        screenshotSaved_ = window_.grabWindow().save(screenshotPath_);
    QSaveFile file(transcriptPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

} // namespace transcript
