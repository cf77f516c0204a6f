// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

// Aliases are expanded into the JSON form, so a document of a few kilobytes could otherwise
// unfold into gigabytes ("billion laughs"): the nodes and the scalar bytes of the expanded
// document are counted as it is read. The depth keeps the JSON form (and a getConfig answer)
// well inside the nesting that the client's JSON reader accepts.
constexpr qint64 kMaxYamlNodes = 2'000'000;
constexpr qint64 kMaxYamlBytes = 8 * kMaxProfileBytes;
// Half of CoreLink::kMaxDepth, which leaves room for the levels an answer wraps around the
// document.
constexpr int kMaxYamlDepth = 128;

// Carries a finished message out of the parser's callbacks to parseYaml(). It is a type of its own
// so that its text can be told from the YAML library's exceptions and passed on unchanged.
struct YamlFailure : std::exception {
    explicit YamlFailure(QString text)
        : message(std::move(text)) {}
    QString message;
};

// An empty text is not a number. Without hex the digits 8 and 9 pass, so the caller has to rule
// them out for octal itself.
bool isDigits(std::string_view text, bool hex = false) {
    if (text.empty())
        return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok)
            return false;
    }
    return true;
}

// Splits off the sign and the base prefix, then reads the magnitude as an unsigned number. "0x1F"
// gives 31, "0o17" gives 15 and "010" gives 10, since a leading zero alone does not mean octal.
// std::nullopt means "not an integer" and lets plainScalar() try a float next.
std::optional<Json> parseInteger(const std::string &text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o')) {
        base = digits[1] == 'x' ? 16 : 8;
        digits.remove_prefix(2);
    }
    if (!isDigits(digits, base == 16))
        return std::nullopt;
    if (base == 8 && digits.find_first_of("89") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        // Reached on overflow: 18446744073709551616, one more than 64 bits hold, becomes a double.
        // A hexadecimal or octal number of that size is no integer here and ends up as a text.
        double value = 0; // too large for 64 bits: keep it as a number all the same
        if (base != 10 ||
            std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
            return std::nullopt;
        return Json(negative ? -value : value);
    }
    if (negative) {
        // The most negative 64-bit value has a magnitude one larger than the greatest positive
        // one, hence the + 1. Beyond that only a double can hold the number.
        if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)
            return Json(-double(magnitude));
        // The subtraction is done unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which
        // converts to -5. Negating a signed value would overflow for the most negative one.
        return Json(std::int64_t(0 - magnitude));
    }
    return Json(magnitude);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isYamlFloat(std::string_view text) {
    size_t i = 0;
    // Moves i past a run of digits and returns its length, so that the checks below can tell a
    // missing part from a present one.
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t whole = digits();
    size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    // A digit is needed on at least one side of the point: "1." and ".5" are numbers, "." and "-"
    // are not.
    if (whole == 0 && fraction == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // The whole text has to be used up, which keeps a version such as "1.2.3" a text.
    return i == text.size();
}

std::optional<Json> parseFloat(const std::string &text) {
    // Checked first because from_chars() alone would accept "inf" and "nan" and would stop quietly
    // at trailing characters.
    if (!isYamlFloat(text))
        return std::nullopt;
    std::string_view view = text;
    // from_chars() does not accept a leading plus sign, although the YAML form allows one.
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    double value = 0;
    // A value outside the range of a double, such as 1e999, is not a float here and stays a text.
    if (std::from_chars(view.data(), view.data() + view.size(), value).ec != std::errc())
        return std::nullopt;
    return Json(value);
}

// YAML 1.2 core schema for plain scalars; quoted and block scalars are always texts.
Json plainScalar(const std::string &text) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    // Integers are tried before floats because the float pattern matches plain digits too; the
    // other order would turn 42 into a floating-point number.
    if (auto integer = parseInteger(text))
        return *integer;
    if (auto real = parseFloat(text))
        return *real;
    return text;
}

// Builds the JSON form straight from the parser's events, so no YAML tree is ever held: the
// budgets are checked as the document is read, before anything large exists.
class JsonBuilder : public YAML::EventHandler {
public:
    // The flag may be null, which means the reading cannot be cancelled. It is not owned and has
    // to outlive the builder.
    explicit JsonBuilder(const std::atomic_bool *cancel)
        : m_cancel(cancel) {}

    // Moves the result out, so it is to be called once, after the parser has finished. A text
    // without a document gives null.
    [[nodiscard]] Json take() { return m_root ? std::move(*m_root) : Json(nullptr); }

    void OnDocumentStart(const YAML::Mark &) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark &mark, YAML::anchor_t anchor) override {
        step(mark);
        // In key position the null is the name of a key, "null", and not a value; takeKey() then
        // leaves the builder waiting for that key's value.
        if (takeKey(mark, "null", false))
            return;
        keep(anchor, nullptr, 1, 0);
        add(nullptr, mark);
    }

    // Puts a copy of the anchored value where the alias stands. A mapping or sequence is recorded
    // only when it closes, so an alias inside its own node finds nothing and is refused instead of
    // expanding without end.
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t anchor) override {
        step(mark);
        const auto it = m_anchors.find(anchor);
        if (it == m_anchors.end())
            fail(mark, u"an alias refers to the node that holds it"_s);
        const Anchored &source = it->second;
        if (isKeyPosition()) {
            if (source.value.is_object() || source.value.is_array())
                fail(mark, u"a mapping key is not a text"_s);
            takeKey(mark, source.value.is_string() ? source.value.get<std::string>() : compact(source.value),
                    false);
            return;
        }
        // step() has counted one node already, so the alias adds the others: a list of 1000
        // scalars has 1001 nodes, and 1000 more are charged here. Charging before the copy lets
        // the budget stop an expansion before memory is spent on it.
        charge(mark, source.nodes - 1, source.bytes);
        add(Json(source.value), mark);
    }

    void OnScalar(const YAML::Mark &mark, const std::string &tag, YAML::anchor_t anchor,
                  const std::string &text) override {
        step(mark);
        // Charged before the key test, so the bytes of keys count towards the budget as well as
        // those of values.
        charge(mark, 0, qint64(text.size()));
        // The parser gives plain scalars the tag "?". A quoted "<<" has another tag and is
        // therefore an ordinary key.
        if (takeKey(mark, text, text == "<<" && tag == "?"))
            return;
        Json value = scalar(mark, tag, text);
        keep(anchor, value, 1, qint64(text.size()));
        add(std::move(value), mark);
    }

    void OnSequenceStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, anchor, false);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark &mark, const std::string &, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, anchor, true);
    }
    void OnMapEnd() override { close(); }

private:
    // A finished value and what an alias to it costs: the nodes include the value itself and all
    // that lies beneath it, with aliases inside it already expanded.
    struct Anchored {
        Json value;
        qint64 nodes = 0;
        qint64 bytes = 0;
    };

    // One mapping or sequence that is still open. The innermost is at the back of m_stack; close()
    // turns it into a value for the one below.
    struct Frame {
        Json value;
        bool isMap = false;
        YAML::anchor_t anchor = 0;
        qint64 nodesAtStart = 0;
        qint64 bytesAtStart = 0;
        qsizetype index = 0; // of the next item of a sequence
        // A mapping: the key waiting for its value, the keys written in it and every key present
        // (its own and merged ones), and which items came from a merge key.
        bool expectKey = true;
        bool keyIsMerge = false;
        std::string key;
        std::unordered_set<std::string> own;
        std::unordered_set<std::string> present;
        // Runs parallel to the mapping's items: entry i tells whether item i was merged. Both must
        // grow together, because close() filters by this index.
        std::vector<bool> merged;
    };

    [[noreturn]] void fail(const YAML::Mark &mark, const QString &what) const {
        QString where = path();
        // The parser counts lines from 0, people from 1. close() has no position to offer and
        // passes a null mark, in which case only the key path is given.
        if (!mark.is_null())
            where += (where.isEmpty() ? u"line %1"_s : u" (line %1)"_s).arg(mark.line + 1);
        throw YamlFailure(where.isEmpty() ? what : where + u": "_s + what);
    }

    // Where the builder stands, as a key path ("proxies[2].port"); never a value.
    [[nodiscard]] QString path() const {
        // Walks from the outermost frame inwards. Only the innermost frame can still be waiting
        // for a key, since a child opens only after its key was taken; the path then ends at that
        // mapping. A sequence shows the item being read, so the third one is [2].
        QString out;
        for (const Frame &frame : m_stack) {
            if (frame.isMap) {
                if (frame.expectKey)
                    break;
                if (!out.isEmpty())
                    out += u'.';
                out += frame.keyIsMerge ? u"<<"_s : fromUtf8(frame.key);
            } else {
                out += u"[%1]"_s.arg(frame.index);
            }
        }
        return out;
    }

    // Called once for a scalar, null, alias or opening collection, keys included, which makes it
    // the place to notice a cancellation. Relaxed order is enough because the flag guards no other
    // data.
    void step(const YAML::Mark &mark) {
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            throw YamlFailure(u"the reading was cancelled"_s);
        charge(mark, 1, 0);
    }

    void charge(const YAML::Mark &mark, qint64 nodes, qint64 bytes) {
        // Both totals only grow while a document is read. Their differences between two moments
        // give the size of a subtree, which open() and close() rely on.
        m_nodes += nodes;
        m_bytes += bytes;
        if (m_nodes > kMaxYamlNodes || m_bytes > kMaxYamlBytes)
            fail(mark, u"the document is too large once its aliases are expanded"_s);
    }

    [[nodiscard]] bool isKeyPosition() const {
        return !m_stack.empty() && m_stack.back().isMap && m_stack.back().expectKey;
    }

    // Takes the text as the key of the innermost mapping and returns true, or returns false when a
    // value is expected, so that the caller goes on to store it.
    bool takeKey(const YAML::Mark &mark, const std::string &text, bool isMerge) {
        if (!isKeyPosition())
            return false;
        Frame &frame = m_stack.back();
        frame.keyIsMerge = isMerge;
        frame.key = text;
        // Only keys the mapping wrote itself count as duplicates. A key that came in through a
        // merge may be set again, and that is how a merged default is overridden.
        if (!isMerge && frame.own.contains(frame.key))
            fail(mark, u"the key appears twice in one mapping"_s);
        frame.expectKey = false;
        return true;
    }

    void keep(YAML::anchor_t anchor, const Json &value, qint64 nodes, qint64 bytes) {
        // Anchor 0 is the parser's mark for a node without an anchor.
        if (anchor != 0)
            m_anchors[anchor] = Anchored{value, nodes, bytes};
    }

    void open(const YAML::Mark &mark, YAML::anchor_t anchor, bool isMap) {
        step(mark);
        if (isKeyPosition())
            fail(mark, u"a mapping key is not a text"_s);
        // Tested before the new frame is pushed, so at most kMaxYamlDepth collections are open at
        // a time.
        if (qsizetype(m_stack.size()) >= kMaxYamlDepth)
            fail(mark, u"the document is nested too deeply"_s);
        Frame frame;
        frame.value = isMap ? Json::object() : Json::array();
        frame.isMap = isMap;
        frame.anchor = anchor;
        // step() has just counted this node, and the 1 is taken off again so that the node is part
        // of its own size. If the total was 10 before it and two scalars follow, close() sees 13 -
        // 10 = 3 nodes.
        frame.nodesAtStart = m_nodes - 1;
        frame.bytesAtStart = m_bytes;
        m_stack.push_back(std::move(frame));
    }

    void close() {
        // The frame leaves the stack before add() runs, so that the finished value lands in the
        // parent and not in itself.
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        // Needed when the merge key stands before the mapping's own key. With "<<" bringing port 1
        // and then "port: 2", the items hold port twice, and the merged one is dropped here. In
        // the other order add() has already skipped the merged one.
        if (frame.isMap && !frame.own.empty() &&
            std::find(frame.merged.begin(), frame.merged.end(), true) != frame.merged.end()) {
            // A key the mapping sets itself wins over a merged one, wherever it stands.
            auto &items = container(frame.value);
            Json::object_t::Container filtered;
            filtered.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                if (!frame.merged[i] || !frame.own.contains(items[i].first))
                    filtered.emplace_back(items[i].first, std::move(items[i].second));
            }
            items = std::move(filtered);
        }
        // Recorded after the filtering, so an alias gets the final form, and before the value is
        // moved into the parent on the next line.
        keep(frame.anchor, frame.value, m_nodes - frame.nodesAtStart, m_bytes - frame.bytesAtStart);
        add(std::move(frame.value), YAML::Mark::null_mark());
    }

    // Reaches the list of items beneath the ordered object. Appending to it avoids the object's
    // own search for an equal key, which would make large mappings slow; own and present are
    // hashed and watch for duplicates instead.
    static Json::object_t::Container &container(Json &object) {
        return static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
    }

    // Puts a finished value in its place: as the root, as the next item of a sequence, as the
    // source of a merge, or under the waiting key. For a mapping, takeKey() must have run before.
    void add(Json value, const YAML::Mark &mark) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return;
        }
        Frame &frame = m_stack.back();
        if (!frame.isMap) {
            frame.value.get_ref<Json::array_t &>().push_back(std::move(value));
            ++frame.index;
            return;
        }
        auto &items = container(frame.value);
        if (frame.keyIsMerge) {
            // "<<: *base" or "<<: [*a, *b]": the keys of the named mappings, where the merge key
            // stands; an earlier source wins over a later one.
            const auto mergeFrom = [&](Json &source) {
                if (!source.is_object())
                    fail(mark, u"a merge key (<<) names something that is not a mapping"_s);
                for (auto &[key, item] : container(source)) {
                    // insert() reports whether the key was new, so with "<<: [*a, *b]" a key found
                    // in both is taken from a. Keys the mapping has already set itself are passed
                    // over.
                    if (!frame.own.contains(key) && frame.present.insert(key).second) {
                        items.emplace_back(key, std::move(item));
                        frame.merged.push_back(true);
                    }
                }
            };
            // The value is this call's own copy, as OnAlias() copied the anchored one, so moving
            // items out of it leaves the anchor whole for later aliases.
            if (value.is_object())
                mergeFrom(value);
            else if (value.is_array())
                for (Json &source : value.get_ref<Json::array_t &>())
                    mergeFrom(source);
        } else {
            frame.own.insert(frame.key);
            frame.present.insert(frame.key);
            items.emplace_back(std::move(frame.key), std::move(value));
            frame.merged.push_back(false);
        }
        // The key may have been moved from above; clearing it gives it a defined content again
        // before the mapping waits for its next key.
        frame.key.clear();
        frame.keyIsMerge = false;
        frame.expectKey = true;
    }

    Json scalar(const YAML::Mark &mark, const std::string &tag, const std::string &text) const {
        // The parser marks quoted and block scalars with "!", so "123" in quotes stays a text,
        // just as one tagged !!str does.
        if (tag == "!" || tag == "tag:yaml.org,2002:str")
            return text;
        if (tag == "tag:yaml.org,2002:null")
            return nullptr;
        if (tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:int" ||
            tag == "tag:yaml.org,2002:float") {
            // A type tag checks the value and does not convert it: !!int on 1.5 fails, while
            // !!float accepts 3 and leaves it an integer.
            Json value = plainScalar(text);
            const bool fits = tag.ends_with("bool")  ? value.is_boolean()
                              : tag.ends_with("int") ? value.is_number_integer()
                                                     : value.is_number();
            // The value itself stays out of the message: it may be a password.
            if (!fits)
                fail(mark, u"the value does not match its tag "_s + fromUtf8(tag));
            return value;
        }
        return plainScalar(text);
    }

    const std::atomic_bool *m_cancel;
    std::vector<Frame> m_stack;
    std::optional<Json> m_root;
    // Holds finished nodes only; OnAlias() depends on that to detect a node that refers to itself.
    std::unordered_map<YAML::anchor_t, Anchored> m_anchors;
    qint64 m_nodes = 0;
    qint64 m_bytes = 0;
};

} // namespace

// Reads the first document of the text; later ones are not looked at. Failures of the builder and
// of the parser both come back as a message beside a null value, so no exception of theirs reaches
// the caller. YamlFailure has to be caught ahead of std::exception, its base class.
YamlResult parseYaml(const QByteArray &text, const std::atomic_bool *cancel) {
    try {
        std::istringstream stream(text.toStdString());
        YAML::Parser parser(stream);
        JsonBuilder builder(cancel);
        parser.HandleNextDocument(builder);
        return {builder.take(), {}};
    } catch (const YamlFailure &failure) {
        return {nullptr, failure.message};
    } catch (const YAML::Exception &e) {
        // The parser's own message is a fixed text; the place is given as a line and column.
        return {nullptr, u"not valid YAML at line %1, column %2: %3"_s.arg(e.mark.line + 1)
                             .arg(e.mark.column + 1)
                             .arg(fromUtf8(e.msg))};
    } catch (const std::exception &) {
        return {nullptr, u"not valid YAML"_s};
    }
}

// Reads until the device has no more to give, without asking for its size, which the kernel's
// generated files do not report. std::nullopt means that there was more than limit.
std::optional<QByteArray> readLimited(QIODevice &device, qint64 limit) {
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = device.read(chunk, sizeof chunk);
        if (n <= 0)
            return bytes;
        // Tested before the bytes are appended, so the buffer does not grow past the limit.
        // Exactly limit bytes are still accepted.
        if (bytes.size() + n > limit)
            return std::nullopt;
        bytes.append(chunk, n);
    }
}

YamlResult readYamlFile(const QString &path, const std::atomic_bool *cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, u"cannot read %1: %2"_s.arg(path, file.errorString())};
    // Checked before a byte is read: a profile larger than the bound is refused, not parsed.
    if (file.size() > kMaxProfileBytes)
        return {nullptr, u"%1 is larger than %2 bytes"_s.arg(path).arg(kMaxProfileBytes)};
    // The bound is applied again while reading, because a file can grow after its size was taken,
    // and some files report a size of 0.
    const auto text = readLimited(file, kMaxProfileBytes);
    if (!text)
        return {nullptr, u"%1 is larger than %2 bytes"_s.arg(path).arg(kMaxProfileBytes)};
    return parseYaml(*text, cancel);
}

// ---------------------------------------------------------------------------------------------

QString groupKindText(GroupKind kind) {
    // These spellings differ from the ones a profile uses: groupKindFromProfile() reads
    // "url-test", and this gives "URLTest".
    switch (kind) {
    case GroupKind::Selector:
        return u"Selector"_s;
    case GroupKind::UrlTest:
        return u"URLTest"_s;
    case GroupKind::Fallback:
        return u"Fallback"_s;
    case GroupKind::LoadBalance:
        return u"LoadBalance"_s;
    case GroupKind::Relay:
        return u"Relay"_s;
    }
    return u"Selector"_s;
}

QString nodeTypeText(const QString &type) {
    static const QHash<QString, QString> names = {
        {u"http"_s, u"Http"_s},         {u"socks5"_s, u"Socks5"_s},
        {u"ss"_s, u"Shadowsocks"_s},    {u"ssr"_s, u"ShadowsocksR"_s},
        {u"vmess"_s, u"Vmess"_s},       {u"vless"_s, u"Vless"_s},
        {u"trojan"_s, u"Trojan"_s},     {u"snell"_s, u"Snell"_s},
        {u"hysteria"_s, u"Hysteria"_s}, {u"hysteria2"_s, u"Hysteria2"_s},
        {u"tuic"_s, u"Tuic"_s},         {u"wireguard"_s, u"WireGuard"_s},
        {u"ssh"_s, u"Ssh"_s},           {u"direct"_s, u"Direct"_s},
        {u"reject"_s, u"Reject"_s},     {u"dns"_s, u"Dns"_s},
        {u"mieru"_s, u"Mieru"_s},       {u"anytls"_s, u"AnyTLS"_s},
    };
    if (const auto it = names.find(type); it != names.end())
        return *it;
    // A type outside the table only gets a capital first letter: "foo" becomes "Foo". "relay"
    // would become "Relay", a group's text, and so turns into "Unknown".
    QString text = type;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    // A node must never read as a group on the client's side.
    static const QStringList groupTexts = {u"Selector"_s, u"URLTest"_s, u"Fallback"_s, u"LoadBalance"_s,
                                           u"Relay"_s};
    return groupTexts.contains(text) ? u"Unknown"_s : text;
}

// Keys are stored in lower case, exact names in a hash and patterns in a list that keeps their
// order. Repeating an exact name replaces its values; repeating a pattern adds an entry behind the
// first, which lookup() finds earlier.
void HostsMap::insert(const QString &pattern, const QStringList &values) {
    const QString key = pattern.toLower();
    if (key.startsWith(u"*.") || key.startsWith(u"+.") || key.startsWith(u'.'))
        m_wildcards.append({key, values});
    else
        m_exact.insert(key, values);
}

// An exact name wins over the patterns, and among those the first one inserted that matches. The
// host must already be in lower case, as connectName() passes it, because the comparison respects
// case.
std::optional<QStringList> HostsMap::lookup(const QString &host) const {
    if (const auto it = m_exact.find(host); it != m_exact.end())
        return *it;
    for (const auto &[pattern, values] : m_wildcards) {
        if (pattern.startsWith(u"*.")) {
            const QStringView base = QStringView(pattern).mid(2);
            // "*." stands for exactly one label: "*.example.com" matches "a.example.com", but
            // neither "example.com" nor "a.b.example.com". The size is compared first so that the
            // index of the dot stays inside the host.
            if (host.size() > base.size() + 1 && host.endsWith(base) &&
                host[host.size() - base.size() - 1] == u'.' &&
                !QStringView(host).left(host.size() - base.size() - 1).contains(u'.'))
                return values;
        } else if (pattern.startsWith(u"+.")) {
            const QStringView base = QStringView(pattern).mid(2);
            // "+." matches the domain itself and names at any depth below it. The test for the dot
            // keeps "notexample.com" from matching "+.example.com".
            if (host == base || (host.endsWith(base) && host.size() > base.size() &&
                                 host[host.size() - base.size() - 1] == u'.'))
                return values;
        } else if (host.endsWith(pattern) && host.size() > pattern.size()) {
            // The pattern's own leading dot is part of the comparison, so ".example.com" covers
            // names at any depth but not the bare domain.
            return values;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Groups may list these as members and rules may name them as targets without the profile defining
// them. For the same reason readProfile() refuses them as names of nodes and groups.
const QStringList kBuiltinTargets = {u"DIRECT"_s, u"REJECT"_s, u"REJECT-DROP"_s, u"PASS"_s, u"COMPATIBLE"_s};

// Every rule type a profile may name; the ones this core does not evaluate are skipped.
const QStringList kRuleTypes = {u"DOMAIN"_s,
                                u"DOMAIN-SUFFIX"_s,
                                u"DOMAIN-KEYWORD"_s,
                                u"DOMAIN-REGEX"_s,
                                u"GEOSITE"_s,
                                u"IP-CIDR"_s,
                                u"IP-CIDR6"_s,
                                u"IP-SUFFIX"_s,
                                u"IP-ASN"_s,
                                u"GEOIP"_s,
                                u"SRC-GEOIP"_s,
                                u"SRC-IP-ASN"_s,
                                u"SRC-IP-CIDR"_s,
                                u"SRC-IP-SUFFIX"_s,
                                u"DST-PORT"_s,
                                u"SRC-PORT"_s,
                                u"IN-PORT"_s,
                                u"IN-TYPE"_s,
                                u"IN-USER"_s,
                                u"IN-NAME"_s,
                                u"PROCESS-PATH"_s,
                                u"PROCESS-PATH-REGEX"_s,
                                u"PROCESS-NAME"_s,
                                u"PROCESS-NAME-REGEX"_s,
                                u"UID"_s,
                                u"NETWORK"_s,
                                u"DSCP"_s,
                                u"RULE-SET"_s,
                                u"AND"_s,
                                u"OR"_s,
                                u"NOT"_s,
                                u"SUB-RULE"_s,
                                u"MATCH"_s};

// A scalar that the profile may write as a text or a number ("password: 123456").
std::optional<QString> scalarText(const Json &value) {
    if (value.is_string())
        return fromUtf8(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number())
        return QString::number(value.get<double>());
    // A boolean, null, list or mapping has no text form here; the caller reports it with the place
    // where it stands.
    return std::nullopt;
}

std::optional<int> integerAt(const Json &value) {
    if (value.is_number_integer()) {
        const auto v = value.get<qint64>();
        // Compared in 64 bits before the conversion, since a larger number would otherwise be cut
        // to some other valid int.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const int v = fromUtf8(value.get<std::string>()).toInt(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

// Reads single ports and ranges separated by slashes: "80/443/8000-8100" gives 80-80, 443-443 and
// 8000-8100. One bad piece, an empty one included, or a range written backwards rejects the whole
// text.
std::optional<QList<PortRange>> parsePorts(const QString &text) {
    QList<PortRange> ranges;
    for (const QString &piece : text.split(u'/')) {
        const QStringList ends = piece.trimmed().split(u'-');
        if (ends.size() > 2)
            return std::nullopt;
        bool ok1 = false;
        // Starts as true because a single port has no second number whose conversion could set it.
        bool ok2 = true;
        const uint first = ends[0].trimmed().toUInt(&ok1);
        const uint last = ends.size() == 2 ? ends[1].trimmed().toUInt(&ok2) : first;
        if (!ok1 || !ok2 || first > 65535 || last > 65535 || first > last)
            return std::nullopt;
        ranges.append({quint16(first), quint16(last)});
    }
    return ranges;
}

// Returns an error text, or an empty one when the rule was added to out->rules or, for a type not
// evaluated here, to out->skippedRules.
QString readRule(int index, const Json &value, const QSet<QString> &targets, CoreProfile *out) {
    const QString where = u"rules[%1]"_s.arg(index);
    if (!value.is_string())
        return where + u": a rule must be a text"_s;
    const QString line = fromUtf8(value.get<std::string>());
    QStringList parts;
    bool noResolve = false;
    bool src = false;
    for (const QString &raw : line.split(u',')) {
        const QString part = raw.trimmed();
        if (part == u"no-resolve")
            noResolve = true;
        else if (part == u"src")
            src = true;
        else
            parts.append(part);
    }
    if (parts.size() < 2)
        return where + u": a rule needs a type and a target"_s;
    const QString type = parts.first().toUpper();
    if (!kRuleTypes.contains(type))
        return where + u": the rule type is unknown"_s;
    const QString target = parts.last();
    // The parts between type and target are joined again, because the payload of a rule such as
    // AND contains commas itself. For "MATCH,DIRECT" it is empty.
    const QString payload = parts.mid(1, parts.size() - 2).join(u',');
    if (type != u"SUB-RULE" && !targets.contains(target))
        return where + u": the rule's target is no proxy or group of the profile"_s;

    RuleEntry rule;
    rule.type = type;
    rule.payload = payload;
    rule.target = target;
    rule.noResolve = noResolve;
    rule.src = src;
    if (type == u"DOMAIN" || type == u"DOMAIN-SUFFIX" || type == u"DOMAIN-KEYWORD") {
        if (payload.isEmpty())
            return where + u": the rule has no domain"_s;
        rule.kind = type == u"DOMAIN"          ? RuleKind::Domain
                    : type == u"DOMAIN-SUFFIX" ? RuleKind::DomainSuffix
                                               : RuleKind::DomainKeyword;
        // The domain is brought to one form, lower case without a final dot: "Example.COM."
        // becomes "example.com".
        rule.payload = payload.toLower();
        if (rule.payload.endsWith(u'.'))
            rule.payload.chop(1);
    } else if (type == u"IP-CIDR" || type == u"IP-CIDR6" || type == u"SRC-IP-CIDR") {
        rule.subnet = QHostAddress::parseSubnet(payload);
        // parseSubnet() reports a text it cannot read through a null address.
        if (rule.subnet.first.isNull())
            return where + u": the rule's address range is not valid"_s;
        rule.kind = type == u"SRC-IP-CIDR" ? RuleKind::SrcIpCidr : RuleKind::IpCidr;
    } else if (type == u"DST-PORT" || type == u"SRC-PORT") {
        const auto ports = parsePorts(payload);
        if (!ports)
            return where + u": the rule's port or port range is not valid"_s;
        rule.ports = *ports;
        rule.kind = type == u"DST-PORT" ? RuleKind::DstPort : RuleKind::SrcPort;
    } else if (type == u"MATCH") {
        rule.kind = RuleKind::Match;
    } else {
        // The type is known but not evaluated: the line is kept as written and left out of the
        // rules, and the profile still loads.
        out->skippedRules.append(line);
        return {};
    }
    out->rules.append(rule);
    return {};
}

// The entry is appended only after the checks have passed, so a provider with an error leaves
// out->providers as it was.
QString readProvider(const QString &name, const Json &value, CoreProfile *out) {
    const QString where = u"proxy-providers."_s + name;
    if (!value.is_object())
        return where + u": a provider must be a mapping"_s;
    ProviderEntry settings;
    settings.name = name;
    settings.type = textAt(value, "type");
    if (settings.type != u"http" && settings.type != u"file" && settings.type != u"inline")
        return where + u": \"type\" must be http, file or inline"_s;
    if (value.contains("url") && !value["url"].is_string())
        return where + u": \"url\" must be a text"_s;
    if (value.contains("path") && !value["path"].is_null() && !value["path"].is_string())
        return where + u": \"path\" must be a text"_s;
    settings.url = textAt(value, "url");
    settings.path = textAt(value, "path");
    if (settings.type == u"http" && settings.url.isEmpty())
        return where + u": an http provider needs a \"url\""_s;
    if (settings.type == u"file" && settings.path.isEmpty())
        return where + u": a file provider needs a \"path\""_s;
    if (settings.type == u"inline") {
        // A missing payload counts as an empty list. The nodes in it are kept as JSON and are not
        // checked at this point.
        settings.payload = value.contains("payload") ? value["payload"] : Json::array();
        if (!settings.payload.is_array())
            return where + u": \"payload\" must be a list of nodes"_s;
    }
    if (value.contains("interval") && !value["interval"].is_null()) {
        const auto interval = integerAt(value["interval"]);
        if (!interval || *interval < 0)
            return where + u": \"interval\" must be a number of seconds"_s;
        settings.interval = *interval;
    }
    out->providers.append(settings);
    return {};
}

std::optional<GroupKind> groupKindFromProfile(const QString &text) {
    if (text == u"select")
        return GroupKind::Selector;
    if (text == u"url-test")
        return GroupKind::UrlTest;
    if (text == u"fallback")
        return GroupKind::Fallback;
    if (text == u"load-balance")
        return GroupKind::LoadBalance;
    if (text == u"relay")
        return GroupKind::Relay;
    return std::nullopt;
}

// Fills *group as it reads, so after an error the entry is only partly set and has to be
// discarded, as readProfile() does with its local one.
QString readGroup(int index, const Json &value, GroupEntry *group) {
    const QString where = u"proxy-groups[%1]"_s.arg(index);
    if (!value.is_object())
        return where + u": a group must be a mapping"_s;
    const auto name = value.contains("name") ? scalarText(value["name"]) : std::nullopt;
    if (!name || name->isEmpty())
        return where + u": a group needs a \"name\""_s;
    group->name = *name;
    const QString &at = where;
    const auto kind = groupKindFromProfile(textAt(value, "type"));
    if (!kind)
        return at + u": \"type\" must be select, url-test, fallback, load-balance or relay"_s;
    group->kind = *kind;
    // Names are only collected here. Whether they exist is checked in readProfile() once all
    // groups are read, because a group may name one that is defined further down.
    for (const char *key : {"proxies", "use"}) {
        if (!value.contains(key) || value[key].is_null())
            continue;
        if (!value[key].is_array())
            return at + u": \""_s + QLatin1StringView(key) + u"\" must be a list of names"_s;
        QStringList &names = std::string_view(key) == "use" ? group->use : group->proxies;
        for (const Json &item : value[key]) {
            const auto member = scalarText(item);
            if (!member)
                return at + u": \""_s + QLatin1StringView(key) + u"\" must be a list of names"_s;
            names.append(*member);
        }
    }
    for (const char *key : {"include-all", "include-all-proxies", "include-all-providers"}) {
        // The three keys set the same flag, and a value that is not a boolean is passed over.
        if (value.contains(key) && value[key].is_boolean() && value[key].get<bool>())
            group->includeAll = true;
    }
    if (group->proxies.isEmpty() && group->use.isEmpty() && !group->includeAll)
        return at + u": a group needs \"proxies\" or \"use\""_s;
    if (value.contains("filter") && value["filter"].is_string()) {
        group->filter.setPattern(textAt(value, "filter"));
        // A pattern that does not compile is refused while the profile loads, not when the group's
        // members are picked.
        if (!group->filter.isValid())
            return at + u": \"filter\" is not a valid pattern"_s;
    }
    if (value.contains("url") && !value["url"].is_null()) {
        if (!value["url"].is_string())
            return at + u": \"url\" must be a text"_s;
        group->url = textAt(value, "url");
    }
    if (value.contains("interval") && !value["interval"].is_null()) {
        const auto interval = integerAt(value["interval"]);
        if (!interval || *interval < 0)
            return at + u": \"interval\" must be a number of seconds"_s;
        group->interval = *interval;
    }
    if (value.contains("hidden") && value["hidden"].is_boolean())
        group->hidden = value["hidden"].get<bool>();
    group->icon = textAt(value, "icon");
    return {};
}

// Groups that name each other in a ring can never pick a node.
QString findGroupLoop(const QList<GroupEntry> &groups) {
    // The pointers refer into groups, which is not changed while the search runs; the index in the
    // error text is computed from them.
    QHash<QString, const GroupEntry *> byName;
    for (const GroupEntry &group : groups)
        byName.insert(group.name, &group);
    QHash<QString, int> state; // 1: on the current path, 2: done
    QStringList path;
    // Walks depth first from a group into the groups among its members and returns the ring as
    // text, or an empty text. It is a std::function because it has to call itself.
    std::function<QString(const GroupEntry &)> visit = [&](const GroupEntry &group) -> QString {
        state[group.name] = 1;
        path.append(group.name);
        for (const QString &member : group.proxies) {
            const auto it = byName.find(member);
            if (it == byName.end())
                continue;
            // A member still on the current path closes a ring. If group 0 lists group 1 and group
            // 1 lists group 0, the text is "proxy-groups[0] -> proxy-groups[1] ->
            // proxy-groups[0]".
            if (state.value(member) == 1) {
                // Named by place, not by name: the names are the profile's own values.
                QStringList ring = path.mid(path.indexOf(member)) << member;
                for (QString &step : ring)
                    step = u"proxy-groups[%1]"_s.arg(byName.value(step) - groups.constData());
                return ring.join(u" -> "_s);
            }
            if (state.value(member) == 0) {
                if (QString loop = visit(**it); !loop.isEmpty())
                    return loop;
            }
        }
        // Off the path and marked as done, the group is not walked again. Two groups may share a
        // member without that looking like a ring.
        path.removeLast();
        state[group.name] = 2;
        return {};
    };
    for (const GroupEntry &group : groups) {
        if (state.value(group.name) == 0) {
            if (QString loop = visit(group); !loop.isEmpty())
                return loop;
        }
    }
    return {};
}

} // namespace

// Returns std::nullopt with *error set on the first fault, so error must not be null. The text
// names the key at fault and, for a missing server or port, the type; the caller adds where the
// node stands.
std::optional<ProxyNode> readProxyNode(const Json &value, QString *error) {
    if (!value.is_object()) {
        *error = u"a node must be a mapping"_s;
        return std::nullopt;
    }
    ProxyNode node;
    const auto name = value.contains("name") ? scalarText(value["name"]) : std::nullopt;
    if (!name || name->isEmpty()) {
        *error = u"a node needs a \"name\""_s;
        return std::nullopt;
    }
    node.name = *name;
    node.type = textAt(value, "type").toLower();
    if (node.type.isEmpty()) {
        *error = u"a node needs a \"type\""_s;
        return std::nullopt;
    }
    if (value.contains("server") && !value["server"].is_null()) {
        const auto server = scalarText(value["server"]);
        if (!server) {
            *error = u"\"server\" must be a text"_s;
            return std::nullopt;
        }
        node.server = *server;
    }
    if (value.contains("port") && !value["port"].is_null()) {
        const auto port = integerAt(value["port"]);
        // Port 0 is refused here, which lets a port of 0 further down mean that none was given.
        if (!port || *port < 1 || *port > 65535) {
            *error = u"\"port\" must be a number from 1 to 65535"_s;
            return std::nullopt;
        }
        node.port = quint16(*port);
    }
    // Only for the types this core speaks are server and port required; a node of another type is
    // accepted without them.
    if (node.isSpoken() && (node.server.isEmpty() || node.port == 0)) {
        *error = u"an "_s + node.type + u" node needs \"server\" and \"port\""_s;
        return std::nullopt;
    }
    // "sni" and "servername" fill the same field; servername is read last and wins when both are
    // present. A null counts as absent and keeps the default.
    for (const auto &[key, field] :
         {std::pair{"username", &node.username}, std::pair{"password", &node.password},
          std::pair{"sni", &node.sni}, std::pair{"servername", &node.sni}}) {
        if (!value.contains(key) || value[key].is_null())
            continue;
        const auto text = scalarText(value[key]);
        if (!text) {
            *error = u"\""_s + QLatin1StringView(key) + u"\" must be a text"_s;
            return std::nullopt;
        }
        *field = *text;
    }
    for (const auto &[key, field] :
         {std::pair{"tls", &node.tls}, std::pair{"skip-cert-verify", &node.skipCertVerify}}) {
        if (!value.contains(key) || value[key].is_null())
            continue;
        if (!value[key].is_boolean()) {
            *error = u"\""_s + QLatin1StringView(key) + u"\" must be true or false"_s;
            return std::nullopt;
        }
        *field = value[key].get<bool>();
    }
    return node;
}

// Checks the whole profile and returns the first error, or an empty text. The order of the
// sections matters: groups are checked against the nodes and providers read before them, and rules
// against nodes and groups.
QString readProfile(const Json &root, CoreProfile *out) {
    if (!root.is_object())
        return u"the profile is not a mapping"_s;
    // Everything is gathered here first, so a profile with an error leaves *out, and the settings
    // it may already hold, untouched.
    CoreProfile profile;

    if (root.contains("mode") && !root["mode"].is_null()) {
        const QString mode = textAt(root, "mode").toLower();
        if (mode != u"rule" && mode != u"global" && mode != u"direct")
            return u"\"mode\" must be rule, global or direct"_s;
        profile.mode = mode;
    }
    if (root.contains("mixed-port") && !root["mixed-port"].is_null()) {
        const auto port = integerAt(root["mixed-port"]);
        if (!port || *port < 0 || *port > 65535)
            return u"\"mixed-port\" must be a number from 0 to 65535"_s;
        profile.mixedPort = *port;
    }
    if (root.contains("allow-lan") && !root["allow-lan"].is_null()) {
        if (!root["allow-lan"].is_boolean())
            return u"\"allow-lan\" must be true or false"_s;
        profile.allowLan = root["allow-lan"].get<bool>();
    }
    if (root.contains("log-level") && !root["log-level"].is_null()) {
        const auto level = logLevelFromText(textAt(root, "log-level"));
        if (!level)
            return u"\"log-level\" must be debug, info, warning, error or silent"_s;
        profile.logLevel = *level;
    }
    profile.globalUa = textAt(root, "global-ua");

    // Shared by nodes and groups, because a group's member or a rule's target is given by name
    // alone and has to mean one thing.
    QSet<QString> names;
    if (root.contains("proxies") && !root["proxies"].is_null()) {
        if (!root["proxies"].is_array())
            return u"\"proxies\" must be a list of nodes"_s;
        int index = 0;
        for (const Json &item : root["proxies"]) {
            QString error;
            auto node = readProxyNode(item, &error);
            if (!node)
                return u"proxies[%1]: "_s.arg(index) + error;
            // The message gives the position instead of the name. The built-in targets and GLOBAL
            // are refused too, since a node with such a name would be ambiguous.
            if (names.contains(node->name) || kBuiltinTargets.contains(node->name) || node->name == u"GLOBAL")
                return u"proxies[%1].name: the name is used twice"_s.arg(index);
            names.insert(node->name);
            profile.proxies.append(*node);
            ++index;
        }
    }

    if (root.contains("proxy-providers") && !root["proxy-providers"].is_null()) {
        if (!root["proxy-providers"].is_object())
            return u"\"proxy-providers\" must be a mapping of providers"_s;
        for (const auto &[key, value] : root["proxy-providers"].items()) {
            if (QString error = readProvider(fromUtf8(key), value, &profile); !error.isEmpty())
                return error;
        }
    }

    if (root.contains("proxy-groups") && !root["proxy-groups"].is_null()) {
        if (!root["proxy-groups"].is_array())
            return u"\"proxy-groups\" must be a list of groups"_s;
        int index = 0;
        for (const Json &item : root["proxy-groups"]) {
            GroupEntry group;
            if (QString error = readGroup(index, item, &group); !error.isEmpty())
                return error;
            if (names.contains(group.name) || kBuiltinTargets.contains(group.name) || group.name == u"GLOBAL")
                return u"proxy-groups[%1].name: the name is used twice"_s.arg(index);
            names.insert(group.name);
            profile.groups.append(group);
            ++index;
        }
        QSet<QString> providerNames;
        for (const ProviderEntry &provider : profile.providers)
            providerNames.insert(provider.name);
        // A second pass over the finished list, so that group 0 may name group 3.
        for (qsizetype i = 0; i < profile.groups.size(); ++i) {
            const GroupEntry &group = profile.groups[i];
            for (qsizetype j = 0; j < group.proxies.size(); ++j) {
                const QString &member = group.proxies[j];
                if (!names.contains(member) && !kBuiltinTargets.contains(member))
                    return u"proxy-groups[%1].proxies[%2]: the member is no proxy or group of the profile"_s
                        .arg(i)
                        .arg(j);
            }
            for (qsizetype j = 0; j < group.use.size(); ++j) {
                if (!providerNames.contains(group.use[j]))
                    return u"proxy-groups[%1].use[%2]: the provider is not in \"proxy-providers\""_s.arg(i)
                        .arg(j);
            }
        }
        // Rings are looked for after the member check, and before the profile is handed out for
        // use.
        if (QString loop = findGroupLoop(profile.groups); !loop.isEmpty())
            return u"the proxy groups name each other in a ring: "_s + loop;
    }

    if (root.contains("rules") && !root["rules"].is_null()) {
        if (!root["rules"].is_array())
            return u"\"rules\" must be a list of rule lines"_s;
        QSet<QString> targets = names;
        for (const QString &builtin : kBuiltinTargets)
            targets.insert(builtin);
        // A rule may send traffic to GLOBAL, whereas the check above does not accept it as a
        // member of a group.
        targets.insert(u"GLOBAL"_s);
        int index = 0;
        for (const Json &item : root["rules"]) {
            if (QString error = readRule(index, item, targets, &profile); !error.isEmpty())
                return error;
            ++index;
        }
    }

    if (root.contains("hosts") && !root["hosts"].is_null()) {
        if (!root["hosts"].is_object())
            return u"\"hosts\" must be a mapping of names to addresses"_s;
        // A single text and a list are both stored as a list. An empty list adds no entry, so the
        // name resolves as if it were not mentioned.
        for (const auto &[key, value] : root["hosts"].items()) {
            QStringList values;
            if (value.is_string()) {
                values.append(fromUtf8(value.get<std::string>()));
            } else if (value.is_array()) {
                for (const Json &item : value) {
                    if (!item.is_string())
                        return u"hosts."_s + fromUtf8(key) + u": every value must be a text"_s;
                    values.append(fromUtf8(item.get<std::string>()));
                }
            } else {
                return u"hosts."_s + fromUtf8(key) + u": the value must be a text or a list of texts"_s;
            }
            if (!values.isEmpty())
                profile.hosts.insert(fromUtf8(key), values);
        }
    }

    // With a null out the profile is only checked and the result thrown away.
    if (out)
        *out = std::move(profile);
    return {};
}

} // namespace ravik::tarnix
