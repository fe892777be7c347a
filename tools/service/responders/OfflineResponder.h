// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "responders/Responder.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace service {

// The built-in answers, without any model: the time and date, simple arithmetic, echo,
// counting, a drawn picture, how to connect a real model, and otherwise an honest note
// that the service runs offline. Deterministic for a given prompt and clock.
class OfflineResponder final : public Responder {
public:
    using Clock = std::function<QDateTime()>;

    // `pace`: content events per second (0: no pauses). `clock` gives the local time.
    explicit OfflineResponder(double pace, Clock clock = &QDateTime::currentDateTime);

    void answer(const ChatTurn& turn, EventWriter& out) override;

    // The reply text for a prompt, without the phases around it.
    QString replyText(const QString& prompt) const;
    // The answer text cut into content pieces: each word with the blanks after it.
    static QStringList pieces(const QString& text);
    // The picture for the prompt as the answer names it: its address where the turn keeps
    // pictures, else a PNG data URL.
    static QString pictureFor(const ChatTurn& turn);

private:
    bool think(const ChatTurn& turn, EventWriter& out);
    bool search(const ChatTurn& turn, EventWriter& out);
    bool draw(const ChatTurn& turn, EventWriter& out);
    // Streams `text` as content pieces within the token budget; `cut` tells whether the
    // budget cut it. False when the client has gone.
    bool stream(const QString& text, const ChatTurn& turn, EventWriter& out, bool& cut);

    double pace_;
    Clock clock_;
};

} // namespace service
