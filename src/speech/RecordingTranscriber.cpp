// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/RecordingTranscriber.h"

#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "speech/WavFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace speech {

RecordingTranscriber::RecordingTranscriber(TokenSource token, QObject* parent)
    : QObject(parent), token_(std::move(token)) {}

bool RecordingTranscriber::allowed() const {
    return platform::Preferences::shared().value(QString::fromLatin1(kAllowedPreference)).toBool();
}

// Switching the preference changes `active` only while the service is offered and does not
// transcribe on its own machine. With offered and onDevice both true, a switch from false to true
// emits allowedChanged() alone. The old state is read before setValue() because active() reads the
// preference itself, so afterwards it would already give the new answer.
void RecordingTranscriber::setAllowed(bool allowed) {
    if (this->allowed() == allowed)
        return;
    const bool wasActive = active();
    platform::Preferences::shared().setValue(QString::fromLatin1(kAllowedPreference), allowed);
    emit allowedChanged();
    if (active() != wasActive)
        emit activeChanged();
}

void RecordingTranscriber::setOffered(bool offered) {
    setServiceFlag(offered_, offered, &RecordingTranscriber::offeredChanged);
}

void RecordingTranscriber::setOnDevice(bool onDevice) {
    setServiceFlag(onDevice_, onDevice, &RecordingTranscriber::onDeviceChanged);
}

// Takes the flag by reference, so `active()` has to be asked before the assignment to have a state
// to compare with. With `offered_` still false, turning `onDevice_` on emits onDeviceChanged() but
// no activeChanged().
void RecordingTranscriber::setServiceFlag(bool& flag, bool value,
                                          void (RecordingTranscriber::*changed)()) {
    if (flag == value)
        return;
    const bool wasActive = active();
    flag = value;
    emit(this->*changed)();
    if (active() != wasActive)
        emit activeChanged();
}

void RecordingTranscriber::transcribe(const QByteArray& samples, const QString& language) {
    // Comes before the check, so an earlier request is dropped even when this recording is not
    // sent. It also has to come before the recording is stored, since it ends in endRequest(),
    // which clears `recording_`.
    abandon();
    if (!active())
        return;
    recording_ = samples;
    language_ = language;
    setTranscribing(true);
    send();
}

void RecordingTranscriber::send() {
    // A fresh number for each attempt, resends included: callbacks that hold an older number
    // return without effect.
    const quint64 request = ++request_;
    if (pending_)
        pending_->deleteLater(); // its pause may be what runs this
    pending_ = new QObject(this);
    // The token is asked for again at each attempt, so a resend during a long preparation takes
    // whatever the source gives then.
    const QByteArray authorization = platform::authorizationOf(token_ ? token_() : std::nullopt);
    platform::HttpClient::shared().post(
        platform::transcriptionUrl(language_), "audio/wav", wavFile(recording_), authorization,
        pending_,
        [this, request](const platform::HttpResult& result) { received(request, result); });
    // Each attempt has its own 10 seconds, so a long preparation is bounded by the stall time-out
    // in waitForModel() and not by this one.
    platform::mainQueue().postAfter(
        std::chrono::duration<double>(kTimeout).count(), pending_, [this, request] {
            // An earlier request's owner may outlive it for a moment.
            if (request != request_)
                return;
            platform::diagnostic(QStringLiteral("Transcription failed: no answer in %1 s")
                                     .arg(kTimeout.count() / 1000));
            finish(request, std::nullopt, TranscriptionProblem::TimedOut);
        });
}

void RecordingTranscriber::received(quint64 request, const platform::HttpResult& result) {
    if (request != request_)
        return;
    if (!result.status) {
        platform::diagnostic(QStringLiteral("Transcription failed: ") +
                             result.error.value_or(QStringLiteral("no answer")));
        finish(request, std::nullopt, TranscriptionProblem::Failed);
        return;
    }
    // A body that is not a JSON object gives an empty object here, so `words` is no string and a
    // 200 answer ends as Failed below.
    const QJsonObject answer = QJsonDocument::fromJson(result.body).object();
    const QJsonValue words = answer.value(QStringLiteral("text"));
    const QJsonValue preparing = answer.value(QStringLiteral("preparing"));
    // Tested before the general status check, which would otherwise end the request as Refused.
    // The bound keeps -1 free for "not preparing": 140 becomes 100 and -5 becomes 0.
    if (*result.status == 503 && preparing.isDouble()) {
        waitForModel(qBound(0, preparing.toInt(), 100));
    } else if (*result.status != 200) {
        platform::diagnostic(QStringLiteral("Transcription refused: HTTP status %1 (%2)")
                                 .arg(*result.status)
                                 .arg(answer.value(QStringLiteral("error")).toString().left(200)));
        finish(request, std::nullopt, TranscriptionProblem::Refused);
    } else if (!words.isString()) {
        platform::diagnostic(QStringLiteral("Transcription failed: the answer holds no words"));
        finish(request, std::nullopt, TranscriptionProblem::Failed);
    } else {
        // The problem is not used when there are words. Words that are empty after trimming still
        // count as an answer and go out with transcribed().
        finish(request, words.toString().trimmed(), TranscriptionProblem::Failed);
    }
}

void RecordingTranscriber::waitForModel(int percent) {
    // Only a changed figure restarts the stall time-out. After 40, another 40 leaves the running
    // 120 seconds alone, while 41 starts them anew. The comparison needs the previous figure, so
    // setPreparingPercent() has to come after it.
    if (!preparing_ || percent != preparingPercent_) {
        delete preparing_;
        preparing_ = new QObject(this);
        platform::mainQueue().postAfter(
            std::chrono::duration<double>(kPreparingStall).count(), preparing_,
            [this, owner = preparing_] {
                if (owner != preparing_)
                    return;
                platform::diagnostic(
                    QStringLiteral("Transcription failed: the service's model was still being "
                                   "prepared after %1 s without progress")
                        .arg(kPreparingStall.count()));
                // Takes the number current when the time-out fires: resends have raised it since
                // the time-out was set, and finish() would ignore the older one.
                finish(request_, std::nullopt, TranscriptionProblem::TimedOut);
            });
    }
    setPreparingPercent(percent);
    // Later: this runs inside the request's completion, which its owner must outlive.
    std::exchange(pending_, new QObject(this))->deleteLater();
    // The number does not change during the pause, so a mismatch means that the request was
    // abandoned or finished meanwhile, and the recording is not sent again.
    platform::mainQueue().postAfter(std::chrono::duration<double>(kPreparingPause).count(),
                                    pending_, [this, request = request_] {
                                        if (request == request_)
                                            send();
                                    });
}

void RecordingTranscriber::abandon() {
    // Aborts the request and drops its time-out, which it owns.
    delete std::exchange(pending_, nullptr);
    endRequest();
}

// Both owners are taken out of their members before endRequest(), which deletes `preparing_` at
// once and could otherwise destroy the owner of the very time-out that is running. The signal
// comes last, so a slot that calls transcribe() from it starts from a cleared state and its new
// recording is not wiped.
void RecordingTranscriber::finish(quint64 request, const std::optional<QString>& words,
                                  TranscriptionProblem problem) {
    if (request != request_)
        return;
    // Later: this runs inside the request's completion or a time-out, whose owners must
    // outlive it.
    if (pending_)
        std::exchange(pending_, nullptr)->deleteLater();
    if (preparing_)
        std::exchange(preparing_, nullptr)->deleteLater();
    endRequest();
    if (words)
        emit transcribed(*words);
    else
        emit failed(problem);
}

// Raising the number makes callbacks still queued for the request stale. With nothing under way
// this emits no signals, as the two setters report only a change.
void RecordingTranscriber::endRequest() {
    ++request_;
    delete std::exchange(preparing_, nullptr);
    recording_.clear();
    setPreparingPercent(-1);
    setTranscribing(false);
}

void RecordingTranscriber::setTranscribing(bool transcribing) {
    if (transcribing_ == transcribing)
        return;
    transcribing_ = transcribing;
    emit transcribingChanged();
}

void RecordingTranscriber::setPreparingPercent(int percent) {
    if (preparingPercent_ == percent)
        return;
    preparingPercent_ = percent;
    emit preparingPercentChanged();
}

} // namespace speech
