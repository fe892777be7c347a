// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

namespace speech {

// A text-to-speech engine that says one text at a time. The caller waits for finished()
// before it gives the next text, so a stop never leaves a queue behind in the engine.
// Starting an engine can take seconds, so choosing the voice is asynchronous.
class SpeechOutput : public QObject {
    Q_OBJECT

public:
    // Why the engine cannot speak.
    enum class Problem {
        NoEngine,      // no text-to-speech engine could be started
        NoVoice,       // the engines have no voice for the language
        NotResponding, // the engine took a text and did not begin or end it in time
        NoSound        // there is no sound output to speak into
    };
    Q_ENUM(Problem)

    using QObject::QObject;

    // Chooses a voice for `language` (BCP 47, such as "de" or "en-GB"), starting the engine
    // when it is not yet; ready() follows, or failed() with what stands in the way.
    virtual void prepare(const QString& language) = 0;
    // -1 (slowest) to 1 (fastest); 0 is the voice's normal pace.
    virtual void setRate(double rate) = 0;
    // Begins to say `text`; started() and then finished() follow, or failed().
    virtual void say(const QString& text) = 0;
    // Stops at once; nothing follows for the text being said. Also told when a reading ends.
    virtual void stop() = 0;

signals:
    void ready();
    void started();
    void finished();
    void failed(speech::SpeechOutput::Problem problem);
};

} // namespace speech
