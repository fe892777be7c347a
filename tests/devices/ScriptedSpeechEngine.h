// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTextToSpeechEngine>

#include <functional>

namespace testsupport {

// A Qt TextToSpeech engine, built into the test as a static plugin, that behaves as
// speech-dispatcher's does but is driven by the test: it reports a text begun or ended only when
// told, and a stop's end (its Ready) only when told. Everything runs on the thread that made
// it, the voice's; the test acts on the latest engine there through onEngine(). While stuck,
// an engine does not finish opening, as speech-dispatcher's client does not on a server that
// takes the connection and never answers.
class ScriptedSpeechEngine : public QTextToSpeechEngine {
    Q_OBJECT

public:
    explicit ScriptedSpeechEngine(QObject* parent);
    ~ScriptedSpeechEngine() override;

    // The engine made last, or null.
    static ScriptedSpeechEngine* latest();
    // Waits while engines are stuck.
    static void open();
    // An engine waits in its opening.
    static bool opening();
    // The engines made from now on wait in their opening until setStuck(false).
    static void setStuck(bool stuck);
    // Blocks until `action` has run on the engine's thread.
    static void onEngine(const std::function<void(ScriptedSpeechEngine&)>& action);

    QStringList said() const { return said_; }
    void begin() { setState(QTextToSpeech::Speaking); }
    void end() { setState(QTextToSpeech::Ready); }

    QList<QLocale> availableLocales() const override;
    QList<QVoice> availableVoices() const override { return {}; }
    void say(const QString& text) override;
    void stop(QTextToSpeech::BoundaryHint) override;
    void pause(QTextToSpeech::BoundaryHint) override {}
    void resume() override {}
    double rate() const override { return 0; }
    bool setRate(double) override { return true; }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return true; }
    QLocale locale() const override { return locale_; }
    bool setLocale(const QLocale& locale) override;
    double volume() const override { return 1; }
    bool setVolume(double) override { return true; }
    QVoice voice() const override { return {}; }
    bool setVoice(const QVoice&) override { return true; }
    QTextToSpeech::State state() const override { return state_; }
    QTextToSpeech::ErrorReason errorReason() const override {
        return QTextToSpeech::ErrorReason::NoError;
    }
    QString errorString() const override { return {}; }

private:
    void setState(QTextToSpeech::State state);

    QTextToSpeech::State state_ = QTextToSpeech::Ready;
    QLocale locale_{QLocale::English};
    QStringList said_;
};

} // namespace testsupport
