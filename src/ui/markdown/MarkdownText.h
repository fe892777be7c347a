// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace ui {

// An answer's Markdown (CommonMark with tables and strike-through, read by md4c) drawn for a
// small screen, as the rich text a Text item draws, or as the plain text a person sees, for
// the transcript and the accessible name. Raw HTML in an answer is text, and nothing drawn
// loads anything: links are underlined words, a picture is its description.
//
// One row of the conversation is drawn at a time. `opening` is what a row inside code or a
// table goes on from (a fence's opening line, a table's head), read first and not drawn
// again. As CommonMark reads it, a fence that has not closed holds code to the end.
class MarkdownText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MarkdownText(QObject* parent = nullptr);

    // Sizes are in points of the watch screen, times `pt`; text in the family of the views.
    Q_INVOKABLE static QString richText(const QString& markdown, const QString& opening, qreal pt);
    Q_INVOKABLE static QString plainText(const QString& markdown, const QString& opening = {});
};

} // namespace ui
