// SPDX-License-Identifier: GPL-3.0-or-later
#include "IsolatedPreferences.h"
#include "VirtualClock.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "limits/UsageKeys.h"
#include "platform/JsonFields.h"
#include "platform/Preferences.h"

#include <QJsonObject>
#include <QTest>

using config::LocalizationManager;
using config::SettingsManager;
using config::SettingsModel;
using limits::DeviceDate;
using limits::LimitCheck;
using limits::LimitManager;
using limits::UsageKeys;

namespace {

using Counts = QHash<QString, qint64>;     // stored count by key
using Quotas = std::optional<QJsonObject>; // the settings "list"; nullopt: no document

// The three results of a limit check in the order chat, images, analysis, so a table row can say
// {true, false, false} for "chat alone is blocked". The defaulted comparison is what QCOMPARE
// uses.
struct Blocked {
    bool gpt4 = false;
    bool dalle = false;
    bool analyze = false;
    bool operator==(const Blocked&) const = default;
};

// Builds the "list" object of a settings document. The arguments run daily, monthly, total for
// chat, then the same for images, then analysis. The three rate entries are fixed, and no case
// here compares them.
QJsonObject quotas(qint64 gpt4Daily, qint64 gpt4Monthly, qint64 gpt4Total, qint64 dalleDaily,
                   qint64 dalleMonthly, qint64 dalleTotal, qint64 analyze) {
    return {{"gpt4_premium_daily", gpt4Daily},
            {"gpt4_premium_monthly", gpt4Monthly},
            {"gpt4_premium_total", gpt4Total},
            {"dalle_premium_daily", dalleDaily},
            {"dalle_premium_monthly", dalleMonthly},
            {"dalle_premium_total", dalleTotal},
            {"analyze", analyze},
            {"rate_gpt4_limit", 5},
            {"rate_dalle_limit", 2},
            {"rate_hour", 72}};
}

// One number for the seven quotas, for cases where the stored counts alone decide which limit is
// hit.
QJsonObject allQuotas(qint64 quota) {
    return quotas(quota, quota, quota, quota, quota, quota, quota);
}

// A fixed date with a one-digit month and day, so the difference between the padded "2025-03-07"
// and the unpadded "2025_3" shows. The day before it is in the same month, so the two kinds of key
// can be moved back separately.
const QDate today(2025, 3, 7);

// The C locale keeps the digits in the keys independent of the machine the test runs on.
DeviceDate gregorian(QDate date) {
    return DeviceDate{date, QCalendar(), QLocale::c()};
}

// The shared managers with settings answered by the test.
struct Managers {
    // Held by reference and shared by several Managers in one case, so the clock must be declared
    // before them and outlive them.
    testsupport::VirtualClock& clock;
    // Settings requests that wait for an answer, oldest first. Declared before settings because
    // the loader below appends to it, and members are built in declaration order.
    QList<config::SettingsCompletion> settingsRequests;
    // The loader answers nothing itself; it parks the completion until answerSettings() is called.
    // It holds this, so a Managers must stay where it was built.
    SettingsManager settings{[this](QObject*, config::SettingsCompletion done) {
        settingsRequests.append(std::move(done));
    }};
    // Drops its completion, so localization never finishes loading. The cases need it just as a
    // constructor argument.
    LocalizationManager localization{
        [](const QString&, QObject*, config::LocalizationCompletion) {}};

    // The first drain lets the initial settings request reach the loader, without any call to
    // loadSettings() here. With nullopt that request stays unanswered, which is the "no settings
    // loaded" state.
    Managers(testsupport::VirtualClock& mainQueue, const Quotas& list) : clock(mainQueue) {
        clock.drain();
        if (list)
            answerSettings(QJsonObject{{"list", *list}});
    }
    // Answers the oldest waiting request, so one must be waiting: takeFirst() may not be called on
    // an empty list. A document that cannot be parsed is passed on as a failure with no model. The
    // drain then runs whatever the answer put on the queue.
    void answerSettings(const QJsonObject& document) {
        const std::optional<SettingsModel> model = SettingsModel::fromJson(QJsonValue(document));
        settingsRequests.takeFirst()(model.has_value(), model);
        clock.drain();
    }
    // Runs one check to its end and returns what the callback received. If the callback ran not at
    // all or more than once, the result is {true, true, true}, a value that no case expects, so
    // the caller's comparison fails.
    Blocked check(LimitManager& limits) {
        QList<Blocked> results;
        limits.checkLimits(&limits, [&](const LimitCheck& result) {
            results.append(
                {result.gpt4PremiumBlocked, result.dallePremiumBlocked, result.analyzeBlocked});
        });
        clock.drain();
        return results.size() == 1 ? results.first() : Blocked{true, true, true};
    }
};

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Blocked)

class TestLimits : public QObject {
    Q_OBJECT

    testsupport::IsolatedPreferences preferences_;
    // Path of the current case's file, set by init(), for the case that reads the file itself.
    QString preferencesFile_;

    QString preferencesFile() const { return preferencesFile_; }

    // Writes counts straight into the shared preferences, past any LimitManager. The cases call it
    // before they build a LimitManager or follow it with loadCounters(), which takes the new
    // counts in.
    void store(const Counts& counts) {
        platform::Preferences& preferences = platform::Preferences::shared();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            preferences.setValue(it.key(), it.value());
    }

private slots:
    void initTestCase() { QVERIFY(preferences_.isValid()); }

    // Runs before each case and each table row. The fresh file keeps counts from leaking between
    // rows, and the date is set again because some cases replace the source.
    void init() {
        preferencesFile_ = preferences_.useFreshFile();
        limits::setDeviceDateSource([] { return gregorian(today); });
    }

    // The date source is set for the whole process, so the last case's function is taken out at
    // the end.
    void cleanupTestCase() { limits::setDeviceDateSource({}); }

    // Expected keys written out by hand. The day key pads month and day and uses hyphens; the
    // month key has an underscore and no padding, so March is "2025_3" and December "2024_12".
    void periodKeys_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QCalendar>("calendar");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("month");
        QTest::newRow("march") << QDate(2025, 3, 7) << QCalendar() << "2025-03-07"
                               << "2025_3";
        QTest::newRow("december") << QDate(2024, 12, 31) << QCalendar() << "2024-12-31"
                                  << "2024_12";
        QTest::newRow("new year") << QDate(2025, 1, 1) << QCalendar() << "2025-01-01"
                                  << "2025_1";
        // The keys follow the device's calendar and not the Gregorian one: the same 7 March 2025
        // is day 17 of month 12 of 1403 here, and day 7 of month 9 of 1446 in the next row.
        QTest::newRow("persian calendar")
            << QDate(2025, 3, 7) << QCalendar(QCalendar::System::Jalali) << "1403-12-17"
            << "1403_12";
        QTest::newRow("islamic civil calendar")
            << QDate(2025, 3, 7) << QCalendar(QCalendar::System::IslamicCivil) << "1446-09-07"
            << "1446_9";
    }
    void periodKeys() {
        QFETCH(QDate, date);
        QFETCH(QCalendar, calendar);
        QFETCH(QString, day);
        QFETCH(QString, month);
        const DeviceDate device{date, calendar, QLocale::c()};
        QCOMPARE(limits::dayKey(device), day);
        QCOMPARE(limits::monthKey(device), month);
        const UsageKeys keys = UsageKeys::forDate(device);
        QCOMPARE(keys.gpt4PremiumDaily, day + "_gpt4PremiumDailyLimit");
        QCOMPARE(keys.gpt4PremiumMonthly, month + "_gpt4PremiumMonthlyLimit");
        // The totals and the analysis count carry no date in their keys, so they run on across
        // days and months, while a new day or month starts its own count.
        QCOMPARE(keys.gpt4PremiumTotal, QString("gpt4PremiumTotalLimit"));
        QCOMPARE(keys.dallePremiumDaily, day + "_dallePremiumDailyLimit");
        QCOMPARE(keys.dallePremiumMonthly, month + "_dallePremiumMonthlyLimit");
        QCOMPARE(keys.dallePremiumTotal, QString("dallePremiumTotalLimit"));
        QCOMPARE(keys.analyze, QString("analyzeLimit"));
    }

    // Chat and images are blocked as soon as any one of their three counts reaches its quota
    // (count >= quota). Analysis is blocked only when its count goes past the quota (count >
    // quota). The rows pin down both edges, the negative quotas and the separation of the periods.
    void blockedFlags_data() {
        QTest::addColumn<Quotas>("list");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<Blocked>("blocked");
        const DeviceDate now = gregorian(today);
        const QString day = limits::dayKey(now);
        const QString month = limits::monthKey(now);
        // Keys of the periods just before the fixed date, "2025-03-06" and "2025_2", for counts
        // that must no longer matter.
        const QString yesterday = limits::dayKey(gregorian(today.addDays(-1)));
        const QString lastMonth = limits::monthKey(gregorian(today.addMonths(-1)));

        QTest::newRow("fresh install, quotas 10")
            << Quotas(allQuotas(10)) << Counts{} << Blocked{false, false, false};
        // Without settings the result is the same as with quotas of 0 in the next row: 0 >= 0
        // blocks chat and images, but 0 > 0 does not block analysis.
        QTest::newRow("no settings loaded") << Quotas() << Counts{} << Blocked{true, true, false};
        QTest::newRow("quotas 0") << Quotas(allQuotas(0)) << Counts{} << Blocked{true, true, false};
        // 5 of 5 for the day, while the monthly and total quotas are far off, so the daily limit
        // alone decides.
        QTest::newRow("daily chat count equals quota")
            << Quotas(quotas(5, 100, 1000, 5, 100, 1000, 10))
            << Counts{{day + "_gpt4PremiumDailyLimit", 5}} << Blocked{true, false, false};
        QTest::newRow("monthly chat count equals quota")
            << Quotas(quotas(10, 7, 1000, 10, 7, 1000, 10))
            << Counts{{month + "_gpt4PremiumMonthlyLimit", 7}} << Blocked{true, false, false};
        // One period is enough: 4 of 5 for the day would pass, but 31 is over the month's 30.
        QTest::newRow("daily below, monthly above")
            << Quotas(quotas(5, 30, 1000, 5, 30, 1000, 10))
            << Counts{{day + "_gpt4PremiumDailyLimit", 4}, {month + "_gpt4PremiumMonthlyLimit", 31}}
            << Blocked{true, false, false};
        QTest::newRow("chat total used up")
            << Quotas(allQuotas(50)) << Counts{{"gpt4PremiumTotalLimit", 50}}
            << Blocked{true, false, false};
        // Chat stands at 3 of 3 in each period and images at 2 of 3, which shows that the two are
        // counted apart.
        QTest::newRow("chat used up, images left")
            << Quotas(allQuotas(3))
            << Counts{{day + "_gpt4PremiumDailyLimit", 3},
                      {month + "_gpt4PremiumMonthlyLimit", 3},
                      {"gpt4PremiumTotalLimit", 3},
                      {day + "_dallePremiumDailyLimit", 2},
                      {month + "_dallePremiumMonthlyLimit", 2},
                      {"dallePremiumTotalLimit", 2}}
            << Blocked{true, false, false};
        QTest::newRow("image daily")
            << Quotas(allQuotas(3)) << Counts{{day + "_dallePremiumDailyLimit", 3}}
            << Blocked{false, true, false};
        QTest::newRow("image monthly")
            << Quotas(allQuotas(3)) << Counts{{month + "_dallePremiumMonthlyLimit", 3}}
            << Blocked{false, true, false};
        QTest::newRow("image total")
            << Quotas(allQuotas(3)) << Counts{{"dallePremiumTotalLimit", 3}}
            << Blocked{false, true, false};
        // 10 of 10 is still allowed, unlike for chat and images; the next row's 11 is the first
        // count that blocks.
        QTest::newRow("analysis count equals quota")
            << Quotas(allQuotas(10)) << Counts{{"analyzeLimit", 10}}
            << Blocked{false, false, false};
        QTest::newRow("analysis one over")
            << Quotas(allQuotas(10)) << Counts{{"analyzeLimit", 11}} << Blocked{false, false, true};
        // With nothing used, 0 >= -1 already blocks, and a single negative quota among the three
        // is enough.
        QTest::newRow("negative chat quota") << Quotas(quotas(-1, 10, 10, 10, 10, 10, 10))
                                             << Counts{} << Blocked{true, false, false};
        QTest::newRow("negative image quota") << Quotas(quotas(10, 10, 10, 10, 10, -5, 10))
                                              << Counts{} << Blocked{false, true, false};
        // Here the strict comparison blocks too, since 0 > -1.
        QTest::newRow("negative analysis quota") << Quotas(quotas(10, 10, 10, 10, 10, 10, -1))
                                                 << Counts{} << Blocked{false, false, true};
        // The counts are at the quota but under the key of 2025-03-06, which is not looked up on
        // the 7th.
        QTest::newRow("yesterday's count does not count")
            << Quotas(allQuotas(5))
            << Counts{{yesterday + "_gpt4PremiumDailyLimit", 5},
                      {yesterday + "_dallePremiumDailyLimit", 5}}
            << Blocked{false, false, false};
        QTest::newRow("last month's count does not count")
            << Quotas(allQuotas(5))
            << Counts{{lastMonth + "_gpt4PremiumMonthlyLimit", 9},
                      {lastMonth + "_dallePremiumMonthlyLimit", 9}}
            << Blocked{false, false, false};
        // Counts holds integers, so the bad value is written by blockedFlags(), which knows this
        // row by the start of its name; rename both together. With a quota of 1, chat stays open
        // just because the text reads as 0.
        QTest::newRow("counts that are not numbers read as 0")
            << Quotas(allQuotas(1)) << Counts{} << Blocked{false, false, false};
    }
    void blockedFlags() {
        QFETCH(Quotas, list);
        QFETCH(Counts, counts);
        QFETCH(Blocked, blocked);
        // The counts have to be stored before the LimitManager is built, since it takes them in
        // when it is constructed.
        store(counts);
        if (QByteArray(QTest::currentDataTag()).startsWith("counts that are not"))
            platform::Preferences::shared().setValue("gpt4PremiumTotalLimit", "many");
        testsupport::VirtualClock clock;
        Managers managers(clock, list);
        LimitManager limits(managers.settings, managers.localization);
        QCOMPARE(managers.check(limits), blocked);
        // The flags handed to the callback must also be left in the shared state, where code that
        // did not ask for the check reads them.
        const limits::LimitState& state = LimitManager::state();
        QCOMPARE(state.gpt4PremiumBlocked, blocked.gpt4);
        QCOMPARE(state.dallePremiumBlocked, blocked.dalle);
        QCOMPARE(state.analyzeBlocked, blocked.analyze);
    }

    // A LimitManager copies the quotas when it is built and again in loadCounters(). Settings that
    // arrive in between change nothing: the quota stays 10 and the check stays open until
    // loadCounters() takes in the new list.
    void quotasAreSnapshotsTakenByLoadCounters() {
        testsupport::VirtualClock clock;
        Managers managers(clock, allQuotas(10));
        LimitManager limits(managers.settings, managers.localization);
        QCOMPARE(LimitManager::state().gpt4PremiumDailyQuota, 10);
        // Asks for the settings again. The drain brings the request to the loader, so that
        // answerSettings() finds one waiting.
        managers.settings.loadSettings();
        managers.clock.drain();
        managers.answerSettings(QJsonObject{{"list", quotas(0, 2, 3, 0, 5, 6, 7)}});
        QCOMPARE(LimitManager::state().gpt4PremiumDailyQuota, 10);
        QCOMPARE(managers.check(limits), (Blocked{false, false, false}));
        limits.loadCounters();
        const limits::LimitState& state = LimitManager::state();
        QCOMPARE((QList<qint64>{state.gpt4PremiumDailyQuota, state.gpt4PremiumMonthlyQuota,
                                state.gpt4PremiumTotalQuota, state.dallePremiumDailyQuota,
                                state.dallePremiumMonthlyQuota, state.dallePremiumTotalQuota,
                                state.analyzeQuota}),
                 (QList<qint64>{0, 2, 3, 0, 5, 6, 7}));
        // The new daily quotas of 0 block chat and images at once, while analysis with 0 of 7
        // stays open.
        QCOMPARE(managers.check(limits), (Blocked{true, true, false}));
    }

    // A check works in two stages. The reached flags are set during the call; the blocked flags
    // and the callback follow when the queue runs. Callers therefore cannot read a blocked flag
    // right after checkLimits().
    void completionRunsLaterOnTheMainQueue() {
        testsupport::VirtualClock clock;
        Managers managers(clock, allQuotas(10));
        LimitManager limits(managers.settings, managers.localization);
        int calls = 0;
        // Stored after the manager was built, hence the loadCounters() that follows. 11 is over
        // the analysis quota of 10.
        store({{"analyzeLimit", 11}});
        limits.loadCounters();
        limits.checkLimits(&limits, [&](const LimitCheck&) { ++calls; });
        QCOMPARE(calls, 0);
        QVERIFY2(LimitManager::state().analyzeReached, "reached flags are set at once");
        QVERIFY2(!LimitManager::state().analyzeBlocked, "blocked flags wait for the block");
        managers.clock.drain();
        QCOMPARE(calls, 1);
        QVERIFY(LimitManager::state().analyzeBlocked);
    }

    // The first check is asked for while nothing is used, the second after the total has reached 2
    // of 2. Neither callback runs before the drain, and by then the second call has replaced the
    // shared flags, so both report chat as blocked.
    void twoQuickChecksBothSeeTheSecond() {
        testsupport::VirtualClock clock;
        Managers managers(clock, allQuotas(2));
        LimitManager limits(managers.settings, managers.localization);
        QStringList results;
        const auto record = [&](const QString& name) {
            return [&results, name](const LimitCheck& check) {
                // Booleans are written as 1 or 0 in the order chat, images, analysis, so
                // "first:100" means chat alone is blocked.
                results << QStringLiteral("%1:%2%3%4")
                               .arg(name)
                               .arg(check.gpt4PremiumBlocked)
                               .arg(check.dallePremiumBlocked)
                               .arg(check.analyzeBlocked);
            };
        };
        limits.checkLimits(&limits, record("first"));
        store({{"gpt4PremiumTotalLimit", 2}});
        limits.loadCounters();
        limits.checkLimits(&limits, record("second"));
        QVERIFY(results.isEmpty());
        managers.clock.drain();
        QCOMPARE(results, (QStringList{"first:100", "second:100"}));
    }

    // The state belongs to the class and not to one object. Building b loads its quotas of 0 over
    // the 10 that a had loaded, so the next check through a reports chat and images blocked.
    void stateIsSharedByEveryManager() {
        testsupport::VirtualClock clock;
        Managers first(clock, allQuotas(10));
        Managers second(clock, allQuotas(0));
        LimitManager a(first.settings, first.localization);
        QCOMPARE(first.check(a), (Blocked{false, false, false}));
        LimitManager b(second.settings, second.localization);
        QCOMPARE(first.check(a), (Blocked{true, true, false}));
        // The settings and localization managers are not shared: each LimitManager keeps the ones
        // it was given.
        QCOMPARE(&a.settingsManager(), &first.settings);
        QCOMPARE(&b.localizationManager(), &second.localization);
    }

    void recordingAUseWritesThroughAndCounts_data() {
        QTest::addColumn<LimitManager::Usage>("usage");
        QTest::addColumn<QCalendar>("calendar");
        QTest::addColumn<Blocked>("blockedAfterTwo");
        QTest::newRow("chat") << LimitManager::Usage::Chat << QCalendar()
                              << Blocked{true, false, false};
        QTest::newRow("image") << LimitManager::Usage::ImageGeneration << QCalendar()
                               << Blocked{false, true, false};
        QTest::newRow("chat, persian calendar")
            << LimitManager::Usage::Chat << QCalendar(QCalendar::System::Jalali)
            << Blocked{true, false, false};
    }
    // Two uses against a daily quota of 2: after the first, 1 < 2 leaves everything open; after
    // the second, 2 >= 2 blocks the kind that was used. The monthly 2 of 10 and the total 42 of
    // 100 stay below their quotas.
    void recordingAUseWritesThroughAndCounts() {
        QFETCH(LimitManager::Usage, usage);
        QFETCH(QCalendar, calendar);
        QFETCH(Blocked, blockedAfterTwo);
        const DeviceDate now{today, calendar, QLocale::c()};
        // Captures the date by value, because the source stays installed after this function
        // returns, until init() replaces it.
        limits::setDeviceDateSource([now] { return now; });
        const UsageKeys keys = UsageKeys::forDate(now);
        const bool chat = usage == LimitManager::Usage::Chat;
        // The keys that must go up, in the order daily, monthly, total; the indexes below rely on
        // it.
        const QStringList counted =
            chat
                ? QStringList{keys.gpt4PremiumDaily, keys.gpt4PremiumMonthly, keys.gpt4PremiumTotal}
                : QStringList{keys.dallePremiumDaily, keys.dallePremiumMonthly,
                              keys.dallePremiumTotal};
        // A total from earlier use, so the test can tell adding from starting over: 40 and two
        // uses make 42.
        store({{counted[2], 40}});

        testsupport::VirtualClock clock;
        Managers managers(clock, quotas(2, 10, 100, 2, 10, 100, 10));
        LimitManager limits(managers.settings, managers.localization);
        limits.recordUse(usage);
        QCOMPARE(managers.check(limits), (Blocked{false, false, false}));
        limits.recordUse(usage);
        QCOMPARE(managers.check(limits), blockedAfterTwo);

        // On disk at once, not only in this process's cache.
        QFile file(preferencesFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The line breaks on both sides make this match a whole line of the file, so a count of 2
        // is not mistaken for 20, nor a key for the end of a longer one.
        for (const auto& [key, count] :
             {std::pair{counted[0], 2}, {counted[1], 2}, {counted[2], 42}})
            QVERIFY2(written.contains('\n' + key.toUtf8() + '=' + QByteArray::number(count) + '\n'),
                     written.constData());
        platform::Preferences reader(preferencesFile());
        QCOMPARE(reader.integer(counted[0]), 2);
        QCOMPARE(reader.integer(counted[1]), 2);
        QCOMPARE(reader.integer(counted[2]), 42);
        // Keys of the other kind and of analysis. They must be absent altogether, not merely 0.
        const QStringList others =
            chat ? QStringList{keys.dallePremiumDaily, keys.dallePremiumMonthly,
                               keys.dallePremiumTotal, keys.analyze}
                 : QStringList{keys.gpt4PremiumDaily, keys.gpt4PremiumMonthly,
                               keys.gpt4PremiumTotal, keys.analyze};
        for (const QString& key : others)
            QVERIFY2(!reader.contains(key), qPrintable(key));
    }

    // The same manager lives through midnight. Its loaded daily count is 2 of 2, but the use is
    // recorded under the key for 8 March, which has no count yet, so the new day stands at 1 and
    // chat is open again.
    void aUseAfterMidnightCountsForTheNewDay() {
        store({{limits::dayKey(gregorian(today)) + "_gpt4PremiumDailyLimit", 2}});
        testsupport::VirtualClock clock;
        Managers managers(clock, quotas(2, 10, 100, 2, 10, 100, 10));
        LimitManager limits(managers.settings, managers.localization);
        QCOMPARE(managers.check(limits), (Blocked{true, false, false}));
        limits::setDeviceDateSource([] { return gregorian(today.addDays(1)); });
        limits.recordUse(LimitManager::Usage::Chat);
        // 1 and not 3: the count carried over from the day before must not be added to.
        QCOMPARE(LimitManager::state().gpt4PremiumDailyCount, 1);
        QCOMPARE(managers.check(limits), (Blocked{false, false, false}));
        const platform::Preferences& preferences = platform::Preferences::shared();
        QCOMPARE(preferences.integer(limits::dayKey(gregorian(today.addDays(1))) +
                                     "_gpt4PremiumDailyLimit"),
                 1);
        // The old day's entry keeps its count; it is neither raised nor removed.
        QCOMPARE(preferences.integer(limits::dayKey(gregorian(today)) + "_gpt4PremiumDailyLimit"),
                 2);
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
