// SPDX-License-Identifier: GPL-3.0-or-later
// The Whisper folder of a language, made from a fake snapshot in a fake Hugging Face cache, and
// the local engine's choice of Whisper by language.
#include "engine/LocalWhisper.h"
#include "engine/WhisperLanguageFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace service;

namespace {

const char model[] = "openai/whisper-base";
// Every fake model gets this same commit, so their paths differ only in the model's folder.
const QString commit = "e37978b90ca9030d5170a5c07aadb050351a65bb";

// A cache with the models' snapshots as the Hub leaves them: refs/main names the commit, the
// snapshot's files link to blobs. repo() and addFile() are the first model's.
class FakeHubCache {
public:
    // addModel() points repo_ at the model it is making, because addFile() and snapshot() work
    // through it; the last line sets it back to the first model. With an empty list nothing is
    // created and repo_ names a folder that does not exist, which stands for an empty cache.
    explicit FakeHubCache(const QStringList& models = {model}) {
        for (const QString& name : models)
            addModel(name);
        repo_ = repoOf(models.value(0));
    }

    QString path() const { return hub_.path(); }
    QString repo() const { return repo_; }
    QString snapshot() const { return repo_ + "/snapshots/" + commit; }
    // Serves both to build a snapshot and to change a file in it later.
    void addFile(const QString& name, const QByteArray& content) {
        write(repo_ + "/blobs/" + name + ".blob", content);
        // QFile::link() does not replace an existing file, so the old link has to go first.
        QFile::remove(snapshot() + "/" + name);
        // The target is relative to the link's own folder: from snapshots/<commit>, two levels up
        // is the repo, where blobs lies.
        QFile::link("../../blobs/" + name + ".blob", snapshot() + "/" + name);
    }
    static void write(const QString& path, const QByteArray& content) {
        QFile file(path);
        // On failure QVERIFY marks the test as failed but returns only from this function, so the
        // calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private:
    QString repoOf(const QString& name) const {
        // "openai/whisper-base" becomes "models--openai--whisper-base". The name is copied first
        // because replace() changes the string in place.
        return hub_.path() + "/models--" + QString(name).replace('/', "--");
    }
    void addModel(const QString& name) {
        // Has to come first, since snapshot() and addFile() below build their paths from repo_.
        repo_ = repoOf(name);
        QDir().mkpath(repo_ + "/refs");
        QDir().mkpath(repo_ + "/blobs");
        QDir().mkpath(snapshot());
        write(repo_ + "/refs/main", commit.toLatin1());
        addFile("config.json", R"({"model_type": "whisper"})");
        addFile("model.safetensors", "weights");
        // A downloaded config is outside input too: its own odd names must not pass.
        addFile("generation_config.json",
                R"({"lang_to_id": {"<|en|>": 50259, "<|de|>": 50261, "<|tr|>": 50268,
                                   "<|../../x|>": 1, "<|DE|>": 2, "<|..|>": 3},
                    "task_to_id": {"transcribe": 50359}, "max_length": 448})");
    }

    // Deletes the whole cache when the object goes, so it has to outlive every use of its paths.
    QTemporaryDir hub_;
    QString repo_;
};

// A missing or unreadable file gives an empty object, so a comparison of its values fails in the
// test instead of stopping it here.
QJsonObject jsonFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Every path under `dir`, so that a test sees nothing was made.
QStringList everythingUnder(const QString& dir) {
    QStringList paths;
    // System and Hidden are needed to see dangling links and dot files, which would otherwise be
    // passed over and let a leftover go unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

using CacheChange = std::function<void(FakeHubCache&)>;

} // namespace

// Lets Qt Test keep these functions in a data column. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CacheChange)

class ServiceWhisperFoldersTest : public QObject {
    Q_OBJECT

private slots:
    // The folder's files are the snapshot's; its generation config is the snapshot's with the
    // language and the task set.
    void folderTranscribesInTheLanguage() {
        FakeHubCache hub;
        QTemporaryDir own;
        WhisperLanguageFolders folders(model, hub.path(), own.path());
        const WhisperModelChoice choice = folders.modelFor("de");
        QCOMPARE(choice.problem, QString());
        // The commit is part of the path, so a newer snapshot gets a folder of its own and does
        // not reuse files made from an older one.
        QCOMPARE(choice.model,
                 own.path() + "/whisper-language/models--openai--whisper-base/" + commit + "/de");
        for (const char* name : {"config.json", "model.safetensors"}) {
            const QFileInfo file(choice.model + "/" + name);
            QVERIFY2(file.isSymLink(), name);
            // Both paths are links, so they are followed to the end and compared by the blob they
            // reach.
            QCOMPARE(file.canonicalFilePath(),
                     QFileInfo(hub.snapshot() + "/" + name).canonicalFilePath());
        }
        // This file must be a real copy: writing the language through a link would change the blob
        // in the shared cache. The check on the snapshot's own config below shows that it stayed
        // as it was.
        QVERIFY(!QFileInfo(choice.model + "/generation_config.json").isSymLink());
        const QJsonObject generation = jsonFile(choice.model + "/generation_config.json");
        QCOMPARE(generation.value("language").toString(), "de");
        QCOMPARE(generation.value("task").toString(), "transcribe");
        // A key that has nothing to do with the language has to survive the rewrite.
        QCOMPARE(generation.value("max_length").toInt(), 448);
        QCOMPARE(jsonFile(hub.snapshot() + "/generation_config.json").value("language"),
                 QJsonValue::Undefined);
        // The two links and the config, with no temporary file left behind.
        QCOMPARE(QDir(choice.model).entryList(QDir::Files | QDir::System).size(), 3);

        // Made once: the next call, and the next service, use it as it is.
        QCOMPARE(folders.modelFor("de").model, choice.model);
        QCOMPARE(WhisperLanguageFolders(model, hub.path(), own.path()).modelFor("de").model,
                 choice.model);
        QCOMPARE(folders.modelFor("tr").model, QFileInfo(choice.model).path() + "/tr");
        // entryList() sorts by name, so the order is fixed. The exact list also rules out a
        // leftover working folder beside the two languages.
        QCOMPARE(QDir(QFileInfo(choice.model).path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"de", "tr"}));
    }

    // A code that is not a plain ISO 639-1 code the model knows makes no path: Whisper
    // detects the language instead.
    void otherLanguageCodesDetect_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("empty") << "";
        // "DE", ".." and "../../x" are all listed as languages in the fake generation config, so
        // looking a code up there is not enough; its form has to be checked too. "xx" is the
        // opposite case: the form is right, but the model does not list it.
        QTest::newRow("upper case") << "DE";
        QTest::newRow("three letters") << "deu";
        QTest::newRow("with a region") << "de-DE";
        QTest::newRow("parent folder") << "..";
        QTest::newRow("a path") << "../../x";
        QTest::newRow("a slash") << "d/";
        // A regular expression that ends in "$" also matches before a final line end, so this row
        // needs an exact match of the whole code.
        QTest::newRow("a line end") << "de\n";
        QTest::newRow("unknown to the model") << "xx";
    }
    void otherLanguageCodesDetect() {
        QFETCH(QString, language);
        FakeHubCache hub;
        QTemporaryDir own;
        WhisperLanguageFolders folders(model, hub.path(), own.path());
        const WhisperModelChoice choice = folders.modelFor(language);
        // The plain Hub name comes back, so the caller still has a model to use, and `problem`
        // tells why no folder was made.
        QCOMPARE(choice.model, QString(model));
        QVERIFY(!choice.problem.isEmpty());
        QCOMPARE(everythingUnder(own.path()), QStringList());
    }

    // A snapshot that is not there or broken: the Hub model, with why, and nothing half made.
    void brokenSnapshotFallsBack_data() {
        QTest::addColumn<QString>("hubModel");
        QTest::addColumn<CacheChange>("change");
        QTest::addColumn<QString>("problem");
        // For rows where the cache stays whole and the model's name is what fails.
        const CacheChange none = [](FakeHubCache&) {};
        QTest::newRow("another model") << "openai/whisper-small" << none
                                       << "openai/whisper-small is not in the Hugging Face cache";
        QTest::newRow("a path as the model")
            << "../whisper-base" << none << "is not a Hugging Face model name";
        QTest::newRow("a folder up as the model")
            << "openai/.." << none << "is not a Hugging Face model name";
        QTest::newRow("no refs/main") << model << CacheChange([](FakeHubCache& hub) {
            QFile::remove(hub.repo() + "/refs/main");
        }) << "is not in the Hugging Face cache";
        // The content of refs/main becomes part of a path, so text that is not a commit has to be
        // refused before it is used.
        QTest::newRow("refs/main names a path") << model << CacheChange([](FakeHubCache& hub) {
            FakeHubCache::write(hub.repo() + "/refs/main", "../../../etc");
        }) << "names no commit";
        QTest::newRow("no snapshot folder") << model << CacheChange([](FakeHubCache& hub) {
            QDir(hub.snapshot()).removeRecursively();
        }) << "cannot read";
        QTest::newRow("no generation config") << model << CacheChange([](FakeHubCache& hub) {
            QFile::remove(hub.snapshot() + "/generation_config.json");
        }) << "generation_config.json: No such file";
        QTest::newRow("generation config not JSON") << model << CacheChange([](FakeHubCache& hub) {
            hub.addFile("generation_config.json", "{la");
        }) << "is not a JSON object";
        // Valid JSON this time, but without "lang_to_id", so no language can be confirmed, not
        // even "de".
        QTest::newRow("generation config without languages")
            << model << CacheChange([](FakeHubCache& hub) {
                   hub.addFile("generation_config.json", R"({"max_length": 448})");
               })
            << "does not know the language \"de\"";
        // The link in the snapshot stays and only its target goes, so listing the folder is not
        // enough to notice the loss; the target has to be checked.
        QTest::newRow("a file's download is gone") << model << CacheChange([](FakeHubCache& hub) {
            QFile::remove(hub.repo() + "/blobs/model.safetensors.blob");
        }) << "the snapshot's model.safetensors is missing";
    }
    void brokenSnapshotFallsBack() {
        QFETCH(QString, hubModel);
        QFETCH(CacheChange, change);
        QFETCH(QString, problem);
        FakeHubCache hub;
        // The damage is done before the first modelFor() call, so no good folder exists that could
        // be reused.
        change(hub);
        QTemporaryDir own;
        WhisperLanguageFolders folders(hubModel, hub.path(), own.path());
        const WhisperModelChoice choice = folders.modelFor("de");
        QCOMPARE(choice.model, hubModel);
        QVERIFY2(choice.problem.contains(problem), qPrintable(choice.problem));
        // The reason has to fit on one line, even where it quotes something from a file.
        QVERIFY2(!choice.problem.contains('\n'), qPrintable(choice.problem));
        const QString commitFolder =
            own.path() + "/whisper-language/models--openai--whisper-base/" + commit;
        // A folder that does not exist lists as empty too, so this passes whether the commit's
        // folder was never made or was left empty.
        QCOMPARE(QDir(commitFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Mended, the cache gives the folder at the next recording: a failure is not kept.
    void mendedSnapshotIsUsed() {
        FakeHubCache hub;
        // Moving refs/main away makes the model look as if it were not cached, and moving it back
        // mends that without touching the snapshot.
        QFile::rename(hub.repo() + "/refs/main", hub.repo() + "/refs/later");
        QTemporaryDir own;
        WhisperLanguageFolders folders(model, hub.path(), own.path());
        QCOMPARE(folders.modelFor("de").model, QString(model));
        QFile::rename(hub.repo() + "/refs/later", hub.repo() + "/refs/main");
        // The same object is asked again on purpose: had it remembered the first failure, it would
        // still return the Hub name.
        QVERIFY(folders.modelFor("de").model.endsWith(commit + "/de"));
    }

    // By default German and Turkish go to whisper-small, the rest to whisper-base; the engine
    // loads English's folder at start, and each model not yet in the cache, to download it.
    void localWhisperChoosesByLanguage_data() {
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("heardWith"); // for en, de, tr
        QTest::addColumn<QStringList>("preloaded");
        // Expected paths are written without the temporary folder in front, which shown() cuts off
        // in the test.
        const QString base = "models--openai--whisper-base/" + commit + "/";
        const QString small = "models--openai--whisper-small/" + commit + "/";
        // Only English's folder is preloaded here, because whisper-small is already in the cache
        // and needs no download at start.
        QTest::newRow("both in the cache")
            << QStringList{"openai/whisper-base", "openai/whisper-small"} << ""
            << QStringList{base + "en", small + "de", small + "tr"} << QStringList{base + "en"};
        // Without a snapshot no language folder can be made, so German and Turkish get the Hub
        // name, and the same name appears among the preloaded models.
        QTest::newRow("whisper-small not yet")
            << QStringList{"openai/whisper-base"} << ""
            << QStringList{base + "en", "openai/whisper-small", "openai/whisper-small"}
            << QStringList{base + "en", "openai/whisper-small"};
        QTest::newRow("the first start")
            << QStringList{} << ""
            << QStringList{"openai/whisper-base", "openai/whisper-small", "openai/whisper-small"}
            << QStringList{"openai/whisper-base", "openai/whisper-small"};
        // A given model takes the place of both defaults: all three languages use whisper-tiny,
        // each with its own folder, and the cached whisper-base is left alone.
        QTest::newRow("a model given")
            << QStringList{"openai/whisper-base", "openai/whisper-tiny"} << "openai/whisper-tiny"
            << QStringList{"models--openai--whisper-tiny/" + commit + "/en",
                           "models--openai--whisper-tiny/" + commit + "/de",
                           "models--openai--whisper-tiny/" + commit + "/tr"}
            << QStringList{"models--openai--whisper-tiny/" + commit + "/en"};
    }
    void localWhisperChoosesByLanguage() {
        QFETCH(QStringList, cached);
        QFETCH(QString, given);
        QFETCH(QStringList, heardWith);
        QFETCH(QStringList, preloaded);
        FakeHubCache hub(cached);
        QTemporaryDir own;
        const QString folders = own.path() + "/whisper-language/";
        // Takes the list by value because replaceInStrings() changes it in place. Hub names do not
        // contain the folder and pass through unchanged.
        const auto shown = [&](QStringList models) {
            return models.replaceInStrings(folders, QString());
        };
        LocalWhisper whisper(given, hub.path(), own.path());
        QCOMPARE(shown(whisper.preloaded()), preloaded);
        QStringList heard;
        // Same order as the "heardWith" column.
        for (const char* language : {"en", "de", "tr"})
            heard.append(whisper.modelFor(language));
        QCOMPARE(shown(heard), heardWith);
    }

    // A folder given as the model is used as it is, for every language.
    void givenFolderIsUsedAsItIs() {
        FakeHubCache hub;
        QTemporaryDir own;
        // The model is given as a folder path here, not a Hub name, so no language folder is made
        // from it and nothing is written under `own`.
        LocalWhisper whisper(hub.snapshot(), hub.path(), own.path());
        QCOMPARE(whisper.preloaded(), QStringList{hub.snapshot()});
        QCOMPARE(whisper.modelFor("de"), hub.snapshot());
        QCOMPARE(everythingUnder(own.path()), QStringList());
    }

    void hubCacheIsFoundAsTheHubFindsIt_data() {
        QTest::addColumn<QByteArray>("hubCache");
        QTest::addColumn<QByteArray>("hfHome");
        QTest::addColumn<QString>("expected");
        // The order of precedence: HF_HUB_CACHE is taken as it is, HF_HOME gets "/hub" added, and
        // XDG_CACHE_HOME, which the test sets to "/c", gets "/huggingface/hub".
        QTest::newRow("HF_HUB_CACHE first") << QByteArray("/a/hub") << QByteArray("/b") << "/a/hub";
        QTest::newRow("then HF_HOME") << QByteArray() << QByteArray("/b") << "/b/hub";
        QTest::newRow("else the user's cache")
            << QByteArray() << QByteArray() << "/c/huggingface/hub";
    }
    void hubCacheIsFoundAsTheHubFindsIt() {
        QFETCH(QByteArray, hubCache);
        QFETCH(QByteArray, hfHome);
        QFETCH(QString, expected);
        // The environment belongs to the whole process, so the old values are kept and put back
        // for the tests that follow.
        const QByteArray saved[] = {qgetenv("HF_HUB_CACHE"), qgetenv("HF_HOME"),
                                    qgetenv("XDG_CACHE_HOME")};
        // An empty value removes the variable, so the rows test a variable that is not set and not
        // one that is set to nothing.
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("HF_HUB_CACHE", hubCache);
        set("HF_HOME", hfHome);
        set("XDG_CACHE_HOME", "/c");
        const QString found = huggingFaceHubCache();
        set("HF_HUB_CACHE", saved[0]);
        set("HF_HOME", saved[1]);
        set("XDG_CACHE_HOME", saved[2]);
        // Compared only after the environment is restored, because a failing QCOMPARE returns at
        // once and would skip the lines after it.
        QCOMPARE(found, expected);
    }
};

QTEST_GUILESS_MAIN(ServiceWhisperFoldersTest)
#include "tst_service_whisperfolders.moc"
