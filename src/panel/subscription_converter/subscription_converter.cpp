// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/subscription_converter/subscription_converter.h"

#include "foundation/json_reader.h"
#include "panel/subscription_converter/share_link_uri.h"
#include "panel/subscription_converter/yaml_scalar.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ravik {

namespace {

// Turns a subscription body into Clash YAML. The trimmed text is classified first: Base64 is
// decoded to a link list, link lists and JSON each have a writer, and other bodies come back as
// received. Each link becomes a ProxyEntry, an ordered list of keys and values, and the document
// is written once all lines are read. One name table passes through the parsers of a list; it
// starts with the reserved names, so that proxies collide neither with groups nor with each other.
// A link that cannot be parsed is skipped without failing the list.
Q_LOGGING_CATEGORY(lcConverter, "ravik.converter")

// Only fixed texts, schemes, proxy names, hosts and methods are ever logged: never a link, its
// user info, a password, a UUID or a decoded body.
#define CONVERTER_LOG qCDebug(lcConverter).noquote().nospace()

using Json = nlohmann::ordered_json;
using yaml_scalar::Place;

// Deeper JSON is no proxy list; the bound keeps every recursive step (ours and a YAML reader's)
// shallow.
constexpr int maxSubscriptionNesting = 64;
// Several YAML readers refuse a key longer than 1024 characters, and with it the whole file.
constexpr qsizetype maxKeyLength = 1000;
// Counted in UTF-16 units, so a cut can fall inside a surrogate pair; forLog takes care of that.
constexpr qsizetype maxLoggedLength = 200;

// Delay tests of the automatic group go to the same 204 endpoint as the client's default test
// URL, without TLS.
constexpr auto delayTestUrl = u"http://www.gstatic.com/generate_204";
// The group lists and the final rule refer to the groups by these texts, and reservedNames keeps
// proxies off them, so use the constants and not copies.
constexpr auto selectGroupName = u"🚀 节点选择";
constexpr auto autoGroupName = u"♻️ 自动选择";

// QChar::isSpace does not count U+FEFF; left at the start of a text, it would keep detect from
// seeing the first YAML key or JSON bracket.
bool isWhiteSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QStringView trimmedView(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

// A value for a log line: control characters shown as "?", long texts cut.
QString forLog(QStringView text) {
    qsizetype length = std::min(text.size(), maxLoggedLength);
    // A cut between two surrogates would leave half a character, so the leading half goes too.
    if (length < text.size() && text[length - 1].isHighSurrogate())
        --length;
    QString out = text.first(length).toString();
    for (QChar &c : out)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.unicode() == 0x2028 ||
            c.unicode() == 0x2029)
            c = u'?';
    if (text.size() > maxLoggedLength)
        out.append(u'…');
    return out;
}

// The text before "://" is only a scheme when it looks like one; anything else may be part of a
// credential pasted without a scheme, so it is not logged.
QString schemeForLog(QStringView scheme) {
    if (scheme.isEmpty() || scheme.size() > 32)
        return QStringLiteral("<invalid>");
    for (QChar c : scheme)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'+' && c != u'-' && c != u'.')
            return QStringLiteral("<invalid>");
    return scheme.toString();
}

// Knows the standard alphabet only; decodeBase64 maps "-" and "_" to "+" and "/" beforehand. A "="
// gives -1, so padding in the middle of the data is refused.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

QString fromStd(const std::string &text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Numbers keep their JSON digits; a fraction or exponent is always written with a "." so that
// YAML 1.1 readers also see a float.
QString numberText(const Json &value) {
    // Asked first because an unsigned value also counts as an integer, and one above the signed
    // 64-bit range would come out wrong in the next branch.
    if (value.is_number_unsigned())
        return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    const double number = value.get<double>();
    // JSON cannot express these values and dump would write null, so they get their YAML
    // spellings.
    if (std::isnan(number))
        return QStringLiteral(".nan");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    std::string text = Json(number).dump();
    // A dump of 1e+30 has no point and becomes 1.0e+30.
    if (text.find('.') == std::string::npos) {
        const size_t exponent = text.find_first_of("eE");
        if (exponent == std::string::npos)
            text += ".0";
        else
            text.insert(exponent, ".0");
    }
    return fromStd(text);
}

// A JSON value read as text: strings as they are, numbers and booleans in their text form, other
// kinds as JSON. Null and absent give nothing.
std::optional<QString> jsonText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return fromStd(it->get_ref<const std::string &>());
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (it->is_number())
        return numberText(*it);
    return fromStd(it->dump());
}

// Lets through an optional sign and ASCII digits, so "1.5" and "2 " give nothing; toLongLong then
// refuses values beyond 64 bits.
std::optional<qint64> decimalInteger(QStringView text) {
    bool ok = false;
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The first pair with the key counts. The pointer leads into the entry and must not be used after
// the entry has been changed.
const ProxyValue *findValue(const ProxyEntry &entry, QStringView key) {
    for (const auto &[name, value] : entry)
        if (name == key)
            return &value;
    return nullptr;
}

// A missing key and a value that is not text both give an empty string, so use findValue where the
// difference matters.
QString textValue(const ProxyEntry &entry, QStringView key) {
    const ProxyValue *value = findValue(entry, key);
    if (!value)
        return {};
    if (const QString *text = std::get_if<QString>(&value->value))
        return *text;
    return {};
}

// ---- Writing -------------------------------------------------------------------------------

void appendKey(QString &out, QStringView key, Place place) {
    yaml_scalar::appendText(out, key, place);
}

// Writes a value on one line and calls itself for nested maps. Inside the braces the place changes
// to the flow kinds, because "," and "}" end a plain text there but not in block context. A null
// value is written out, so a caller that wants it dropped must test beforehand.
void appendInline(QString &out, const ProxyValue &value, Place place) {
    if (std::holds_alternative<std::monostate>(value.value)) {
        out.append(u"null");
    } else if (const QString *text = std::get_if<QString>(&value.value)) {
        yaml_scalar::appendText(out, *text, place);
    } else if (const qint64 *number = std::get_if<qint64>(&value.value)) {
        out.append(QString::number(*number));
    } else if (const bool *flag = std::get_if<bool>(&value.value)) {
        out.append(*flag ? u"true" : u"false");
    } else if (const ProxyValue::Map *map = std::get_if<ProxyValue::Map>(&value.value)) {
        out.append(u'{');
        bool first = true;
        // The first star reaches the shared pointer and the second the entry behind it. Neither
        // step tests for null, so a map value must always hold an entry.
        for (const auto &[key, item] : **map) {
            if (!first)
                out.append(u", ");
            first = false;
            appendKey(out, key, Place::flowKey);
            out.append(u": ");
            appendInline(out, item, Place::flowMapValue);
        }
        out.append(u'}');
    }
}

// Writes the four leading fields in a fixed order, then the other pairs in the order they were put
// in. Null values and empty texts among those others are left out; nested maps get no such filter.
void appendProxyEntry(QString &out, const ProxyEntry &entry) {
    out.append(u"  - name: ");
    yaml_scalar::appendQuoted(out, textValue(entry, u"name"));
    out.append(u"\n    type: ");
    yaml_scalar::appendText(out, textValue(entry, u"type"), Place::blockValue);
    out.append(u"\n    server: ");
    yaml_scalar::appendText(out, textValue(entry, u"server"), Place::blockValue);
    out.append(u"\n    port: ");
    if (const ProxyValue *port = findValue(entry, u"port"))
        appendInline(out, *port, Place::blockValue);
    out.append(u'\n');
    for (const auto &[key, value] : entry) {
        if (key == u"name" || key == u"type" || key == u"server" || key == u"port")
            continue;
        if (std::holds_alternative<std::monostate>(value.value))
            continue;
        const QString *text = std::get_if<QString>(&value.value);
        if (text && text->isEmpty())
            continue;
        out.append(u"    ");
        appendKey(out, key, Place::blockKey);
        out.append(u": ");
        // Texts are quoted here whatever they hold, so that a password such as 123 or true stays
        // text for a YAML reader.
        if (text)
            yaml_scalar::appendQuoted(out, *text);
        else
            appendInline(out, value, Place::blockValue);
        out.append(u'\n');
    }
}

// The indent of six spaces belongs under a "proxies" key at four, as in both groups; change the
// two together.
void appendNameList(QString &out, const QStringList &names) {
    for (const QString &name : names) {
        out.append(u"      - ");
        yaml_scalar::appendQuoted(out, name);
        out.append(u'\n');
    }
}

// Writes the proxies, a select group that offers the automatic group ahead of the single proxies,
// the automatic group itself, and the rules. The names in the groups are read back from the
// finished entries, so they match the proxies exactly.
QByteArray writeLinkListDocument(const std::vector<ProxyEntry> &entries) {
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    QString out;
    // An estimate to save reallocations; longer entries simply make the string grow.
    out.reserve(qsizetype(entries.size()) * 300 + 512);
    out.append(u"proxies:\n");
    for (const ProxyEntry &entry : entries) {
        appendProxyEntry(out, entry);
        names.append(textValue(entry, u"name"));
    }
    out.append(u"\nproxy-groups:\n  - name: ");
    yaml_scalar::appendQuoted(out, selectGroupName);
    out.append(u"\n    type: select\n    proxies:\n      - ");
    yaml_scalar::appendQuoted(out, autoGroupName);
    out.append(u'\n');
    appendNameList(out, names);
    out.append(u"  - name: ");
    yaml_scalar::appendQuoted(out, autoGroupName);
    out.append(u"\n    type: url-test\n    url: ");
    yaml_scalar::appendQuoted(out, delayTestUrl);
    out.append(u"\n    interval: 300\n    proxies:\n");
    appendNameList(out, names);
    out.append(u"\nrules:\n  - GEOIP,CN,DIRECT\n  - GEOIP,PRIVATE,DIRECT\n  - MATCH,");
    // The name stands unquoted inside the rule, so it must contain no comma, which separates the
    // fields of a rule, and no " #", which starts a YAML comment.
    out.append(selectGroupName);
    out.append(u'\n');
    return out.toUtf8();
}

// The counterpart of appendInline for parsed JSON. It recurses once per level, which is why the
// caller reads the body with a nesting bound.
void appendJsonInline(QString &out, const Json &value, Place place) {
    switch (value.type()) {
    case Json::value_t::null:
        out.append(u"null");
        break;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? u"true" : u"false");
        break;
    case Json::value_t::string:
        yaml_scalar::appendText(out, fromStd(value.get_ref<const std::string &>()), place);
        break;
    case Json::value_t::array: {
        out.append(u'[');
        bool first = true;
        for (const Json &item : value) {
            if (!first)
                out.append(u", ");
            first = false;
            appendJsonInline(out, item, Place::flowItem);
        }
        out.append(u']');
        break;
    }
    case Json::value_t::object: {
        out.append(u'{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            QString key;
            appendKey(key, fromStd(it.key()), Place::flowKey);
            // Measured on the written form, since quotes and escapes lengthen the key a reader
            // gets. The test comes before the comma, so a dropped pair leaves no stray separator.
            if (key.size() > maxKeyLength)
                continue;
            if (!first)
                out.append(u", ");
            first = false;
            out.append(key);
            out.append(u": ");
            appendJsonInline(out, it.value(), Place::flowMapValue);
        }
        out.append(u'}');
        break;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        out.append(numberText(value));
        break;
    // Parsing JSON text does not produce these two kinds; null keeps the output well formed all
    // the same.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        out.append(u"null");
        break;
    }
}

// The names a core already holds before it reads the proxies, and the two groups written below:
// a proxy of the same name would make the core refuse the whole profile.
SubscriptionConverter::NameTable reservedNames() {
    // The value is the counter uniqueName raises: 0 means that no number was tried yet, so the
    // first proxy called GLOBAL becomes "GLOBAL 1".
    SubscriptionConverter::NameTable table;
    for (QStringView name : {QStringView(u"DIRECT"), QStringView(u"REJECT"), QStringView(u"REJECT-DROP"),
                             QStringView(u"PASS"), QStringView(u"COMPATIBLE"), QStringView(u"GLOBAL"),
                             QStringView(selectGroupName), QStringView(autoGroupName)})
        table.insert(name.toString(), 0);
    return table;
}

// Expects trimmed text, as the starts are compared at its first character. The order matters: YAML
// and JSON are recognised before the search for links, because their values may contain "://" too,
// and Base64 comes last because it needs a full decoding. A caller that passes decoded gets that
// text and need not decode again; it is set for the base64 result alone.
SubscriptionFormat detect(QStringView text, std::optional<QString> *decoded) {
    static constexpr std::array<std::u16string_view, 5> yamlStarts = {u"proxies:", u"#", u"port:",
                                                                      u"mixed-port:", u"proxy-groups:"};
    for (std::u16string_view start : yamlStarts)
        if (text.startsWith(QStringView(start.data(), qsizetype(start.size()))))
            return SubscriptionFormat::yaml;
    if (text.startsWith(u'{') || text.startsWith(u'['))
        return SubscriptionFormat::json;
    if (SubscriptionConverter::containsProxyUri(text))
        return SubscriptionFormat::uriList;
    std::optional<QString> plain = SubscriptionConverter::decodeBase64(text);
    if (!plain)
        return SubscriptionFormat::unknown;
    // Decoding alone proves little, since many ordinary words are also valid Base64; a link has to
    // appear in the result.
    if (!SubscriptionConverter::containsProxyUri(*plain))
        return SubscriptionFormat::unknown;
    if (decoded)
        *decoded = std::move(plain);
    return SubscriptionFormat::base64;
}

// The link parsers start their entries here, which guarantees the four fields that
// appendProxyEntry looks up by name. The name passed in must already come from uniqueName.
ProxyEntry entryStart(QString name, QStringView type, QString server, qint64 port) {
    ProxyEntry entry;
    entry.reserve(12);
    entry.emplace_back(QStringLiteral("name"), ProxyValue{std::move(name)});
    entry.emplace_back(QStringLiteral("type"), ProxyValue{type.toString()});
    entry.emplace_back(QStringLiteral("server"), ProxyValue{std::move(server)});
    entry.emplace_back(QStringLiteral("port"), ProxyValue{port});
    return entry;
}

// Appends without looking for the key. A key put twice would be written twice, and YAML forbids
// duplicate keys in a map, so put each one once.
void put(ProxyEntry &entry, QStringView key, ProxyValue value) {
    entry.emplace_back(key.toString(), std::move(value));
}

// The decoded name, or nothing when its escapes are not UTF-8.
std::optional<QString> linkName(const share_link::Uri &uri) {
    return share_link::percentDecode(uri.fragment, false);
}

// Tells a missing parameter from an empty one: "sni=" gives an empty text, which the writer leaves
// out later, while a missing one lets the caller choose a default.
std::optional<QString> queryValue(const share_link::Uri &uri, const QString &name) {
    const auto it = uri.query.constFind(name);
    if (it == uri.query.cend())
        return std::nullopt;
    return *it;
}

} // namespace

QString subscriptionFormatText(SubscriptionFormat format) {
    switch (format) {
    case SubscriptionFormat::yaml:
        return QStringLiteral("SubscriptionFormat.yaml");
    case SubscriptionFormat::base64:
        return QStringLiteral("SubscriptionFormat.base64");
    case SubscriptionFormat::uriList:
        return QStringLiteral("SubscriptionFormat.uriList");
    case SubscriptionFormat::json:
        return QStringLiteral("SubscriptionFormat.json");
    case SubscriptionFormat::unknown:
        break;
    }
    return QStringLiteral("SubscriptionFormat.unknown");
}

// Bytes that are not UTF-8 become replacement characters here and do not fail the detection. The
// text decoded on the way is not asked for, hence the null.
SubscriptionFormat SubscriptionConverter::detectFormat(const QByteArray &body) {
    const QString text = QString::fromUtf8(body);
    return detect(trimmedView(text), nullptr);
}

QByteArray SubscriptionConverter::convertToClashYaml(const QByteArray &body) {
    try {
        const QString text = QString::fromUtf8(body);
        const QStringView trimmed = trimmedView(text);
        std::optional<QString> decoded;
        switch (detect(trimmed, &decoded)) {
        case SubscriptionFormat::base64:
            // detect fills decoded whenever it answers base64, so it can be dereferenced without a
            // test.
            return convertUriListToYaml(*decoded);
        case SubscriptionFormat::uriList:
            return convertUriListToYaml(trimmed);
        case SubscriptionFormat::json:
            // The JSON reader works on bytes, so it gets the body as received and not the trimmed
            // text.
            return convertJsonToYaml(body);
        case SubscriptionFormat::yaml:
        case SubscriptionFormat::unknown:
            break;
        }
    } catch (const std::exception &error) {
        CONVERTER_LOG << "[SubscriptionConverter] 解析异常: " << error.what();
    }
    // Reached for YAML, for an unknown format and after an exception: the caller gets the received
    // bytes unchanged.
    return body;
}

// Accepts both the standard and the URL-safe alphabet, white space between symbols, missing
// padding, and "=" written as "%3D". A first pass brings the symbols into one standard form, a
// second turns them into bytes, and the bytes are read as UTF-8. Any other character gives
// nothing, which detect relies on to tell Base64 from plain text.
std::optional<QString> SubscriptionConverter::decodeBase64(QStringView text) {
    // Whole subscriptions come through here, so the symbols and bytes are written in place.
    QByteArray symbols(text.size() + 3, Qt::Uninitialized);
    char *symbol = symbols.data();
    const QChar *const end = text.data() + text.size();
    // Each input character yields at most one symbol, so the buffer sized by the text is large
    // enough.
    for (const QChar *c = text.data(); c != end; ++c) {
        const char16_t unit = c->unicode();
        // The distance to the end is tested first, so that the two characters after "%" exist
        // before they are read.
        if (unit == u'%' && end - c > 2 && c[1] == u'3' && (c[2] == u'D' || c[2] == u'd')) {
            *symbol++ = '=';
            c += 2;
        } else if (unit < 0x80 && unit > 0x20) {
            *symbol++ = unit == u'-' ? '+' : unit == u'_' ? '/' : char(unit);
        } else if (!isWhiteSpace(*c)) {
            return std::nullopt;
        }
    }
    qsizetype length = symbol - symbols.constData();
    // Fills up to a multiple of four, so "QUI" gets one "=". At most three are added, which is the
    // room reserved beyond the text's size.
    while (length % 4 != 0)
        symbols[length++] = '=';

    qsizetype padding = 0;
    while (padding < length && symbols[length - 1 - padding] == '=')
        ++padding;
    // A last group of one symbol was filled with three "=" and is refused here, because its 6 bits
    // make no whole byte.
    if (padding > 2)
        return std::nullopt;
    const qsizetype dataLength = length - padding;
    // Four symbols carry three bytes; the three symbols of "QUI" give 3 * 3 / 4 = 2.
    QByteArray bytes(dataLength * 3 / 4 + 1, Qt::Uninitialized);
    char *out = bytes.data();
    quint32 buffer = 0;
    int bits = 0;
    const char *in = symbols.constData();
    for (qsizetype i = 0; i < dataLength; ++i) {
        const int value = base64Value(in[i]);
        if (value < 0)
            return std::nullopt;
        // Each symbol adds 6 bits, and a byte leaves once 8 are waiting. "QUI" has the values 16,
        // 20 and 8, or 010000 010100 001000: the second symbol completes 01000001 (A), the third
        // 01000010 (B), and the two bits left over are dropped. Bits already used are shifted
        // upwards and masked off, so the buffer needs no clearing.
        buffer = (buffer << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = char((buffer >> bits) & 0xFF);
        }
    }
    return QString::fromUtf8(bytes.constData(), out - bytes.constData());
}

// Finds each "://" and compares the text before it with the schemes. The list is wider than what
// parseProxyUri converts: ssr, hysteria and tuic also mark a body as a link list, and their lines
// are skipped later.
bool SubscriptionConverter::containsProxyUri(QStringView text) {
    static constexpr std::array<std::u16string_view, 9> schemes = {
        u"ss", u"ssr", u"vmess", u"vless", u"trojan", u"hysteria", u"hysteria2", u"hy2", u"tuic"};
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(u"://", from);
        if (at < 0)
            return false;
        const QStringView before = text.first(at);
        for (std::u16string_view scheme : schemes)
            if (before.endsWith(QStringView(scheme.data(), qsizetype(scheme.size()))))
                return true;
        from = at + 1;
    }
}

// Takes one link per line; a line that gives no entry is logged and passed over. The name table
// lives for one call, so numbering starts afresh with each subscription.
QByteArray SubscriptionConverter::convertUriListToYaml(QStringView text) {
    CONVERTER_LOG << "[SubscriptionConverter] 解析 " << (text.count(u'\n') + 1) << " 行 URI";
    NameTable table = reservedNames();
    std::vector<ProxyEntry> entries;
    qsizetype from = 0;
    // After the last line from is size + 1, which ends the loop even when the text has no final
    // line break.
    while (from <= text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        // Trimming also takes off the "\r" that CRLF line ends leave behind.
        const QStringView line = trimmedView(text.sliced(from, end - from));
        from = end + 1;
        if (line.isEmpty())
            continue;
        std::optional<ProxyEntry> entry = parseProxyUri(line.toString(), table);
        if (!entry) {
            CONVERTER_LOG << "[SubscriptionConverter] 解析失败";
            continue;
        }
        CONVERTER_LOG << "[SubscriptionConverter] 成功解析: " << forLog(textValue(*entry, u"name"));
        entries.push_back(std::move(*entry));
    }
    CONVERTER_LOG << "[SubscriptionConverter] 共解析 " << entries.size() << " 个代理";
    // Without proxies no groups are written, as the automatic group would have no members.
    if (entries.empty())
        return QByteArrayLiteral("proxies: []\n");
    return writeLinkListDocument(entries);
}

// Finds the proxy list in a JSON body and writes each object in it with its own keys, in the order
// received. Only the proxies section is produced, without groups or rules. A body in which no
// usable list is found is returned unchanged, so the caller always gets a document back.
QByteArray SubscriptionConverter::convertJsonToYaml(const QByteArray &body) {
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)strict.decode(body);
    if (strict.hasError())
        return body;
    const Expected<Json> read = readJson(QByteArrayView(body), maxSubscriptionNesting);
    if (!read)
        return body;
    const Json &root = *read;
    const Json *list = nullptr;
    if (root.is_array()) {
        list = &root;
    } else if (root.is_object()) {
        // The first of these keys that is present and not null decides: if it holds no array the
        // body is returned, and the later keys are not tried.
        for (const char *key : {"proxies", "outbounds", "servers"}) {
            const auto it = root.find(key);
            if (it == root.end() || it->is_null())
                continue;
            if (!it->is_array())
                return body;
            list = &*it;
            break;
        }
    }
    if (!list || list->empty())
        return body;

    QString out;
    out.reserve(body.size() + 64);
    out.append(u"proxies:\n");
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        out.append(u"  - name: ");
        // "name" wins over "tag", and a null counts as absent. jsonText also turns a name given as
        // a number into text, so 7 is written as a quoted "7".
        yaml_scalar::appendQuoted(
            out,
            jsonText(element, "name").value_or(jsonText(element, "tag").value_or(QStringLiteral("Proxy"))));
        out.append(u'\n');
        for (auto it = element.begin(); it != element.end(); ++it) {
            const Json &value = it.value();
            // Both keys are skipped even when only one supplied the name, since writing "name"
            // again would repeat a key.
            if (it.key() == "name" || it.key() == "tag" || value.is_null())
                continue;
            QString key;
            appendKey(key, fromStd(it.key()), Place::blockKey);
            if (key.size() > maxKeyLength)
                continue;
            out.append(u"    ");
            out.append(key);
            out.append(u": ");
            if (value.is_string())
                yaml_scalar::appendQuoted(out, fromStd(value.get_ref<const std::string &>()));
            else
                appendJsonInline(out, value, Place::blockValue);
            out.append(u'\n');
        }
    }
    return out.toUtf8();
}

// Chooses the parser by the lower-cased scheme but passes on the line as written, because Base64
// and passwords depend on case. Exceptions from a parser end here, so a bad link costs only
// itself. The parsers may rely on the line starting with their scheme and "://".
std::optional<ProxyEntry> SubscriptionConverter::parseProxyUri(const QString &line, NameTable &table) {
    const qsizetype separator = line.indexOf(u"://");
    if (separator < 0) {
        CONVERTER_LOG << "[SubscriptionConverter] 无效 URI (no ://)";
        return std::nullopt;
    }
    const QString scheme = line.first(separator).toLower();
    CONVERTER_LOG << "[SubscriptionConverter] 协议类型: " << schemeForLog(scheme);
    try {
        if (scheme == u"ss")
            return parseShadowsocks(line, table);
        if (scheme == u"vmess")
            return parseVmess(line, table);
        if (scheme == u"vless")
            return parseVless(line, table);
        if (scheme == u"trojan")
            return parseTrojan(line, table);
        if (scheme == u"hysteria2" || scheme == u"hy2")
            return parseHysteria2(line, table);
        CONVERTER_LOG << "[SubscriptionConverter] 不支持的协议: " << schemeForLog(scheme);
    } catch (const std::exception &error) {
        CONVERTER_LOG << "[SubscriptionConverter] 解析异常: " << error.what();
    }
    return std::nullopt;
}

// Call this only when the entry is sure to be built, as the parsers do after their checks: a name
// handed out stays taken for the whole list.
QString SubscriptionConverter::uniqueName(NameTable &table, const QString &name) {
    QString cleaned = name.isEmpty() ? QStringLiteral("Proxy") : name;
    cleaned.remove(u'"');
    cleaned.remove(u'\r');
    cleaned.remove(u'\n');
    cleaned = trimmedView(cleaned).toString();
    if (!table.contains(cleaned)) {
        table.insert(cleaned, 0);
        return cleaned;
    }
    // Count up on the cleaned name until a name is free; every name handed out is remembered, so
    // "HK", "HK", "HK 1" cannot give "HK 1" twice.
    while (true) {
        // The counter is kept per cleaned name, so the search resumes where it stopped. For "HK",
        // "HK 1", "HK" the third name finds "HK 1" taken, counts on to 2 and becomes "HK 2".
        const int count = ++table[cleaned];
        QString candidate = cleaned + u' ' + QString::number(count);
        if (!table.contains(candidate)) {
            table.insert(candidate, 0);
            return candidate;
        }
    }
}

// Reads two forms: one with Base64 credentials before "@host:port", and an older one in which
// everything up to the "#" is Base64. The split by parseUri tells them apart, since the older form
// shows no user info. Both branches fill the same four variables, which are checked together at
// the end.
std::optional<ProxyEntry> SubscriptionConverter::parseShadowsocks(const QString &line, NameTable &table) {
    const std::optional<share_link::Uri> uri = share_link::parseUri(line);
    if (!uri) {
        CONVERTER_LOG << "[SS] 异常: 链接无法按 URI 读取";
        return std::nullopt;
    }
    // A name with broken escapes is kept as written, whereas linkName makes the other URI parsers
    // refuse the link.
    const QString name = share_link::percentDecode(uri->fragment, false).value_or(uri->fragment);
    CONVERTER_LOG << "[SS] fragment/name: " << forLog(name);

    QString server;
    int port = 0;
    QString method;
    QString password;
    if (!uri->userInfo.isEmpty() && !uri->host.isEmpty()) {
        // Only here is the host a host; in the older form it is the encoded credentials.
        CONVERTER_LOG << "[SS] host: " << forLog(uri->host) << ", port: " << uri->port;
        const std::optional<QString> credentials = decodeBase64(uri->userInfo);
        if (!credentials) {
            CONVERTER_LOG << "[SS] 异常: 用户信息不是 Base64";
            return std::nullopt;
        }
        // The first colon splits, so the password may contain colons and the method may not.
        const qsizetype colon = credentials->indexOf(u':');
        if (colon < 0) {
            CONVERTER_LOG << "[SS] 解析失败: 缺少必要字段";
            return std::nullopt;
        }
        method = credentials->first(colon);
        password = credentials->sliced(colon + 1);
        server = uri->host;
        port = uri->port;
    } else {
        QStringView encoded = QStringView(line).sliced(5);
        const qsizetype hash = encoded.indexOf(u'#');
        if (hash >= 0)
            encoded = encoded.first(hash);
        const std::optional<QString> decoded = decodeBase64(encoded);
        if (!decoded) {
            CONVERTER_LOG << "[SS] 异常: 内容不是 Base64";
            return std::nullopt;
        }
        const qsizetype at = decoded->lastIndexOf(u'@');
        const qsizetype colon = at > 0 ? QStringView(*decoded).first(at).indexOf(u':') : -1;
        const qsizetype portColon = at > 0 ? decoded->lastIndexOf(u':') : -1;
        // A last colon in front of the "@" belongs to the credentials, which means that the port
        // is missing.
        if (colon < 0 || portColon <= at) {
            CONVERTER_LOG << "[SS] 解析失败: 缺少必要字段";
            return std::nullopt;
        }
        method = decoded->first(colon);
        password = decoded->sliced(colon + 1, at - colon - 1);
        server = decoded->sliced(at + 1, portColon - at - 1);
        // An IPv6 server comes in brackets; the core wants the bare address.
        if (server.size() > 2 && server.startsWith(u'[') && server.endsWith(u']'))
            server = server.sliced(1, server.size() - 2);
        const std::optional<int> decodedPort =
            share_link::parsePort(QStringView(*decoded).sliced(portColon + 1));
        if (!decodedPort) {
            CONVERTER_LOG << "[SS] 解析失败: 缺少必要字段";
            return std::nullopt;
        }
        port = *decodedPort;
    }
    CONVERTER_LOG << "[SS] 解析结果: server=" << forLog(server) << ", port=" << port
                  << ", method=" << forLog(method);
    // Port 0 stands for a link that names none, so this one test covers both forms, and it comes
    // before a name is taken from the table.
    if (server.isEmpty() || port == 0 || method.isEmpty() || password.isEmpty()) {
        CONVERTER_LOG << "[SS] 解析失败: 缺少必要字段";
        return std::nullopt;
    }

    ProxyEntry entry = entryStart(uniqueName(table, name), u"ss", server, port);
    put(entry, u"cipher", {method});
    put(entry, u"password", {password});
    put(entry, u"udp", {true});
    return entry;
}

std::optional<ProxyEntry> SubscriptionConverter::parseVmess(const QString &line, NameTable &table) {
    const std::optional<QString> decoded = decodeBase64(QStringView(line).sliced(8));
    if (!decoded)
        return std::nullopt;
    const QByteArray bytes = decoded->toUtf8();
    // A failed read becomes a JSON null, which the object test then refuses along with arrays and
    // plain values.
    const Json object = readJson(QByteArrayView(bytes), maxSubscriptionNesting).valueOr(Json());
    if (!object.is_object())
        return std::nullopt;

    const std::optional<QString> server = jsonText(object, "add");
    const std::optional<QString> portText = jsonText(object, "port");
    // 0 stands for an absent, malformed or too large port alike, so a single comparison refuses
    // them all.
    const int port = portText ? share_link::parsePort(*portText).value_or(0) : 0;
    const std::optional<QString> uuid = jsonText(object, "id");
    if (!server || server->isEmpty() || port == 0 || !uuid || uuid->isEmpty())
        return std::nullopt;

    const QString name = jsonText(object, "ps").value_or(jsonText(object, "remarks").value_or(QString()));
    const std::optional<QString> aidText = jsonText(object, "aid");
    // An id count that is missing or no whole number becomes 0 and does not cost the link.
    const qint64 alterId = aidText ? decimalInteger(*aidText).value_or(0) : 0;
    const QString network = jsonText(object, "net").value_or(QStringLiteral("tcp"));
    const bool tls = jsonText(object, "tls") == u"tls";
    const std::optional<QString> sni = jsonText(object, "sni");
    const std::optional<QString> path = jsonText(object, "path");
    const std::optional<QString> host = jsonText(object, "host");

    ProxyEntry entry = entryStart(uniqueName(table, name), u"vmess", *server, port);
    put(entry, u"uuid", {*uuid});
    put(entry, u"alterId", {alterId});
    put(entry, u"cipher", {QStringLiteral("auto")});
    put(entry, u"udp", {true});
    put(entry, u"network", {network});
    if (tls) {
        put(entry, u"tls", {true});
        if (sni && !sni->isEmpty())
            put(entry, u"servername", {*sni});
    }
    // Without a path or a host the key is left out, so no empty map is written.
    if (network == u"ws" && (path || host)) {
        ProxyEntry options;
        if (path)
            options.emplace_back(QStringLiteral("path"), ProxyValue{*path});
        if (host) {
            ProxyEntry headers;
            headers.emplace_back(QStringLiteral("Host"), ProxyValue{*host});
            // Nested maps are shared and constant, so copying an entry copies the pointer and not
            // the map.
            options.emplace_back(QStringLiteral("headers"),
                                 ProxyValue{std::make_shared<const ProxyEntry>(std::move(headers))});
        }
        put(entry, u"ws-opts", {std::make_shared<const ProxyEntry>(std::move(options))});
    }
    return entry;
}

// The user info carries the UUID. Name, UUID, host and port are all checked before uniqueName is
// called, so a refused link uses up no name. The remaining settings come from the query, with tcp
// as the default network.
std::optional<ProxyEntry> SubscriptionConverter::parseVless(const QString &line, NameTable &table) {
    const std::optional<share_link::Uri> uri = share_link::parseUri(line);
    if (!uri)
        return std::nullopt;
    const std::optional<QString> name = linkName(*uri);
    const std::optional<QString> uuid = share_link::percentDecode(uri->userInfo, false);
    if (!name || !uuid || uri->host.isEmpty() || uri->port == 0 || uuid->isEmpty())
        return std::nullopt;

    const QString security = uri->query.value(QStringLiteral("security"));
    const bool reality = security == u"reality";
    // Reality also needs the TLS keys, so "security=reality" writes tls and servername in addition
    // to reality-opts.
    const bool tls = reality || security == u"tls";

    ProxyEntry entry = entryStart(uniqueName(table, *name), u"vless", uri->host, uri->port);
    put(entry, u"uuid", {*uuid});
    put(entry, u"udp", {true});
    put(entry, u"network", {queryValue(*uri, QStringLiteral("type")).value_or(QStringLiteral("tcp"))});
    if (tls) {
        put(entry, u"tls", {true});
        if (const std::optional<QString> sni = queryValue(*uri, QStringLiteral("sni")))
            put(entry, u"servername", {*sni});
    }
    if (reality) {
        ProxyEntry options;
        const std::optional<QString> publicKey = queryValue(*uri, QStringLiteral("pbk"));
        // A missing key is kept as null: inside the nested map it is written as "public-key:
        // null", where the top level would leave it out.
        options.emplace_back(QStringLiteral("public-key"),
                             publicKey ? ProxyValue{*publicKey} : ProxyValue{std::monostate()});
        options.emplace_back(QStringLiteral("short-id"),
                             ProxyValue{queryValue(*uri, QStringLiteral("sid")).value_or(QString())});
        put(entry, u"reality-opts", {std::make_shared<const ProxyEntry>(std::move(options))});
    }
    if (const std::optional<QString> flow = queryValue(*uri, QStringLiteral("flow")))
        put(entry, u"flow", {*flow});
    return entry;
}

// Follows the same steps as parseVless, but the user info is the password and no tls key is
// written. The network has no default here: it is put only when the link gives a type.
std::optional<ProxyEntry> SubscriptionConverter::parseTrojan(const QString &line, NameTable &table) {
    const std::optional<share_link::Uri> uri = share_link::parseUri(line);
    if (!uri)
        return std::nullopt;
    const std::optional<QString> name = linkName(*uri);
    const std::optional<QString> password = share_link::percentDecode(uri->userInfo, false);
    if (!name || !password || uri->host.isEmpty() || uri->port == 0 || password->isEmpty())
        return std::nullopt;

    ProxyEntry entry = entryStart(uniqueName(table, *name), u"trojan", uri->host, uri->port);
    put(entry, u"password", {*password});
    put(entry, u"udp", {true});
    if (const std::optional<QString> sni = queryValue(*uri, QStringLiteral("sni")))
        put(entry, u"sni", {*sni});
    if (const std::optional<QString> network = queryValue(*uri, QStringLiteral("type")))
        put(entry, u"network", {*network});
    return entry;
}

// Serves both "hysteria2" and "hy2" links and writes the type hysteria2 for either. Unlike the
// other URI parsers it does not refuse a link without a port.
std::optional<ProxyEntry> SubscriptionConverter::parseHysteria2(const QString &line, NameTable &table) {
    const std::optional<share_link::Uri> uri = share_link::parseUri(line);
    if (!uri)
        return std::nullopt;
    const std::optional<QString> name = linkName(*uri);
    const std::optional<QString> password = share_link::percentDecode(uri->userInfo, false);
    if (!name || !password || uri->host.isEmpty() || password->isEmpty())
        return std::nullopt;

    // parseUri leaves 0 both for a missing port and for a written ":0", and either becomes 443.
    const int port = uri->port < 1 ? 443 : uri->port;
    ProxyEntry entry = entryStart(uniqueName(table, *name), u"hysteria2", uri->host, port);
    put(entry, u"password", {*password});
    // These parameters have the same names in the link and in the configuration, so each one
    // present is copied under its own name.
    for (const QString &parameter :
         {QStringLiteral("sni"), QStringLiteral("obfs"), QStringLiteral("obfs-password")})
        if (const std::optional<QString> value = queryValue(*uri, parameter))
            put(entry, parameter, {*value});
    return entry;
}

} // namespace ravik
