// SPDX-License-Identifier: GPL-3.0-or-later
// The script-file reader against any text. A script without CR reads the same with CR LF line
// ends; an error names a line of the file.

#include "FuzzCheck.h"
#include "script/ScriptFile.h"

#include <QRegularExpression>

using fuzzcheck::require;

namespace {

bool same(const service::ScriptAnswer& a, const service::ScriptAnswer& b) {
    if (a.status != b.status || a.crlf != b.crlf || a.pieceSize != b.pieceSize ||
        a.pieceDelayMs != b.pieceDelayMs || a.dropAfter != b.dropAfter ||
        a.steps.size() != b.steps.size())
        return false;
    for (qsizetype i = 0; i < a.steps.size(); ++i)
        if (a.steps[i].kind != b.steps[i].kind || a.steps[i].text != b.steps[i].text ||
            a.steps[i].milliseconds != b.steps[i].milliseconds)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const service::Script script = service::parseScript(text);
    if (!script.ok()) {
        static const QRegularExpression line(R"(^line (\d+): )");
        const QRegularExpressionMatch match = line.match(script.error);
        require(match.hasMatch(), "an error names its line");
        const qint64 number = match.captured(1).toLongLong();
        require(number >= 1 && number <= text.count('\n') + 1, "the line is in the file");
    } else {
        require(!script.answers.isEmpty(), "a script has an answer");
        // The service stores this text for every scripted answer; run it under the sanitizers.
        for (const service::ScriptAnswer& answer : script.answers)
            answer.contentText();
    }
    if (text.contains('\r'))
        return 0;
    QByteArray crlf = text;
    crlf.replace('\n', "\r\n");
    const service::Script again = service::parseScript(crlf);
    require(again.error == script.error, "CR LF: the same error");
    require(again.answers.size() == script.answers.size(), "CR LF: the same answers");
    for (qsizetype i = 0; i < script.answers.size(); ++i)
        require(same(again.answers[i], script.answers[i]), "CR LF: the same steps");
    return 0;
}
