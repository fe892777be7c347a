// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SpeechSynthesizer.h"

#include <QLocale>
#include <QTextToSpeech>

namespace devices {

namespace {

// "en", "en-GB" and "en_US" all ask for English.
QLocale::Language languageOf(const QString& code) {
    return QLocale(code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0)).language();
}

} // namespace

// Not flite: Debian 12's flite plugin (Qt 6.4.2) crashes in its audio output or fails in most
// runs, and a voice must never take the watch down.
QStringList SpeechSynthesizer::defaultEngines() {
    return {QStringLiteral("speechd")};
}

SpeechSynthesizer::SpeechSynthesizer(QStringList engines, QObject* parent)
    : SpeechOutput(parent), engines_(std::move(engines)) {}

SpeechSynthesizer::~SpeechSynthesizer() = default;

std::optional<speech::SpeechOutput::Problem> SpeechSynthesizer::prepare(const QString& language) {
    if (engine_ && language == language_ && engine_->state() != QTextToSpeech::Error)
        return std::nullopt;
    language_ = language;
    const QLocale wanted(languageOf(language));
    const QStringList available = QTextToSpeech::availableEngines();
    std::optional<Problem> problem = Problem::NoEngine;
    for (const QString& name : engines_) {
        if (!available.contains(name))
            continue;
        const std::optional<Problem> tried = useEngineFor(name, wanted);
        if (!tried)
            return std::nullopt;
        // A voice missing in one engine says more than an engine that does not start.
        if (*tried == Problem::NoVoice || problem == Problem::NoEngine)
            problem = tried;
    }
    engine_.reset();
    return problem;
}

std::optional<speech::SpeechOutput::Problem>
SpeechSynthesizer::useEngineFor(const QString& name, const QLocale& wanted) {
    auto engine = std::make_unique<QTextToSpeech>(name);
    if (engine->state() == QTextToSpeech::Error)
        return Problem::NoEngine;
    if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
        return Problem::NoVoice;
    const QList<QLocale> locales = engine->availableLocales();
    const auto voice = std::find_if(locales.begin(), locales.end(), [&](const QLocale& locale) {
        return locale.language() == wanted.language();
    });
    if (voice == locales.end())
        return Problem::NoVoice;
    // The locale of the language's own country when the engine has it (de_DE over de_AT).
    const auto exact = std::find(locales.begin(), locales.end(), wanted);
    engine->setLocale(exact != locales.end() ? *exact : *voice);
    engine->setRate(rate_);
    engine_ = std::move(engine);
    connect(engine_.get(), &QTextToSpeech::stateChanged, this,
            &SpeechSynthesizer::engineStateChanged);
    return std::nullopt;
}

void SpeechSynthesizer::setRate(double rate) {
    rate_ = rate;
    if (engine_)
        engine_->setRate(rate);
}

void SpeechSynthesizer::say(const QString& text) {
    if (!engine_) {
        emit failed(Problem::NoEngine);
        return;
    }
    saying_ = true;
    begun_ = false;
    engine_->say(text);
}

void SpeechSynthesizer::stop() {
    saying_ = false;
    if (engine_)
        engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
}

void SpeechSynthesizer::engineStateChanged() {
    if (!saying_)
        return;
    switch (engine_->state()) {
    case QTextToSpeech::Speaking:
        if (!std::exchange(begun_, true))
            emit started();
        break;
    case QTextToSpeech::Ready:
        // A text may be over before the engine reports that it began.
        if (!std::exchange(begun_, true))
            emit started();
        saying_ = false;
        emit finished();
        break;
    case QTextToSpeech::Error:
        saying_ = false;
        emit failed(Problem::NoEngine);
        break;
    case QTextToSpeech::Paused:
        break;
    }
}

} // namespace devices
