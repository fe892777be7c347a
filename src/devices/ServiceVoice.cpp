// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/ServiceVoice.h"

#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/Scheduler.h"
#include "speech/WavHeader.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace devices {

namespace {

// "en", "en-GB" and "en_US" are all English.
QString baseLanguage(const QString& code) {
    // "en-GB" first becomes "en" at the hyphen; "EN_us" passes that step whole, is cut at the
    // underscore and lower-cased to "en".
    return code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

} // namespace

// Reads text aloud with sound fetched from the service, or with the fallback voice where the
// service does not offer the language or fails. Signals of both come out as this object's own, so
// listeners need not know which one speaks. request_ tells current answers from stale ones, while
// warmingFallback_ and preparingFallback_ say what a ready or failed signal of the fallback means.
ServiceVoice::ServiceVoice(std::unique_ptr<speech::SpeechOutput> fallback, TokenSource token,
                           std::function<bool()> soundOutput, QObject* parent)
    : SpeechOutput(parent), fallback_(std::move(fallback)), token_(std::move(token)),
      soundOutput_(std::move(soundOutput)) {
    connect(fallback_.get(), &SpeechOutput::ready, this, &ServiceVoice::fallbackReady);
    connect(fallback_.get(), &SpeechOutput::started, this, &SpeechOutput::started);
    connect(fallback_.get(), &SpeechOutput::finished, this, &SpeechOutput::finished);
    connect(fallback_.get(), &SpeechOutput::failed, this, [this](Problem problem) {
        // What stands in the way of the fallback counts once it is to speak.
        if (std::exchange(warmingFallback_, false) && !preparingFallback_)
            return;
        preparingFallback_ = false;
        waiting_.reset();
        emit failed(problem);
    });
}

ServiceVoice::~ServiceVoice() {
    endPlayback();
}

void ServiceVoice::setLanguages(const QStringList& languages) {
    languages_ = languages;
}

// The entries of languages_ must be lower-case base codes: "en" matches a language of "en-GB", an
// entry "en-GB" matches nothing. After a failure the answer stays false until prepare or stop
// clears fellBack_.
bool ServiceVoice::serviceSpeaks() const {
    return !fellBack_ && languages_.contains(baseLanguage(language_));
}

void ServiceVoice::prepare(const QString& language) {
    language_ = language;
    fellBack_ = false;
    if (!serviceSpeaks()) {
        fallback_->prepare(language);
        return;
    }
    // Started now, as it would be without the service's voice, so that it can take over a
    // reading at once.
    warmingFallback_ = true;
    // The flag is set before this call, so that even a signal sent from inside it is taken as
    // warming and kept from listeners.
    fallback_->prepare(language);
    const bool sound = soundOutput_();
    // Queued so that listeners hear the outcome only after prepare has returned, as with an answer
    // that takes time.
    QMetaObject::invokeMethod(
        this,
        [this, sound] {
            if (sound)
                emit ready();
            else
                emit failed(Problem::NoSound);
        },
        Qt::QueuedConnection);
}

void ServiceVoice::setRate(double rate) {
    rate_ = rate;
    fallback_->setRate(rate);
}

void ServiceVoice::say(const QString& text) {
    // Kept so that fallBack can read the whole text again if the service fails.
    text_ = text;
    // The fallback cannot speak yet; a newer text replaces the one waiting.
    if (preparingFallback_) {
        waiting_ = text;
        return;
    }
    if (!serviceSpeaks()) {
        fallback_->say(text);
        return;
    }
    // The answer and the time-out both carry this number, and the first to arrive ends the fetch.
    // pending_ owns both.
    const quint64 request = ++request_;
    pending_ = new QObject(this);
    const QByteArray authorization = platform::authorizationOf(token_ ? token_() : std::nullopt);
    // The rate is written with two decimals and a point whatever the locale: 1.5 becomes
    // "&rate=1.50".
    const QString url = platform::speechUrl(baseLanguage(language_)) + QStringLiteral("&rate=") +
                        QString::number(rate_, 'f', 2);
    platform::HttpClient::shared().post(url, "text/plain; charset=utf-8", text.toUtf8(),
                                        authorization, pending_,
                                        [this, request](const platform::HttpResult& result) {
                                            if (endFetch(request))
                                                fetched(result);
                                        });
    platform::mainQueue().postAfter(kLongestFetch, pending_, [this, request] {
        if (endFetch(request))
            fallBack(QStringLiteral("no answer in %1 s").arg(kLongestFetch));
    });
}

bool ServiceVoice::endFetch(quint64 request) {
    if (request != request_)
        return false;
    // Moving the number on shuts out the loser. With request 5 under way, the answer makes
    // request_ 6, and a time-out still carrying 5 returns false above.
    ++request_;
    // Later: this runs inside the request's completion or time-out, which it owns.
    std::exchange(pending_, nullptr)->deleteLater();
    return true;
}

// A missing answer, a status other than 200 and an unplayable body all lead to the fallback with
// the same text.
void ServiceVoice::fetched(const platform::HttpResult& result) {
    if (!result.status) {
        fallBack(result.error.value_or(QStringLiteral("no answer")));
        return;
    }
    if (*result.status != 200) {
        fallBack(QStringLiteral("HTTP status %1").arg(*result.status));
        return;
    }
    if (!play(result.body))
        fallBack(QStringLiteral("the answer is no sound it can play"));
}

bool ServiceVoice::play(const QByteArray& wav) {
    endPlayback();
    audio_.setData(wav);
    if (!audio_.open(QIODevice::ReadOnly))
        return false;
    const auto read = speech::WavHeader::read(audio_, QStringLiteral("the service's voice"));
    const auto* header = std::get_if<speech::WavHeader>(&read);
    // Only 16-bit samples are accepted, matching the format given to the sink below; a header
    // without any samples counts as unplayable.
    if (!header || header->format.sample != speech::PcmFormat::Sample::Int16 ||
        header->dataSize == 0) {
        audio_.close();
        return false;
    }
    // The buffer must be closed before its data can be exchanged. Cutting out the samples keeps
    // the header from being played as noise: with an offset of 44 and a size of 1000, bytes 44 to
    // 1043 remain.
    audio_.close();
    audio_.setData(wav.mid(header->dataOffset, header->dataSize));
    audio_.open(QIODevice::ReadOnly);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(header->format.channels);
    format.setSampleRate(header->format.sampleRate);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    connect(sink_.get(), &QAudioSink::stateChanged, this, &ServiceVoice::audioStateChanged);
    // Set before the sink starts, because a state change during start is ignored unless playing_
    // is true.
    begun_ = false;
    playing_ = true;
    sink_->start(&audio_);
    return sink_->error() == QAudio::NoError;
}

void ServiceVoice::audioStateChanged(QAudio::State state) {
    if (!playing_)
        return;
    // Only the first active state is the start; a return to it after an underrun falls through to
    // the next check and is ignored.
    if (state == QAudio::ActiveState && !std::exchange(begun_, true)) {
        emit started();
        return;
    }
    if (state != QAudio::IdleState && state != QAudio::StoppedState)
        return;
    const bool broke = sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError;
    // Idle with samples left is an underrun, not the end.
    if (!broke && audio_.bytesAvailable() > 0)
        return;
    const bool begun = begun_;
    // Cleared before any signal, so that the sink's later state changes cannot report a second
    // end.
    playing_ = false;
    // Before any sound the fallback can take over unnoticed. Once sound has begun, a breakdown
    // ends in finished, since reading again would repeat what was heard.
    if (broke && !begun) {
        fallBack(QStringLiteral("the sound output failed"));
        return;
    }
    // Very short audio may go idle without an active state seen here; started still comes before
    // finished.
    if (!begun)
        emit started();
    emit finished();
}

void ServiceVoice::fallBack(const QString& reason) {
    platform::diagnostic(QStringLiteral("The service's voice failed (") + reason +
                         QStringLiteral("); espeak-ng reads on"));
    // The state is complete before prepare is called, so a ready signal sent from inside it
    // already finds the text waiting.
    fellBack_ = true;
    preparingFallback_ = true;
    waiting_ = text_;
    fallback_->prepare(language_);
}

void ServiceVoice::fallbackReady() {
    // A ready that only ends the warming is kept quiet, as prepare has queued its own outcome. If
    // the service failed meanwhile, the same signal goes on to start the reading.
    if (std::exchange(warmingFallback_, false) && !preparingFallback_)
        return;
    if (!preparingFallback_) {
        emit ready();
        return;
    }
    preparingFallback_ = false;
    if (waiting_)
        fallback_->say(*std::exchange(waiting_, std::nullopt));
}

void ServiceVoice::stop() {
    // Makes any answer still on its way stale, besides deleting its owner.
    ++request_;
    delete std::exchange(pending_, nullptr);
    // A sink that has played its text to the end stays: closing it would cut off what the
    // sound server still holds of it.
    if (playing_)
        endPlayback();
    waiting_.reset();
    preparingFallback_ = false;
    fallback_->stop();
    // The next text tries the service again.
    fellBack_ = false;
}

void ServiceVoice::endPlayback() {
    playing_ = false;
    if (sink_) {
        // Disconnected first, so that stopping is not taken for the end of the text. The sink goes
        // before the buffer is closed because it reads from it.
        sink_->disconnect(this);
        sink_->stop();
        sink_.reset();
    }
    audio_.close();
}

} // namespace devices
