// SPDX-License-Identifier: GPL-3.0-or-later
// The preference store and the Preferences facade on real files in a temporary home: opening,
// writing, the rewrite of earlier versions' keys, the legacy patch key, the WebDAV password in
// protected storage, and the previous file surviving a killed or failed write and a full disk.
#include "big_config.h"
#include "fakes/fake_secret_store.h"
#include "fakes/held_file_work.h"
#include "fakes/small_disk.h"
#include "fakes/wait_for.h"
#include "foundation/preferences.h"
#include "test_paths.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ravik;
using fakes::FakeSecretStore;

namespace {

// The file as the saves asked for so far leave it (they are written in a worker).
QByteArray readBytes(const QString &path) {
    if (!finishBackgroundSaves(QDeadlineTimer(60000)))
        return QByteArray("<still being written>");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

Json readFile(const QString &path) {
    const QByteArray bytes = readBytes(path);
    return Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
}

// The configuration text in the store's file, decoded.
Json storedConfig(const QString &path) {
    const Json file = readFile(path);
    if (!file.is_object() || !file.contains("ravik.config"))
        return nullptr;
    return Json::parse(file.at("ravik.config").get<std::string>());
}

QString fixture(const char *name) {
    return ravik::testing::fixturesDir() + QStringLiteral("/preferences/") + QLatin1StringView(name);
}

Config readConfig(Preferences &p) {
    auto read = fakes::waitFor(p.getConfig());
    if (!read || !read->has_value()) {
        qWarning() << "no configuration:" << read.error();
        return {};
    }
    return **read;
}

Config withDav(const QString &password) {
    Config config;
    config.dav = DAV{QStringLiteral("https://dav.example/remote.php"), QStringLiteral("me"), password,
                     QStringLiteral("b.zip")};
    return config;
}

} // namespace

class TstPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    FakeSecretStore m_secrets;

    QString storePath() const { return m_home.filePath(QStringLiteral("shared_preferences.json")); }

private Q_SLOTS:
    void init() {
        QVERIFY(finishBackgroundSaves(QDeadlineTimer(60000)));
        QVERIFY(m_home.isValid());
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.path()));
        m_secrets.values.clear();
        m_secrets.writes = 0;
        m_secrets.setFailing(false);
        m_secrets.setStalled(false);
    }

    void opening_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens");

        QTest::newRow("no file") << false << QByteArray() << true;
        QTest::newRow("empty file") << true << QByteArray() << true;
        QTest::newRow("a list") << true << QByteArray("[]") << true;
        QTest::newRow("a number") << true << QByteArray("42") << true;
        QTest::newRow("config not a text") << true << QByteArray(R"({"ravik.config": 5})") << true;
        QTest::newRow("not JSON") << true << QByteArray("{\"ravik.config\": \"{}\"") << false;
        QTest::newRow("text") << true << QByteArray("hello") << false;
        QTest::newRow("bad UTF-8") << true << QByteArray("{\"ravik.config\": \"\xff\"}") << false;
        QTest::newRow("nested too deep") << true << "{\"ravik.x\": " + QByteArray(100000, '[') + '}' << false;
    }

    // An unreadable store stays exactly as it was: nothing is saved over it.
    void opening() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        if (exists)
            writeBytes(storePath(), content);
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("preference file")));
        Preferences p(storePath(), m_secrets);
        QCOMPARE(p.isInit(), opens);
        const auto read = fakes::waitFor(p.getConfig());
        QVERIFY(read);
        QVERIFY(!read->has_value());
        QCOMPARE(fakes::waitFor(p.saveConfig(Config{})).ok(), opens);
        if (opens) {
            QCOMPARE(Config::fromJson(storedConfig(storePath())).value(), Config{});
        } else {
            QCOMPARE(readBytes(storePath()), content);
            QVERIFY(!p.getClashConfig().value());
            p.clearClashConfig();
            QCOMPARE(readBytes(storePath()), content);
            QVERIFY(!p.store()); // other users get the error on every request
            QVERIFY(!p.store().error().isEmpty());
        }
    }

    void unreadableFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO") << "fifo";
    }

    // Anything but a regular file in the store's place is reported, never waited on.
    void unreadableFile() {
        QFETCH(QString, kind);
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(storePath()));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(storePath()).constData(), 0600), 0);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("cannot read the preference file")));
        Preferences p(storePath(), m_secrets);
        QVERIFY(!p.isInit());
        QVERIFY(!fakes::waitFor(p.saveConfig(Config{})));
    }

    // The first save creates the file and its folder; a new process reads back what was saved.
    void saveAndReadBack() {
        const QString nested = m_home.filePath(QStringLiteral("a/shared_preferences.json"));
        {
            Preferences p(nested, m_secrets);
            QVERIFY(p.isInit());
            QVERIFY(fakes::waitFor(p.saveConfig(Config{})));
        }
        Preferences next(nested, m_secrets);
        QCOMPARE(readConfig(next), Config{});

        QFile full(ravik::testing::fixturesDir() + QStringLiteral("/config/full_config.json"));
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        Config config = Config::fromJson(Json::parse(bytes.cbegin(), bytes.cend())).value();
        config.dav->password = QStringLiteral("pw");
        QVERIFY(fakes::waitFor(next.saveConfig(config)));
        Preferences third(nested, m_secrets);
        QCOMPARE(readConfig(third), config);
    }

    // A save asked for just before its store goes and the home its data folder was in is removed
    // (a test's temporary home) runs after them: it makes none of those folders again, and tells
    // why.
    void saveOutlivingItsHome() {
        const QString home = m_home.filePath(QStringLiteral("home"));
        const QString path = home + QStringLiteral("/data/shared_preferences.json");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/data")));
        QFuture<FileWrite> saving;
        {
            fakes::HeldFileWork held;
            QVERIFY(held.holding());
            Expected<PreferenceStore> opened = PreferenceStore::open(path);
            QVERIFY(opened);
            PreferenceStore store = *std::move(opened);
            saving = store.setString(QStringLiteral("k"), QStringLiteral("v"));
            QVERIFY(QDir(home).removeRecursively());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "^Error saving preferences to disk: .* is gone")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), 60000);
        QVERIFY2(saving.result().error.contains(home + QStringLiteral(" is gone")),
                 qPrintable(saving.result().error));
        QVERIFY(!QFileInfo::exists(home));
    }

    // Ids of new profiles go past every id a stored profile has, also one from a clock ahead.
    void idsPastStoredProfiles() {
        Config config;
        Profile ahead = Profile::normal(QStringLiteral("https://sub.example/x"));
        ahead.id = QString::number(QDateTime::currentMSecsSinceEpoch() + 86400000);
        config.profiles.append(ahead);
        {
            Preferences p(storePath(), m_secrets);
            QVERIFY(fakes::waitFor(p.saveConfig(config)));
        }
        Preferences p(storePath(), m_secrets);
        QCOMPARE(readConfig(p), config);
        QCOMPARE(Profile::normal(QString()).id.toLongLong(), ahead.id.toLongLong() + 1);
    }

    // A value set reads back at once, also when its write failed; members of others stay.
    void storeValues() {
        writeBytes(storePath(), R"({"window.size": "400x844", "ravik.website_user_tags": ["a", "b"]})");
        Preferences p(storePath(), m_secrets);
        PreferenceStore *store = p.store().value();
        QCOMPARE(store->getStringList(QStringLiteral("website_user_tags")),
                 std::optional<QStringList>({QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(!store->getString(QStringLiteral("website_user_tags")));
        QVERIFY(!store->getString(QStringLiteral("window.size")));
        QVERIFY(store->setString(QStringLiteral("v2board_token"), QStringLiteral("t")).result());
        QVERIFY(store->remove(QStringLiteral("website_user_tags")).result());
        QVERIFY(fakes::waitFor(p.saveConfig(Config{})));
        const Json file = readFile(storePath());
        QCOMPARE(file.at("window.size").get<std::string>(), std::string("400x844"));
        QCOMPARE(file.at("ravik.v2board_token").get<std::string>(), std::string("t"));
        QVERIFY(!file.contains("ravik.website_user_tags"));

        // A store whose folder cannot be made: the write fails, the value is held in memory.
        writeBytes(m_home.filePath(QStringLiteral("blocker")), "x");
        Preferences blocked(m_home.filePath(QStringLiteral("blocker/shared_preferences.json")), m_secrets);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error saving preferences to disk: ")));
        QVERIFY(!blocked.store().value()->setString(QStringLiteral("k"), QStringLiteral("v")).result());
        QCOMPARE(blocked.store().value()->getString(QStringLiteral("k")),
                 std::optional<QString>(QStringLiteral("v")));

        Preferences nowhere(QString(), m_secrets);
        QVERIFY(nowhere.isInit());
        QTest::ignoreMessage(QtWarningMsg, "Unable to determine where to write preferences.");
        QVERIFY(!fakes::waitFor(nowhere.saveConfig(Config{})));
    }

    void unreadableConfig_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << "{\"dav\": {\"password\": \"hunter2\""
                                  << "the stored configuration cannot be read: not valid JSON";
        QTest::newRow("nested too deep")
            << QString(100000, u'[')
            << "the stored configuration cannot be read: JSON nested deeper than 600 levels";
        QTest::newRow("a list") << "[1]"
                                << "the stored configuration is not a JSON object";
        QTest::newRow("unknown layout")
            << R"({"proxiesStyle": {"layout": "dense"}})"
            << "`dense` is not one of the supported values: loose, standard, tight";
    }

    // The error names no part of the stored text (it may hold credentials).
    void unreadableConfig() {
        QFETCH(QString, config);
        QFETCH(QString, error);
        Json file = Json::object();
        file["ravik.config"] = config.toStdString();
        writeBytes(storePath(), QByteArray::fromStdString(file.dump()));
        Preferences p(storePath(), m_secrets);
        QVERIFY(p.isInit());
        const auto read = fakes::waitFor(p.getConfig());
        QVERIFY(!read);
        QCOMPARE(read.error(), error);
    }

    void migration_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("expected"); // written JSON at the pointer, "default", or "error: ..."

        const auto row = [](const char *name, const char *file, const char *pointer, const char *expected) {
            QTest::newRow(name) << QString::fromLatin1(file) << QString::fromLatin1(pointer)
                                << QString::fromUtf8(expected);
        };
        row("access list moved into the VPN settings", "access_control_moved.json", "/vpnProps",
            R"({"enable":true,"systemProxy":true,"ipv6":false,"allowBypass":true,"dnsHijacking":false,"accessControl":)"
            R"({"enable":true,"mode":"acceptSelected","acceptList":["org.example.a"],"rejectList":[],"sort":"none",)"
            R"("isFilterSystemApp":true,"isFilterNonInternetApp":true}})");
        row("other settings read as before", "access_control_moved.json", "/appSetting/autoRun", "true");
        row("access list without VPN settings is dropped", "access_control_without_vpn.json", "/vpnProps",
            "default");
        row("missing switch reads as off", "access_control_flag_missing.json", "/vpnProps",
            R"({"enable":true,"systemProxy":true,"ipv6":true,"allowBypass":true,"dnsHijacking":false,"accessControl":)"
            R"({"enable":false,"mode":"acceptSelected","acceptList":[],"rejectList":[],"sort":"none",)"
            R"("isFilterSystemApp":true,"isFilterNonInternetApp":true}})");
        row("scripts taken from the old place", "script_props.json", "/scripts",
            R"([{"id":"s1","label":"Old","content":"function main(c) { return c }"}])");
        row("scripts present win", "scripts_present.json", "/scripts",
            R"([{"id":"n1","label":"New","content":"x"}])");
        row("access list as text stops the rewrite", "access_control_text.json", "/scripts", "[]");
        row("access list as text leaves the VPN settings", "access_control_text.json", "/vpnProps",
            "default");
        row("VPN settings as text fail the read", "vpn_props_text.json", "",
            "error: \"vpnProps\": expected an object");
    }

    void migration() {
        QFETCH(QString, file);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        QVERIFY(QFile::copy(fixture(file.toLatin1().constData()), storePath()));
        Preferences p(storePath(), m_secrets);
        const auto read = fakes::waitFor(p.getConfig());
        if (expected.startsWith(u"error: ")) {
            QVERIFY(!read);
            QVERIFY2(read.error().startsWith(expected.mid(7)), qPrintable(read.error()));
            return;
        }
        QVERIFY2(read && read->has_value(), qPrintable(read.error()));
        const Json at = read->value().toJson().at(Json::json_pointer(pointer.toStdString()));
        const Json want = expected == u"default"
                              ? Config{}.toJson().at(Json::json_pointer(pointer.toStdString()))
                              : Json::parse(expected.toStdString());
        QCOMPARE(at.dump(), want.dump());
    }

    // The next save writes the configuration without the old keys and keeps everything else.
    void migrationSavedWithoutOldKeys() {
        QVERIFY(QFile::copy(fixture("access_control_moved.json"), storePath()));
        QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
        Preferences p(storePath(), m_secrets);
        const Config config = readConfig(p);
        QVERIFY(fakes::waitFor(p.saveConfig(config)));
        const Json stored = storedConfig(storePath());
        for (const char *key : {"accessControl", "isAccessControl", "scriptProps"})
            QVERIFY2(!stored.contains(key), key);
        QCOMPARE(Config::fromJson(stored).value(), config);
        const Json file = readFile(storePath());
        QCOMPARE(file.at("window.last_size").get<std::string>(), std::string("400x844"));
        QCOMPARE(p.store().value()->getString(QStringLiteral("v2board_plans_cache")),
                 std::optional<QString>(QStringLiteral("[]")));
    }

    void legacyPatch() {
        QVERIFY(QFile::copy(fixture("legacy_clash_config.json"), storePath()));
        QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
        Preferences p(storePath(), m_secrets);
        const auto patch = p.getClashConfig();
        QVERIFY(patch && patch->has_value());
        QCOMPARE((*patch)->mixedPort, 7899);
        QCOMPARE((*patch)->mode, Mode::global);
        QCOMPARE((*patch)->tun.enable, true);
        QCOMPARE((*patch)->hosts.value(QStringLiteral("nas.lan")),
                 std::optional<QString>(QStringLiteral("192.168.1.5")));
        QVERIFY(readConfig(p).overrideDns);

        p.clearClashConfig();
        QVERIFY(!p.getClashConfig().value());
        QVERIFY(!readFile(storePath()).contains("ravik.clash_config"));
        QVERIFY(readFile(storePath()).contains("ravik.config"));
        Preferences next(storePath(), m_secrets);
        QVERIFY(!next.getClashConfig().value());

        QFile::remove(storePath());
        QVERIFY(QFile::copy(fixture("legacy_clash_config_broken.json"), storePath()));
        Preferences broken(storePath(), m_secrets);
        QVERIFY2(broken.getClashConfig().error().startsWith(u"`Rule` is not one of"),
                 qPrintable(broken.getClashConfig().error()));
        QVERIFY(!fakes::waitFor(broken.getConfig()).value());
    }

    // A password an earlier version kept in the clear moves to protected storage at the next
    // save and leaves the file; while protected storage is missing it stays where it was.
    void clearPasswordMoved() {
        QVERIFY(QFile::copy(fixture("dav_clear_password.json"), storePath()));
        QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
        m_secrets.setFailing(true);
        Preferences p(storePath(), m_secrets);
        Config config = readConfig(p);
        QCOMPARE(config.dav->password, QStringLiteral("hunter2"));

        config.dav->fileName = QStringLiteral("c.zip");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("kept in the private preference file")));
        QVERIFY(fakes::waitFor(p.saveConfig(config)));
        QCOMPARE(storedConfig(storePath()).at("dav").at("fileName").get<std::string>(), std::string("c.zip"));
        QVERIFY(readBytes(storePath()).contains("hunter2")); // not lost

        m_secrets.setFailing(false);
        QVERIFY(fakes::waitFor(p.saveConfig(config)));
        QCOMPARE(m_secrets.values.value(QString::fromLatin1(Preferences::davPasswordKey)),
                 QStringLiteral("hunter2"));
        QVERIFY(!readBytes(storePath()).contains("hunter2"));
        const int writes = m_secrets.writes;
        QVERIFY(fakes::waitFor(p.saveConfig(config)));
        QCOMPARE(m_secrets.writes, writes); // an unchanged password is not written again

        Preferences next(storePath(), m_secrets);
        QCOMPARE(readConfig(next), config);
    }

    // A password set now goes to protected storage; where there is none it is kept in the private
    // file rather than lost, and leaves the file once protected storage takes it.
    void newPasswordKept() {
        Preferences p(storePath(), m_secrets);
        QVERIFY(fakes::waitFor(p.saveConfig(withDav(QStringLiteral("s3cret")))));
        QVERIFY(!readBytes(storePath()).contains("s3cret"));
        QCOMPARE(m_secrets.values.value(QString::fromLatin1(Preferences::davPasswordKey)),
                 QStringLiteral("s3cret"));
        Preferences next(storePath(), m_secrets);
        QCOMPARE(readConfig(next).dav->password, QStringLiteral("s3cret"));

        m_secrets.setFailing(true);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("kept in the private preference file")));
        QVERIFY(fakes::waitFor(next.saveConfig(withDav(QStringLiteral("n3w")))));
        QVERIFY(readBytes(storePath()).contains("n3w"));
        QCOMPARE(QFile::permissions(storePath()) & 0x0077, QFileDevice::Permissions());
        {
            Preferences restarted(storePath(), m_secrets);
            QCOMPARE(readConfig(restarted).dav->password, QStringLiteral("n3w"));
        }

        m_secrets.setFailing(false);
        QVERIFY(fakes::waitFor(next.saveConfig(withDav(QStringLiteral("n3w")))));
        QVERIFY(!readBytes(storePath()).contains("n3w"));
        QCOMPARE(m_secrets.values.value(QString::fromLatin1(Preferences::davPasswordKey)),
                 QStringLiteral("n3w"));

        // Without the entry, the held password is removed.
        QVERIFY(fakes::waitFor(next.saveConfig(Config{})));
        QVERIFY(!m_secrets.values.contains(QString::fromLatin1(Preferences::davPasswordKey)));
    }

    // When protected storage could not be read at start, a later save does not wipe the
    // password it holds.
    void unreadSecretLeftAlone() {
        {
            Preferences p(storePath(), m_secrets);
            QVERIFY(fakes::waitFor(p.saveConfig(withDav(QStringLiteral("kept")))));
        }
        m_secrets.setFailing(true);
        Preferences p(storePath(), m_secrets);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("could not be read from protected storage")));
        const Config config = readConfig(p);
        QCOMPARE(config.dav->password, QString());
        m_secrets.setFailing(false);
        QVERIFY(fakes::waitFor(p.saveConfig(config)));
        QCOMPARE(m_secrets.values.value(QString::fromLatin1(Preferences::davPasswordKey)),
                 QStringLiteral("kept"));
    }

    // A save waiting on protected storage does not overtake a later save in the file.
    void slowKeychainKeepsSaveOrder() {
        QVERIFY(QFile::copy(fixture("dav_clear_password.json"), storePath()));
        QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner);
        Preferences p(storePath(), m_secrets);
        Config first = readConfig(p);
        Config second = copyWith(first, [](Config &c) { c.overrideDns = true; });
        m_secrets.setStalled(true);
        auto a = p.saveConfig(first);
        auto b = p.saveConfig(second);
        QCOMPARE(Config::fromJson(storedConfig(storePath()))->overrideDns, true);
        m_secrets.release();
        QVERIFY(fakes::waitFor(std::move(a)));
        QVERIFY(fakes::waitFor(std::move(b)));
        const Json stored = storedConfig(storePath());
        QCOMPARE(stored.at("overrideDns").get<bool>(), true);
        QVERIFY(!stored.at("dav").contains("password"));
        Preferences next(storePath(), m_secrets);
        QCOMPARE(readConfig(next), second);
    }

    // A process killed in the middle of a save (by the file size limit, at a point the test
    // controls) leaves the previous store whole.
    void killedWriterLeavesPreviousFile() {
        Preferences seed(storePath(), m_secrets);
        QVERIFY(fakes::waitFor(seed.saveConfig(withDav({}))));
        const QByteArray before = readBytes(storePath());

        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(ravik::testing::programDir() + QStringLiteral("/store_writer"),
                     {storePath(), QString::number(before.size() + 4096)});
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QCOMPARE(readBytes(storePath()), before);
        Preferences after(storePath(), m_secrets);
        QVERIFY(after.isInit());
        QCOMPARE(readConfig(after), withDav({}));
    }

    // A write that fails half-way (the file size limit is hit) leaves the previous file whole.
    void failedWriteLeavesPreviousFile() {
        Preferences p(storePath(), m_secrets);
        const Config small = withDav({});
        QVERIFY(fakes::waitFor(p.saveConfig(small)));
        const QByteArray before = readBytes(storePath());

        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = rlim_t(before.size() + 512);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error saving preferences to disk: ")));
        const Config big = testing::bigConfig(3, 200);
        const bool saved = fakes::waitFor(p.saveConfig(big)).ok();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!saved);
        QCOMPARE(readBytes(storePath()), before);
        QCOMPARE(readConfig(p), big); // the process goes on with what it set
        Preferences next(storePath(), m_secrets);
        QCOMPARE(readConfig(next), small);
        QCOMPARE(QDir(m_home.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("shared_preferences.json")});
    }

    // A full disk: the new file cannot be written, even when it is small enough to sit in the
    // writer's buffer until the end. The save fails and the previous file stays whole (no empty
    // file in its place, no temporary file beside it); with space again, saving works.
    void fullDiskKeepsPreviousFile() {
        fakes::SmallDisk disk(m_home.filePath(QStringLiteral("disk")));
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        const QString path = disk.folder() + QStringLiteral("/shared_preferences.json");
        Preferences p(path, m_secrets);
        Config before;
        before.appSetting.locale = QStringLiteral("ru_RU");
        QVERIFY(fakes::waitFor(p.saveConfig(before)));
        const QByteArray written = readBytes(path);
        QVERIFY(disk.fill());

        Config changed = before;
        changed.appSetting.locale = QStringLiteral("zh_CN");
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error saving preferences to disk: ")));
        QVERIFY(!fakes::waitFor(p.saveConfig(changed)));
        QCOMPARE(readBytes(path), written);
        QCOMPARE(QDir(disk.folder()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("filler"), QStringLiteral("shared_preferences.json")}));
        QCOMPARE(readConfig(p), changed); // the process goes on with what it set

        disk.free();
        QVERIFY(fakes::waitFor(p.saveConfig(changed)));
        Preferences next(path, m_secrets);
        QCOMPARE(readConfig(next), changed);
    }

    // The keychain store either keeps a secret and gives it back, or (no Secret Service, as on
    // build machines) fails every operation cleanly.
    void keychainStore() {
        KeychainSecretStore keychain(QStringLiteral("raVIK-test"));
        const QString key = QStringLiteral("tst-preferences");
        const bool written = fakes::waitFor(keychain.write(key, QStringLiteral("v")));
        const auto read = fakes::waitFor(keychain.read(key));
        if (written) {
            QCOMPARE(read.value(), std::optional<QString>(QStringLiteral("v")));
            QVERIFY(fakes::waitFor(keychain.remove(key)));
            QCOMPARE(fakes::waitFor(keychain.read(key)).value(), std::nullopt);
        } else {
            QVERIFY(!read || !read->has_value());
        }
    }
};

QTEST_GUILESS_MAIN(TstPreferences)
#include "tst_preferences.moc"
