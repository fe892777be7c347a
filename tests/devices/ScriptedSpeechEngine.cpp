// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedSpeechEngine.h"

#include <QMetaObject>
#include <QMutex>
#include <QTextToSpeechPlugin>
#include <QWaitCondition>

namespace testsupport {

namespace {

// Never destroyed: a stuck engine's thread may still wait on it when the process ends.
struct Shared {
    // Guards all the fields below, which are used both by the thread that makes the engines and by
    // the test's thread.
    QMutex mutex;
    QWaitCondition unstuck;
    bool stuck = false;
    // Counts the calls now inside open(), so it is above zero while one of them waits.
    int opening = 0;
    ScriptedSpeechEngine* newest = nullptr;
};

Shared& shared() {
    static Shared* const state = new Shared;
    return *state;
}

} // namespace

ScriptedSpeechEngine::ScriptedSpeechEngine(QObject* parent) : QTextToSpeechEngine(parent) {
    const QMutexLocker lock(&shared().mutex);
    shared().newest = this;
}

ScriptedSpeechEngine::~ScriptedSpeechEngine() {
    const QMutexLocker lock(&shared().mutex);
    // A newer engine may have been made before this one is destroyed, and its entry must then
    // stay.
    if (shared().newest == this)
        shared().newest = nullptr;
}

ScriptedSpeechEngine* ScriptedSpeechEngine::latest() {
    const QMutexLocker lock(&shared().mutex);
    return shared().newest;
}

void ScriptedSpeechEngine::setStuck(bool value) {
    const QMutexLocker lock(&shared().mutex);
    shared().stuck = value;
    shared().unstuck.wakeAll();
}

void ScriptedSpeechEngine::open() {
    QMutexLocker lock(&shared().mutex);
    ++shared().opening;
    // Waiting releases the mutex, so setStuck() and opening() can still run meanwhile. The loop
    // checks again after each wake-up, since a wake-up alone does not mean that stuck was cleared.
    while (shared().stuck)
        shared().unstuck.wait(&shared().mutex);
    --shared().opening;
}

bool ScriptedSpeechEngine::opening() {
    const QMutexLocker lock(&shared().mutex);
    return shared().opening > 0;
}

void ScriptedSpeechEngine::onEngine(const std::function<void(ScriptedSpeechEngine&)>& action) {
    ScriptedSpeechEngine* engine = latest();
    Q_ASSERT(engine);
    // The blocking call keeps `action` alive although it is captured by reference. Calling this
    // from the engine's own thread would deadlock.
    QMetaObject::invokeMethod(
        engine, [engine, &action] { action(*engine); }, Qt::BlockingQueuedConnection);
}

QList<QLocale> ScriptedSpeechEngine::availableLocales() const {
    return {QLocale(QLocale::English, QLocale::UnitedStates)};
}

bool ScriptedSpeechEngine::setLocale(const QLocale& locale) {
    locale_ = locale;
    return true;
}

void ScriptedSpeechEngine::say(const QString& text) {
    // Only records the text; the state changes when the test calls begin() or end().
    said_ << text;
}

// As speech-dispatcher's engine: the stop's Ready comes later, when the server reports it.
void ScriptedSpeechEngine::stop(QTextToSpeech::BoundaryHint) {}

void ScriptedSpeechEngine::setState(QTextToSpeech::State state) {
    // Repeating a state is silent: two begin() calls in a row emit one stateChanged.
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

// The engine "scripted".
class ScriptedSpeechPlugin : public QObject, public QTextToSpeechPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/6.0" FILE
                          "ScriptedSpeechEngine.json")
    Q_INTERFACES(QTextToSpeechPlugin)

public:
    QTextToSpeechEngine* createTextToSpeechEngine(const QVariantMap&, QObject* parent,
                                                  QString*) const override {
        // Waits before constructing, so a stuck engine is not yet returned by latest().
        ScriptedSpeechEngine::open();
        return new ScriptedSpeechEngine(parent);
    }
};

} // namespace testsupport

#include "ScriptedSpeechEngine.moc"
