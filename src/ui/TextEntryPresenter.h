// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace ui {

// The text-entry sheet of the watch: a screen asks it for text and gets back the list of
// results, or nothing when the user cancelled. The QML sheet shows itself while
// `presented` is true and answers through submit() or cancel().
class TextEntryPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)

public:
    using Completion = std::function<void(const std::optional<QVariantList>&)>;

    explicit TextEntryPresenter(QObject* parent = nullptr);

    bool presented() const { return static_cast<bool>(pending_); }

    // Shows the sheet. A sheet that is still open is closed first as cancelled. `done` is
    // dropped when `owner` is gone by the time the sheet closes.
    void present(const QObject* owner, Completion done);
    // Closes the sheet and hands `results` (nothing: cancelled) to the waiting screen.
    void complete(const std::optional<QVariantList>& results);

    Q_INVOKABLE void submit(const QString& text);
    Q_INVOKABLE void cancel();

signals:
    void presentedChanged();

private:
    Completion pending_;
};

} // namespace ui
