// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/ScriptSource.h"

#include <QFile>

namespace service {

// Parses the file afresh on each call and puts the path in front of a parse error; the start-up
// check and each request both go through here.
Script ScriptSource::read() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, "cannot read script " + path_ + ": " + file.errorString()};
    Script script = parseScript(file.readAll());
    if (!script.ok())
        script.error = path_ + ", " + script.error;
    return script;
}

QString ScriptSource::check() const {
    return read().error;
}

std::optional<ScriptAnswer> ScriptSource::next(QString& error) {
    // Counted before the read, so a request that meets a broken script still uses up its turn.
    const int index = requests_++;
    Script script = read();
    if (!script.ok()) {
        error = script.error;
        return std::nullopt;
    }
    // With three answers, the fifth request has index 4 and gets answer 2, the last.
    return script.answers.at(std::min<qsizetype>(index, script.answers.size() - 1));
}

} // namespace service
