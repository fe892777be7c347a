// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>

#include <QDir>
#include <QFileInfo>

namespace speech {

// Wraps a PocketSphinx decoder behind the recogniser interface, with its model taken from one
// folder that the environment can override. load() has to succeed first, because beginUtterance()
// uses the decoder without checking it. Audio then goes in between beginUtterance() and
// endUtterance(), with a partial result after each piece and the final one at the end. A flag
// remembers whether an utterance is open; outside one, feeding or ending gives an empty result.
QString PocketSphinxRecognizer::defaultModelFolder() {
    const QString configured = qEnvironmentVariable("PARLOVA_SPEECH_MODEL");
    return configured.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us")
                                : configured;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder)
    : modelFolder_(std::move(modelFolder)) {}

// Checked one by one, since a failed load() can leave a configuration without a decoder.
PocketSphinxRecognizer::~PocketSphinxRecognizer() {
    if (decoder_)
        ps_free(decoder_);
    if (config_)
        cmd_ln_free_r(config_);
}

std::optional<DictationFailure> PocketSphinxRecognizer::load() {
    if (decoder_)
        return std::nullopt;
    const QDir folder(modelFolder_);
    const QString acoustic = folder.filePath(QStringLiteral("en-us"));
    const QString language = folder.filePath(QStringLiteral("en-us.lm.bin"));
    const QString dictionary = folder.filePath(QStringLiteral("cmudict-en-us.dict"));
    // Looked for before PocketSphinx is called, so that a model that is not installed is told
    // apart from one that is there but does not load.
    if (!QFileInfo(acoustic).isDir() || !QFileInfo(language).isFile() ||
        !QFileInfo(dictionary).isFile())
        return DictationFailure{
            DictationProblem::ModelMissing,
            QStringLiteral("The English speech model is not installed in %1").arg(modelFolder_)};
    // PocketSphinx logs every step of loading and decoding to standard error; none of it
    // helps a person at the watch.
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.toLocal8Bit().constData(),
                          "-lm", language.toLocal8Bit().constData(), "-dict",
                          dictionary.toLocal8Bit().constData(), "-logfn", "/dev/null", nullptr);
    // Without a configuration the decoder stays null, so both failures end in the report below.
    if (config_)
        decoder_ = ps_init(config_);
    if (!decoder_)
        return DictationFailure{
            DictationProblem::ModelUnreadable,
            QStringLiteral("The English speech model in %1 cannot be read").arg(modelFolder_)};
    return std::nullopt;
}

void PocketSphinxRecognizer::beginUtterance() {
    // An utterance left open is closed first, because PocketSphinx does not start one inside
    // another.
    if (inUtterance_)
        ps_end_utt(decoder_);
    ps_start_utt(decoder_);
    inUtterance_ = true;
}

SpeechRecognizer::Progress PocketSphinxRecognizer::feed(std::span<const qint16> samples) {
    if (!inUtterance_)
        return {};
    // The two flags ask for the search to run now and say that this is not the whole utterance, so
    // the words below already cover this piece.
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
    return {hypothesis(), ps_get_in_speech(decoder_) != 0};
}

QString PocketSphinxRecognizer::endUtterance() {
    if (!inUtterance_)
        return {};
    // Ending comes before the words are read, so they include the decoder's final pass.
    ps_end_utt(decoder_);
    inUtterance_ = false;
    return hypothesis();
}

QString PocketSphinxRecognizer::hypothesis() const {
    const char* words = ps_get_hyp(decoder_, nullptr);
    // Null means that nothing was recognised and becomes an empty string; otherwise the text is
    // copied out of the decoder.
    return words ? QString::fromUtf8(words).simplified() : QString();
}

} // namespace speech
