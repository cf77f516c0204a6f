// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/dora/dora_logic.h"

#include <algorithm>
#include <array>

namespace ravik::dora {

namespace {

// Pads but never cuts: 7 gives "07", 123 stays "123".
QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// A group whose `hidden` isn't set counts as not visible; it has to be there and be false. GLOBAL
// is left out even when it isn't hidden, and chosenGroup() looks for it by name instead.
bool isVisibleGroup(const Group &group) {
    return group.name != u"GLOBAL" && group.hidden.has_value() && !*group.hidden;
}

// Grouped by code; within a code, the keys in their order. The order decides: "de" of "Node 1"
// wins over "no", which comes later.
constexpr std::array<CountryKey, 312> table{{
    {"香港", "hk"},
    {"hk", "hk"},
    {"hong kong", "hk"},
    {"hongkong", "hk"},
    {"台湾", "tw"},
    {"tw", "tw"},
    {"taiwan", "tw"},
    {"日本", "jp"},
    {"jp", "jp"},
    {"japan", "jp"},
    {"东京", "jp"},
    {"tokyo", "jp"},
    {"大阪", "jp"},
    {"osaka", "jp"},
    {"新加坡", "sg"},
    {"sg", "sg"},
    {"singapore", "sg"},
    {"韩国", "kr"},
    {"kr", "kr"},
    {"korea", "kr"},
    {"首尔", "kr"},
    {"seoul", "kr"},
    {"印度", "in"},
    {"india", "in"},
    {"孟买", "in"},
    {"mumbai", "in"},
    {"越南", "vn"},
    {"vn", "vn"},
    {"vietnam", "vn"},
    {"泰国", "th"},
    {"th", "th"},
    {"thailand", "th"},
    {"曼谷", "th"},
    {"bangkok", "th"},
    {"马来西亚", "my"},
    {"my", "my"},
    {"malaysia", "my"},
    {"菲律宾", "ph"},
    {"ph", "ph"},
    {"philippines", "ph"},
    {"印尼", "id"},
    {"id", "id"},
    {"indonesia", "id"},
    {"阿联酋", "ae"},
    {"uae", "ae"},
    {"ae", "ae"},
    {"迪拜", "ae"},
    {"dubai", "ae"},
    {"以色列", "il"},
    {"il", "il"},
    {"israel", "il"},
    {"巴基斯坦", "pk"},
    {"pk", "pk"},
    {"pakistan", "pk"},
    {"孟加拉", "bd"},
    {"bd", "bd"},
    {"bangladesh", "bd"},
    {"柬埔寨", "kh"},
    {"kh", "kh"},
    {"cambodia", "kh"},
    {"缅甸", "mm"},
    {"mm", "mm"},
    {"myanmar", "mm"},
    {"尼泊尔", "np"},
    {"np", "np"},
    {"nepal", "np"},
    {"斯里兰卡", "lk"},
    {"lk", "lk"},
    {"sri lanka", "lk"},
    {"哈萨克斯坦", "kz"},
    {"kz", "kz"},
    {"kazakhstan", "kz"},
    {"乌兹别克斯坦", "uz"},
    {"uz", "uz"},
    {"uzbekistan", "uz"},
    {"蒙古", "mn"},
    {"mn", "mn"},
    {"mongolia", "mn"},
    {"澳门", "mo"},
    {"mo", "mo"},
    {"macau", "mo"},
    {"macao", "mo"},
    {"美国", "us"},
    {"us", "us"},
    {"usa", "us"},
    {"united states", "us"},
    {"洛杉矶", "us"},
    {"硅谷", "us"},
    {"纽约", "us"},
    {"芝加哥", "us"},
    {"西雅图", "us"},
    {"旧金山", "us"},
    {"达拉斯", "us"},
    {"迈阿密", "us"},
    {"亚特兰大", "us"},
    {"加拿大", "ca"},
    {"ca", "ca"},
    {"canada", "ca"},
    {"多伦多", "ca"},
    {"toronto", "ca"},
    {"温哥华", "ca"},
    {"vancouver", "ca"},
    {"墨西哥", "mx"},
    {"mx", "mx"},
    {"mexico", "mx"},
    {"巴西", "br"},
    {"br", "br"},
    {"brazil", "br"},
    {"圣保罗", "br"},
    {"阿根廷", "ar"},
    {"ar", "ar"},
    {"argentina", "ar"},
    {"布宜诺斯艾利斯", "ar"},
    {"智利", "cl"},
    {"cl", "cl"},
    {"chile", "cl"},
    {"圣地亚哥", "cl"},
    {"哥伦比亚", "co"},
    {"co", "co"},
    {"colombia", "co"},
    {"秘鲁", "pe"},
    {"pe", "pe"},
    {"peru", "pe"},
    {"委内瑞拉", "ve"},
    {"ve", "ve"},
    {"venezuela", "ve"},
    {"厄瓜多尔", "ec"},
    {"ec", "ec"},
    {"ecuador", "ec"},
    {"乌拉圭", "uy"},
    {"uy", "uy"},
    {"uruguay", "uy"},
    {"英国", "gb"},
    {"uk", "gb"},
    {"gb", "gb"},
    {"britain", "gb"},
    {"london", "gb"},
    {"伦敦", "gb"},
    {"曼彻斯特", "gb"},
    {"德国", "de"},
    {"de", "de"},
    {"germany", "de"},
    {"法兰克福", "de"},
    {"frankfurt", "de"},
    {"柏林", "de"},
    {"berlin", "de"},
    {"法国", "fr"},
    {"fr", "fr"},
    {"france", "fr"},
    {"巴黎", "fr"},
    {"paris", "fr"},
    {"荷兰", "nl"},
    {"nl", "nl"},
    {"netherlands", "nl"},
    {"阿姆斯特丹", "nl"},
    {"amsterdam", "nl"},
    {"意大利", "it"},
    {"it", "it"},
    {"italy", "it"},
    {"罗马", "it"},
    {"rome", "it"},
    {"米兰", "it"},
    {"milan", "it"},
    {"西班牙", "es"},
    {"es", "es"},
    {"spain", "es"},
    {"马德里", "es"},
    {"madrid", "es"},
    {"巴塞罗那", "es"},
    {"瑞士", "ch"},
    {"ch", "ch"},
    {"switzerland", "ch"},
    {"swiss", "ch"},
    {"苏黎世", "ch"},
    {"zurich", "ch"},
    {"瑞典", "se"},
    {"se", "se"},
    {"sweden", "se"},
    {"斯德哥尔摩", "se"},
    {"挪威", "no"},
    {"no", "no"},
    {"norway", "no"},
    {"奥斯陆", "no"},
    {"芬兰", "fi"},
    {"fi", "fi"},
    {"finland", "fi"},
    {"赫尔辛基", "fi"},
    {"丹麦", "dk"},
    {"dk", "dk"},
    {"denmark", "dk"},
    {"哥本哈根", "dk"},
    {"奥地利", "at"},
    {"at", "at"},
    {"austria", "at"},
    {"维也纳", "at"},
    {"vienna", "at"},
    {"比利时", "be"},
    {"be", "be"},
    {"belgium", "be"},
    {"布鲁塞尔", "be"},
    {"爱尔兰", "ie"},
    {"ie", "ie"},
    {"ireland", "ie"},
    {"都柏林", "ie"},
    {"dublin", "ie"},
    {"葡萄牙", "pt"},
    {"pt", "pt"},
    {"portugal", "pt"},
    {"里斯本", "pt"},
    {"波兰", "pl"},
    {"pl", "pl"},
    {"poland", "pl"},
    {"华沙", "pl"},
    {"warsaw", "pl"},
    {"捷克", "cz"},
    {"cz", "cz"},
    {"czech", "cz"},
    {"布拉格", "cz"},
    {"prague", "cz"},
    {"匈牙利", "hu"},
    {"hu", "hu"},
    {"hungary", "hu"},
    {"布达佩斯", "hu"},
    {"希腊", "gr"},
    {"gr", "gr"},
    {"greece", "gr"},
    {"雅典", "gr"},
    {"土耳其", "tr"},
    {"tr", "tr"},
    {"turkey", "tr"},
    {"伊斯坦布尔", "tr"},
    {"istanbul", "tr"},
    {"俄罗斯", "ru"},
    {"ru", "ru"},
    {"russia", "ru"},
    {"莫斯科", "ru"},
    {"moscow", "ru"},
    {"乌克兰", "ua"},
    {"ua", "ua"},
    {"ukraine", "ua"},
    {"基辅", "ua"},
    {"罗马尼亚", "ro"},
    {"ro", "ro"},
    {"romania", "ro"},
    {"保加利亚", "bg"},
    {"bg", "bg"},
    {"bulgaria", "bg"},
    {"塞尔维亚", "rs"},
    {"rs", "rs"},
    {"serbia", "rs"},
    {"克罗地亚", "hr"},
    {"hr", "hr"},
    {"croatia", "hr"},
    {"斯洛伐克", "sk"},
    {"sk", "sk"},
    {"slovakia", "sk"},
    {"斯洛文尼亚", "si"},
    {"si", "si"},
    {"slovenia", "si"},
    {"卢森堡", "lu"},
    {"lu", "lu"},
    {"luxembourg", "lu"},
    {"摩尔多瓦", "md"},
    {"md", "md"},
    {"moldova", "md"},
    {"拉脱维亚", "lv"},
    {"lv", "lv"},
    {"latvia", "lv"},
    {"立陶宛", "lt"},
    {"lt", "lt"},
    {"lithuania", "lt"},
    {"爱沙尼亚", "ee"},
    {"ee", "ee"},
    {"estonia", "ee"},
    {"冰岛", "is"},
    {"is", "is"},
    {"iceland", "is"},
    {"塞浦路斯", "cy"},
    {"cy", "cy"},
    {"cyprus", "cy"},
    {"马耳他", "mt"},
    {"mt", "mt"},
    {"malta", "mt"},
    {"澳大利亚", "au"},
    {"au", "au"},
    {"australia", "au"},
    {"悉尼", "au"},
    {"sydney", "au"},
    {"墨尔本", "au"},
    {"melbourne", "au"},
    {"新西兰", "nz"},
    {"nz", "nz"},
    {"new zealand", "nz"},
    {"奥克兰", "nz"},
    {"南非", "za"},
    {"za", "za"},
    {"south africa", "za"},
    {"约翰内斯堡", "za"},
    {"埃及", "eg"},
    {"eg", "eg"},
    {"egypt", "eg"},
    {"开罗", "eg"},
    {"cairo", "eg"},
    {"尼日利亚", "ng"},
    {"ng", "ng"},
    {"nigeria", "ng"},
    {"肯尼亚", "ke"},
    {"ke", "ke"},
    {"kenya", "ke"},
    {"摩洛哥", "ma"},
    {"ma", "ma"},
    {"morocco", "ma"},
}};

// The keys as QStrings, made once.
const QList<std::pair<QString, QString>> &decodedTable() {
    // Built on the first call and kept for the life of the program, so that countryCode() needn't
    // convert each key again for each name.
    static const QList<std::pair<QString, QString>> decoded = [] {
        QList<std::pair<QString, QString>> keys;
        keys.reserve(qsizetype(table.size()));
        // The order of the table is kept, because the search takes the first key that fits. Keys
        // are UTF-8 for the Chinese names; the codes are plain ASCII.
        for (const CountryKey &entry : table)
            keys.append({QString::fromUtf8(entry.key), QString::fromLatin1(entry.code)});
        return keys;
    }();
    return decoded;
}

} // namespace

// Whole seconds, with the rest cut off: 3,725,000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 %
// 60 = 5 seconds, so "01:02:05". Hours don't wrap into days: 360,000,000 ms reads "100:00:00". No
// time at all reads as zero.
QString formatConnectionTime(std::optional<qint64> milliseconds) {
    if (!milliseconds)
        return QStringLiteral("00:00:00");
    const qint64 t = *milliseconds;
    return twoDigits(t / 3'600'000) + QLatin1Char(':') + twoDigits((t / 60'000) % 60) + QLatin1Char(':') +
           twoDigits((t / 1000) % 60);
}

QString formatSpeed(qint64 bytesPerSecond) {
    // Bytes become bits, then steps of 1024 twice: 1,310,720 bytes per second are 10,485,760 bits,
    // which gives "10.00". The value turns into a double first, so that small speeds keep their
    // decimals. QString::number() writes a point in every locale.
    return QString::number(double(bytesPerSecond) * 8.0 / 1024.0 / 1024.0, 'f', 2);
}

// Three checks, and the first that fails decides: there is a plan, its time isn't over, and its
// traffic isn't used up.
bool hasValidSubscription(const std::optional<V2BoardSubscribe> &subscribe, qint64 nowSeconds) {
    // A plan id of 0 is treated like a missing one.
    if (!subscribe || !subscribe->planId || *subscribe->planId == 0)
        return false;
    // A missing or zero expiry means that the subscription doesn't run out. Otherwise it still
    // holds in the very second of the expiry and fails from the next one on.
    const qint64 expiry = subscribe->expiredAt.value_or(0);
    if (expiry > 0 && expiry < nowSeconds)
        return false;
    // A limit of zero or less means no limit. Else the sum has to stay below it: with a limit of
    // 100, 60 + 39 passes and 60 + 40 doesn't.
    return subscribe->transferEnable <= 0 || subscribe->u + subscribe->d < subscribe->transferEnable;
}

// Gives an index into `groups`, which holds only as long as the caller's list isn't changed.
std::optional<qsizetype> firstVisibleGroup(const QList<Group> &groups) {
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (isVisibleGroup(groups.at(i)))
            return i;
    return std::nullopt;
}

bool hasAvailableNodes(const QList<Group> &groups) {
    const std::optional<qsizetype> visible = firstVisibleGroup(groups);
    // Only the first visible group counts. If it is empty the answer is false, even when a later
    // group has nodes.
    return visible && !groups.at(*visible).all.isEmpty();
}

// For a list that isn't empty there is always an index, and it is valid, so callers only need to
// check for the empty list. With GLOBAL first and a visible group second, global mode gives 0 and
// the other modes give 1.
std::optional<qsizetype> chosenGroup(const QList<Group> &groups, Mode mode) {
    if (groups.isEmpty())
        return std::nullopt;
    if (mode == Mode::global) {
        for (qsizetype i = 0; i < groups.size(); ++i)
            if (groups.at(i).name == u"GLOBAL")
                return i;
        // Global mode without a GLOBAL group falls back to the first group, hidden or not.
        return 0;
    }
    // The same fallback when no group is visible.
    return firstVisibleGroup(groups).value_or(0);
}

// The user's own choice goes before the group's current node, and `fallback` comes last. An entry
// in `selected` wins even when its text is empty.
QString chosenNode(const Group &group, const QMap<QString, QString> &selected, const QString &fallback) {
    const auto found = selected.constFind(group.name);
    if (found != selected.cend())
        return *found;
    return group.now.value_or(fallback);
}

// A view of the table itself, not a copy. It stays valid for the whole run, as the table is a
// constant of this file.
std::span<const CountryKey> countryTable() {
    return table;
}

namespace {

// A cased letter (Latin, Cyrillic, Greek ...) continues a word; digits, spaces, punctuation,
// emoji and Chinese characters do not, so "HK01" and "香港hk" still name Hong Kong.
bool continuesWord(QChar ch) {
    switch (ch.category()) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
        return true;
    // Chinese characters have the category Letter_Other and so end up here with digits and signs.
    default:
        return false;
    }
}

bool isWordKey(const QString &key) {
    // One character beyond ASCII is enough to have the key matched anywhere. Spaces are ASCII, so
    // "hong kong" is a word key and is looked for as one piece.
    return std::all_of(key.cbegin(), key.cend(), [](QChar ch) { return ch.unicode() < 0x80; });
}

// Whether `key` stands in `text` as a word of its own: nothing that continues a word right
// before or after it.
bool containsWord(const QString &text, const QString &key) {
    // A hit inside a longer word doesn't end the search. For "us" in "russia us", the hit at 1
    // follows an "r" and is passed over; the one at 7 has a space before it and the end of the
    // text after it. In "node 1" neither "no" nor "de" stands alone, so neither counts.
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        const qsizetype end = at + key.size();
        // The tests for the start and the end of the text come first in each pair, as they keep
        // the index of the neighbour inside the text.
        if ((at == 0 || !continuesWord(text.at(at - 1))) &&
            (end == text.size() || !continuesWord(text.at(end))))
            return true;
    }
    return false;
}

} // namespace

bool isBuiltInName(const QString &name) {
    static const QStringList builtIn{QStringLiteral("DIRECT"),      QStringLiteral("REJECT"),
                                     QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                     QStringLiteral("COMPATIBLE"),  QStringLiteral("GLOBAL")};
    // An exact comparison, capitals included, so "Direct" is an ordinary name.
    return builtIn.contains(name);
}

QString countryCode(const QString &name, const QStringList &groupNames) {
    // Built-in entries and groups get no code, whatever words their names hold. This has to be
    // decided on the name as given, before it is put in lower case.
    if (isBuiltInName(name) || groupNames.contains(name))
        return QString();
    // The keys are in lower case and are compared as they are, so the name is brought to the same
    // form once for all of them.
    const QString lower = name.toLower();
    // The place in the table decides, not the place in the name: "US-HK" gives "hk", because that
    // key stands before "us".
    for (const auto &[key, code] : decodedTable()) {
        // Chinese place names are matched anywhere; Latin names and codes only as whole words.
        if (isWordKey(key) ? containsWord(lower, key) : lower.contains(key))
            return code;
    }
    return QString();
}

bool delayTimedOut(std::optional<qint64> delay) {
    // Only a negative delay is a timeout. No delay and 0 both give false, though delayText() shows
    // nothing for them either.
    return delay && *delay < 0;
}

QString delayText(std::optional<qint64> delay) {
    // No delay, 0 and negative values have no figure to show; 1 is the first that does, as "1ms".
    if (!delay || *delay < 1)
        return QString();
    return QString::number(*delay) + QStringLiteral("ms");
}

QString delayColorRole(std::optional<qint64> delay) {
    // The two ends share a role: a delay that is missing or below 1, and one of 500 or more.
    // Between them, 199 is "primary", while 200 and 499 are "warning".
    if (!delay || *delay < 1 || *delay >= 500)
        return QStringLiteral("error");
    if (*delay < 200)
        return QStringLiteral("primary");
    return QStringLiteral("warning");
}

} // namespace ravik::dora
