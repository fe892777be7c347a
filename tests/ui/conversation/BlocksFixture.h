// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "ui/conversation/ConversationRows.h"
#include "ui/conversation/TextBlocks.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

namespace uitest {

// A session on the virtual clock whose drawn messages are cut into blocks.
struct Conversation {
    Conversation() {
        clock.drain();
        rows.setSourceModel(session.messages());
        blocks.setSourceModel(&rows);
    }
    // A piece of the answer, applied; its change of a block is not told yet.
    void stream(const QString& piece) {
        session.appendToLastMessage(piece, QStringLiteral("assistant"));
        clock.drain();
    }
    // Tells the changes the pieces made.
    void tell() { QCoreApplication::sendPostedEvents(); }
    QString text() const { return session.chat()->messages.last()->message(); }

    testsupport::VirtualClock clock;
    chat::ChatViewModel session;
    ui::ConversationRows rows;
    ui::TextBlocks blocks;
    QAbstractItemModelTester tester{&blocks};
};

} // namespace uitest
