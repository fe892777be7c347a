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
// One row of the conversation is drawn at a time. `fence` is the code fence the row starts
// inside (the opening line, empty for none). A fence that opens in the row and has not
// closed shows as written, so code that is still arriving does not swallow the text after
// it; where the message goes on in a next row (`continues`), the fence is only cut and shows
// as code.
class MarkdownText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MarkdownText(QObject* parent = nullptr);

    // Sizes are in points of the watch screen, times `pt`; text in the family of the views.
    Q_INVOKABLE static QString richText(const QString& markdown, const QString& fence,
                                        bool continues, qreal pt);
    Q_INVOKABLE static QString plainText(const QString& markdown, const QString& fence = {},
                                         bool continues = false);
};

} // namespace ui
