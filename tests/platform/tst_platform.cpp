// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "ThisExecutable.h"
#include "VirtualClock.h"
#include "platform/JsonFields.h"
#include "platform/PathMonitor.h"
#include "platform/Preferences.h"
#include "platform/QtScheduler.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

using namespace platform;

namespace {

// Shared by main(), which looks for it, and the test that starts the second process, so that the
// two cannot drift apart.
constexpr char readArrayArgument[] = "--read-array";

// This executable's other mode: reads the array at `key` from the preferences file in a
// process that never saw it written, and writes it as a QDataStream in base64, or "absent".
int printArray(const QString& file, const QString& key) {
    const std::optional<QVariantList> array = Preferences(file).array(key);
    // Cannot be confused with a list: base64 comes in groups of four characters and this word has
    // six. An empty list still has its element count in the stream and so gives non-empty output.
    QByteArray bytes = "absent";
    if (array) {
        bytes.clear();
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << *array;
        bytes = bytes.toBase64();
    }
    // Written by length and without a line break, because the parent compares the output byte for
    // byte.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}

// The element type of the nested list: one required and one optional field, enough to show how a
// fault inside an element affects the whole body.
struct Inner {
    qint64 id = 0;
    std::optional<QString> name;
    // The reader is handed each field in turn, and finish() decides at the end: it yields the
    // filled value, or nothing if a field was refused. A half-filled object therefore never gets
    // out.
    static std::optional<Inner> fromJson(const QJsonValue& v) {
        Inner r;
        json::FieldReader f(v);
        f.required(QLatin1StringView("id"), r.id);
        f.optional(QLatin1StringView("name"), r.name);
        return f.finish(r);
    }
};

struct Outer {
    bool flag = false;
    // May be missing or null in the body; both decode.
    std::optional<QList<Inner>> items;
    static std::optional<Outer> fromJson(const QJsonValue& v) {
        Outer r;
        json::FieldReader f(v);
        f.required(QLatin1StringView("flag"), r.flag);
        f.optional(QLatin1StringView("items"), r.items);
        return f.finish(r);
    }
};

using Reachability = QNetworkInformation::Reachability;

// Reachability that the test sets by hand.
class ScriptedReachability final : public platform::ReachabilitySource {
public:
    explicit ScriptedReachability(Reachability initial) : current_(initial) {}
    Reachability reachability() const override { return current_; }
    // The value is stored before the signal goes out, so a receiver that asks reachability() from
    // its slot gets the new state. The signal is sent even if the state is the same as before.
    void change(Reachability next) {
        current_ = next;
        emit reachabilityChanged(next);
    }

private:
    Reachability current_;
};

} // namespace

// The tests need just a QCoreApplication, which main() below creates. The object itself serves as
// the owner of queued tasks that are meant to survive.
class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    // Advancing to 1.5 runs the posted task, then the timer at 1.0 and also the task that this
    // timer posts, all before advance() returns. Another 0.5 reaches 2.0 exactly, which counts as
    // due, and the two timers there run in the order they were set.
    void virtualClockRunsTimersInDeadlineThenScheduleOrder() {
        testsupport::VirtualClock clock;
        QStringList ran;
        mainQueue().postAfter(2.0, this, [&] { ran << "2a"; });
        mainQueue().postAfter(1.0, this, [&] {
            ran << "1";
            mainQueue().post(this, [&] { ran << "1-posted"; });
        });
        mainQueue().postAfter(2.0, this, [&] { ran << "2b"; });
        mainQueue().post(this, [&] { ran << "now"; });
        clock.advance(1.5);
        QCOMPARE(ran, (QStringList{"now", "1", "1-posted"}));
        clock.advance(0.5);
        QCOMPARE(ran, (QStringList{"now", "1", "1-posted", "2a", "2b"}));
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void qtSchedulerKeepsPostOrder() {
        QtScheduler scheduler;
        QStringList ran;
        // Set first but due later, so the order in `ran` comes from the deadline and not from the
        // calls.
        scheduler.postAfter(0.01, this, [&] { ran << "later"; });
        // `i` is captured by value since the tasks run after the loop has ended.
        for (int i = 0; i < 5; ++i)
            scheduler.post(this, [&ran, i] { ran << QString::number(i); });
        QTRY_COMPARE(ran, (QStringList{"0", "1", "2", "3", "4", "later"}));
    }

    void tasksOfAGoneOwnerAreDropped_data() {
        QTest::addColumn<bool>("virtualClock");
        QTest::newRow("Qt event loop") << false;
        QTest::newRow("virtual clock") << true;
    }
    void tasksOfAGoneOwnerAreDropped() {
        QFETCH(bool, virtualClock);
        // Made for the virtual row alone. While no clock exists, mainQueue() works on the Qt event
        // loop, so one test body covers both schedulers.
        std::optional<testsupport::VirtualClock> clock;
        if (virtualClock)
            clock.emplace();
        QStringList ran;
        auto owner = std::make_unique<QObject>();
        mainQueue().post(owner.get(), [&] { ran << "posted"; });
        mainQueue().postAfter(0.01, owner.get(), [&] { ran << "delayed"; });
        // The control: its owner lives on, so its entry proves that the queue did run. Without it,
        // a queue that ran nothing would pass as well.
        mainQueue().postAfter(0.01, this, [&] { ran << "other owner"; });
        owner.reset();
        // Both branches go past the delay of 0.01 seconds: the virtual clock by 0.02, the real one
        // by 50 ms.
        if (clock)
            clock->advance(0.02);
        else
            QTest::qWait(50);
        QCOMPARE(ran, QStringList{"other owner"});
    }

    // Only a known disconnection is offline: a loopback-only machine reads as Local or Site.
    void pathIsUsableUnlessDisconnected_data() {
        QTest::addColumn<Reachability>("reachability");
        QTest::addColumn<bool>("usable");
        QTest::newRow("online") << Reachability::Online << true;
        QTest::newRow("site") << Reachability::Site << true;
        QTest::newRow("local") << Reachability::Local << true;
        QTest::newRow("unknown") << Reachability::Unknown << true;
        QTest::newRow("disconnected") << Reachability::Disconnected << false;
    }
    void pathIsUsableUnlessDisconnected() {
        QFETCH(Reachability, reachability);
        QFETCH(bool, usable);
        QCOMPARE(platform::isUsablePath(reachability), usable);
    }

    void monitorReportsEveryLaterChange() {
        auto source = std::make_unique<ScriptedReachability>(Reachability::Local);
        // The monitor takes over the source below; this plain pointer lets the test go on driving
        // it and is valid as long as the monitor lives.
        ScriptedReachability* scripted = source.get();
        const std::unique_ptr<platform::PathMonitor> monitor =
            platform::reachabilityMonitor(std::move(source));
        QList<bool> reports;
        monitor->start([&](bool satisfied) { reports << satisfied; });
        scripted->change(Reachability::Disconnected);
        scripted->change(Reachability::Site);
        scripted->change(Reachability::Online);
        // Four reports from three changes: start() reports the initial Local as true, and then
        // come false, true and true. The repeated true at the end shows that the monitor passes on
        // changes that leave the path usable, so receivers have to cope with equal reports.
        QCOMPARE(reports, (QList<bool>{true, false, true, true}));
    }

    void diagnosticsAreCaptured() {
        testsupport::DiagnosticsCapture capture;
        diagnostic("first line");
        // Letters outside ASCII must come through the message handler unharmed.
        diagnostic(QString::fromUtf8("Response verisi alınamadı"));
        QCOMPARE(capture.lines(),
                 (QStringList{"first line", QString::fromUtf8("Response verisi alınamadı")}));
    }

    // A secret's stand-in in a line: the first eight hex digits of the SHA-256 of its UTF-8.
    void fingerprintsAreShortHashes_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("expected");
        QTest::newRow("identifier") << "dev-7"
                                    << "sha256:c65a34a5";
        QTest::newRow("empty") << ""
                               << "sha256:e3b0c442";
        QTest::newRow("non-ASCII") << QString::fromUtf8("çğı✓") << "sha256:935ac36b";
    }
    // The expected values are constants and not computed here, so a change of hash, text encoding
    // or length fails the test.
    void fingerprintsAreShortHashes() {
        QFETCH(QString, secret);
        QFETCH(QString, expected);
        QCOMPARE(platform::fingerprint(secret), expected);
    }

    void preferencesRoundTripTypedValues() {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        {
            // The block ends the first object before the second opens the file, and sync() has
            // written the values by then.
            Preferences prefs(file);
            prefs.setValue("default_language", "tr");
            prefs.setValue("count", 7);
            // A comma parts the items of a list in an INI file, so the second text has to be
            // quoted there to come back as one item instead of two.
            prefs.setValue("logs", QStringList{"a", "b, c"});
            prefs.sync();
        }
        Preferences reread(file);
        QCOMPARE(reread.text("default_language"), std::optional<QString>("tr"));
        QCOMPARE(reread.integer("count"), 7);
        // A missing number reads as 0, the same as a stored 0; contains() can tell them apart.
        // Texts and arrays come as optionals instead.
        QCOMPARE(reread.integer("missing"), 0);
        QCOMPARE(reread.array("logs"), std::optional<QVariantList>(QVariantList{"a", "b, c"}));
        reread.remove("default_language");
        QVERIFY(!reread.contains("default_language"));
    }

    // Another process reads the file afresh; this one would see its own values in Qt's cache.
    // The forms Qt writes are the ones files of earlier versions hold.
    void preferencesListsReadBackInAnotherProcess_data() {
        QTest::addColumn<QVariant>("written"); // invalid: nothing written
        QTest::addColumn<QVariant>("read");    // invalid: no array
        QTest::newRow("no list") << QVariant() << QVariant();
        QTest::newRow("empty") << QVariant(QStringList{}) << QVariant(QVariantList{});
        QTest::newRow("empty, as variants") << QVariant(QVariantList{}) << QVariant(QVariantList{});
        // Qt writes a list of one text to an INI file like the bare text, so the type alone no
        // longer says that it was a list. array() has to make a list of one from it.
        QTest::newRow("one text") << QVariant(QStringList{"only"})
                                  << QVariant(QVariantList{"only"});
        QTest::newRow("one empty text") << QVariant(QStringList{""}) << QVariant(QVariantList{""});
        // This is how Qt itself writes an invalid value. As a text it must return as the same text
        // and not as a missing one.
        QTest::newRow("one text that looks like a Qt value")
            << QVariant(QStringList{"@Invalid()"}) << QVariant(QVariantList{"@Invalid()"});
        // The counterpart of the one-item rows: since the file does not tell the two apart, a text
        // stored alone reads as a list of one.
        QTest::newRow("a text alone")
            << QVariant(QString("single")) << QVariant(QVariantList{"single"});
        QTest::newRow("two texts")
            << QVariant(QStringList{"a", "b, c"}) << QVariant(QVariantList{"a", "b, c"});
        QTest::newRow("one bytes")
            << QVariant(QVariantList{QByteArray("b")}) << QVariant(QVariantList{QByteArray("b")});
        QTest::newRow("text and bytes") << QVariant(QVariantList{"a", QByteArray("b")})
                                        << QVariant(QVariantList{"a", QByteArray("b")});
    }
    void preferencesListsReadBackInAnotherProcess() {
        QFETCH(QVariant, written);
        QFETCH(QVariant, read);
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        {
            Preferences prefs(file);
            // An invalid value stands for a key that is never set, which differs from setting an
            // empty list.
            if (written.isValid())
                prefs.setValue("logs", written);
            // Gives the file some content in the row without a list too, so the other process
            // looks for a missing key in an existing file.
            prefs.setValue("other", 1);
            prefs.sync();
            // Here the list is still the one written, whatever the file holds.
            QCOMPARE(prefs.array("logs").has_value(), written.isValid());
        }
        // With the program name in front these make the four arguments that main() checks for. The
        // Preferences object is gone by now and its values are in the file.
        const std::optional<QByteArray> output =
            testsupport::runThisExecutable({readArrayArgument, file, "logs"});
        QVERIFY(output);
        if (!read.isValid()) {
            QCOMPARE(*output, QByteArray("absent"));
            return;
        }
        QVariantList array;
        QDataStream in(QByteArray::fromBase64(*output));
        in >> array;
        // Checked before the comparison, since a cut-off or malformed stream would otherwise show
        // up as a merely different list.
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(array, read.toList());
    }

    void strictDecoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("minimal") << QByteArray(R"({"flag":true})") << true;
        QTest::newRow("unknown keys ignored") << QByteArray(R"({"flag":false,"x":[1]})") << true;
        QTest::newRow("null optional list") << QByteArray(R"({"flag":true,"items":null})") << true;
        QTest::newRow("nested ok")
            << QByteArray(R"({"flag":true,"items":[{"id":1,"name":null}]})") << true;
        QTest::newRow("required missing") << QByteArray(R"({})") << false;
        QTest::newRow("required null") << QByteArray(R"({"flag":null})") << false;
        // The text "true" is not taken for the boolean; values are never converted to the wanted
        // type.
        QTest::newRow("wrong type") << QByteArray(R"({"flag":"true"})") << false;
        QTest::newRow("nested wrong type")
            << QByteArray(R"({"flag":true,"items":[{"id":"1"}]})") << false;
        // The second element lacks its id. It is not skipped: one faulty element fails the list
        // and with it the whole body.
        QTest::newRow("nested missing")
            << QByteArray(R"({"flag":true,"items":[{"id":1},{}]})") << false;
        QTest::newRow("fractional integer")
            << QByteArray(R"({"flag":true,"items":[{"id":4.5}]})") << false;
        // 1e30 is far beyond the range of a qint64, which ends near 9.2e18. It must be refused and
        // not clamped or wrapped.
        QTest::newRow("integer overflow")
            << QByteArray(R"({"flag":true,"items":[{"id":1e30}]})") << false;
        QTest::newRow("not json") << QByteArray("<html>") << false;
        // Valid JSON, but the fields need an object to be read from.
        QTest::newRow("array root") << QByteArray("[]") << false;
    }
    void strictDecoding() {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QCOMPARE(json::decodeBody<Outer>(body).has_value(), decodes);
    }

    void absentOptionalStaysAbsent() {
        const auto outer = json::decodeBody<Outer>(R"({"flag":true,"items":[{"id":3}]})");
        // The second half is looked at only if the body decoded, and a failure leaves the test
        // before the list is used.
        QVERIFY(outer && outer->items);
        QCOMPARE(outer->items->first().id, 3);
        // A missing name stays an empty optional, so callers can tell it from a name that is an
        // empty text.
        QVERIFY(!outer->items->first().name.has_value());
    }
};

// Written out instead of using a Qt Test macro because this program has a second mode, in which it
// must not run any tests.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Decided before qExec(), which would see the flag as an unknown option. The count of four is
    // the program, the flag, the file and the key; anything else is left for Qt Test to interpret.
    if (argc == 4 && qstrcmp(argv[1], readArrayArgument) == 0)
        return printArray(QFile::decodeName(argv[2]), QString::fromUtf8(argv[3]));
    TestPlatform test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform.moc"
