// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/EventPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

// An answer has thousands of data lines, nearly all of the form {"content": "text"}. They
// are read in three tiers that agree on every input: a scan for that plain form, simdjson
// for any other JSON, and QJsonDocument, the reference, for whatever simdjson refuses (its
// verdict and error texts are the ones that count).
namespace chat {

namespace {

SSEEventType typeForName(QStringView name) {
    char latin1[32];
    if (name.size() > qsizetype(sizeof latin1))
        return SSEEventType::unknown;
    for (qsizetype i = 0; i < name.size(); ++i)
        latin1[i] = char(name[i].unicode());
    return sseEventTypeForWireName(QByteArrayView(latin1, name.size()));
}

// {"name": "text"} with a name of lower-case ASCII letters and underscores and a text
// without escapes or control characters; nothing for anything else, which the other tiers
// then read.
std::optional<SSEEvent> readPlainForm(QStringView payload) {
    const char16_t* p = payload.utf16();
    const char16_t* const end = p + payload.size();
    const auto skipBlanks = [&] {
        while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r'))
            ++p;
    };
    const auto expect = [&](char16_t c) {
        skipBlanks();
        return p < end && *p++ == c;
    };
    if (!expect(u'{') || !expect(u'"'))
        return std::nullopt;
    const char16_t* const nameStart = p;
    while (p < end && ((*p >= u'a' && *p <= u'z') || *p == u'_'))
        ++p;
    const char16_t* const nameEnd = p;
    // The name's closing quote must follow it at once: blanks before it belong to the name
    // ("title " is no event name), and the other tiers read such a name as it is.
    if (p == end || *p++ != u'"' || !expect(u':') || !expect(u'"'))
        return std::nullopt;
    const char16_t* const textStart = p;
    for (; p < end && *p != u'"'; ++p) {
        if (*p < 0x20 || *p == u'\\' || QChar::isLowSurrogate(*p))
            return std::nullopt;
        if (QChar::isHighSurrogate(*p) && (p + 1 == end || !QChar::isLowSurrogate(*++p)))
            return std::nullopt;
    }
    const char16_t* const textEnd = p;
    if (!expect(u'"') || !expect(u'}'))
        return std::nullopt;
    skipBlanks();
    if (p != end)
        return std::nullopt;
    return SSEEvent(typeForName(QStringView(nameStart, nameEnd)),
                    QStringView(textStart, textEnd).toString());
}

// A simdjson value as the Qt JSON value QJsonDocument gives for the same text.
QJsonValue toJsonValue(simdjson::dom::element element) {
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
        QJsonArray array;
        // Held in a variable: the temporary result would end before the loop does.
        const simdjson::dom::array items = element.get_array().value_unsafe();
        for (simdjson::dom::element item : items)
            array.append(toJsonValue(item));
        return array;
    }
    case simdjson::dom::element_type::OBJECT: {
        QJsonObject object;
        const simdjson::dom::object members = element.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : members)
            object.insert(QString::fromUtf8(member.key.data(), qsizetype(member.key.size())),
                          toJsonValue(member.value));
        return object;
    }
    case simdjson::dom::element_type::INT64:
        return QJsonValue(qint64(element.get_int64().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
        return QJsonValue(double(element.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE:
        return QJsonValue(element.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        return QJsonValue(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    case simdjson::dom::element_type::BOOL:
        return QJsonValue(element.get_bool().value_unsafe());
    case simdjson::dom::element_type::NULL_VALUE:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

std::optional<SSEEvent> readWithQt(const QByteArray& utf8, QString& readerError) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        readerError = error.errorString();
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return std::nullopt;
    const auto member = object.constBegin();
    return SSEEvent(sseEventTypeForWireName(member.key().toUtf8()), member.value());
}

// Nothing when simdjson refuses the text, it is a bare scalar or an object of several members:
// then Qt decides.
std::optional<std::optional<SSEEvent>> readWithSimdjson(const QByteArray& padded) {
    const qsizetype size = padded.size();
    // The parser for everyday lines is kept; a huge line gets its own and gives it back.
    constexpr qsizetype keptUpTo = 64 * 1024;
    thread_local simdjson::dom::parser keptParser;
    simdjson::dom::parser ownParser;
    simdjson::dom::parser& parser = size <= keptUpTo ? keptParser : ownParser;

    simdjson::dom::element root;
    if (parser.parse(padded.constData(), size_t(size), false).get(root) ||
        !(root.is_object() || root.is_array()))
        return std::nullopt;
    if (!root.is_object())
        return std::optional<SSEEvent>();
    const simdjson::dom::object object = root.get_object().value_unsafe();
    // Which of several members comes first is the reference reader's choice (it sorts them
    // and keeps the last of equal names).
    if (object.size() > 1)
        return std::nullopt;
    const auto member = object.begin();
    if (member == object.end())
        return std::optional<SSEEvent>();
    const std::string_view key = member.key();
    const SSEEventType type =
        sseEventTypeForWireName(QByteArrayView(key.data(), qsizetype(key.size())));
    std::string_view text;
    if (!member.value().get_string().get(text))
        return SSEEvent(type, QString::fromUtf8(text.data(), qsizetype(text.size())));
    return SSEEvent(type, toJsonValue(member.value()));
}

} // namespace

std::optional<SSEEvent> readEventPayload(QStringView payload, QString& readerError) {
    if (std::optional<SSEEvent> plain = readPlainForm(payload))
        return plain;

    QByteArray utf8 = payload.toUtf8();
    // simdjson reads a little beyond the end of the text.
    utf8.reserve(utf8.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    if (std::optional<std::optional<SSEEvent>> read = readWithSimdjson(utf8))
        return *read;
    return readWithQt(utf8, readerError);
}

} // namespace chat
