// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoRun.h"

#include "ServiceAddress.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace demo {

namespace {

// Runs the demo from start to finish: a virtual display, the service if one is needed, the watch
// and the phone companion, then key events and taps that play the user. The watch reports its
// state in a transcript file, and nearly every step here is an action followed by a wait until
// that file shows its effect. Steps return 0 to go on or an exit status that the caller passes
// straight up. run() sets things up in a fixed order, and drive() then needs the display, the
// window and a fresh transcript to be there.
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // stdout is normally buffered in full when it goes to a file or a pipe; flushing shows
    // progress at once and keeps it in order with what complain() writes to stderr.
    std::fflush(stdout);
}

void complain(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
}

// An empty XDG_STATE_HOME counts as unset, as the XDG base directory rules ask; the folder is then
// ~/.local/state/parlova-watch.
QString stateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (state.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : state) +
           QStringLiteral("/parlova-watch");
}

QStringList lastLines(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A log that ends in a line break splits into one extra empty string, which the -1 makes up
    // for: 25 lines give 26 parts, and with a count of 20 the cut at 5 leaves the last 20 lines
    // and the empty part. qMax() keeps the start at 0 for a short log.
    return lines.mid(qMax(0, lines.size() - count - 1));
}

// Returned when a step stopped because harness::interrupted() holds, so that an interruption is
// not reported as a failure of the demo.
constexpr int interruptedStatus = 130;

// The latest request failed or brought nothing: the window shows its failure notice.
bool failed(const DemoTranscript& transcript) {
    return transcript.has(QStringLiteral("answer: failed")) ||
           transcript.has(QStringLiteral("answer: unanswered"));
}

} // namespace

// transcriptFile_ is built from logs_, and members are initialised in the order of their
// declaration, so logs_ has to stay declared before it.
DemoRun::DemoRun(DemoOptions options)
    : options_(std::move(options)), logs_(stateFolder()),
      transcriptFile_(logs_ + QStringLiteral("/demo-transcript.txt")) {}

int DemoRun::run() {
    for (const QString& program :
         {options_.programs.watch, options_.programs.service, options_.programs.phone})
        if (!QFileInfo(program).isExecutable()) {
            complain(QStringLiteral("run: %1 was not found").arg(program));
            return 1;
        }
    // The address comes from the watch program itself, so the service is looked for, and if need
    // be started, where this watch will connect.
    const std::optional<ServiceAddress> address = ServiceAddress::ofWatch(options_.programs.watch);
    if (!address) {
        complain(QStringLiteral("run: %1 --version names no settings service")
                     .arg(options_.programs.watch));
        return 1;
    }
    // The display, the service, the watch and the companion are all given log paths in this
    // folder, so it has to exist before the first of them starts.
    QDir().mkpath(logs_);
    if (!display_.start(logs_ + QStringLiteral("/xvfb.log"))) {
        if (harness::interrupted())
            return interruptedStatus;
        complain(QStringLiteral("run: Xvfb did not start"));
        return 1;
    }
    if (const int status = startService(*address); status != 0)
        return status;
    if (const int status = startWatchAndPhone(); status != 0)
        return status;
    return drive();
}

// Settles who answers the watch: a service already there is used as it is, an address that is not
// local is left alone, and otherwise a service is started on the local port. In the first two
// cases service options are an error, because no process would receive them.
int DemoRun::startService(const ServiceAddress& address) {
    if (address.answers()) {
        if (!options_.serviceOptions.isEmpty()) {
            complain(QStringLiteral("run: a service already answers at %1, so %2 cannot "
                                    "apply;\nstop that service first")
                         .arg(address.url, options_.serviceOptions.constFirst()));
            return 1;
        }
        say(QStringLiteral("run: using the service that answers at %1").arg(address.url));
        return 0;
    }
    if (!address.local()) {
        if (!options_.serviceOptions.isEmpty()) {
            complain(QStringLiteral("run: %1 needs a build that uses the local service")
                         .arg(options_.serviceOptions.constFirst()));
            return 2;
        }
        say(QStringLiteral("run: nothing answers at %1; the watch will wait on its start screen")
                .arg(address.url));
        // This still counts as success: the watch can open without a service, and drive() then
        // waits for the chat screen and fails if it does not come.
        return 0;
    }
    const QString log = logs_ + QStringLiteral("/service.log");
    say(QStringLiteral("run: starting parlova-service on port %1 (log: %2)")
            .arg(address.port)
            .arg(log));
    // The wait also ends when the service exits, so a bad option is reported at once and not after
    // 15 seconds. The last running() then tells the two endings apart: an exited service makes the
    // whole chain false.
    const bool started =
        service_.start(options_.programs.service,
                       QStringList{QStringLiteral("--port"), QString::number(address.port)} +
                           options_.serviceOptions,
                       QProcessEnvironment::systemEnvironment(), log) &&
        harness::waitUntil(15000, [&] { return address.answers() || !service_.running(); }) &&
        service_.running();
    if (started)
        return 0;
    if (harness::interrupted())
        return interruptedStatus;
    complain(QStringLiteral("run: parlova-service did not start; the end of %1:").arg(log));
    complain(lastLines(log, 20).join(QLatin1Char('\n')));
    return 1;
}

int DemoRun::startWatchAndPhone() {
    // Leftovers of an earlier run would end the waits too early: an old "screen: chat" line would
    // pass for sign-in, and an old screenshot already has a size above 0.
    QFile::remove(transcriptFile_);
    QFile::remove(options_.screenshotFile);
    // The token the watch stores goes with this keyring; the next demo signs in again with
    // the phone's identifier.
    if (const std::optional<QString> problem =
            keyring_.start(logs_ + QStringLiteral("/session-bus.log")))
        return fail(QStringLiteral("the throw-away keyring did not start: ") + *problem);
    // From here on the watch has its own environment. DISPLAY and the xcb platform put its window
    // on this run's Xvfb, where input_ looks for it, and not on the user's desktop.
    QProcessEnvironment environment = keyring_.sessionFor(QProcessEnvironment::systemEnvironment());
    environment.insert(QStringLiteral("DISPLAY"), display_.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The companion starts from the plain system environment, without the changes made for the
    // throw-away keyring and the virtual display.
    QProcessEnvironment phoneEnvironment = QProcessEnvironment::systemEnvironment();
    if (!options_.readAloudFile.isEmpty()) {
        readAloud_ = std::make_unique<ReadAloudRecording>();
        if (const std::optional<QString> problem = readAloud_->start())
            return fail(QStringLiteral("the sound server for --read-aloud did not start: ") +
                        *problem);
        // This builds on the variables set so far and replaces the whole environment, so it has to
        // stay after the display settings and before the companion copies the runtime folder.
        environment = readAloud_->environmentFor(environment);
        // The phone link's socket is in the runtime folder, so the companion uses the same;
        // its own settings stay, so the watch signs in as the same device as on other runs.
        phoneEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                                environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    }
    // These two paths are the watch's way back to this process: the methods below poll the
    // transcript, and drive() waits for the screenshot.
    QStringList arguments{QStringLiteral("--transcript"), transcriptFile_,
                          QStringLiteral("--screenshot"), options_.screenshotFile};
    if (!options_.dictationFile.isEmpty())
        arguments << QStringLiteral("--dictation-file") << options_.dictationFile;
    if (options_.round)
        arguments << QStringLiteral("--round");
    if (options_.listen)
        arguments << QStringLiteral("--listen");
    if (options_.sendRecordings) {
        // This has to come before the watch starts, since a process gets its environment at its
        // start and a later change would not reach it.
        if (const std::optional<QString> problem = allowRecordings(environment))
            return fail(*problem);
        say(QStringLiteral("run: the watch sends its recordings to the chat service for "
                           "transcription (for this run only)"));
    }
    const QString watchLog = logs_ + QStringLiteral("/watch.log");
    say(QStringLiteral("run: opening the watch window (log: %1)").arg(watchLog));
    if (!watch_.start(options_.programs.watch, arguments, environment, watchLog))
        return fail(QStringLiteral("the watch did not start (%1)").arg(watch_.errorText()));

    // The companion keeps its device identifier in its own settings, so it is the same each run.
    const QString phoneLog = logs_ + QStringLiteral("/phone.log");
    say(QStringLiteral("run: starting parlova-phone (log: %1)").arg(phoneLog));
    if (!phone_.start(options_.programs.phone, {}, phoneEnvironment, phoneLog))
        return fail(QStringLiteral("the companion did not start (%1)").arg(phone_.errorText()));
    return 0;
}

// Writes the setting to a preferences file in the folder of this run and points XDG_CONFIG_HOME
// there. Returns what went wrong, or nullopt on success; the environment is changed only on
// success.
std::optional<QString> DemoRun::allowRecordings(QProcessEnvironment& environment) {
    if (!configHome_.isValid())
        return QStringLiteral("no throw-away config folder for the watch");
    // The watch's own preference for the setting, in a config folder of this run, so that
    // the user's own choice stays as it is.
    QSettings preferences(configHome_.filePath(QStringLiteral("parlova-watch/preferences.ini")),
                          QSettings::IniFormat);
    preferences.setValue(QStringLiteral("send_recordings_for_dictation"), true);
    // QSettings may put off writing until later; sync() writes now, so the watch finds the setting
    // when it starts, and status() can then report a write error.
    preferences.sync();
    if (preferences.status() != QSettings::NoError)
        return QStringLiteral("the watch's preferences could not be written");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_.path());
    return std::nullopt;
}

// Waits for sign-in, enters the prompt in the way the options ask for, sends it and waits for the
// answer and the screenshot. The --history mode leaves early through printHistory(), with nothing
// sent.
int DemoRun::drive() {
    say(QStringLiteral("run: waiting for sign-in (the start screen shows for at least 5 seconds)"));
    if (!waitForLine(60000, QStringLiteral("screen: chat")))
        return fail(QStringLiteral("the chat screen did not appear"));
    input_ = harness::XInput(display_.name());
    const std::optional<quint64> window = input_.findWindow(QStringLiteral("Parlova"));
    if (!window)
        return fail(QStringLiteral("the watch window was not found"));
    // Kept in a member because the taps and pointer moves in the other methods are aimed at this
    // window, so none of them may run before this point.
    window_ = *window;
    // Without a window manager this may fail; the keyboard then follows the pointer.
    input_.focus(window_);
    if (options_.showHistory)
        return printHistory();
    if (!options_.lastChatPrompt.isEmpty())
        if (const int opened = openLastChat(); opened != 0)
            return opened;
    // An opened chat's last answer is complete already; the new one follows a new prompt.
    const int promptsBefore = transcript().count(QStringLiteral("user: "));
    // parseDemoOptions() lets just one of the three sources through, so the order of the tests
    // decides nothing between them. Each way leaves the words entered but not sent.
    const int entered = !options_.lastChatPrompt.isEmpty() ? enterPrompt(options_.lastChatPrompt)
                        : options_.dictationFile.isEmpty() ? enterPrompt(options_.prompt)
                                                           : speakPrompt();
    if (entered != 0)
        return entered;
    // Recording begins after the prompt is entered and before Return sends it, so the beginning of
    // the reading is not missed and the time spent on entering is left out.
    if (readAloud_)
        if (const std::optional<QString> problem = readAloud_->beginRecording())
            return fail(QStringLiteral("the speaker cannot be recorded: ") + *problem);
    if (!input_.key(QStringLiteral("Return")))
        return fail(QStringLiteral("the prompt could not be sent"));
    say(QStringLiteral("run: prompt sent, waiting for the answer"));
    // The count guards against an older answer: if the opened chat shows 3 "user: " lines, a
    // complete answer counts only once a fourth is there. Spoken words are noted during this wait
    // too, as reading may begin before the answer is complete.
    const auto answered = [&] {
        const DemoTranscript now = transcript();
        noteSpoken(now);
        return now.count(QStringLiteral("user: ")) > promptsBefore &&
               (now.has(QStringLiteral("answer: complete")) || failed(now));
    };
    if (!harness::waitUntil(120000, answered))
        return fail(QStringLiteral("no complete answer arrived"));
    // The file may exist before anything has been written to it, so its size is tested and not its
    // presence.
    if (!harness::waitUntil(10000,
                            [this] { return QFileInfo(options_.screenshotFile).size() > 0; }))
        return fail(QStringLiteral("no screenshot was saved"));

    // One snapshot serves both the printed conversation and the verdict, so the two agree; it is
    // taken before hearReading(), which can go on for minutes.
    const DemoTranscript ended = transcript();
    const QStringList conversation = ended.conversation();
    // A failed answer is not read aloud; its notice shows in the screenshot.
    const bool answerFailed = failed(ended);
    if (readAloud_ && !answerFailed)
        if (const int status = hearReading(); status != 0)
            return status;

    say(QString());
    for (const QString& line : conversation)
        say(line);
    for (const QString& line : spokenLines_)
        say(line);
    say(QString());
    say(QStringLiteral("run: screenshot saved to %1").arg(options_.screenshotFile));
    // Reported only after the conversation and the screenshot's path have been printed, so both
    // are at hand when the exit status says that the answer failed.
    if (answerFailed)
        return fail(QStringLiteral("the answer failed; the window offers Retry"));
    if (readAloud_)
        say(QStringLiteral("run: the reading saved to %1 (%2 s, %3 s of it speech)")
                .arg(options_.readAloudFile)
                .arg(readAloud_->recordedSeconds(), 0, 'f', 1)
                .arg(readAloud_->soundSeconds(), 0, 'f', 1));
    return 0;
}

// Called on each poll, so the same words turn up many times; only a change from the last line is
// added. Polls that see "One", "One", "Two" leave two lines, while words that return after others
// are listed again.
void DemoRun::noteSpoken(const DemoTranscript& now) {
    const QString words = now.value(QStringLiteral("speaking"));
    const QString line = QStringLiteral("speaking: ") + words;
    if (!words.isEmpty() && (spokenLines_.isEmpty() || spokenLines_.last() != line))
        spokenLines_ << line;
}

int DemoRun::hearReading() {
    // Every piece the watch says shows in the transcript while it is said; the reading is
    // over when no "speaking" line is left, or it cannot be (a "read-aloud" line says why).
    const auto over = [this] {
        const DemoTranscript now = transcript();
        noteSpoken(now);
        // An empty spokenLines_ means that the reading has not begun, and without that test the
        // wait would end before the first piece. Lines noted during the wait in drive() count as
        // well, so a reading that ended early is recognised.
        return !now.value(QStringLiteral("read-aloud")).isEmpty() ||
               (!spokenLines_.isEmpty() && !now.named(QStringLiteral("speaking")));
    };
    if (!harness::waitUntil(180000, over))
        return fail(QStringLiteral("the watch did not finish reading the answer"));
    // The wait also ends on a "read-aloud" line, which says why there is no reading; its text
    // becomes the error.
    if (const QString notice = transcript().value(QStringLiteral("read-aloud")); !notice.isEmpty())
        return fail(notice);
    // What the sound server played reaches the recording a moment later.
    if (!harness::pause(500))
        return interruptedStatus;
    if (!readAloud_->save(options_.readAloudFile))
        return fail(QStringLiteral("the reading could not be saved to ") + options_.readAloudFile);
    return 0;
}

// A tap on the History control, where the transcript says it is.
int DemoRun::openHistory() {
    std::optional<QPoint> control;
    // The lambda stores the position as it tests for it, so the tap uses the very value that ended
    // the wait. tapInputRow() works in the same way.
    const auto reported = [&] {
        control = transcript().historyControl();
        return control.has_value();
    };
    if (!harness::waitUntil(10000, reported))
        return fail(QStringLiteral("the watch did not report where its History control is"));
    if (!input_.click(window_, *control))
        return fail(QStringLiteral("the History control could not be tapped"));
    // An open history may not show its list yet; waiting for a first row or the note that it is
    // empty lets printHistory() and openLastChat() read a settled state.
    const auto listed = [this] {
        const DemoTranscript now = transcript();
        return now.has(QStringLiteral("history: open")) &&
               (now.historyFirstRow() || !now.value(QStringLiteral("history empty")).isEmpty());
    };
    if (!harness::waitUntil(10000, listed))
        return fail(QStringLiteral("the history did not open"));
    return 0;
}

// Prints the rows as the transcript gives them, or the watch's own note when there are none; an
// empty history is a success here, unlike in openLastChat().
int DemoRun::printHistory() {
    if (const int opened = openHistory(); opened != 0)
        return opened;
    const DemoTranscript shown = transcript();
    say(QString());
    const QStringList rows = shown.historyRows();
    if (rows.isEmpty())
        say(shown.value(QStringLiteral("history empty")));
    for (const QString& row : rows)
        say(row);
    say(QString());
    return 0;
}

int DemoRun::openLastChat() {
    if (const int opened = openHistory(); opened != 0)
        return opened;
    // The position and the title come from the same snapshot, so the title that is printed belongs
    // to the row that is tapped.
    const DemoTranscript shown = transcript();
    const std::optional<QPoint> row = shown.historyFirstRow();
    if (!row)
        return fail(QStringLiteral("the history holds no chat to open"));
    say(QStringLiteral("run: opening \"%1\"").arg(shown.historyRows().value(0)));
    if (!input_.click(window_, *row))
        return fail(QStringLiteral("the chat could not be tapped"));
    // Both lines are needed: the history has to be gone and the conversation laid out before
    // Return and the typed text are sent to the window.
    const auto opened = [this] {
        const DemoTranscript now = transcript();
        return now.has(QStringLiteral("history: closed")) &&
               now.has(QStringLiteral("layout: conversation"));
    };
    if (!harness::waitUntil(10000, opened))
        return fail(QStringLiteral("the chat did not open"));
    return 0;
}

int DemoRun::enterPrompt(const QString& prompt) {
    // Return on the chat screen opens the text-entry sheet with the keyboard; the pointer
    // rests in the window, where the keyboard follows it.
    if (!input_.moveTo(window_, QPoint(5, 5)) || !input_.key(QStringLiteral("Return")))
        return fail(QStringLiteral("the key events did not reach the window"));
    // Text typed before the sheet is open would go to the chat screen instead of the field.
    if (!waitForLine(10000, QStringLiteral("sheet: open")))
        return fail(QStringLiteral("the text-entry sheet did not open"));
    // The field takes the focus once the sheet has come in.
    if (!harness::pause(300))
        return interruptedStatus;
    if (!input_.type(prompt, 20))
        return fail(QStringLiteral("the prompt could not be typed"));
    // The prompt now stands in the field but is not sent; drive() presses Return, which leaves it
    // room to start the recording first.
    return 0;
}

int DemoRun::speakPrompt() {
    // Both branches return only once "listening: yes" has been seen. Without that, the wait for
    // "listening: no" below could end on a state from before dictation began.
    if (options_.listen) {
        if (!waitForLine(10000, QStringLiteral("listening: yes")))
            return fail(QStringLiteral("the watch started with --listen did not listen"));
        say(QStringLiteral("run: the watch listens by itself (--listen)"));
    } else if (const int tapped = tapInputRow(); tapped != 0) {
        return tapped;
    }
    say(QStringLiteral("run: speaking %1 into the watch")
            .arg(QFileInfo(options_.dictationFile).fileName()));
    if (!waitForLine(90000, QStringLiteral("listening: no")))
        return fail(QStringLiteral("dictation did not end"));
    // The chat service's words, when it transcribes, come within the watch's 10 s.
    if (!harness::waitUntil(15000,
                            [&] { return !transcript().has(QStringLiteral("transcribing: yes")); }))
        return fail(QStringLiteral("transcription did not end"));
    const DemoTranscript heard = transcript();
    // A notice means that dictation brought no words; stopping here keeps drive() from pressing
    // Return without a prompt.
    if (const QString notice = heard.value(QStringLiteral("notice")); !notice.isEmpty())
        return fail(QStringLiteral("dictation gave no prompt: ") + notice);
    say(QStringLiteral("run: heard \"%1\"").arg(heard.value(QStringLiteral("heard"))));
    return 0;
}

int DemoRun::tapInputRow() {
    // A tap on the input row opens the sheet listening; the watch hears the recording as its
    // microphone.
    std::optional<QPoint> inputRow;
    const auto reported = [&] {
        inputRow = transcript().inputRow();
        return inputRow.has_value();
    };
    if (!harness::waitUntil(10000, reported))
        return fail(QStringLiteral("the watch did not report where its input row is"));
    if (!input_.click(window_, *inputRow))
        return fail(QStringLiteral("the input row could not be tapped"));
    if (!waitForLine(10000, QStringLiteral("listening: yes")))
        return fail(QStringLiteral("the sheet did not start listening"));
    return 0;
}

// The file is read again on each poll. A false result can mean a timeout or an interruption;
// callers hand it to fail(), which tells them apart.
bool DemoRun::waitForLine(int timeoutMs, const QString& line) const {
    return harness::waitUntil(timeoutMs, [&] { return transcript().has(line); });
}

// Each call reads the file anew, so two calls in a row may differ; a method that needs several
// values from one moment keeps the result in a variable.
DemoTranscript DemoRun::transcript() const {
    return DemoTranscript::read(transcriptFile_);
}

// Asks about an interruption first, since that also ends waits early and would otherwise be blamed
// on the watch. The result is never 0, so callers can return it directly.
int DemoRun::fail(const QString& why) const {
    if (harness::interrupted())
        return interruptedStatus;
    complain(QStringLiteral("run: %1; logs are in %2").arg(why, logs_));
    return 1;
}

} // namespace demo
