// SPDX-License-Identifier: GPL-3.0-or-later
#include "XInput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtDebug>

namespace harness {

// Drives an X display by starting one xdotool process per action and blocking until it ends. The
// public calls build an argument list and hand it to run(), which picks the display, limits the
// time and turns any failure into an empty result. A window number from findWindow() goes into the
// focus and pointer calls, while key() and type() name no window, so their input lands wherever
// the focus is.
XInput::XInput(QString display) : display_(std::move(display)) {}

std::optional<QByteArray> XInput::run(const QStringList& arguments, int timeoutMs) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        // A killed process still has to be collected, so wait for its end before QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "xdotool" << arguments.join(QLatin1Char(' ')) << "failed:"
                             << (finished ? process.readAllStandardError().trimmed()
                                          : QByteArrayLiteral("no answer in time"));
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

std::optional<quint64> XInput::findWindow(const QString& title, int timeoutMs) const {
    // With --sync xdotool blocks until a match shows, so the timeout of run() is what ends a
    // fruitless search. The title sits between ^ and $ because xdotool matches parts of names:
    // "Chat" must not find "Chat settings".
    const std::optional<QByteArray> found =
        run({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
            timeoutMs);
    if (!found)
        return std::nullopt;
    bool ok = false;
    // Several matches come one number a line and the first is taken; output without a number gives
    // nothing.
    const quint64 window = found->split('\n').constFirst().trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return window;
}

bool XInput::focus(quint64 window) const {
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)})
        .has_value();
}

bool XInput::moveTo(quint64 window, QPoint point) const {
    return run({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                QString::number(point.x()), QString::number(point.y())})
        .has_value();
}

bool XInput::click(quint64 window, QPoint point) const {
    return moveTo(window, point) && run({QStringLiteral("click"), QStringLiteral("1")});
}

bool XInput::key(const QString& name) const {
    return run({QStringLiteral("key"), name}).has_value();
}

bool XInput::type(const QString& text, int delayMs) const {
    // Typing takes about `delayMs` a character.
    return run({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs),
                QStringLiteral("--"), text},
               10000 + int(text.size()) * delayMs * 2)
        .has_value();
}

} // namespace harness
