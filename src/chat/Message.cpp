// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/Message.h"

#include "platform/JsonFields.h"
#include "platform/JsonWriter.h"

namespace chat {

// Creates, decodes, encodes and changes one message record. create() is the way to a new object,
// and fromJson() ends in it too, so a message decoded from its own JSON still gets a different
// localId. The setters for text, image reference, picture and picture error compare first and
// signal only a real change, which spares bound views needless updates.
Message::Message(Fields fields) : localId_(QUuid::createUuid()), fields_(std::move(fields)) {}

MessagePtr Message::create(Fields fields) {
    // The constructor is private, so QSharedPointer::create() could not reach it. The object has
    // no QObject parent; the shared pointers alone own it.
    return MessagePtr(new Message(std::move(fields)));
}

std::optional<MessagePtr> Message::fromJson(const QJsonValue& value, QString* error) {
    Fields f;
    // Fields holds plain numbers, so these three are read as optionals first and an absent one
    // becomes 0 below.
    std::optional<qint64> time, like, dislike;
    platform::json::FieldReader reader(value);
    reader.required(QLatin1StringView("id"), f.id);
    reader.optional(QLatin1StringView("chat"), f.chat);
    reader.required(QLatin1StringView("writer"), f.writer);
    reader.required(QLatin1StringView("message"), f.message);
    reader.optional(QLatin1StringView("image_data"), f.image_data);
    reader.optional(QLatin1StringView("type"), f.type);
    reader.required(QLatin1StringView("created"), f.created);
    reader.optional(QLatin1StringView("time"), time);
    reader.optional(QLatin1StringView("like"), like);
    reader.optional(QLatin1StringView("dislike"), dislike);
    // Checked once after all fields were read; on failure the whole of `f` is dropped and no
    // Message comes into being.
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    f.time = time.value_or(0);
    f.like = like.value_or(0);
    f.dislike = dislike.value_or(0);
    return create(std::move(f));
}

QByteArray Message::toJson() const {
    return platform::json::ObjectWriter()
        .add(QLatin1StringView("id"), fields_.id)
        .addIfPresent(QLatin1StringView("chat"), fields_.chat)
        .add(QLatin1StringView("writer"), fields_.writer)
        .add(QLatin1StringView("message"), fields_.message)
        .addOrNull(QLatin1StringView("image_data"), fields_.image_data)
        .addOrNull(QLatin1StringView("type"), fields_.type)
        .add(QLatin1StringView("created"), fields_.created)
        .add(QLatin1StringView("time"), fields_.time)
        .add(QLatin1StringView("like"), fields_.like)
        .add(QLatin1StringView("dislike"), fields_.dislike)
        .finish();
}

void Message::setMessage(const QString& message) {
    if (fields_.message == message)
        return;
    // Stored before the signal, so a handler that reads message() gets the new text.
    fields_.message = message;
    emit messageChanged();
}

void Message::appendToMessage(QStringView text) {
    // An empty piece changes nothing, so observers are not woken for it.
    if (text.isEmpty())
        return;
    fields_.message += text;
    emit messageChanged();
}

void Message::setImageData(const std::optional<QString>& imageData) {
    // Compares the optionals, so going from no reference to an empty string counts as a change and
    // is signalled.
    if (fields_.image_data == imageData)
        return;
    fields_.image_data = imageData;
    emit imageDataChanged();
}

void Message::setImage(const QVariant& image) {
    if (image_ == image)
        return;
    image_ = image;
    emit imageChanged();
}

void Message::setImageError(const QString& error) {
    if (imageError_ == error)
        return;
    imageError_ = error;
    emit imageErrorChanged();
}

QVariant Message::imageDataValue() const {
    // An invalid QVariant stands for no reference; an empty string is still passed on as a valid
    // value.
    return fields_.image_data ? QVariant(*fields_.image_data) : QVariant();
}

} // namespace chat
