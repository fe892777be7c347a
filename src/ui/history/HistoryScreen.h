// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/history/HistoryList.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace config {
class LocalizationManager;
}
namespace history {
class ChatHistory;
class ChatRecorder;
} // namespace history

namespace ui {

// The state and actions of the history screen: the list of past chats, opening one, and
// deleting one or all after the user confirmed it. The view draws what this publishes.
class HistoryScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(ui::HistoryList* chats READ chats CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(Confirming confirming READ confirming NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmQuestion READ confirmQuestion NOTIFY confirmingChanged)
    Q_PROPERTY(QPointF firstRowCentre READ firstRowCentre WRITE setFirstRowCentre NOTIFY
                   firstRowCentreChanged)
    // False while the chat shown is not being kept (the history cannot be written).
    Q_PROPERTY(bool chatKept READ chatKept NOTIFY chatKeptChanged)

public:
    // What the user is asked to confirm.
    enum class Confirming { Nothing, OneChat, AllChats };
    Q_ENUM(Confirming)

    using Clock = std::function<QDateTime()>;

    explicit HistoryScreen(QObject* parent = nullptr);

    void setHistory(history::ChatHistory* history);
    // The recorder of the chat screen's session, whose chat is or is not being kept.
    void setRecorder(history::ChatRecorder* recorder);
    void setLocalizationManager(config::LocalizationManager* manager);
    // What "now" is when the list is shown; the system clock unless a test sets one.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    bool shown() const { return shown_; }
    HistoryList* chats() const { return chats_; }
    bool empty() const { return chats_->rowCount() == 0; }
    bool loading() const;
    Confirming confirming() const { return confirming_; }
    QString confirmQuestion() const;
    // Where the view draws the first row, in window coordinates, for scripted taps.
    QPointF firstRowCentre() const { return firstRowCentre_; }
    void setFirstRowCentre(QPointF centre);

    bool chatKept() const;

    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    // A tap on a row.
    Q_INVOKABLE void open(int row);
    // A long press on a row, and "Delete all" at the end of the list: both ask first.
    Q_INVOKABLE void askToDelete(int row);
    Q_INVOKABLE void askToDeleteAll();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

signals:
    void shownChanged();
    void emptyChanged();
    void loadingChanged();
    void confirmingChanged();
    void firstRowCentreChanged();
    void chatKeptChanged();
    // The user chose a chat to open; the chat screen opens it and hides the list.
    void openRequested(const QString& key);

private:
    void takeChats();
    void refreshMoment();
    void setConfirming(Confirming confirming, QString key = {});

    QPointer<history::ChatHistory> history_;
    QPointer<history::ChatRecorder> recorder_;
    QPointer<config::LocalizationManager> localizationManager_;
    HistoryList* chats_;
    Clock clock_;
    bool shown_ = false;
    Confirming confirming_ = Confirming::Nothing;
    QString confirmingKey_;
    QPointF firstRowCentre_;
};

} // namespace ui
