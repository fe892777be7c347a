// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SpeechEngineHost.h"

#include "speech/SpeechOutput.h"

#include <QTextToSpeech>
#include <QTimer>

namespace devices {

namespace {

using Problem = speech::SpeechOutput::Problem;

// "en", "en-GB" and "en_US" all ask for English.
QLocale::Language languageOf(const QString& code) {
    // Only the part before the first '-' or '_' counts. A code QLocale does not know gives the C
    // language, which tryEngine() answers with NoVoice.
    return QLocale(code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0)).language();
}

} // namespace

SpeechEngineHost::SpeechEngineHost(QStringList engines) : engines_(std::move(engines)) {}

SpeechEngineHost::~SpeechEngineHost() = default;

void SpeechEngineHost::open(const QString& language) {
    // An engine in its error state is not reused, so asking again for the same language starts a
    // fresh one.
    if (engine_ && language == language_ && engine_->state() != QTextToSpeech::Error) {
        emit opened(noProblem);
        return;
    }
    engine_.reset();
    // The old engine is gone and its Ready with it; a text for the new engine must not wait for
    // that.
    given_ = stopping_ = false;
    next_.reset();
    language_ = language;
    const QLocale wanted(languageOf(language));
    const QStringList available = QTextToSpeech::availableEngines();
    int problem = int(Problem::NoEngine);
    for (const QString& name : engines_) {
        if (!available.contains(name))
            continue;
        const int tried = tryEngine(name, wanted);
        if (tried == noProblem) {
            emit opened(noProblem);
            return;
        }
        // A voice missing in one engine says more than an engine that does not start.
        if (tried == int(Problem::NoVoice))
            problem = tried;
    }
    emit opened(problem);
}

int SpeechEngineHost::tryEngine(const QString& name, const QLocale& wanted) {
    // The engine stays local until it has passed every check, so a failed try destroys it and
    // leaves engine_ null.
    auto engine = std::make_unique<QTextToSpeech>(name);
    if (engine->state() == QTextToSpeech::Error)
        return int(Problem::NoEngine);
    if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
        return int(Problem::NoVoice);
    const QList<QLocale> locales = engine->availableLocales();
    const auto voice = std::find_if(locales.begin(), locales.end(), [&](const QLocale& locale) {
        return locale.language() == wanted.language();
    });
    if (voice == locales.end())
        return int(Problem::NoVoice);
    // The locale of the language's own country when the engine has it (de_DE over de_AT).
    const auto exact = std::find(locales.begin(), locales.end(), wanted);
    // `wanted` is made from the language alone, so "en-GB" looks for en_US first and then takes
    // the first English locale listed.
    engine->setLocale(exact != locales.end() ? *exact : *voice);
    engine->setRate(rate_);
    engine_ = std::move(engine);
    connect(engine_.get(), &QTextToSpeech::stateChanged, this, &SpeechEngineHost::stateChanged);
    return noProblem;
}

void SpeechEngineHost::setRate(double rate) {
    rate_ = rate;
    if (engine_)
        engine_->setRate(rate);
}

void SpeechEngineHost::say(const QString& text, quint64 serial) {
    serial_ = serial;
    if (!engine_) {
        emit said(Broke, std::exchange(serial_, 0));
        return;
    }
    // Only the newest text waits: after a stop, saying A and then B before the Ready leaves B
    // alone to be spoken.
    if (stopping_)
        next_ = text;
    else
        give(text);
}

void SpeechEngineHost::give(const QString& text) {
    given_ = true;
    engine_->say(text);
}

void SpeechEngineHost::stop() {
    serial_ = 0;
    next_.reset();
    // With nothing given no Ready would come, and the next text would wait out the whole time
    // limit for nothing.
    if (!engine_ || !given_)
        return;
    // Set before the call, so that a Ready coming from inside stop() already counts as the stopped
    // text's end.
    stopping_ = true;
    engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
    // The number ties each timer to its own stop. With stops at 0 and 400 ms, the timer firing at
    // 500 ms holds 1 while stops_ is 2, so it does not cut the second wait short.
    QTimer::singleShot(kLongestStopMs, this, [this, stop = ++stops_] {
        if (stopping_ && stop == stops_)
            stopped();
    });
}

// The stopped text is over: the next one, given meanwhile, goes to the engine.
void SpeechEngineHost::stopped() {
    stopping_ = false;
    given_ = false;
    if (next_)
        give(*std::exchange(next_, std::nullopt));
}

void SpeechEngineHost::stateChanged() {
    const QTextToSpeech::State state = engine_->state();
    if (state == QTextToSpeech::Ready || state == QTextToSpeech::Error)
        given_ = false;
    // serial_ may already belong to the text waiting in next_, so no state of the stopped text may
    // be reported under it.
    if (stopping_) {
        // A stopped text may begin late; its Ready or error ends it.
        if (state == QTextToSpeech::Ready || state == QTextToSpeech::Error)
            stopped();
        return;
    }
    if (serial_ == 0)
        return;
    switch (state) {
    case QTextToSpeech::Speaking:
        emit said(Began, serial_);
        break;
    case QTextToSpeech::Ready:
        // The serial is cleared as it is reported, so one text has one end and a later Ready
        // reports nothing.
        emit said(Ended, std::exchange(serial_, 0));
        break;
    case QTextToSpeech::Error:
        emit said(Broke, std::exchange(serial_, 0));
        break;
    case QTextToSpeech::Paused:
        break;
    }
}

} // namespace devices
