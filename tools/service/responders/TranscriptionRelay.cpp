// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/TranscriptionRelay.h"

#include "RequestLog.h"
#include "responders/UpstreamFailure.h"

#include "speech/WavFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtEndian>

#include <httplib.h>

#include <cstdlib>

namespace service {

namespace {

// Below about -40 dBFS throughout: nothing was said.
bool silent(const QByteArray& samples) {
    // Two bytes make one sample, and an odd last byte is ignored. The limit of 300 out of 32768 is
    // about -40.8 dBFS. One louder sample is enough to make the piece count as speech, and an
    // empty recording is silent.
    const qsizetype count = samples.size() / 2;
    for (qsizetype i = 0; i < count; ++i)
        if (std::abs(qFromLittleEndian<qint16>(samples.constData() + 2 * i)) > 300)
            return false;
    return true;
}

// Keeps a long error page from filling the log.
const qsizetype maxQuoted = 200;

// What a refusing server said, for the log: its JSON error message, or the start of its body.
QString quoted(const std::string& body) {
    // Understands {"error": {"message": "bad model"}} and {"error": "bad model"} alike. Any other
    // body, such as an HTML page, leaves `message` empty and is quoted from its start with its
    // white space folded.
    const QByteArray bytes = QByteArray::fromStdString(body);
    const QJsonValue error = QJsonDocument::fromJson(bytes).object().value("error");
    const QString message =
        error.isObject() ? error.toObject().value("message").toString() : error.toString();
    return message.isEmpty() ? QString::fromUtf8(bytes.simplified().left(maxQuoted))
                             : message.left(maxQuoted);
}

} // namespace

TranscriptionRelay::TranscriptionRelay(TranscriptionConfig config) : config_(std::move(config)) {}

// The one way out for failures: the key is masked before the text goes to the log and into the
// result, so new failure paths should end here as well.
Transcription TranscriptionRelay::failed(int status, QString problem) const {
    // A server may quote the key it refused.
    if (!config_.apiKey.isEmpty())
        problem.replace(config_.apiKey, "[API key]");
    writeLog("transcription upstream failure: " + problem);
    return {{}, status, "the transcription server failed: " + problem};
}

Transcription TranscriptionRelay::transcribe(const QByteArray& samples,
                                             const QString& language) const {
    // Asked once per recording, so that all its pieces go to the same model.
    const QString model =
        config_.modelForLanguage ? config_.modelForLanguage(language) : config_.model;
    // Samples are 16-bit at 16000 a second: 30 s make 960000 bytes. The number is always even, so
    // a cut never splits a sample. 0 means no limit.
    const qsizetype pieceBytes =
        config_.maxPieceSeconds > 0 ? qsizetype(config_.maxPieceSeconds) * 16000 * 2 : 0;
    // A silent recording gives an empty transcription without a request to the server.
    if (pieceBytes == 0 || samples.size() <= pieceBytes)
        return silent(samples) ? Transcription{} : transcribePiece(samples, model, language);
    QStringList words;
    // With 30 s pieces, a recording of 70 s (2240000 bytes) is cut at 960000 and 1920000; mid()
    // makes the last piece the 10 s that are left.
    for (qsizetype start = 0; start < samples.size(); start += pieceBytes) {
        const QByteArray piece = samples.mid(start, pieceBytes);
        if (silent(piece))
            continue;
        Transcription heard = transcribePiece(piece, model, language);
        // One failed piece fails the recording: the words heard so far are dropped, not returned
        // as if they were the whole text.
        if (!heard.ok())
            return heard;
        if (!heard.text.isEmpty())
            words.append(heard.text);
    }
    // When each piece was silent this is an empty text with status 200, not a failure.
    return {words.join(' '), 200, {}};
}

Transcription TranscriptionRelay::transcribePiece(const QByteArray& samples, const QString& model,
                                                  const QString& language) const {
    const QUrl url(config_.url);
    // QUrl gives an IPv6 host without brackets, but they are needed before a port: "::1" becomes
    // "[::1]".
    const QString host = url.host().contains(':') ? "[" + url.host() + "]" : url.host();
    // A client is made for each piece, so calls share no connection. Without a port in the URL it
    // is 443 for https, else 80.
    httplib::Client client(QString("%1://%2:%3")
                               .arg(url.scheme(), host)
                               .arg(url.port(url.scheme() == "https" ? 443 : 80))
                               .toStdString());
    client.set_connection_timeout(config_.connectTimeoutSeconds);
    client.set_read_timeout(config_.readTimeoutSeconds);
    client.set_write_timeout(config_.readTimeoutSeconds);
    client.enable_server_certificate_verification(true);

    httplib::Headers headers;
    if (!config_.apiKey.isEmpty())
        headers.emplace("Authorization", "Bearer " + config_.apiKey.toStdString());
    const QByteArray wav = speech::wavFile(samples);
    const httplib::MultipartFormDataItems items{
        {"file", wav.toStdString(), "recording.wav", "audio/wav"},
        {"model", model.toStdString(), {}, {}},
        {"language", language.toStdString(), {}, {}},
        {"response_format", "json", {}, {}},
    };
    const QString target = url.path(QUrl::FullyEncoded) +
                           (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString());
    const httplib::Result result = client.Post(target.toStdString(), headers, items);
    // No response at all. A read error means that the request went out but no answer came back,
    // which is reported as 504; others, such as a refused connection, are 502.
    if (!result) {
        const bool silent = result.error() == httplib::Error::Read;
        return failed(silent ? 504 : 502, describeFailure(result.error(), url.host()));
    }
    // The server's own status is not passed on as ours: its 401 becomes a 502 that names 401 in
    // the text.
    if (result->status != 200)
        return failed(502,
                      QString("HTTP status %1 (%2)").arg(result->status).arg(quoted(result->body)));
    const QJsonDocument answer = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    const QJsonValue text = answer.object().value("text");
    // Also catches a body that is not JSON, since that parses to an empty object. An empty string
    // is a valid answer, and transcribe() leaves it out when it joins pieces.
    if (!text.isString())
        return failed(502, "the answer is not a transcription (no \"text\" in a JSON object)");
    return {text.toString().trimmed(), 200, {}};
}

} // namespace service
