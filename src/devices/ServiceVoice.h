// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/SpeechOutput.h"

#include <QAudio>
#include <QBuffer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAudioSink;

namespace platform {
struct HttpResult;
}

namespace devices {

// The voice that reads answers in the chat service's own natural voice where the service has
// one for the language (its settings say which), played through Qt Multimedia; in any other
// language `fallback` (speech-dispatcher) speaks. When the service's voice fails, the fallback
// says the text instead, and the rest of that reading, with one diagnostic line.
class ServiceVoice : public speech::SpeechOutput {
    Q_OBJECT

public:
    using TokenSource = std::function<std::optional<QString>()>;
    // How long the service may take to answer before the fallback says the text.
    static constexpr double kLongestFetch = 3.0;

    // `token` gives the auth token of the chat API; `soundOutput` whether there is a speaker.
    ServiceVoice(std::unique_ptr<speech::SpeechOutput> fallback, TokenSource token,
                 std::function<bool()> soundOutput, QObject* parent = nullptr);
    ~ServiceVoice() override;

    // The languages (ISO 639-1) the service speaks, from its settings.
    void setLanguages(const QStringList& languages);

    void prepare(const QString& language) override;
    void setRate(double rate) override;
    void say(const QString& text) override;
    void stop() override;

private:
    bool serviceSpeaks() const;
    // Whether `request` is the one under way; it is then over.
    bool endFetch(quint64 request);
    void fetched(const platform::HttpResult& result);
    bool play(const QByteArray& wav);
    void audioStateChanged(QAudio::State state);
    void fallBack(const QString& reason);
    void fallbackReady();
    void endPlayback();

    std::unique_ptr<speech::SpeechOutput> fallback_;
    TokenSource token_;
    std::function<bool()> soundOutput_;
    QStringList languages_;
    QString language_;
    double rate_ = 0;
    // The fallback speaks until the reading ends.
    bool fellBack_ = false;
    // The fallback is being prepared for this reading; the text waits for it.
    bool preparingFallback_ = false;
    // The fallback is started beside the service's voice; what it says of that is not told.
    bool warmingFallback_ = false;
    std::optional<QString> waiting_;
    QString text_;
    // The owner of the request under way and its time-out: deleting it aborts both.
    QObject* pending_ = nullptr;
    quint64 request_ = 0;
    QBuffer audio_;
    std::unique_ptr<QAudioSink> sink_;
    // The sink plays a text of ours; after its end the sink stays until the next text.
    bool playing_ = false;
    bool begun_ = false;
};

} // namespace devices
