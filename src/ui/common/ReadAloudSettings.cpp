// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/ReadAloudSettings.h"

#include "platform/Preferences.h"

#include <array>

namespace ui {

namespace {

using Speed = ReadAloudSettings::Speed;

// Holds the read-aloud choices in memory, loads them once in the constructor and writes each
// change back to the shared preferences. One table links a speed to its stored word and its rate,
// and is searched by word when loading and by speed when saving or asking for the rate.
struct SpeedName {
    Speed speed;
    const char* stored;
    double rate;
};
// Faster than 0.4 the voices of espeak-ng slur on a small speaker.
constexpr std::array speeds{SpeedName{Speed::Slower, "slower", -0.35},
                            SpeedName{Speed::Normal, "normal", 0.0},
                            SpeedName{Speed::Faster, "faster", 0.35}};

const SpeedName& nameOf(Speed speed) {
    // The result is dereferenced unchecked, so every Speed needs a row in the table.
    return *std::find_if(speeds.begin(), speeds.end(),
                         [speed](const SpeedName& name) { return name.speed == speed; });
}

} // namespace

ReadAloudSettings::ReadAloudSettings(QObject* parent) : QObject(parent) {
    const platform::Preferences& preferences = platform::Preferences::shared();
    // Only the exact text "true" turns this on; a missing value compares unequal.
    readAnswersAloud_ =
        preferences.text(QString::fromLatin1(readAnswersAloudKey)) == QStringLiteral("true");
    const std::optional<QString> stored = preferences.text(QString::fromLatin1(speedKey));
    // Without a match speed_ keeps its initial Normal. A stored "faster" gives Speed::Faster, and
    // rate() then returns 0.35.
    for (const SpeedName& name : speeds)
        if (stored == QLatin1String(name.stored))
            speed_ = name.speed;
}

void ReadAloudSettings::setReadAnswersAloud(bool on) {
    if (readAnswersAloud_ == on)
        return;
    // Updated and stored before the signal, so a listener finds the new value in both places.
    readAnswersAloud_ = on;
    platform::Preferences::shared().setValue(QString::fromLatin1(readAnswersAloudKey),
                                             on ? QStringLiteral("true") : QStringLiteral("false"));
    emit readAnswersAloudChanged();
}

void ReadAloudSettings::setSpeed(Speed speed) {
    if (speed_ == speed)
        return;
    speed_ = speed;
    platform::Preferences::shared().setValue(QString::fromLatin1(speedKey),
                                             QString::fromLatin1(nameOf(speed).stored));
    emit speedChanged();
}

double ReadAloudSettings::rate() const {
    return nameOf(speed_).rate;
}

} // namespace ui
