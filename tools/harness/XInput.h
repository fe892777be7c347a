// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

namespace harness {

// Real mouse and key events through the X server, made by xdotool as if a person used the
// pointer and the keyboard: events sent to a window directly are marked synthetic, and text
// fields ignore them. Each call says whether xdotool did it (and warns when not).
class XInput {
public:
    // On the X display `display` (":N"); by default the one DISPLAY names.
    explicit XInput(QString display = qEnvironmentVariable("DISPLAY"));

    // The first visible window whose title is `title`, once there is one; nothing when none
    // shows within `timeoutMs`.
    std::optional<quint64> findWindow(const QString& title, int timeoutMs = 10000) const;
    bool focus(quint64 window) const;
    // `point` is in the window's own pixels.
    bool moveTo(quint64 window, QPoint point) const;
    // A press and release of the first button at `point`.
    bool click(quint64 window, QPoint point) const;
    // Keys by their X names ("Return"), as a person presses them.
    bool key(const QString& name) const;
    // `text` typed character by character, `delayMs` apart.
    bool type(const QString& text, int delayMs) const;

private:
    std::optional<QByteArray> run(const QStringList& arguments, int timeoutMs = 10000) const;

    QString display_;
};

} // namespace harness
