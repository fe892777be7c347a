// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <memory>

class QTextToSpeech;

namespace devices {

// The Qt TextToSpeech engine on the voice's own thread: everything here runs there, and
// what it reports reaches the voice through queued signals.
class SpeechEngineHost : public QObject {
    Q_OBJECT

public:
    enum Event { Began, Ended, Broke };
    static constexpr int noProblem = -1;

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

    const QStringList engines_;
    std::unique_ptr<QTextToSpeech> engine_;
    QString language_;
    double rate_ = 0;
    quint64 serial_ = 0;
};

} // namespace devices
