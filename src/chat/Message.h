// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace chat {

class Message;
// One message object is shared by the chat's list and every view that shows it.
using MessagePtr = QSharedPointer<Message>;

// One turn of a conversation. The text, the image reference and the decoded picture are
// observable because the views bind to them while an answer streams in.
class Message : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(QVariant image_data READ imageDataValue NOTIFY imageDataChanged)
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QString imageError READ imageError WRITE setImageError NOTIFY imageErrorChanged)

public:
    // The fields that have a JSON form, in declaration order.
    struct Fields {
        qint64 id = 0;
        std::optional<qint64> chat;
        QString writer;
        QString message;
        std::optional<QString> image_data;
        std::optional<QString> type;
        QString created;
        qint64 time = 0;
        qint64 like = 0;
        qint64 dislike = 0;
    };

    // A new object with a fresh `localId` and no picture.
    static MessagePtr create(Fields fields);

    // Decodes a JSON object; on failure `error` (when given) says which key was wrong.
    static std::optional<MessagePtr> fromJson(const QJsonValue& value, QString* error = nullptr);
    // Compact JSON in the record's fixed key order; `localId` and `image` are not written.
    QByteArray toJson() const;

    const QUuid& localId() const { return localId_; }
    qint64 id() const { return fields_.id; }
    const std::optional<qint64>& chat() const { return fields_.chat; }
    const QString& writer() const { return fields_.writer; }
    const QString& message() const { return fields_.message; }
    const std::optional<QString>& image_data() const { return fields_.image_data; }
    const std::optional<QString>& type() const { return fields_.type; }
    const QString& created() const { return fields_.created; }
    qint64 time() const { return fields_.time; }
    qint64 like() const { return fields_.like; }
    qint64 dislike() const { return fields_.dislike; }
    // The decoded picture for display (a QImage held by the views); null when absent.
    const QVariant& image() const { return image_; }
    // Why the picture of `image_data` cannot be shown; empty while it loads and once shown.
    const QString& imageError() const { return imageError_; }
    // The text reached the bound of one answer and what came after was left out.
    bool tooLong() const { return tooLong_; }
    const Fields& fields() const { return fields_; }

    void setId(qint64 id) { fields_.id = id; }
    void setTime(qint64 time) { fields_.time = time; }
    void setMessage(const QString& message);
    void appendToMessage(QStringView text);
    void setImageData(const std::optional<QString>& imageData);
    void setImage(const QVariant& image);
    void setImageError(const QString& error);
    void markTooLong() { tooLong_ = true; }

signals:
    void messageChanged();
    void imageDataChanged();
    void imageChanged();
    void imageErrorChanged();

private:
    explicit Message(Fields fields);
    QVariant imageDataValue() const;

    const QUuid localId_;
    Fields fields_;
    QVariant image_;
    QString imageError_;
    bool tooLong_ = false;
};

} // namespace chat
