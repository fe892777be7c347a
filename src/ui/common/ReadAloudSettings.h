// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ui {

// Whether new answers are read aloud, and how fast, kept in the preferences.
class ReadAloudSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
    Q_PROPERTY(bool readAnswersAloud READ readAnswersAloud WRITE setReadAnswersAloud NOTIFY
                   readAnswersAloudChanged)
    Q_PROPERTY(Speed speed READ speed WRITE setSpeed NOTIFY speedChanged)

public:
    enum class Speed { Slower, Normal, Faster };
    Q_ENUM(Speed)

    static constexpr char readAnswersAloudKey[] = "read_answers_aloud";
    static constexpr char speedKey[] = "read_aloud_speed";

    // Reads the stored choices; what is missing or unknown is off and normal.
    explicit ReadAloudSettings(QObject* parent = nullptr);

    bool readAnswersAloud() const { return readAnswersAloud_; }
    void setReadAnswersAloud(bool on);
    Speed speed() const { return speed_; }
    void setSpeed(Speed speed);
    // The engine's rate for the speed, from -1 to 1.
    double rate() const;

signals:
    void readAnswersAloudChanged();
    void speedChanged();

private:
    bool readAnswersAloud_ = false;
    Speed speed_ = Speed::Normal;
};

} // namespace ui
