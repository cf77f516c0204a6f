// SPDX-License-Identifier: GPL-3.0-or-later
// A profile's file operations against a local HTTP server and the scripted fake core over the
// real socket: label and quota from the response headers, the core's verdict before anything is
// written, whole-file saves, and the restore of a missing file.
#include "fakes/core_link_fixture.h"
#include "fakes/fake_http_server.h"
#include "fakes/held_file_work.h"
#include "fakes/small_disk.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/preferences.h"
#include "foundation/request/request.h"
#include "l10n/app_localizations.h"
#include "state/profile_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ravik;
using fakes::FakeCore;
using fakes::FakeHttpServer;
using fakes::FakeResponse;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray profileText = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

// A loopback server that holds every request until the test lets the answers go: an update's
// download that waits while other work on the same profile ends.
class HeldServer : public QObject {
public:
    HeldServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_held.append(socket);
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { m_requests[socket] += socket->readAll(); });
            }
        });
    }

    [[nodiscard]] QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/sub").arg(m_server.serverPort()));
    }
    // The requests read whole so far.
    [[nodiscard]] qsizetype waiting() const {
        return std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [](const QByteArray &request) { return request.contains("\r\n\r\n"); });
    }
    // Answers every held request with the profile and its quota header.
    void release(const QByteArray &body, const QByteArray &userInfo) {
        for (QTcpSocket *socket : std::as_const(m_held)) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nSubscription-Userinfo: " + userInfo + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
        m_held.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

} // namespace

class TstProfileFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::TestHome> m_home;
    std::unique_ptr<testing::CoreLinkFixture> m_link;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<Request> m_request;
    QString m_verdict;
    QList<QByteArray> m_validated; // what the core found in each file it was asked to check

    [[nodiscard]] Profile profileFor(const QString &path) const {
        Profile profile;
        profile.id = QStringLiteral("1700000000000");
        profile.url = m_server->url(path).toString();
        profile.autoUpdateDuration = std::chrono::hours(24);
        return profile;
    }

    [[nodiscard]] ProfileExtension files(const Profile &profile) const {
        return ProfileExtension(profile, m_link->controller.get(), m_request.get());
    }

    [[nodiscard]] QString profilePath() const {
        return m_home->filePath(QStringLiteral("profiles/1700000000000.yaml"));
    }

    void makeLink(std::optional<std::chrono::milliseconds> replyTimeout = std::nullopt) {
        m_link = std::make_unique<testing::CoreLinkFixture>(replyTimeout);
        m_link->core.setHandler([this](FakeCore &core, const Json &request) {
            if (request.value("method", "") != "validateConfig")
                return;
            const QString path = QString::fromStdString(request["data"].get<std::string>());
            m_validated.append(readFile(path));
            // "<path>" in a verdict stands for the file the core was given.
            if (m_verdict != QStringLiteral("<silent>"))
                core.reply(request, QString(m_verdict).replace(QStringLiteral("<path>"), path).toStdString());
        });
        QVERIFY(m_link->start());
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<fakes::TestHome>();
        QVERIFY(m_home->isValid());
        setAppPath(AppPath(m_home->path(), QCoreApplication::applicationDirPath()));
        m_verdict.clear();
        m_validated.clear();
        m_server = std::make_unique<FakeHttpServer>();
        m_request = std::make_unique<Request>();
        makeLink();
    }

    void cleanup() {
        m_request.reset();
        m_link.reset();
        m_server.reset();
        m_home.reset();
    }

    void update_data() {
        QTest::addColumn<std::optional<QString>>("ownLabel");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("label");
        QTest::addColumn<SubscriptionInfo>("info");

        const std::optional<QString> none;
        const SubscriptionInfo zeros;
        QTest::newRow("label from content-disposition")
            << none << Headers{{"Content-Disposition", "attachment; filename=\"My Sub.yaml\""}}
            << QStringLiteral("My Sub.yaml") << zeros;
        QTest::newRow("label from an encoded file name")
            << none
            << Headers{{"content-disposition", "attachment; filename*=UTF-8''%E6%B5%8B%E8%AF%95.yaml"}}
            << QStringLiteral("测试.yaml") << zeros;
        QTest::newRow("own label kept")
            << std::optional<QString>(QStringLiteral("Mine"))
            << Headers{{"Content-Disposition", "attachment; filename=\"other.yaml\""}}
            << QStringLiteral("Mine") << zeros;
        QTest::newRow("no header: the id") << none << Headers{} << QStringLiteral("1700000000000") << zeros;
        QTest::newRow("empty file name: the id")
            << none << Headers{{"Content-Disposition", "attachment; filename=\"\""}}
            << QStringLiteral("1700000000000") << zeros;
        QTest::newRow("quota read") << none
                                    << Headers{{"Subscription-Userinfo",
                                                "upload=1; download=2; total=3; expire=4;"}}
                                    << QStringLiteral("1700000000000") << SubscriptionInfo{1, 2, 3, 4};
    }

    // The download's label and quota, the body as the core saw it and as the file holds it, and
    // the stamp of the save.
    void update() {
        QFETCH(std::optional<QString>, ownLabel);
        QFETCH(Headers, headers);
        QFETCH(QString, label);
        QFETCH(SubscriptionInfo, info);

        FakeResponse response = FakeResponse::text(profileText);
        response.headers.append(headers);
        m_server->setRoute("/sub", response);
        Profile profile = profileFor(QStringLiteral("/sub?token=secret"));
        profile.label = ownLabel;
        profile.subscriptionInfo = SubscriptionInfo{9, 9, 9, 9}; // replaced in every case

        const QDateTime before = QDateTime::currentDateTime();
        const auto updated = fakes::waitFor(files(profile).update());
        QVERIFY2(updated.hasValue(), qPrintable(updated.error()));
        QCOMPARE(updated->label, std::optional<QString>(label));
        QCOMPARE(updated->subscriptionInfo, std::optional<SubscriptionInfo>(info));
        QVERIFY(updated->lastUpdateDate && *updated->lastUpdateDate >= before);
        QCOMPARE(updated->id, profile.id);
        QCOMPARE(updated->url, profile.url);

        QCOMPARE(m_validated, QList<QByteArray>{profileText});
        QCOMPARE(readFile(profilePath()), profileText);
        // The trusted authorities' file (one per process) may lie there beside the temporary files.
        QVERIFY(QDir(m_home->filePath(QStringLiteral("temp")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression(QStringLiteral("^(?!authorities-)")))
                    .isEmpty());
    }

    // A label or quota header sent twice cannot be read as one value: the update fails before
    // the core is asked or anything is written.
    void duplicatedHeader_data() {
        QTest::addColumn<Headers>("headers");
        QTest::newRow("content-disposition twice")
            << Headers{{"Content-Disposition", "attachment; filename=\"a.yaml\""},
                       {"Content-Disposition", "attachment; filename=\"b.yaml\""}};
        QTest::newRow("subscription-userinfo twice") << Headers{
            {"subscription-userinfo", "upload=1; total=10"}, {"Subscription-Userinfo", "upload=2; total=10"}};
    }
    void duplicatedHeader() {
        QFETCH(Headers, headers);
        FakeResponse response = FakeResponse::text(profileText);
        response.headers.append(headers);
        m_server->setRoute("/sub", response);
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/sub"))).update());
        const AppLocalizations &texts = appLocalizations();
        QCOMPARE(updated.error(), texts.core_profileDownloadFailed(texts.v2board_panelFailed()));
        QVERIFY(m_validated.isEmpty());
        QVERIFY(!QFileInfo::exists(profilePath()));
    }

    // Qt joins the copies of a repeated header with ", " (seen above); a comma inside quotes
    // belongs to the one value, and separate copies are caught too.
    void singleHeaderReading() {
        HttpResponse response;
        response.headers = {{"Content-Disposition", "attachment; filename=\"a, b.yaml\""}};
        const auto value = ProfileExtension::singleHeader(response, "content-disposition");
        QVERIFY2(value.hasValue(), qPrintable(value.error()));
        QCOMPARE(value.value(), std::optional<QString>(QStringLiteral("attachment; filename=\"a, b.yaml\"")));
        QVERIFY(!ProfileExtension::singleHeader(response, "subscription-userinfo").value());
        response.headers.append(qMakePair(QByteArray("content-disposition"), QByteArray("inline")));
        QVERIFY(!ProfileExtension::singleHeader(response, "Content-Disposition"));
    }

    // The core's verdict stops the save; the old file stays as it was and the temporary copy is
    // gone. A core that does not answer stops it too.
    void verdictStopsSave_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("error");
        QTest::newRow("rejected") << QStringLiteral("proxy 0: missing type")
                                  << appLocalizations().core_profileRefused(
                                         QStringLiteral("proxy 0: missing type"));
        // A passing silence of the core is no refusal of the profile: the user reads which.
        QTest::newRow("no answer") << QStringLiteral("<silent>")
                                   << appLocalizations().core_profileNotChecked(
                                          QStringLiteral("1700000000000"));
    }
    void verdictStopsSave() {
        QFETCH(QString, verdict);
        QFETCH(QString, error);
        cleanup();
        init();
        // The time-out is under test only where the core never answers.
        if (verdict == QStringLiteral("<silent>"))
            makeLink(500ms);
        m_verdict = verdict;
        QVERIFY(writeFile(profilePath(), "old: profile\n"));
        m_server->setRoute("/sub", FakeResponse::text("proxies: [{}]\n"));
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/sub"))).update());
        QCOMPARE(updated.error(), error);
        QCOMPARE(readFile(profilePath()), QByteArray("old: profile\n"));
        // The trusted authorities' file (one per process) may lie there beside the temporary files.
        QVERIFY(QDir(m_home->filePath(QStringLiteral("temp")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression(QStringLiteral("^(?!authorities-)")))
                    .isEmpty());
    }

    // A large body arrives whole in the file, which is replaced in one step: no partial or
    // temporary file is left beside it.
    void savedFileIsComplete() {
        QByteArray body = "proxies:\n";
        for (int i = 0; body.size() < 4 * 1024 * 1024; ++i)
            body += "  - {name: \"n" + QByteArray::number(i) + "\", type: ss, server: s.example, port: 1}\n";
        QVERIFY(writeFile(profilePath(), "old: profile\n"));
        const auto saved = fakes::waitFor(files(profileFor(QStringLiteral("/unused"))).saveFile(body));
        QVERIFY2(saved.hasValue(), qPrintable(saved.error()));
        QVERIFY(saved->lastUpdateDate);
        QCOMPARE(readFile(profilePath()), body);
        QCOMPARE(QDir(m_home->filePath(QStringLiteral("profiles"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("1700000000000.yaml")});
    }

    // A disk that stalls holds the file work alone. Every file-work thread is held from the
    // moment the core has the profile's validate file: the window's thread goes on (its timer
    // ticks), the core's long answers are still parsed, the validate file waits for its removal
    // (never removed on the window's thread), and the preference store opens at once with what its
    // last save writes. Once the file work goes on, the file goes and the profile is saved; the
    // quit's wait covers the removal.
    void stalledFileWorkHoldsNothingElse() {
        std::optional<fakes::HeldFileWork> held;
        QString validating;
        const std::string longAnswer = "[" + std::string(256 * 1024, ' ') + "]";
        m_link->core.setHandler([&](FakeCore &core, const Json &request) {
            const std::string method = request.value("method", "");
            if (method == "validateConfig") {
                validating = QString::fromStdString(request["data"].get<std::string>());
                held.emplace();
                if (held->holding())
                    core.reply(request, "");
            } else if (method == "getExternalProviders") {
                core.reply(request, longAnswer);
            }
        });
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticking.start(5);

        auto saving = files(profileFor(QStringLiteral("/unused"))).saveFile(profileText);
        QTRY_VERIFY(!validating.isEmpty());
        QVERIFY(held->holding());
        const int before = ticks;
        QTRY_VERIFY(ticks >= before + 3);

        const auto providers = fakes::waitFor(m_link->controller->getExternalProviders());
        QVERIFY2(providers.hasValue() && providers->isEmpty(), "the core's long answer is parsed");

        const QString storePath = m_home->filePath(QStringLiteral("prefs.json"));
        PreferenceStore store = PreferenceStore::open(storePath).value();
        QFuture<FileWrite> stored = store.setString(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(PreferenceStore::open(storePath).value().getString(QStringLiteral("k")),
                 std::optional<QString>(QStringLiteral("v")));
        QVERIFY(!QFile::exists(storePath));

        QVERIFY2(QFile::exists(validating), "the validate file goes in the file work, not on this thread");
        QVERIFY(!finishBackgroundSaves(QDeadlineTimer(0)));
        QVERIFY(!readFile(profilePath()).contains("MATCH"));

        held->release();
        const auto saved = fakes::waitFor(std::move(saving));
        QVERIFY2(saved.hasValue(), qPrintable(saved.error()));
        QVERIFY(!QFile::exists(validating));
        QCOMPARE(readFile(profilePath()), profileText);
        QVERIFY(finishBackgroundSaves(QDeadlineTimer(60000)));
        QVERIFY(stored.result().ok());
        QVERIFY(readFile(storePath).contains("\"v\""));
        held.reset();
    }

    // A response without a body sends empty bytes to the core and saves an empty file.
    void emptyBody() {
        m_server->setRoute("/empty", FakeResponse::text({}));
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/empty"))).update());
        QVERIFY2(updated.hasValue(), qPrintable(updated.error()));
        QCOMPARE(m_validated, QList<QByteArray>{QByteArray()});
        QVERIFY(QFileInfo::exists(profilePath()));
        QCOMPARE(QFileInfo(profilePath()).size(), 0);
    }

    // A failed download touches nothing, and its error does not carry the subscription's token.
    void downloadFailure() {
        m_server->setRoute("/gone", FakeResponse::text("no", 404));
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/gone?token=secret"))).update());
        QVERIFY(!updated);
        QVERIFY(!updated.error().isEmpty());
        QVERIFY(!updated.error().contains(QStringLiteral("secret")));
        QVERIFY(m_validated.isEmpty());
        QVERIFY(!QFileInfo::exists(profilePath()));
    }

    // A compressed body that stops short is a failed download, however it was framed: the
    // profile keeps the file it had, and the core is not asked.
    void cutShortBodyLeavesTheProfile() {
        m_server->setRoute("/sub", FakeResponse::text(profileText));
        const Profile profile = profileFor(QStringLiteral("/sub"));
        QVERIFY(fakes::waitFor(files(profile).update()).hasValue());
        QByteArray longer = profileText;
        for (int i = 0; i < 1000; ++i)
            longer += "  - {name: n" + QByteArray::number(i) + ", type: ss, server: 10.0.0.1, port: 443}\n";
        const QByteArray packed = qCompress(longer).sliced(4); // a zlib stream: "deflate"
        FakeResponse cut =
            FakeResponse::text(packed.first(packed.size() / 2)).withHeader("Content-Encoding", "deflate");
        cut.contentLength = false; // the body ends where the connection does
        m_server->setRoute("/sub", cut);
        const auto updated = fakes::waitFor(files(profile).update());
        QVERIFY(!updated);
        QCOMPARE(m_validated, QList<QByteArray>{profileText});
        QCOMPARE(readFile(profilePath()), profileText);
    }

    // Only a missing file of a profile with a URL is downloaded again.
    void checkAndUpdate() {
        m_server->setRoute("/sub", FakeResponse::text(profileText));
        Profile profile = profileFor(QStringLiteral("/sub"));

        Profile local = profile;
        local.url.clear();
        QVERIFY(fakes::waitFor(files(local).checkAndUpdate()).hasValue());
        QVERIFY(!QCoro::waitFor(files(local).check()));
        QVERIFY(m_server->exchanges().isEmpty());

        QVERIFY(fakes::waitFor(files(profile).checkAndUpdate()).hasValue());
        QVERIFY(QCoro::waitFor(files(profile).check()));
        QCOMPARE(readFile(profilePath()), profileText);
        QCOMPARE(m_server->exchanges().size(), 1);

        QVERIFY(fakes::waitFor(files(profile).checkAndUpdate()).hasValue());
        QCOMPARE(m_server->exchanges().size(), 1);

        QVERIFY(QFile::remove(profilePath()));
        m_server->setRoute("/sub", FakeResponse::text("no", 500));
        const Expected<bool> failed = fakes::waitFor(files(profile).checkAndUpdate());
        QVERIFY(!failed.error().isEmpty());
        // The download's kind of failure comes with it, for the words the user reads.
        QVERIFY(failed.httpKind() == HttpError::Kind::badResponse);
    }

    // A profile larger than the core reads is refused before the core is asked, in words that
    // say so, with the limit and the profile's name; one at the limit goes to the core.
    void tooLarge_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at the limit") << maxProfileBytes << true;
        QTest::newRow("one byte over") << maxProfileBytes + 1 << false;
    }
    void tooLarge() {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        QByteArray body = "rules:\n  - MATCH,DIRECT\n# ";
        body.append(QByteArray(size - body.size(), 'x'));
        FakeResponse response = FakeResponse::text(body);
        response.withHeader("Content-Disposition", "attachment; filename=\"Big Sub\"");
        m_server->setRoute("/sub", response);
        QVERIFY(writeFile(profilePath(), profileText));
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/sub"))).update());
        if (taken) {
            QVERIFY2(updated.hasValue(), qPrintable(updated.error()));
            QCOMPARE(m_validated.size(), 1);
            QCOMPARE(QFileInfo(profilePath()).size(), size);
            return;
        }
        QCOMPARE(updated.error(), appLocalizations().core_profileTooLarge(QStringLiteral("Big Sub")));
        QVERIFY(updated.error().contains(QStringLiteral("8 MiB")));
        QVERIFY(m_validated.isEmpty());
        QCOMPARE(readFile(profilePath()), profileText);
    }

    // The core names the temporary file it was given; the user reads the profile's name there,
    // and the reason whole.
    void refusalNamesTheProfile() {
        m_verdict = QStringLiteral("<path>: line 2: mapping values are not allowed in this context");
        FakeResponse response = FakeResponse::text("a: b: c\n");
        response.withHeader("Content-Disposition", "attachment; filename=\"Work\"");
        m_server->setRoute("/sub", response);
        const auto updated = fakes::waitFor(files(profileFor(QStringLiteral("/sub"))).update());
        QCOMPARE(updated.error(), appLocalizations().core_profileRefused(QStringLiteral(
                                      "Work: line 2: mapping values are not allowed in this context")));
        QVERIFY(!QFileInfo::exists(profilePath()));
    }

    // One download of a profile at a time: a second update of the same profile while the first
    // runs waits for it and has its outcome, failure too; other profiles download beside it. The
    // second gets its own profile back, with the quota and time of the shared download.
    void oneDownloadPerProfile() {
        FakeResponse slow = FakeResponse::text(profileText);
        slow.delayMs = 400;
        slow.withHeader("Content-Disposition", "attachment; filename=\"Sub.yaml\"");
        slow.withHeader("Subscription-Userinfo", "upload=1; download=2; total=3");
        m_server->setRoute("/sub", slow);
        const Profile profile = profileFor(QStringLiteral("/sub"));
        Profile labelled = profile;
        labelled.label = QStringLiteral("Mine");
        auto first = files(profile).update();
        auto second = files(labelled).update();
        auto restore = files(profile).checkAndUpdate();
        const auto one = fakes::waitFor(std::move(first));
        const auto two = fakes::waitFor(std::move(second));
        QVERIFY2(one.hasValue(), qPrintable(one.error()));
        QVERIFY(two.hasValue());
        QCOMPARE(one->label, std::optional<QString>(QStringLiteral("Sub.yaml")));
        QCOMPARE(two->label, labelled.label);
        QCOMPARE(two->subscriptionInfo, std::optional<SubscriptionInfo>(SubscriptionInfo{1, 2, 3, 0}));
        QCOMPARE(two->subscriptionInfo, one->subscriptionInfo);
        QCOMPARE(two->lastUpdateDate, one->lastUpdateDate);
        QVERIFY(fakes::waitFor(std::move(restore)).hasValue());
        QCOMPARE(m_server->exchanges().size(), 1);
        QCOMPARE(m_validated.size(), 1);

        // Once it has ended, the next update downloads again; a failure is shared as well.
        FakeResponse failing = FakeResponse::text("no", 500);
        failing.delayMs = 400;
        m_server->setRoute("/sub", failing);
        auto third = files(profile).update();
        auto fourth = files(profile).update();
        const auto three = fakes::waitFor(std::move(third));
        const auto four = fakes::waitFor(std::move(fourth));
        QVERIFY(!three);
        QCOMPARE(four.error(), three.error());
        QCOMPARE(m_server->exchanges().size(), 2);

        // Two profiles: both requests are at the server before either is answered.
        FakeResponse slower = FakeResponse::text(profileText);
        slower.delayMs = 1500;
        m_server->setRoute("/sub", slower);
        Profile other = profile;
        other.id = QStringLiteral("1700000000001");
        auto mine = files(profile).update();
        auto theirs = files(other).update();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->exchanges().size(), 4, 10'000);
        QVERIFY(fakes::waitFor(std::move(mine)).hasValue());
        QVERIFY(fakes::waitFor(std::move(theirs)).hasValue());
    }

    // Two jobs write one profile's file, an update and an import, and the one started first ends
    // last: its older bytes stay out of the file, and it returns its own profile with the quota
    // and time of the write the file holds, which is what the caller stores.
    void laterStartedJobWins_data() {
        QTest::addColumn<bool>("updateFirst");
        QTest::newRow("update started before the import") << true;
        QTest::newRow("import started before the update") << false;
    }
    void laterStartedJobWins() {
        QFETCH(bool, updateFirst);
        HeldServer held;
        Profile profile = profileFor(QStringLiteral("/unused"));
        profile.url = held.url().toString();
        profile.label = QStringLiteral("Work");
        const QByteArray older = profileText;
        const QByteArray newer = profileText + "# newer\n";
        const SubscriptionInfo olderQuota{1, 1, 10, 0};
        const SubscriptionInfo newerQuota{5, 6, 70, 0};
        Profile importing = profile;
        importing.subscriptionInfo = updateFirst ? newerQuota : olderQuota;
        ProfileWriteTicket importPlace;
        if (!updateFirst)
            importPlace = files(importing).startWrite();
        auto updating = files(profile).update();
        QTRY_COMPARE(held.waiting(), 1);
        if (updateFirst)
            importPlace = files(importing).startWrite();

        Expected<Profile> earlier;
        Expected<Profile> later;
        if (updateFirst) {
            later = fakes::waitFor(files(importing).saveFile(newer, importPlace));
            QVERIFY2(later.hasValue(), qPrintable(later.error()));
            held.release(older, "upload=1; download=1; total=10");
            earlier = fakes::waitFor(std::move(updating));
        } else {
            held.release(newer, "upload=5; download=6; total=70");
            later = fakes::waitFor(std::move(updating));
            QVERIFY2(later.hasValue(), qPrintable(later.error()));
            earlier = fakes::waitFor(files(importing).saveFile(older, importPlace));
        }
        QVERIFY2(earlier.hasValue(), qPrintable(earlier.error()));
        QCOMPARE(readFile(profilePath()), newer);
        QCOMPARE(m_validated, QList<QByteArray>{newer});
        QCOMPARE(later->subscriptionInfo, std::optional<SubscriptionInfo>(newerQuota));
        QCOMPARE(earlier->subscriptionInfo, later->subscriptionInfo);
        QCOMPARE(earlier->lastUpdateDate, later->lastUpdateDate);
        QCOMPARE(earlier->label, profile.label);
        QCOMPARE(earlier->url, profile.url);
    }

    // The profile's folder is on a disk with too little room for it, or read-only: the user
    // reads which, and which folder; the old file stays.
    void saveOnSmallDisk_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("nearly full") << false;
        QTest::newRow("read-only") << true;
    }
    void saveOnSmallDisk() {
        QFETCH(bool, readOnly);
        fakes::SmallDisk disk(m_home->filePath(QStringLiteral("profiles")), 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.why()));
        QVERIFY(writeFile(profilePath(), profileText));
        QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill(128 * 1024));
        QByteArray body = "proxies:\n";
        for (int i = 0; body.size() < 400 * 1024; ++i)
            body += "  - {name: \"n" + QByteArray::number(i) + "\", type: ss, server: s.example, port: 1}\n";
        const auto saved = fakes::waitFor(files(profileFor(QStringLiteral("/unused"))).saveFile(body));
        const QString folder = QDir::toNativeSeparators(disk.folder());
        const AppLocalizations &texts = appLocalizations();
        QCOMPARE(saved.error(), readOnly ? texts.folderNotWritable(folder) : texts.diskFull(folder));
        QCOMPARE(m_validated, QList<QByteArray>{body});
        QCOMPARE(readFile(profilePath()), profileText);
        if (readOnly)
            QVERIFY(disk.setReadOnly(false));
    }

    // getFile creates a missing file empty, with its folder, and leaves an existing one alone; an
    // id that cannot name a file is refused before anything else happens.
    void getFileAndBadId() {
        const Profile profile = profileFor(QStringLiteral("/sub"));
        const auto path = fakes::waitFor(files(profile).getFile());
        QCOMPARE(path.value(), profilePath());
        QCOMPARE(QFileInfo(profilePath()).size(), 0);
        QVERIFY(writeFile(profilePath(), profileText));
        QCOMPARE(fakes::waitFor(files(profile).getFile()).value(), profilePath());
        QCOMPARE(readFile(profilePath()), profileText);

        Profile bad = profile;
        bad.id = QStringLiteral("../escape");
        QVERIFY(!fakes::waitFor(files(bad).getFile()));
        QVERIFY(!fakes::waitFor(files(bad).saveFile(profileText)));
        QVERIFY(m_validated.isEmpty());

        // Once the home the data folder was in is gone (a file or a save that outlives it), neither
        // the profile's file nor its save makes those folders again.
        const QString gone = m_home->filePath(QStringLiteral("gone"));
        setAppPath(AppPath(gone + QStringLiteral("/data"), QCoreApplication::applicationDirPath()));
        QVERIFY(!fakes::waitFor(files(profile).getFile()));
        QVERIFY(!fakes::waitFor(files(profile).saveFile(profileText)));
        QVERIFY(!QFileInfo::exists(gone));
    }
};

QTEST_GUILESS_MAIN(TstProfileFiles)
#include "tst_profile_files.moc"
