// SPDX-License-Identifier: GPL-3.0-or-later
// The website directory's rules as tables (the entry's JSON form, the remote list's reading with
// its icon rule and ids, the row's merge, the built-in table, the addresses it builds) and its
// load against a loopback server that can stall or answer garbage, over a real preference file.
#include "fakes/fake_http_server.h"
#include "fakes/test_home.h"
#include "foundation/http/http_overrides.h"
#include "foundation/preferences.h"
#include "ui/services/remote_images.h"
#include "ui/views/dora/website/website_directory.h"
#include "ui/views/dora/website/website_item.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace ravik;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeResponse;

namespace {

// Pure functions are checked first as data tables: JSON forms, the merge, the built-in table and
// the address builders. The directory tests then follow one path: setStored() writes preferences,
// loaded() builds a directory and waits for its fetch, and stored() reads the file again to see
// what was really kept. init() and cleanup() run around each test row, so each row gets its own
// home, server and store. The HTTP overrides are shared by the whole process and must be installed
// and uninstalled in pairs. The last tests cover picture loading and the category model.
const QString iconBase = QStringLiteral("https://icons.example");

// `picture` filled with `colour`, as PNG bytes.
QByteArray pngOf(QImage picture, Qt::GlobalColor colour) {
    // A new QImage has uninitialised pixels, so the fill makes the bytes repeatable. The picture
    // is passed by value and the caller's copy stays as it was.
    picture.fill(colour);
    QBuffer png;
    // The buffer has to be open before save() can write to it, and the format is named because
    // there is no file name to take it from.
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    return png.data();
}

// The head of a BMP file that declares `width` by `height` pixels, and a few bytes of them.
QByteArray bmpHead(qint32 width, qint32 height) {
    // The layout is a 14-byte file header and a 40-byte info header, so the pixels start at byte
    // 54 and the declared file size is 54 + 64 = 118.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while BMP fields are little-endian: the
    // 40 below must come out as 28 00 00 00.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writing adds no length prefix, which the stream operator for C strings would put in
    // front of the two letters.
    out.writeRawData("BM", 2);
    out << quint32(54 + 64) << quint32(0) << quint32(54);
    out << quint32(40) << width << height << quint16(1) << quint16(24) << quint32(0) << quint32(0)
        << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    // Only 64 pixel bytes follow whatever size was declared. At 60000 by 60000 and 24 bits a full
    // picture would need about 10.8 GB, so the claim costs the test nothing.
    return bytes + QByteArray(64, '\x7f');
}

// The name repeats the id, and icon and category stay unset, so tests can tell entries apart by id
// alone.
WebsiteItem item(const QString &id, const QString &url, bool custom = false) {
    WebsiteItem made;
    made.id = id;
    made.name = id;
    made.url = url;
    made.isCustom = custom;
    return made;
}

// The order is kept, so comparing the result checks the order of the row as well as its members.
QStringList ids(const QList<WebsiteItem> &items) {
    QStringList out;
    for (const WebsiteItem &i : items)
        out << i.id;
    return out;
}

} // namespace

// Test columns hold their values by meta type, so the types that addColumn and QFETCH use below
// are declared here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ravik::WebsiteItem)
Q_DECLARE_METATYPE(ravik::fakes::FakeResponse)
Q_DECLARE_METATYPE(ravik::RemoteImageProvider::Kind)

class TstWebsiteLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("writtenBack");
        // The written text is compared character by character, so the key order, the compact form
        // and the written nulls are all part of the stored format.
        const QString full = QStringLiteral("{\"id\":\"custom_1\",\"name\":\"A\",\"url\":\"https://"
                                            "a.example\",\"icon\":null,\"category\":null,\"isCustom\":true}");
        QTest::newRow("full") << full << true << full;
        // Absent keys and null keys end alike: texts become empty, the flag becomes false, and
        // icon and category stay null.
        QTest::newRow("missing and null take defaults")
            << "{\"name\":null,\"isCustom\":null}" << true
            << "{\"id\":\"\",\"name\":\"\",\"url\":\"\",\"icon\":null,\"category\":null,\"isCustom\":false}";
        QTest::newRow("optional texts kept")
            << "{\"id\":\"google\",\"icon\":\"https://g/favicon.ico\",\"category\":\"search\"}" << true
            << "{\"id\":\"google\",\"name\":\"\",\"url\":\"\",\"icon\":\"https://g/"
               "favicon.ico\",\"category\":\"search\",\"isCustom\":false}";
        // A present value of the wrong kind fails the whole entry and does not fall back to the
        // default as null does: 5 is refused where null would give an empty url.
        QTest::newRow("url of another kind") << "{\"url\":5}" << false << "";
        // Nothing is converted between kinds, so the text "true" is not accepted as a boolean.
        QTest::newRow("isCustom as text") << "{\"isCustom\":\"true\"}" << false << "";
        QTest::newRow("icon of another kind") << "{\"icon\":[]}" << false << "";
        QTest::newRow("not an object") << "[\"id\"]" << false << "";
        QTest::newRow("not JSON") << "{id" << false << "";
    }
    void itemJson() {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(QString, writtenBack);
        const Expected<WebsiteItem> read = WebsiteItem::fromJsonText(text);
        QCOMPARE(read.hasValue(), reads);
        // Rows that must fail carry an empty text only to fill the column; there is no entry to
        // write back.
        if (reads)
            QCOMPARE(read->toJsonText(), writtenBack);
    }

    void remoteElement_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("icon");
        using O = std::optional<QString>;
        // The part after the colon loses its "-icon" ending and the colour loses its "#":
        // google-icon with #4285F4 becomes /google/4285F4.
        QTest::newRow("logos slug and colour")
            << "{\"name\":\"G\",\"url\":\"https://"
               "g.example\",\"icon\":\"logos:google-icon\",\"color\":\"#4285F4\"}"
            << true << "G" << O(iconBase + u"/google/4285F4"_s);
        // The slug is lowered, GitHub to github, and without a colour the address has no colour
        // segment. The url "u" is taken as it is, with no check of its form.
        QTest::newRow("simple-icons, no colour")
            << "{\"url\":\"u\",\"icon\":\"simple-icons:GitHub\"}" << true << "" << O(iconBase + u"/github"_s);
        // The upper-case ending survives the reading: Rust-ICON gives rust-icon, not rust.
        QTest::newRow("skill-icons, colour without #, null colour is none")
            << "{\"icon\":\"skill-icons:Rust-ICON\",\"color\":null}" << true << ""
            << O(iconBase + u"/rust-icon"_s);
        // The text after the last colon is b-icon-icon, which shrinks to b, and "#1#2" loses both
        // signs to become 12.
        QTest::newRow("last colon wins, every -icon goes")
            << "{\"icon\":\"logos:a:b-icon-icon\",\"color\":\"#1#2\"}" << true << ""
            << O(iconBase + u"/b/12"_s);
        // The entry still reads; it just has no icon, even though a colour was given.
        QTest::newRow("tabler gives none")
            << "{\"icon\":\"tabler:world\",\"color\":\"#fff\"}" << true << "" << O();
        // The reference passes through unchanged. No address is built from it, so the colour of
        // the wrong kind is not looked at and does no harm here.
        QTest::newRow("other reference kept")
            << u"{\"icon\":\"mdi:web\",\"color\":5}"_s << true << u""_s << O(u"mdi:web"_s);
        // An empty icon text is read as no icon at all, not as an icon with an empty address.
        QTest::newRow("empty and null icon") << "{\"icon\":\"\",\"name\":null}" << true << "" << O();
        QTest::newRow("name of another kind") << "{\"name\":1,\"url\":\"u\"}" << false << "" << O();
        QTest::newRow("url of another kind") << "{\"url\":{}}" << false << "" << O();
        QTest::newRow("icon of another kind") << "{\"icon\":true}" << false << "" << O();
        // The counterpart of the mdi row: this prefix builds an address and needs the colour, so a
        // number there fails the entry.
        QTest::newRow("colour of another kind where read")
            << "{\"icon\":\"logos:x\",\"color\":255}" << false << "" << O();
        QTest::newRow("not an object") << "\"https://x.example\"" << false << "" << O();
    }
    void remoteElement() {
        QFETCH(QString, element);
        QFETCH(bool, reads);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, icon);
        // The parsed value is dereferenced unchecked, so each element in the table must be valid
        // JSON, also in the rows that expect a failure.
        const Expected<WebsiteItem> read = remoteWebsiteItem(*readJson(element), iconBase);
        QCOMPARE(read.hasValue(), reads);
        if (!reads)
            return;
        QCOMPARE(read->name, name);
        QCOMPARE(read->icon, icon);
        QVERIFY(!read->category);
        QVERIFY(!read->isCustom);
        // The id depends on the url alone. Rows without a url therefore get the id of the empty
        // text, which remoteIdIsStable() pins.
        QCOMPARE(read->id, remoteWebsiteId(read->url));
    }

    // The id is 64-bit FNV-1a with its fixed seed: the same digits in every process and build.
    void remoteIdIsStable() {
        // With no bytes to hash, the result is the FNV offset basis itself. For "a" the basis is
        // XORed with 0x61 and multiplied once by the FNV prime, modulo 2^64. A change in either
        // number would give each stored remote entry a new id.
        QCOMPARE(remoteWebsiteId(QString()), QStringLiteral("remote_14695981039346656037"));
        QCOMPARE(remoteWebsiteId(QStringLiteral("a")), QStringLiteral("remote_12638187200555641996"));
        QCOMPARE(remoteWebsiteId(QStringLiteral("https://x.example")),
                 remoteWebsiteId(QStringLiteral("https://x.example")));
        // The address is hashed without being normalised, so a trailing slash makes a different
        // entry.
        QVERIFY(remoteWebsiteId(QStringLiteral("https://x.example")) !=
                remoteWebsiteId(QStringLiteral("https://x.example/")));
    }

    void remoteList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("count"); // -1: the read fails
        QTest::addColumn<QString>("firstName");
        QTest::newRow("valid empty array") << QByteArray("[]") << QByteArray("application/json") << 0 << "";
        QTest::newRow("JSON without charset is UTF-8")
            << QByteArray("[{\"name\":\"谷歌\"}]") << QByteArray("application/json") << 1 << "谷歌";
        // The byte E9 is é in ISO-8859-1 but is not valid UTF-8 on its own, so the row passes only
        // if the declared charset is used.
        QTest::newRow("declared charset") << QByteArray("[{\"name\":\"caf\xe9\"}]")
                                          << QByteArray("text/plain; charset=ISO-8859-1") << 1 << "café";
        // The bytes C3 A9 would be one é in UTF-8; read as Latin-1 they stay two characters, Ã and
        // ©.
        QTest::newRow("other types are Latin-1")
            << QByteArray("[{\"name\":\"\xc3\xa9\"}]") << QByteArray("text/plain") << 1 << "Ã©";
        // The body is a valid empty list, so the charset name is the only reason for the failure.
        QTest::newRow("unknown charset")
            << QByteArray("[]") << QByteArray("application/json; charset=x-none") << -1 << "";
        QTest::newRow("object, not array")
            << QByteArray("{\"name\":\"a\"}") << QByteArray("application/json") << -1 << "";
        QTest::newRow("array of texts")
            << QByteArray("[\"a\"]") << QByteArray("application/json") << -1 << "";
        // One bad element fails the whole list; the good entry before it is not kept.
        QTest::newRow("one element of a wrong type")
            << QByteArray("[{\"name\":\"a\"},{\"url\":1}]") << QByteArray("application/json") << -1 << "";
        QTest::newRow("HTML") << QByteArray("<html>") << QByteArray("text/html") << -1 << "";
        QByteArray many = "[";
        // The loop includes its upper limit, so it writes maxRemoteListEntries + 1 objects, one
        // more than allowed. Each object but the first gets a comma in front.
        for (int i = 0; i <= maxRemoteListEntries; ++i)
            many += i ? ",{}" : "{}";
        QTest::newRow("too many entries") << many + "]" << QByteArray("application/json") << -1 << "";
        // The name alone fills maxRemoteListBytes and the JSON around it adds 13 bytes. The body
        // is otherwise a valid list of one entry, so only its length can fail it.
        QTest::newRow("too large") << QByteArray("[{\"name\":\"") + QByteArray(maxRemoteListBytes, 'x') +
                                          QByteArray("\"}]")
                                   << QByteArray("application/json") << -1 << "";
    }
    void remoteList() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, count);
        QFETCH(QString, firstName);
        const Expected<QList<WebsiteItem>> read = readRemoteWebsiteList(body, contentType, iconBase);
        // A failed read is turned into -1, which no list size can equal, so that an empty list and
        // a failure stay apart.
        QCOMPARE(read.hasValue() ? int(read->size()) : -1, count);
        // The first entry is looked at only when one is expected, as first() must not be called on
        // an empty list.
        if (count > 0)
            QCOMPARE(read->first().name, firstName);
        // A failure must come with a message.
        if (!read)
            QVERIFY(!read.error().isEmpty());
    }

    void merge_data() {
        QTest::addColumn<QList<WebsiteItem>>("remote");
        QTest::addColumn<QList<WebsiteItem>>("user");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("row");
        // r1 and r1again share an address, and so do r2 and uOnRemote below, but all the ids
        // differ. The ids in the result therefore show which of two rivals won.
        const WebsiteItem r1 = item(u"r1"_s, u"https://one"_s), r2 = item(u"r2"_s, u"https://two"_s),
                          r1again = item(u"r1b"_s, u"https://one"_s);
        const WebsiteItem u1 = item(u"u1"_s, u"https://mine"_s, true),
                          uOnRemote = item(u"u2"_s, u"https://two"_s, true),
                          u1again = item(u"u3"_s, u"https://mine"_s, true);
        QTest::newRow("remote first, then user")
            << QList{r1, r2} << QList{u1} << QStringList() << QStringList{u"r1"_s, u"r2"_s, u"u1"_s};
        // Six entries become three: r1b loses to r1, u2 loses to the remote r2, and u3 loses to
        // u1.
        QTest::newRow("duplicates: first entry wins")
            << QList{r1, r1again, r2} << QList{uOnRemote, u1, u1again} << QStringList()
            << QStringList{u"r1"_s, u"r2"_s, u"u1"_s};
        QTest::newRow("hidden remote lets a user tag take its address")
            << QList{r1, r2} << QList{uOnRemote} << QStringList{u"https://two"_s}
            << QStringList{u"r1"_s, u"u2"_s};
        // The user's own tag stays in the row although its address is on the hidden list.
        QTest::newRow("hidden filters only remote entries")
            << QList<WebsiteItem>() << QList{u1} << QStringList{u"https://mine"_s} << QStringList{u"u1"_s};
    }
    void merge() {
        QFETCH(QList<WebsiteItem>, remote);
        QFETCH(QList<WebsiteItem>, user);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, row);
        QCOMPARE(ids(mergeQuickTags(remote, user, hidden)), row);
    }

    void builtInTable() {
        const QList<WebsiteItem> &all = defaultWebsites();
        // The total is the sum of the counts below: 10 + 16 + 16 + 16 + 14 + 16 + 16 + 14 + 14 =
        // 132. Adding a site means changing both, and the described count if it has a description.
        QCOMPARE(all.size(), 132);
        const QList<std::pair<QString, int>> counts = {
            {u"search"_s, 10}, {u"ai"_s, 16},    {u"video"_s, 16}, {u"social"_s, 16}, {u"message"_s, 14},
            {u"dev"_s, 16},    {u"cloud"_s, 16}, {u"shop"_s, 14},  {u"game"_s, 14}};
        // The sizes are compared first because the loop indexes both lists with the same counter.
        QCOMPARE(websiteCategories().size(), counts.size());
        const QStringList withIcons = {u"google"_s, u"bing"_s, u"duckduckgo"_s, u"yahoo"_s};
        QSet<QString> seen;
        int described = 0;
        for (qsizetype c = 0; c < counts.size(); ++c) {
            QCOMPARE(websiteCategories().at(c).id, counts.at(c).first);
            const QList<WebsiteItem> rows = defaultWebsitesOf(counts.at(c).first);
            QCOMPARE(rows.size(), counts.at(c).second);
            // The described rows lead their category.
            bool plain = false;
            for (const WebsiteItem &row : rows) {
                const bool has = !websiteDescription(row.id).isEmpty();
                // `plain` turns true at the first row without a description, so a described row
                // after it fails, and the message gives its id.
                QVERIFY2(!(has && plain), qPrintable(row.id));
                plain = plain || !has;
                described += has ? 1 : 0;
                QVERIFY(row.url.startsWith(QStringLiteral("https://")));
                QVERIFY(!row.isCustom);
                // An unset icon and an empty one count alike as no icon.
                const bool hasIcon = !row.icon.value_or(QString()).isEmpty();
                QCOMPARE(hasIcon, withIcons.contains(row.id));
                seen.insert(row.id);
            }
        }
        QCOMPARE(described, 64);
        // The categories hold 132 rows together, so 132 different ids mean that no id is used
        // twice, not even in two categories.
        QCOMPARE(seen.size(), 132);
        QCOMPARE(websiteCategories().first().label, QStringLiteral("搜索"));
        const QList<WebsiteItem> search = defaultWebsitesOf(QStringLiteral("search"));
        QCOMPARE(search.first().id, QStringLiteral("google"));
        QCOMPARE(search.last().id, QStringLiteral("google_scholar"));
        QCOMPARE(defaultWebsitesOf(QStringLiteral("game")).last().id, QStringLiteral("ign"));
        const QList<std::pair<QString, QString>> descriptions = {{u"google"_s, u"谷歌搜索"_s},
                                                                 {u"gog"_s, u"无DRM"_s},
                                                                 {u"brave_search"_s, u""_s},
                                                                 {u"ign"_s, u""_s},
                                                                 {u"remote_1"_s, u""_s},
                                                                 {u"custom_1"_s, u""_s},
                                                                 {u""_s, u""_s},
                                                                 {u"Google"_s, u""_s}};
        // The lookup is exact: "Google" finds nothing although "google" does, and ids of remote or
        // custom tags have no description.
        for (const auto &[id, text] : descriptions)
            QCOMPARE(websiteDescription(id), text);
    }

    void addresses() {
        const QString base = QStringLiteral("https://fav.example");
        // The full host is passed on, www included, while the path and the query are left out.
        QCOMPARE(faviconUrl(QStringLiteral("https://www.github.com/x?y=1"), 64, base),
                 QStringLiteral("https://fav.example/s2/favicons?domain=www.github.com&sz=64"));
        // A text without a host gives no address, and neither does an empty service base.
        QCOMPARE(faviconUrl(QStringLiteral("not a url"), 32, base), QString());
        QCOMPARE(faviconUrl(QStringLiteral("https://a.example"), 32, QString()), QString());

        const QString search = QStringLiteral("https://find.example");
        // The outer spaces are trimmed and the inner one becomes %20, not a plus sign.
        QCOMPARE(searchAddress(QStringLiteral(" a b "), search),
                 QStringLiteral("https://find.example/search?q=a%20b"));
        // A bare & would start another parameter and a bare + may be read as a space, so both are
        // escaped. The Chinese text goes out as the percent form of its UTF-8 bytes, while
        // brackets and the exclamation mark stay.
        QCOMPARE(searchAddress(QStringLiteral("c++ & 谷歌 (x)!"), search),
                 QStringLiteral("https://find.example/search?q=c%2B%2B%20%26%20%E8%B0%B7%E6%AD%8C%20(x)!"));
        QCOMPARE(searchAddress(QStringLiteral("https://x.example"), search),
                 QStringLiteral("https://x.example"));
        QCOMPARE(searchAddress(QStringLiteral("http://x.example/a b"), search),
                 QStringLiteral("http://x.example/a b"));
        QCOMPARE(searchAddress(QStringLiteral("  "), search), QString());

        QCOMPARE(typedTagAddress(QStringLiteral("x.example")), QStringLiteral("https://x.example"));
        QCOMPARE(typedTagAddress(QStringLiteral("http://x.example")), QStringLiteral("http://x.example"));
        QCOMPARE(typedTagAddress(QStringLiteral("HTTPS://x.example")),
                 QStringLiteral("https://HTTPS://x.example"));
    }

    // ---- the directory over a loopback server and a real preference file ---------------------

    void init() {
        // The home comes first because reopenStore() takes the path of the preference file from
        // it.
        m_home = std::make_unique<fakes::TestHome>();
        m_server = std::make_unique<FakeHttpServer>();
        reopenStore();
        TarnixHttpOverrides::install();
        // The override state belongs to the process and fetchFollowsTheProxyRule() switches it on,
        // so each test starts by setting it to "not running", where fetches go direct.
        tarnixHttpOverrides().setState(false, 7890);
    }
    void cleanup() {
        m_server.reset();
        TarnixHttpOverrides::uninstall();
    }

    void loadMergesAndCaches() {
        // custom_2 has the address of the remote entry "One": it stays stored but cannot be shown
        // while that entry is in the list.
        setStored(WebsiteDirectory::userTagsKey,
                  {item(u"custom_1"_s, u"https://mine"_s, true).toJsonText(),
                   item(u"custom_2"_s, u"https://one.example"_s, true).toJsonText()});
        setStored(WebsiteDirectory::hiddenTagsKey, {QStringLiteral("https://two.example")});
        m_server->setRoute(
            "/domain.json",
            FakeResponse::json(
                "[{\"name\":\"One\",\"url\":\"https://one.example\"},{\"name\":\"Two\",\"url\":\"https://"
                "two.example\"},{\"name\":\"One again\",\"url\":\"https://one.example\"}]"));
        auto directory = loaded();
        QAbstractItemModelTester tester(directory->quickTags());
        // Of three remote entries, "Two" is hidden and "One again" repeats an address. custom_2
        // loses to "One", which leaves the remote entry and custom_1.
        QCOMPARE(directory->quickTags()->ids(),
                 (QStringList{remoteWebsiteId(u"https://one.example"_s), QStringLiteral("custom_1")}));
        QCOMPARE(stored(WebsiteDirectory::remoteCacheKey).size(), 3); // hidden ones included

        // A restart whose fetch fails reads the cache, ids and all, and still hides.
        m_server->setRoute("/domain.json", FakeResponse::withMode(FakeResponse::Mode::garbage));
        // Reopening makes the next load depend on what reached the file and not on the old store's
        // memory.
        reopenStore();
        directory = loaded();
        QCOMPARE(directory->quickTags()->ids(),
                 (QStringList{remoteWebsiteId(u"https://one.example"_s), QStringLiteral("custom_1")}));

        // A valid empty list replaces the cache; a bad one afterwards keeps it empty.
        m_server->setRoute("/domain.json", FakeResponse::json("[]"));
        directory = loaded();
        QCOMPARE(directory->quickTags()->ids(), (QStringList{u"custom_1"_s, u"custom_2"_s}));
        // stored() gives an empty list for a missing key as well, so this shows only that the old
        // entries are gone.
        QCOMPARE(stored(WebsiteDirectory::remoteCacheKey), QStringList());
    }

    void badListsKeepTheCache_data() {
        QTest::addColumn<FakeResponse>("response");
        // The body is a good list, so the status alone must be enough to refuse it.
        QTest::newRow("status 500") << FakeResponse::json("[{\"url\":\"https://new\"}]", 500);
        QTest::newRow("object") << FakeResponse::json("{\"url\":\"https://new\"}");
        QTest::newRow("wrong type") << FakeResponse::json("[{\"url\":\"https://new\"},{\"name\":[]}]");
        // Spaces between the brackets still make a valid empty array. If the length were not
        // checked, this answer would wipe the cache.
        QTest::newRow("too large") << FakeResponse::json("[" + QByteArray(maxRemoteListBytes + 10, ' ') +
                                                         "]");
        QTest::newRow("closed") << FakeResponse::withMode(FakeResponse::Mode::close);
        QTest::newRow("stalled past the limit") << FakeResponse::withMode(FakeResponse::Mode::stall);
    }
    void badListsKeepTheCache() {
        QFETCH(FakeResponse, response);
        // remote_5 is not the id computed from this address, so finding it in the row proves that
        // cached entries keep their stored ids.
        setStored(WebsiteDirectory::remoteCacheKey, {item(u"remote_5"_s, u"https://cached"_s).toJsonText()});
        m_server->setRoute("/domain.json", response);
        // The stalled row ends only when this limit passes; 2 seconds keeps it short and well
        // inside the 15 seconds that loaded() waits.
        auto directory = loaded(2s);
        QCOMPARE(directory->quickTags()->ids(), QStringList{u"remote_5"_s});
        // The refused answer must not have been written over the cached entry.
        QCOMPARE(stored(WebsiteDirectory::remoteCacheKey).size(), 1);
    }

    // Changes made while the fetch runs neither lose the stored tags nor get lost by the load.
    void changesDuringTheLoad() {
        setStored(WebsiteDirectory::userTagsKey, {item(u"custom_1"_s, u"https://mine"_s, true).toJsonText()});
        setStored(WebsiteDirectory::hiddenTagsKey, {QStringLiteral("https://www.google.com")});
        FakeResponse slow = FakeResponse::json("[{\"name\":\"G\",\"url\":\"https://www.google.com\"}]");
        // The delay leaves time for the calls below to run before the answer arrives. For the same
        // reason the directory is made by hand, since loaded() would wait for the end.
        slow.delayMs = 1500;
        m_server->setRoute("/domain.json", slow);
        WebsiteDirectory directory(settings());
        directory.load();
        QVERIFY(directory.addCustom(QStringLiteral(" Typed "), QStringLiteral("typed.example ")));
        QVERIFY(directory.addBuiltIn(QStringLiteral("google")));
        // The second call finds the address already in the row and changes nothing, which it
        // reports with false.
        QVERIFY(!directory.addBuiltIn(QStringLiteral("google")));
        // Stored at once: the tag not yet shown first, then the new one; the hidden address is freed.
        QStringList user = stored(WebsiteDirectory::userTagsKey);
        QCOMPARE(user.size(), 2);
        QVERIFY(user.first().contains(QStringLiteral("custom_1")));
        QVERIFY(user.last().contains(QStringLiteral("https://typed.example")));
        QCOMPARE(stored(WebsiteDirectory::hiddenTagsKey), QStringList());

        QTRY_VERIFY_WITH_TIMEOUT(directory.loaded(), 10000);
        const QStringList row = directory.quickTags()->ids();
        QCOMPARE(row.size(), 3); // the remote entry took google's address, the built-in one dropped
        QCOMPARE(row.at(0), remoteWebsiteId(QStringLiteral("https://www.google.com")));
        QCOMPARE(row.at(1), QStringLiteral("custom_1"));
        // The id of a new custom tag is made at run time, so only its prefix can be checked.
        QVERIFY(row.at(2).startsWith(QStringLiteral("custom_")));
    }

    void removeAndAddBack() {
        m_server->setRoute("/domain.json",
                           FakeResponse::json("[{\"name\":\"G\",\"url\":\"https://www.google.com\"}]"));
        auto directory = loaded();
        const QString remoteId = remoteWebsiteId(QStringLiteral("https://www.google.com"));
        // The spy is made after the load, so it counts only the signals that the removals cause.
        QSignalSpy tags(directory.get(), &WebsiteDirectory::tagsChanged);
        directory->remove(remoteId);
        directory->remove(remoteId); // nothing left to remove
        // The second removal finds no such tag and emits nothing.
        QCOMPARE(tags.size(), 1);
        // A remote tag cannot be deleted from the server's list, so its address is remembered, not
        // its id.
        QCOMPARE(stored(WebsiteDirectory::hiddenTagsKey), QStringList{u"https://www.google.com"_s});

        // Hidden at the next start, with or without the network.
        directory = loaded();
        QCOMPARE(directory->quickTags()->count(), 0);
        // The built-in card with that address frees it; the built-in entry itself is not stored.
        QVERIFY(directory->addBuiltIn(QStringLiteral("google")));
        QCOMPARE(stored(WebsiteDirectory::hiddenTagsKey), QStringList());
        QCOMPARE(stored(WebsiteDirectory::userTagsKey), QStringList());
        directory = loaded();
        // Once its address is no longer hidden, the remote entry returns under the same id as
        // before.
        QCOMPARE(directory->quickTags()->ids(), QStringList{remoteId});

        // A custom tag's removal leaves the stored list; blank lines add nothing.
        QVERIFY(!directory->addCustom(QStringLiteral("  "), QStringLiteral("x.example")));
        QVERIFY(directory->addCustom(QStringLiteral("Mine"), QStringLiteral("http://mine.example")));
        // A repeated address counts as success but adds nothing: the row holds the remote entry
        // and "Mine", and one custom tag is stored.
        QVERIFY(directory->addCustom(QStringLiteral("Again"), QStringLiteral("http://mine.example")));
        QCOMPARE(directory->quickTags()->count(), 2);
        QCOMPARE(stored(WebsiteDirectory::userTagsKey).size(), 1);
        // The tag's id is generated, so it is looked up by address. Unlike a remote tag, a removed
        // custom tag leaves no trace in the hidden list.
        directory->remove(directory->tagIdForUrl(QStringLiteral("http://mine.example")));
        QCOMPARE(stored(WebsiteDirectory::userTagsKey), QStringList());
        QCOMPARE(stored(WebsiteDirectory::hiddenTagsKey), QStringList());
    }

    // The list is fetched by the process-wide rule: through the mixed port while the proxy runs.
    void fetchFollowsTheProxyRule() {
        // The fetch needs a name for this machine that the rule does not send direct. A machine
        // without one skips the test.
        const QString alias = fakes::loopbackHostAlias();
        if (alias.isEmpty())
            QSKIP("no loopback host name besides localhost");
        FakeHttpServer proxy;
        proxy.setHandler(
            [](const fakes::HttpExchange &) { return FakeResponse::json("[{\"url\":\"https://p\"}]"); });
        tarnixHttpOverrides().setState(true, proxy.port());
        WebsiteDirectory::Settings through = settings();
        through.listUrl = QUrl(QStringLiteral("http://%1:%2/domain.json").arg(alias).arg(m_server->port()));
        WebsiteDirectory directory(through);
        directory.load();
        QTRY_VERIFY_WITH_TIMEOUT(directory.loaded(), 10000);
        QCOMPARE(proxy.exchanges().size(), 1);
        // A client that talks to an HTTP proxy sends the full address as its request target, where
        // a direct request would send just /domain.json.
        QCOMPARE(proxy.exchanges().first().target,
                 QStringLiteral("http://%1:%2/domain.json").arg(alias).arg(m_server->port()).toUtf8());
        QCOMPARE(directory.quickTags()->ids(), QStringList{remoteWebsiteId(QStringLiteral("https://p"))});
    }

    // Remote pictures come through the client's HTTP stack and are decoded on a worker, never on
    // the window's thread: a picture is decoded and scaled (tst_website and tst_ui_shop show it
    // on screen); an answer that is not a picture of its kind, declares more pixels than the bound
    // or is longer than the bound on bytes, or whose head has no end, fails the load having taken
    // in little; only http and https addresses are loaded. A favicon is a raster picture; a
    // payment method's drawing may also be an SVG drawing, drawn at the size asked for, but
    // never a packed one, one holding a picture, or one longer than its own bound.
    void remoteImages_data() {
        using Kind = RemoteImageProvider::Kind;
        // "body" serves the bytes of the row, "endless" sends header lines without end, and "file"
        // asks for a local address, so the server is not used.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("decoded"); // the bytes reached the decoder
        // The picture is 64 pixels wide and the test asks for 16, so a passing row also shows the
        // scaling.
        const QByteArray png = pngOf(QImage(64, 64, QImage::Format_ARGB32), Qt::blue);
        const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect "
                             "width=\"24\" height=\"24\" fill=\"blue\"/></svg>");
        QTest::newRow("picture") << "body" << png << Kind::raster << true << true;
        QTest::newRow("picture as a drawing") << "body" << png << Kind::drawing << true << true;
        QTest::newRow("not a picture")
            << "body" << QByteArray("<html>no</html>") << Kind::raster << false << true;
        QTest::newRow("not a drawing")
            << "body" << QByteArray("<html>no</html>") << Kind::drawing << false << true;
        // 118 bytes claim 3.6 billion pixels. The answer is short enough to reach the decoder,
        // which has to refuse it.
        QTest::newRow("huge dimensions") << "body" << bmpHead(60000, 60000) << Kind::drawing << false << true;
        // A few KiB that unpack to 16 MiB of pixels.
        QTest::newRow("decompression bomb")
            << "body" << pngOf(QImage(4096, 4096, QImage::Format_Grayscale8), Qt::black) << Kind::raster
            << false << true;
        // The same bytes fail here and pass in the next row: the kind asked for decides, not the
        // content alone.
        QTest::newRow("drawing for a favicon") << "body" << svg << Kind::raster << false << true;
        QTest::newRow("drawing") << "body" << svg << Kind::drawing << true << true;
        // The declared 900000 by 900000 does not set the size of the drawn image, which is still
        // the 16 by 16 asked for.
        QTest::newRow("drawing of a vast size")
            << "body"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900000\" height=\"900000\">"
                          "<rect width=\"900000\" height=\"900000\" fill=\"blue\"/></svg>")
            << Kind::drawing << true << true;
        // The drawing is well formed and small, so the image element, here naming a local file, is
        // what makes it fail.
        QTest::newRow("drawing holding a picture")
            << "body"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" height=\"16\">"
                          "<image width=\"16\" height=\"16\" xlink:href=\"/etc/passwd\"/></svg>")
            << Kind::drawing << false << true;
        QTest::newRow("packed drawing")
            << "body"
            << QByteArray::fromHex(
                   "1f8b0800000000000203b3292e4b57a8c8cdc92bb655ca282929b0d2d72f2f2fd72b37d6cb2f"
                   "4ad737323030d007aa505228cf4c29c9b05532345352c848cd4ccf2801b3ed6c8a52934b7048"
                   "eadbd980f4da0100fe0a823b63000000")
            << Kind::drawing << false << true;
        // The spaces go in after "<svg", inside the tag where white space is allowed. It remains a
        // valid drawing, and only its length stops it before the decoder.
        QTest::newRow("drawing past its bound")
            << "body" << QByteArray(svg).insert(4, QByteArray(RemoteImageProvider::maxDrawingBytes, ' '))
            << Kind::drawing << false << false;
        QTest::newRow("too many bytes")
            << "body" << QByteArray(2 * 1024 * 1024, 'x') << Kind::raster << false << false;
        QTest::newRow("header lines without end")
            << "endless" << QByteArray() << Kind::drawing << false << false;
        QTest::newRow("not http") << "file" << QByteArray() << Kind::drawing << false << false;
    }
    void remoteImages() {
        using Kind = RemoteImageProvider::Kind;
        QFETCH(QString, answer);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(bool, ok);
        QFETCH(bool, decoded);
        // Served bodies stay under 3 MiB, far below the 16 MiB limit checked further down, so that
        // limit can only be reached by the answer that does not end.
        QVERIFY(answer != u"body" || body.size() < 3 * 1024 * 1024);
        FakeHttpServer server;
        if (answer == u"body")
            server.setRoute("/icon", FakeResponse::text(body));
        else
            server.setRoute("/icon", FakeResponse::withMode(FakeResponse::Mode::endlessHeaders));
        const QString url = answer == u"file" ? u"file:///etc/passwd"_s : server.url(u"/icon"_s).toString();
        // sourceFor() gives nothing for a local address. The id is still handed to the provider
        // below, to show that it refuses such an address by itself.
        QCOMPARE(RemoteImages::sourceFor(url, kind).isEmpty(), answer == u"file");

        // The real decoder, watched for the thread it runs on and what it gives.
        struct Watch {
            // Written by the worker and read by the test's thread, hence atomic. Null means that
            // the decoder did not run.
            std::atomic<QThread *> thread = nullptr;
            QImage image;
        };
        // The decoder holds its own share, so the record stays alive for as long as a copy of the
        // decoder does.
        auto decodedOn = std::make_shared<Watch>();
        RemoteImageProvider provider([decodedOn](const QByteArray &bytes, Kind asked, const QSize &size) {
            decodedOn->image = RemoteImageProvider::decode(bytes, asked, size);
            // The thread is stored after the image: a reader that sees it set also sees the
            // finished image.
            decodedOn->thread.store(QThread::currentThread());
            return decodedOn->image;
        });
        const std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(RemoteImageProvider::idFor(url, kind), QSize(16, 16)));
        // The response reports its end through the event loop, so a spy attached after the request
        // still catches it, except in the refused row.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        if (answer != u"file") // refused at once, before anything could listen
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QVERIFY2(response->errorString().isEmpty() == ok, qPrintable(response->errorString()));
        // For the header lines without end this shows that the client hung up by itself after a
        // bounded amount.
        QVERIFY2(server.bytesSent() < 16 * 1024 * 1024, qPrintable(QString::number(server.bytesSent())));
        QCOMPARE(decodedOn->thread.load() != nullptr, decoded);
        QVERIFY(decodedOn->thread.load() != QThread::currentThread());
        // A failed or skipped decoding leaves a null image, whose size is 0 by 0.
        QCOMPARE(decodedOn->image.size(), ok ? QSize(16, 16) : QSize(0, 0));
        if (ok) // drawn, not blank
            QCOMPARE(QColor(decodedOn->image.pixel(8, 8)).blue(), 255);
    }

    void categoryModel() {
        WebsiteCategoryModel model;
        QAbstractItemModelTester tester(&model);
        model.setCategory(QStringLiteral("game"));
        QCOMPARE(model.count(), 14);
        // The sixth row carries the description that builtInTable() expects for gog, so the role
        // reads from the same table.
        QCOMPARE(model.data(model.index(5), WebsiteListModel::DescriptionRole).toString(),
                 QStringLiteral("无DRM"));
        // An unknown category empties the model and does not keep the rows of the one before.
        model.setCategory(QStringLiteral("nothing"));
        QCOMPARE(model.count(), 0);
    }

private:
    WebsiteDirectory::Settings settings(std::chrono::milliseconds timeout = 10s) {
        WebsiteDirectory::Settings s;
        s.listUrl = m_server->url(QStringLiteral("/domain.json"));
        s.services = {QString(), QStringLiteral("https://find.example"), iconBase};
        s.timeout = timeout;
        // The store is looked up at each call, so a directory made before reopenStore() gets the
        // new one. The pointer leads to this object's member and must not be deleted.
        s.store = [this]() -> Expected<PreferenceStore *> { return &*m_store; };
        return s;
    }
    std::unique_ptr<WebsiteDirectory> loaded(std::chrono::milliseconds timeout = 10s) {
        auto directory = std::make_unique<WebsiteDirectory>(settings(timeout));
        directory->load();
        // The wait is longer than the default fetch limit of 10 seconds, so a timed-out fetch can
        // still fall back to the cache. A load that does not end only warns, because QVERIFY
        // returns no value and cannot be used here.
        if (!QTest::qWaitFor([&] { return directory->loaded(); }, 15000))
            qWarning("the load did not end");
        return directory;
    }
    // A new store over the same file: what the next start of the client reads.
    void reopenStore() {
        Expected<PreferenceStore> opened =
            PreferenceStore::open(m_home->filePath(QStringLiteral("prefs.json")));
        // QVERIFY leaves only this helper when it fails; the calling test goes on with the store
        // it had.
        QVERIFY(opened);
        m_store.emplace(*std::move(opened));
    }
    void setStored(const char *key, const QStringList &values) {
        // The write must have succeeded before the store is opened again, as the new store knows
        // only what is in the file.
        QVERIFY(m_store->setStringList(QString::fromLatin1(key), values).result());
        reopenStore();
    }
    QStringList stored(const char *key) {
        // Read back from the file, not from memory.
        const Expected<PreferenceStore> fresh =
            PreferenceStore::open(m_home->filePath(QStringLiteral("prefs.json")));
        return fresh->getStringList(QString::fromLatin1(key)).value_or(QStringList());
    }

    // Members are destroyed in reverse order, so the store goes before the directory that holds
    // its file.
    std::unique_ptr<fakes::TestHome> m_home;
    std::unique_ptr<FakeHttpServer> m_server;
    std::optional<PreferenceStore> m_store;
};

// No window system is needed: QImage works without one, and the core application supplies the
// event loop that the waits depend on.
QTEST_GUILESS_MAIN(TstWebsiteLogic)

#include "tst_website_logic.moc"
