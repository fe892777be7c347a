// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {
struct HttpResult;
}

namespace speech {

// Why a recording gave no words from the chat service. The screens say it in one line.
enum class TranscriptionProblem {
    Refused,  // the service answered with an error status
    Failed,   // no answer, or one that holds no words
    TimedOut, // no answer in time
};

// Transcription of an utterance's recording by the chat service, when the service offers it
// and either transcribes on its own machine or the user allows it. The recording goes in memory
// from the dictation to one request and is dropped with it: it is never written, kept or logged.
class RecordingTranscriber : public QObject {
    Q_OBJECT
    // The user's choice, "Send recordings to the chat service for better dictation": kept in
    // the preferences, off until the user turns it on.
    Q_PROPERTY(bool allowed READ allowed WRITE setAllowed NOTIFY allowedChanged)
    // The service's settings say that it transcribes.
    Q_PROPERTY(bool offered READ offered WRITE setOffered NOTIFY offeredChanged)
    // The service's settings say that it transcribes on the machine it runs on: a recording
    // stays there, so no choice of the user's is asked for.
    Q_PROPERTY(bool onDevice READ onDevice WRITE setOnDevice NOTIFY onDeviceChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY transcribingChanged)
    // While the service prepares its model (starts it, or downloads it the first time), how
    // far it is, 0 to 100; -1 otherwise.
    Q_PROPERTY(int preparingPercent READ preparingPercent NOTIFY preparingPercentChanged)

public:
    using TokenSource = std::function<std::optional<QString>()>;

    // The preference that holds `allowed`.
    static constexpr char kAllowedPreference[] = "send_recordings_for_dictation";
    // How long the service may take before the offline words (or the keyboard) take over.
    static constexpr std::chrono::milliseconds kTimeout{10000};
    // While the service prepares its model, the recording is sent again after this pause...
    static constexpr std::chrono::milliseconds kPreparingPause{500};
    // ...until the preparation goes this long without getting further: the service's own
    // bound for a stalled load.
    static constexpr std::chrono::seconds kPreparingStall{120};

    // `token` gives the auth token the chat API is called with.
    explicit RecordingTranscriber(TokenSource token, QObject* parent = nullptr);

    bool allowed() const;
    void setAllowed(bool allowed);
    bool offered() const { return offered_; }
    void setOffered(bool offered);
    bool onDevice() const { return onDevice_; }
    void setOnDevice(bool onDevice);
    bool active() const { return offered_ && (onDevice_ || allowed()); }
    bool transcribing() const { return transcribing_; }
    int preparingPercent() const { return preparingPercent_; }

    // Sends `samples` (16 kHz mono 16-bit) to be transcribed in `language` (ISO 639-1), in
    // place of any request still under way; transcribed() or failed() follows, once. The
    // recording is kept, and sent again, while the service answers that it prepares its model.
    // Does nothing unless active.
    void transcribe(const QByteArray& samples, const QString& language);
    // Drops the request under way; nothing follows for it.
    void abandon();

signals:
    void allowedChanged();
    void offeredChanged();
    void onDeviceChanged();
    void activeChanged();
    void transcribingChanged();
    void preparingPercentChanged();
    void transcribed(const QString& words);
    void failed(speech::TranscriptionProblem problem);

private:
    // One request for the kept recording.
    void send();
    void received(quint64 request, const platform::HttpResult& result);
    // The service prepares its model: the recording goes again after a pause, unless the
    // preparation has stalled.
    void waitForModel(int percent);
    void finish(quint64 request, const std::optional<QString>& words, TranscriptionProblem problem);
    // Forgets the request and its recording: a late answer or time-out of it is ignored.
    void endRequest();
    void setTranscribing(bool transcribing);
    void setPreparingPercent(int percent);
    // Sets one of what the service's settings say, with the signals it and `active` give.
    void setServiceFlag(bool& flag, bool value, void (RecordingTranscriber::*changed)());

    TokenSource token_;
    bool offered_ = false;
    bool onDevice_ = false;
    bool transcribing_ = false;
    int preparingPercent_ = -1;
    // One for each request, so that a late answer or time-out of an earlier one is ignored.
    quint64 request_ = 0;
    // The owner of the request under way and its time-out, or of the pause before the next
    // one: deleting it aborts the request.
    QObject* pending_ = nullptr;
    // The owner of the time-out of the service's preparation, restarted as it gets further.
    QObject* preparing_ = nullptr;
    QByteArray recording_;
    QString language_;
};

} // namespace speech
