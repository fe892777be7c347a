// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QTextToSpeech;

namespace devices {

// The Qt TextToSpeech engine on the voice's own thread: everything here runs there, and
// what it reports reaches the voice through queued signals. The engine reports states, not
// which text they belong to; after a stop, the next text is given only once the stopped one's
// Ready has come (or kLongestStopMs passed), so that each text's end is its own.
class SpeechEngineHost : public QObject {
    Q_OBJECT

public:
    enum Event { Began, Ended, Broke };
    static constexpr int noProblem = -1;
    // speech-dispatcher may say nothing of a text stopped before it began.
    static constexpr int kLongestStopMs = 500;

    explicit SpeechEngineHost(QStringList engines);
    ~SpeechEngineHost() override;

    // Opens the first engine with a voice for `language`, unless one is open for it already.
    void open(const QString& language);
    void setRate(double rate);
    void say(const QString& text, quint64 serial);
    void stop();

signals:
    // A speech::SpeechOutput::Problem, or noProblem.
    void opened(int problem);
    void said(int event, quint64 serial);

private:
    int tryEngine(const QString& name, const QLocale& wanted);
    void stateChanged();
    void give(const QString& text);
    void stopped();

    const QStringList engines_;
    std::unique_ptr<QTextToSpeech> engine_;
    QString language_;
    double rate_ = 0;
    // The text the engine says now, or 0.
    quint64 serial_ = 0;
    // The engine has a text of ours whose Ready is still to come.
    bool given_ = false;
    // A stopped text's Ready is still to come: it must not end the next text, which waits.
    bool stopping_ = false;
    quint64 stops_ = 0;
    std::optional<QString> next_;
};

} // namespace devices
