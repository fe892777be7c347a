// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace testsupport {

// One text named where it is shown: its key and the fallback written beside it, and where.
struct TextLookup {
    QString key;
    QString fallback;
    QString file;
};

// The value of one string literal, or of adjacent literals joined, as C++ and QML write
// them (only the escapes the sources use: \" and \\).
inline QString literalValue(const QString& literals) {
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString value;
    for (auto it = literal.globalMatch(literals); it.hasNext();) {
        QString part = it.next().captured(1);
        part.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        part.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        value += part;
    }
    return value;
}

// Every lookup of an interface text under `root`: Texts.get("key", "Fallback") in the QML
// views, and in C++ interfaceText(texts, "key", "Fallback") or a TextKey written
// {"key", "Fallback"}, in the files that call the lookup.
inline QList<TextLookup> textLookups(const QString& root) {
    static const QString literals = QStringLiteral(R"re(((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    static const QRegularExpression qml(QStringLiteral(R"re(Texts\.get\(\s*"([^"]*)"\s*,\s*)re") +
                                        literals + QStringLiteral(R"re(\))re"));
    static const QRegularExpression call(
        QStringLiteral(R"re(interfaceText\([^;]*?,\s*"([^"]*)"\s*,\s*)re") + literals +
        QStringLiteral(R"re(\))re"));
    static const QRegularExpression named(QStringLiteral(R"re(\{\s*"([a-z0-9_]+)"\s*,\s*)re") +
                                          literals + QStringLiteral(R"re(\})re"));
    QList<TextLookup> found;
    QDirIterator files(root, {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        QList<const QRegularExpression*> patterns;
        if (path.endsWith(QStringLiteral(".qml")))
            patterns = {&qml};
        else if (text.contains(QStringLiteral("interfaceText(")) ||
                 text.contains(QStringLiteral("TextKey")))
            patterns = {&call, &named};
        for (const QRegularExpression* pattern : patterns)
            for (auto it = pattern->globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                found.append({match.captured(1), literalValue(match.captured(2)),
                              path.mid(root.size() + 1)});
            }
    }
    return found;
}

} // namespace testsupport
