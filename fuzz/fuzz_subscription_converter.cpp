// SPDX-License-Identifier: GPL-3.0-or-later
// Format detection and conversion of subscription bodies. Besides raw bytes, the input is also
// shaped into share-link lists, their Base64 form, vmess links and JSON proxy lists, so that the
// parsers are reached within seconds. Every converted result must be YAML that holds only the
// keys the converter writes, with every text read back exactly; pass-through bodies come back
// unchanged.
#include "panel/subscription_converter/subscription_converter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using ravik::SubscriptionConverter;
using ravik::SubscriptionFormat;
using Json = nlohmann::ordered_json;

namespace {

// Prints the body and the converter's output, then aborts, which libFuzzer reports as a crash and
// saves the input for. The checks rely on it not returning: the lines after a failed test use
// nodes and values that the test has just ruled on.
[[noreturn]] void fail(const char *what, const QByteArray &body, const QByteArray &output) {
    // The byte count is printed because %s stops at the first zero byte, so a body that holds one
    // shows only its beginning.
    std::fprintf(stderr, "converter check failed: %s\n--- body (%lld bytes)\n%s\n--- output\n%s\n---\n", what,
                 static_cast<long long>(body.size()), body.constData(), output.constData());
    std::abort();
}

// A plain scalar that some YAML reader would not read as a text.
bool plainReadsAsNonText(const std::string &text) {
    // Covers YAML 1.1 spellings as well as 1.2 ones: "yes", "0o17", "2024-01-02" and the base-60
    // form "12:30" all match, while "1.2.3" does not. It is used in both directions: a bare text
    // must not match it, and a JSON float must, so a change here moves both checks.
    static const std::regex nonText(
        "~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
        "[-+]?[0-9][0-9_]*|[-+]?0b[01_]+|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+"
        "(\\.[0-9_]*)?|[-+]?([0-9][0-9_]*)?\\.[0-9_]+([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*\\.([eE][-+]?[0-9]+)"
        "?|"
        "[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|[0-9]{4}-[0-9]{1,2}-[0-9]{1,"
        "2}([Tt \\t].*)?");
    return std::regex_match(text, nonText);
}

// yaml-cpp gives an untagged plain scalar the tag "?" and a quoted one "!", so the tag is what
// tells true from "true" after loading.
bool isPlain(const YAML::Node &node) {
    return node.Tag() == "?";
}

// A text the converter meant: read back exactly, and never a bare scalar a reader takes for
// something else. An empty text inside an inline map is written bare and reads as null.
void checkText(const YAML::Node &node, const std::string &expected, bool emptyMayBeNull, const char *what,
               const QByteArray &body, const QByteArray &output) {
    // Only the values of an inline map are checked with emptyMayBeNull set; an empty list item,
    // proxy name or direct proxy value must still read back as a text.
    if (node.IsNull() && expected.empty() && emptyMayBeNull)
        return;
    if (!node.IsScalar() || node.Scalar() != expected)
        fail(what, body, output);
    // Equality alone is not enough: yaml-cpp hands back the characters of a scalar whether or not
    // it was quoted, so a bare 0123 would equal the text "0123" while another reader takes it for
    // a number.
    if (isPlain(node) && plainReadsAsNonText(node.Scalar()))
        fail(what, body, output);
}

constexpr size_t maxKeyLength = 1000;

// Written keys longer than this are left out; the quoted form is at most six characters per
// character of the key.
bool keyMayBeLeftOut(const std::string &key) {
    // The size is in bytes. A key of 166 bytes gives 166 * 6 + 2 = 998 and must be in the output;
    // one of 167 gives 1004 and may be absent. An absent long key is therefore accepted, not
    // required.
    return key.size() * 6 + 2 > maxKeyLength;
}

// Declared ahead because objects and values check each other in turn, down through the nesting.
void checkJsonValue(const Json &value, const YAML::Node &node, bool inFlowMap, const QByteArray &body,
                    const QByteArray &output);

// Compares in both directions: each JSON key is looked up in the map, and the number found must
// equal the map's size, so a key that the object does not have shows up as a surplus.
void checkJsonObject(const Json &object, const YAML::Node &node, const QByteArray &body,
                     const QByteArray &output) {
    if (!node.IsMap())
        fail("inline map expected", body, output);
    size_t written = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const YAML::Node item = node[it.key()];
        if (!item.IsDefined()) {
            if (!keyMayBeLeftOut(it.key()))
                fail("key of an inline map missing", body, output);
            continue;
        }
        ++written;
        checkJsonValue(it.value(), item, true, body, output);
    }
    if (node.size() != written)
        fail("inline map holds other keys", body, output);
}

// Checks one JSON value against its YAML node by kind, and goes down into lists and objects.
// inFlowMap says that the value sits directly in an inline map, and matters only for an empty
// text.
void checkJsonValue(const Json &value, const YAML::Node &node, bool inFlowMap, const QByteArray &body,
                    const QByteArray &output) {
    switch (value.type()) {
    case Json::value_t::null:
        if (!node.IsNull())
            fail("null expected", body, output);
        return;
    case Json::value_t::boolean:
        // The scalar has to be bare: a quoted "true" has the same characters but would reach the
        // reader as a text.
        if (!node.IsScalar() || !isPlain(node) || node.Scalar() != (value.get<bool>() ? "true" : "false"))
            fail("boolean expected", body, output);
        return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        if (!node.IsScalar() || !isPlain(node) || node.Scalar() != value.dump())
            fail("integer expected", body, output);
        return;
    case Json::value_t::number_float:
        // The digits are not compared, since one float can be spelled in several ways, such as 1e3
        // and 1000.0. The scalar must only be bare and in a form that readers do not take for a
        // text.
        if (!node.IsScalar() || !isPlain(node) || !plainReadsAsNonText(node.Scalar()))
            fail("number expected", body, output);
        return;
    case Json::value_t::string:
        checkText(node, value.get_ref<const std::string &>(), inFlowMap, "text of a JSON value", body,
                  output);
        return;
    case Json::value_t::array:
        if (!node.IsSequence() || node.size() != value.size())
            fail("inline list expected", body, output);
        // Items are matched by position, so the order has to be kept. They pass false because the
        // allowance for a bare empty text does not extend to lists.
        for (size_t i = 0; i < value.size(); ++i)
            checkJsonValue(value[i], node[i], false, body, output);
        return;
    case Json::value_t::object:
        checkJsonObject(value, node, body, output);
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        // Parsing JSON text yields no binary values, and a discarded root is turned away before
        // this function is reached.
        fail("unexpected JSON value", body, output);
    }
}

// Finds the list in the body itself: a root array, or the first of the three keys that is present
// and not null. That key settles it: {"proxies": null, "servers": []} gives the servers list, but
// {"proxies": 5, "servers": []} gives nullptr. The pointer leads into root, which must outlive it.
const Json *jsonProxyList(const Json &root) {
    if (root.is_array())
        return &root;
    if (!root.is_object())
        return nullptr;
    for (const char *key : {"proxies", "outbounds", "servers"}) {
        const auto it = root.find(key);
        if (it != root.end() && !it->is_null())
            return it->is_array() ? &*it : nullptr;
    }
    return nullptr;
}

// Runs only when a JSON body came back changed. It parses the body a second time, on its own, and
// holds the YAML against it proxy by proxy.
void checkJsonOutput(const QByteArray &body, const QByteArray &output) {
    // The last argument turns exceptions off, so a body that does not parse gives a discarded
    // value and is reported below through fail.
    const Json root = Json::parse(body.cbegin(), body.cend(), nullptr, false);
    const Json *list = root.is_discarded() ? nullptr : jsonProxyList(root);
    // A body with no list, or with an empty one, has to come back unchanged, so arriving here with
    // one is already a failure.
    if (!list || list->empty())
        fail("JSON without a usable list was converted", body, output);
    YAML::Node loaded;
    try {
        loaded = YAML::Load(output.toStdString());
    } catch (const YAML::Exception &) {
        fail("JSON conversion is not YAML", body, output);
    }
    // Lookups go through a const node, where a missing key gives an undefined node and adds
    // nothing to the map. The size checks depend on that.
    const YAML::Node &document = loaded;
    if (!document.IsMap() || document.size() != 1 || !document["proxies"])
        fail("JSON conversion holds other top-level keys", body, output);
    const YAML::Node proxies = document["proxies"];
    std::vector<const Json *> objects;
    for (const Json &element : *list)
        if (element.is_object())
            objects.push_back(&element);
    // List elements that are not objects are dropped: [1, {"name": "a"}, "b"] must give exactly
    // one proxy. When no object is left, "proxies" must be null, not a sequence.
    if (objects.empty() ? !proxies.IsNull() : (!proxies.IsSequence() || proxies.size() != objects.size()))
        fail("JSON conversion lost or added proxies", body, output);
    for (size_t i = 0; i < objects.size(); ++i) {
        const Json &object = *objects[i];
        const YAML::Node proxy = proxies[i];
        if (!proxy.IsMap() || !proxy["name"].IsScalar())
            fail("proxy without a name", body, output);
        // A text name wins. The tag stands in only when the name is absent or null. For anything
        // else, such as a name that is a number, the only demand is the scalar name tested above.
        const auto name = object.find("name");
        const auto tag = object.find("tag");
        if (name != object.end() && name->is_string())
            checkText(proxy["name"], name->get_ref<const std::string &>(), false, "name", body, output);
        else if ((name == object.end() || name->is_null()) && tag != object.end() && tag->is_string())
            checkText(proxy["name"], tag->get_ref<const std::string &>(), false, "tag as name", body, output);
        // Starts at 1 for the name, which the loop skips. Tags and null values are skipped too and
        // not counted, so writing either one would break the size check: {"tag": "a", "type":
        // "ss", "udp": null} must give two keys, name and type.
        size_t written = 1;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == "name" || it.key() == "tag" || it.value().is_null())
                continue;
            const YAML::Node item = proxy[it.key()];
            if (!item.IsDefined()) {
                if (!keyMayBeLeftOut(it.key()))
                    fail("key of a JSON proxy missing", body, output);
                continue;
            }
            ++written;
            // checkJsonValue would apply the same test to a text here; the separate branch gives
            // the failure its own label.
            if (it.value().is_string())
                checkText(item, it.value().get_ref<const std::string &>(), false, "text value", body, output);
            else
                checkJsonValue(it.value(), item, false, body, output);
        }
        if (proxy.size() != written)
            fail("JSON proxy holds other keys", body, output);
    }
}

// The keys each proxy type may carry in a link list conversion. It also serves as the list of
// known types, so a type or key newly written by the converter needs an entry here, or the check
// aborts.
const std::map<std::string, std::set<std::string>> &keysByType() {
    static const std::map<std::string, std::set<std::string>> keys = {
        {"ss", {"name", "type", "server", "port", "cipher", "password", "udp"}},
        {"vmess",
         {"name", "type", "server", "port", "uuid", "alterId", "cipher", "udp", "network", "tls",
          "servername", "ws-opts"}},
        {"vless",
         {"name", "type", "server", "port", "uuid", "udp", "network", "tls", "servername", "reality-opts",
          "flow"}},
        {"trojan", {"name", "type", "server", "port", "password", "udp", "sni", "network"}},
        {"hysteria2", {"name", "type", "server", "port", "password", "sni", "obfs", "obfs-password"}},
    };
    return keys;
}

// The expected text is not known here, so only its kind is tested. A missing or null value passes,
// as an empty text in an inline map reads as null.
void checkInlineMapText(const YAML::Node &map, const char *key, const QByteArray &body,
                        const QByteArray &output) {
    const YAML::Node value = map[key];
    if (value.IsDefined() && !value.IsNull() &&
        (!value.IsScalar() || (isPlain(value) && plainReadsAsNonText(value.Scalar()))))
        fail("inline map text read as something else", body, output);
}

// An upper bound only: it rejects keys outside the set but does not ask for those that are
// missing.
void checkOnlyKeys(const YAML::Node &map, const std::set<std::string> &allowed, const char *what,
                   const QByteArray &body, const QByteArray &output) {
    if (!map.IsMap())
        fail(what, body, output);
    for (const auto &pair : map)
        if (!pair.first.IsScalar() || !allowed.count(pair.first.Scalar()))
            fail(what, body, output);
}

// The links are not parsed again, so this checks the shape and the inner agreement of the output,
// not its values against the body; the body is used only in failure reports.
void checkLinkListOutput(const QByteArray &body, const QByteArray &output) {
    YAML::Node loaded;
    try {
        loaded = YAML::Load(output.toStdString());
    } catch (const YAML::Exception &) {
        fail("link list conversion is not YAML", body, output);
    }
    const YAML::Node &document = loaded;
    // The result for a list without any usable link is this exact text. It has one top-level key
    // and no groups, so it must be handled before the test for three keys.
    if (output == "proxies: []\n") {
        if (!document["proxies"].IsSequence() || document["proxies"].size() != 0)
            fail("empty list misread", body, output);
        return;
    }
    static const std::array<std::string, 3> topKeys = {"proxies", "proxy-groups", "rules"};
    if (!document.IsMap() || document.size() != 3)
        fail("link list conversion holds other top-level keys", body, output);
    size_t index = 0;
    // yaml-cpp walks a map in document order, so this fixes the order of the keys too. The size
    // test above keeps index within topKeys.
    for (const auto &pair : document)
        if (pair.first.Scalar() != topKeys[index++])
            fail("link list conversion holds other top-level keys", body, output);

    std::vector<std::string> names;
    // Seeded with the built-in policy names and the names of the two groups, so that a proxy
    // called "DIRECT" fails just as a repeated name does. Rules and groups refer to all of these
    // by name alone.
    std::set<std::string> unique = {"DIRECT",     "REJECT", "REJECT-DROP", "PASS",
                                    "COMPATIBLE", "GLOBAL", "🚀 节点选择",  "♻️ 自动选择"};
    const YAML::Node proxies = document["proxies"];
    if (!proxies.IsSequence() || proxies.size() == 0)
        fail("proxies missing", body, output);
    for (const YAML::Node &proxy : proxies) {
        if (!proxy.IsMap())
            fail("proxy is not a map", body, output);
        static const std::array<std::string, 4> firstKeys = {"name", "type", "server", "port"};
        auto it = proxy.begin();
        for (const std::string &key : firstKeys) {
            if (it == proxy.end() || it->first.Scalar() != key)
                fail("proxy does not start with name, type, server, port", body, output);
            ++it;
        }
        const YAML::Node name = proxy["name"];
        // The insert comes last because it changes the set: it both tests the name and reserves it
        // for the proxies that follow.
        if (!name.IsScalar() || isPlain(name) || !unique.insert(name.Scalar()).second)
            fail("proxy name not quoted or not unique", body, output);
        names.push_back(name.Scalar());
        const std::string type = proxy["type"].Scalar();
        const auto allowed = keysByType().find(type);
        if (allowed == keysByType().end())
            fail("unknown proxy type", body, output);
        checkOnlyKeys(proxy, allowed->second, "proxy holds a key of another kind", body, output);
        const YAML::Node server = proxy["server"];
        if (!server.IsScalar() || server.Scalar().empty() ||
            (isPlain(server) && plainReadsAsNonText(server.Scalar())))
            fail("server is not a text", body, output);
        // At most five digits and no leading zero, so "0" and "0443" fail, and std::stoi, which
        // runs only after a match, sees 99999 at the most and cannot overflow.
        static const std::regex portPattern("[1-9][0-9]{0,4}");
        const YAML::Node port = proxy["port"];
        if (!port.IsScalar() || !isPlain(port) || !std::regex_match(port.Scalar(), portPattern) ||
            std::stoi(port.Scalar()) > 65535)
            fail("port is not a number from 1 to 65535", body, output);
        // Stricter than for the server: when present, these must be quoted whatever they hold, and
        // an empty value has to be left out altogether.
        for (const char *key :
             {"cipher", "password", "uuid", "network", "servername", "sni", "flow", "obfs", "obfs-password"})
            if (proxy[key].IsDefined() &&
                (!proxy[key].IsScalar() || isPlain(proxy[key]) || proxy[key].Scalar().empty()))
                fail("text field not a quoted non-empty text", body, output);
        // Off is expressed by leaving the key out, so a written "false" counts as a failure.
        for (const char *key : {"udp", "tls"})
            if (proxy[key].IsDefined() && proxy[key].Scalar() != "true")
                fail("flag is not true", body, output);
        if (const YAML::Node ws = proxy["ws-opts"]) {
            checkOnlyKeys(ws, {"path", "headers"}, "ws-opts holds other keys", body, output);
            checkInlineMapText(ws, "path", body, output);
            if (const YAML::Node headers = ws["headers"]) {
                checkOnlyKeys(headers, {"Host"}, "headers hold other keys", body, output);
                checkInlineMapText(headers, "Host", body, output);
            }
        }
        if (const YAML::Node reality = proxy["reality-opts"]) {
            checkOnlyKeys(reality, {"public-key", "short-id"}, "reality-opts holds other keys", body, output);
            checkInlineMapText(reality, "public-key", body, output);
            checkInlineMapText(reality, "short-id", body, output);
        }
    }

    const YAML::Node groups = document["proxy-groups"];
    if (!groups.IsSequence() || groups.size() != 2)
        fail("groups", body, output);
    // With proxies A and B the first group must list the automatic group, A, B and the second A,
    // B, in the order of the proxies section.
    std::vector<std::string> selectMembers = {"♻️ 自动选择"};
    selectMembers.insert(selectMembers.end(), names.begin(), names.end());
    const std::array<std::vector<std::string>, 2> members = {selectMembers, names};
    for (size_t g = 0; g < 2; ++g) {
        const YAML::Node list = groups[g]["proxies"];
        if (!list.IsSequence() || list.size() != members[g].size())
            fail("group members", body, output);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].Scalar() != members[g][i])
                fail("group members", body, output);
    }
    if (groups[0]["name"].Scalar() != "🚀 节点选择" || groups[1]["name"].Scalar() != "♻️ 自动选择")
        fail("group names", body, output);
    // Rules are tried from the top, so the catch-all has to come last, and its target must be the
    // first group's exact name. The two before it are only counted.
    const YAML::Node rules = document["rules"];
    if (!rules.IsSequence() || rules.size() != 3 || rules[2].Scalar() != "MATCH,🚀 节点选择")
        fail("rules", body, output);
}

// The detected format decides what the output owes the body: unchanged for YAML and unknown,
// unchanged or faithfully converted for JSON, and a link list conversion in every case for Base64
// and URI lists.
void check(const QByteArray &body) {
    const SubscriptionFormat format = SubscriptionConverter::detectFormat(body);
    const QByteArray output = SubscriptionConverter::convertToClashYaml(body);
    if (!body.isEmpty() && output.isEmpty())
        fail("empty result", body, output);
    switch (format) {
    case SubscriptionFormat::yaml:
    case SubscriptionFormat::unknown:
        if (output != body)
            fail("pass-through body changed", body, output);
        return;
    case SubscriptionFormat::json:
        if (output != body)
            checkJsonOutput(body, output);
        return;
    case SubscriptionFormat::base64:
    case SubscriptionFormat::uriList:
        checkLinkListOutput(body, output);
        return;
    }
}

// The choices must not be empty, or size() - 1 wraps around. Once the input is used up the
// provider returns the lower bound, so the first choice is taken.
std::string pick(FuzzedDataProvider &input, std::initializer_list<const char *> choices) {
    const size_t index = input.ConsumeIntegralInRange<size_t>(0, choices.size() - 1);
    return *(choices.begin() + index);
}

// Up to 48 arbitrary bytes, which need not be valid UTF-8 and may hold line breaks or zero bytes.
std::string shortText(FuzzedDataProvider &input) {
    return input.ConsumeRandomLengthString(48);
}

// Lists and objects are drawn only up to depth 3, so values at depth 4 are scalars and the
// recursion ends. An exhausted input gives 0 and thus null.
Json randomJson(FuzzedDataProvider &input, int depth) {
    switch (input.ConsumeIntegralInRange<int>(0, depth > 3 ? 4 : 6)) {
    case 0:
        return nullptr;
    case 1:
        return input.ConsumeBool();
    case 2:
        return input.ConsumeIntegral<int64_t>();
    case 3:
        return input.ConsumeFloatingPoint<double>();
    case 4:
        return shortText(input);
    case 5: {
        Json array = Json::array();
        const int count = input.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < count; ++i)
            array.push_back(randomJson(input, depth + 1));
        return array;
    }
    default: {
        Json object = Json::object();
        const int count = input.ConsumeIntegralInRange<int>(0, 4);
        // A repeated key overwrites the earlier value, so the object may hold fewer than count
        // entries.
        for (int i = 0; i < count; ++i)
            object[shortText(input)] = randomJson(input, depth + 1);
        return object;
    }
    }
}

// The default handler throws on invalid UTF-8, which shortText can produce, and that would stop
// the run outside the converter. Replacing the bad bytes keeps the JSON parseable.
std::string validUtf8Dump(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string vmessLink(FuzzedDataProvider &input) {
    Json object = Json::object();
    const int count = input.ConsumeIntegralInRange<int>(0, 10);
    for (int i = 0; i < count; ++i) {
        const std::string key = pick(
            input, {"add", "port", "id", "aid", "net", "tls", "sni", "path", "host", "ps", "remarks", "x"});
        // Starting at depth 3 leaves room for one level of nesting, so a field such as "port" can
        // arrive as a text, a number, null or a small list.
        object[key] = input.ConsumeBool() ? Json(shortText(input)) : randomJson(input, 3);
    }
    const std::string json = validUtf8Dump(object);
    const QByteArray encoded = QByteArray::fromStdString(json).toBase64(
        input.ConsumeBool() ? QByteArray::Base64Encoding
                            : QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return pick(input, {"vmess://", "VMess://"}) + encoded.toStdString();
}

// About one link in six is a vmess link. The others are a scheme followed by one to eight pieces,
// mixing raw bytes, URL syntax, Base64 and percent-encoding, so that they get past the scheme yet
// break in many places.
std::string shareLink(FuzzedDataProvider &input) {
    if (input.ConsumeIntegralInRange<int>(0, 5) == 0)
        return vmessLink(input);
    std::string link = pick(input, {"ss://", "vless://", "trojan://", "hysteria2://", "hy2://", "ssr://",
                                    "tuic://", "hysteria://", "SS://", "x://", ""});
    const int parts = input.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < parts; ++i) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            link += shortText(input);
            break;
        case 1:
            link += pick(input, {"@",
                                 ":",
                                 "[",
                                 "]",
                                 "?",
                                 "&",
                                 "=",
                                 "#",
                                 "%",
                                 "%3D",
                                 "%0A",
                                 "/",
                                 "+",
                                 "security=reality",
                                 "security=tls",
                                 "pbk=",
                                 "sid=",
                                 "sni=",
                                 "type=ws",
                                 "flow=",
                                 "obfs=",
                                 "obfs-password=",
                                 "@[::1]:443",
                                 "@h.example.com:443",
                                 "#%22n%0A"});
            break;
        case 2:
            link += QByteArray::fromStdString(shortText(input)).toBase64().toStdString();
            break;
        default:
            link += QByteArray::fromStdString(shortText(input)).toPercentEncoding().toStdString();
            break;
        }
    }
    return link;
}

std::string linkList(FuzzedDataProvider &input) {
    std::string body;
    const int lines = input.ConsumeIntegralInRange<int>(1, 6);
    // The separators add carriage returns, blank lines and trailing spaces around the links.
    for (int i = 0; i < lines; ++i)
        body += shareLink(input) + pick(input, {"\n", "\r\n", "\n\n", " \n"});
    return body;
}

} // namespace

// The converter's debug lines stay on, so that their code runs, but are not printed.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

// The provider takes integers from the end of the data and strings from the front, so the last
// byte picks the form of the body. A text file ending in a newline is used raw without that
// newline, as 10 % 5 = 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    QByteArray body;
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
        const std::string rest = input.ConsumeRemainingBytesAsString();
        body = QByteArray(rest.data(), qsizetype(rest.size()));
        break;
    }
    case 1:
        body = QByteArray::fromStdString(linkList(input));
        break;
    case 2: {
        const QByteArray list = QByteArray::fromStdString(linkList(input));
        body = input.ConsumeBool()
                   ? list.toBase64()
                   : list.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // A line break in the middle imitates Base64 that was wrapped into lines.
        if (input.ConsumeBool())
            body.insert(body.size() / 2, "\r\n");
        break;
    }
    case 3: {
        Json list = Json::array();
        const int count = input.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i)
            list.push_back(randomJson(input, 0));
        const std::string wrapper = pick(input, {"", "proxies", "outbounds", "servers"});
        // The inner braces make a key and value pair, and the outer ones an object of that one
        // pair. An empty wrapper leaves the bare list as the root.
        body = QByteArray::fromStdString(validUtf8Dump(wrapper.empty() ? list : Json{{wrapper, list}}));
        break;
    }
    default:
        // Puts a vmess link first every time, where the plain link list has one only by chance.
        body = QByteArray::fromStdString(vmessLink(input) + "\n" + linkList(input));
        break;
    }
    check(body);
    return 0;
}
