// SPDX-License-Identifier: GPL-3.0-or-later
// The record machinery: each record declares its fields once in a table (RAVIK_RECORD), and the
// JSON reader and writer, the hash and the text form are derived from that table.
//
// Reading rules shared by every record: a missing key and JSON null both give the field's
// default; a present value of the wrong JSON kind, or a choice text that matches no value, fails
// the whole read (no partial record is ever returned); keys that no field names are ignored.
// Writing: every field, in declaration order, an absent optional value as null.
#pragma once

#include "foundation/enum/enum.h"
#include "foundation/expected.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ravik {

using Json = nlohmann::ordered_json;

// A list that keeps its insertion order but compares (and hashes) as a set.
template<class T>
class OrderedSet {
public:
    OrderedSet() = default;
    // Goes through insert(), so a repeated item is dropped and its first occurrence keeps the
    // place.
    OrderedSet(std::initializer_list<T> items) {
        for (const T &item : items)
            insert(item);
    }

    // Keeps the members unique, which operator== relies on. The search is linear, so filling a
    // large set takes quadratic time.
    void insert(const T &item) {
        if (!m_items.contains(item))
            m_items.append(item);
    }
    [[nodiscard]] bool contains(const T &item) const { return m_items.contains(item); }
    [[nodiscard]] qsizetype size() const { return m_items.size(); }
    [[nodiscard]] bool isEmpty() const { return m_items.isEmpty(); }
    [[nodiscard]] const QList<T> &items() const { return m_items; }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    // With equal sizes and unique members, checking one direction is enough: {1, 2} equals {2, 1}.
    friend bool operator==(const OrderedSet &a, const OrderedSet &b) {
        if (a.m_items.size() != b.m_items.size())
            return false;
        for (const T &item : a.m_items)
            if (!b.contains(item))
                return false;
        return true;
    }

private:
    QList<T> m_items;
};

// A text-keyed map that keeps its insertion order (the order reaches the core's configuration,
// where the first matching nameserver policy wins) but compares and hashes independently of it.
// Setting a key that is already held keeps its position.
template<class T>
class OrderedMap {
public:
    using Entry = std::pair<QString, T>;

    OrderedMap() = default;
    // A key given twice keeps its first position and its last value: a=1, b=2, a=3 gives a=3, b=2.
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry &e : entries)
            insert(e.first, e.second);
    }

    void insert(const QString &key, const T &value) {
        // The pointer leads into m_entries, so it is used before anything is appended; growing the
        // list may move the entries.
        if (T *held = find(key))
            *held = value;
        else
            m_entries.append(Entry(key, value));
    }
    // Tells whether the key was held. Keys are unique, so at most one entry goes, and the others
    // keep their order.
    bool remove(const QString &key) {
        return m_entries.removeIf([&](const Entry &e) { return e.first == key; }) > 0;
    }
    [[nodiscard]] bool contains(const QString &key) const { return find(key) != nullptr; }
    // Gives a copy, which stays valid when the map changes later, unlike the pointers find()
    // returns.
    [[nodiscard]] std::optional<T> value(const QString &key) const {
        const T *held = find(key);
        return held ? std::optional<T>(*held) : std::nullopt;
    }
    [[nodiscard]] QStringList keys() const {
        QStringList out;
        for (const Entry &e : m_entries)
            out.append(e.first);
        return out;
    }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap &a, const OrderedMap &b) {
        if (a.m_entries.size() != b.m_entries.size())
            return false;
        // Spares the lookup per key below. A mismatch here proves nothing yet, since the same
        // entries may stand in another order.
        if (a.m_entries == b.m_entries) // the usual case: same order
            return true;
        // Sizes are equal and keys unique, so finding each entry of `a` in `b` also rules out
        // extra ones in `b`.
        for (const Entry &e : a.m_entries) {
            const T *other = b.find(e.first);
            if (!other || !(*other == e.second))
                return false;
        }
        return true;
    }

private:
    // Null when the key is not held. The pointer is good only until the entries change.
    const T *find(const QString &key) const {
        for (const Entry &e : m_entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    // Iterating the non-const list detaches it from other copies, so a write through the result
    // changes this map alone.
    T *find(const QString &key) {
        for (Entry &e : m_entries)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }

    QList<Entry> m_entries;
};

// The error a JSON read fails with.
class JsonReadError : public std::exception {
public:
    // `text` is moved from, so m_utf8 is built from m_text. That works because members are
    // initialised in declaration order and m_text is declared first; swapping the two would break
    // it. Pass false for `locate` when the text should get no key in front.
    explicit JsonReadError(QString text, bool locate = true)
        : m_text(std::move(text))
        , m_utf8(m_text.toStdString())
        , m_locate(locate) {}
    [[nodiscard]] const QString &text() const { return m_text; }
    // Points into m_utf8, which is kept as a member because the returned text must outlive the
    // call. A later locate() replaces it.
    [[nodiscard]] const char *what() const noexcept override { return m_utf8.c_str(); }
    // Adds the key where a kind error happened, once, on its way out of the innermost field.
    void locate(std::string_view key) {
        // When "id" inside "rule" has the wrong kind, the reader of "id" adds its key first and
        // clears the flag. The same error then passes the reader of "rule", which finds the flag
        // cleared and leaves the text alone.
        if (!m_locate)
            return;
        m_text =
            QStringLiteral("\"%1\": %2").arg(QString::fromUtf8(key.data(), qsizetype(key.size())), m_text);
        m_utf8 = m_text.toStdString();
        m_locate = false;
    }

private:
    QString m_text;
    std::string m_utf8;
    bool m_locate;
};

namespace json {

// Being noreturn lets a reader that returns a value end with this call, as the integer codec does.
[[noreturn]] void wrongKind(const char *expected, const Json &got);

// The value must be a JSON string. On another kind get_ref throws the library's own error, which
// tryRead and readOr do not catch, so callers check is_string() first.
inline QString toQString(const Json &j) {
    const auto &s = j.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString &s) {
    return s.toStdString();
}

// ---- enumerations -------------------------------------------------------------------------

template<class E>
concept Enumeration = std::is_enum_v<E> && bool(QtPrivate::IsQEnumHelper<E>::Value);

// The lookup table behind the enum functions below. A value's number serves as its index, and
// enumFromText turns an index back into a value, so the enumeration must number its values 0, 1, 2
// and so on without gaps, in declaration order.
template<Enumeration E>
struct EnumTable {
    std::vector<std::string> json; // JSON texts by index
    QStringList names;             // value names by index
    QString typeName;
    QString supported; // the JSON texts joined by ", "

    // Built on the first call for each enumeration and shared from then on; the language makes
    // that initialisation happen once even when several threads call it.
    static const EnumTable &get() {
        static const EnumTable table = [] {
            EnumTable t;
            const QMetaEnum meta = QMetaEnum::fromType<E>();
            t.typeName = QString::fromLatin1(meta.enumName());
            for (int i = 0; i < meta.keyCount(); ++i) {
                t.names.append(QString::fromLatin1(meta.key(i)));
                // Custom texts are matched to the values by position, so they must follow the
                // declaration order and cover each value. The branch not taken is dropped at
                // compile time, so an enumeration without custom texts need not define `texts`.
                if constexpr (EnumJson<E>::custom)
                    t.json.emplace_back(EnumJson<E>::texts[size_t(i)]);
                else
                    t.json.emplace_back(meta.key(i));
            }
            QStringList texts;
            for (const auto &s : t.json)
                texts.append(QString::fromStdString(s));
            t.supported = texts.join(QStringLiteral(", "));
            return t;
        }();
        return table;
    }
};

// Indexes without a range check, so the value must be a declared one.
template<Enumeration E>
[[nodiscard]] const std::string &enumToJson(E value) {
    return EnumTable<E>::get().json[size_t(value)];
}
// Gives an empty text for a value outside the table, where enumToJson would index past the end.
template<Enumeration E>
[[nodiscard]] QString enumName(E value) {
    return EnumTable<E>::get().names.value(qsizetype(value));
}
// "Mode.rule"
template<Enumeration E>
[[nodiscard]] QString enumText(E value) {
    const auto &t = EnumTable<E>::get();
    return t.typeName + u'.' + t.names.value(qsizetype(value));
}
// Compares with the JSON texts, not the value names, and the case must match. No match gives none,
// and the enum codec decides whether that means a fallback or an error.
template<Enumeration E>
[[nodiscard]] std::optional<E> enumFromText(std::string_view text) {
    const auto &t = EnumTable<E>::get();
    for (size_t i = 0; i < t.json.size(); ++i)
        if (t.json[i] == text)
            return E(i);
    return std::nullopt;
}
template<Enumeration E>
[[nodiscard]] QString enumSupportedValues() {
    return EnumTable<E>::get().supported;
}
template<Enumeration E>
[[nodiscard]] qsizetype enumCount() {
    return qsizetype(EnumTable<E>::get().json.size());
}

// ---- codecs: how one value of a type is read from and written to JSON -------------------------

template<class T>
struct Codec;

template<>
struct Codec<bool> {
    // Strict about the kind: the numbers 0 and 1 and the text "true" all fail.
    static bool read(const Json &j) {
        if (!j.is_boolean())
            wrongKind("a flag", j);
        return j.get<bool>();
    }
    static Json write(bool v) { return v; }
};

// Integers: any JSON number, truncated toward zero. A number the type cannot hold fails the read
// rather than wrapping into another value.
template<class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
    static T read(const Json &j) {
        // This test comes first because is_number_integer() is also true for unsigned numbers. In
        // the other order a value above the qint64 maximum would be changed by the signed read
        // before checked() saw it.
        if (j.is_number_unsigned())
            return checked(j.get<quint64>());
        if (j.is_number_integer())
            return checked(j.get<qint64>());
        if (j.is_number_float()) {
            // 2.9 becomes 2 and -2.9 becomes -2.
            const double d = std::trunc(j.get<double>());
            // Casting a double outside the qint64 range is undefined, so the bounds stay just
            // inside it. The condition is written as a negation so that NaN, for which both
            // comparisons are false, is refused too.
            if (!(d >= -9.2e18 && d <= 9.2e18))
                throw JsonReadError(QStringLiteral("number out of range"));
            return checked(qint64(d));
        }
        wrongKind("a number", j);
    }
    template<class V>
    static T checked(V v) {
        // in_range compares the mathematical values whatever the signs: for a quint32, -1 fails
        // here instead of turning into 4294967295.
        if (!std::in_range<T>(v))
            throw JsonReadError(QStringLiteral("number out of range"));
        return static_cast<T>(v);
    }
    static Json write(T v) { return v; }
};

template<>
struct Codec<double> {
    // Whole numbers are accepted too, so 5 reads as 5.0.
    static double read(const Json &j) {
        if (!j.is_number())
            wrongKind("a number", j);
        return j.get<double>();
    }
    static Json write(double v) { return v; }
};

template<>
struct Codec<QString> {
    static QString read(const Json &j) {
        if (!j.is_string())
            wrongKind("a text", j);
        return toQString(j);
    }
    static Json write(const QString &v) { return v.toStdString(); }
};

// ISO-8601 text; a zone offset is honoured, fractions finer than milliseconds are cut.
template<>
struct Codec<QDateTime> {
    static QDateTime read(const Json &j);
    static Json write(const QDateTime &v);
};

// Durations: an integer number of microseconds.
template<>
struct Codec<std::chrono::microseconds> {
    // Takes over the rules of the integer codec: 1.9 reads as 1 microsecond, and a number beyond
    // qint64 fails.
    static std::chrono::microseconds read(const Json &j) {
        return std::chrono::microseconds(Codec<qint64>::read(j));
    }
    static Json write(std::chrono::microseconds v) { return qint64(v.count()); }
};

// Any JSON value, taken as it is.
template<>
struct Codec<Json> {
    // As a record field this never sees null, because readField treats null as absent before it
    // asks a codec.
    static Json read(const Json &j) { return j; }
    static Json write(const Json &v) { return v; }
};

template<Enumeration E>
struct Codec<E> {
    // The kind is checked before the text, so a number fails even for an enumeration that has a
    // fallback.
    static E read(const Json &j) {
        if (!j.is_string())
            wrongKind("a text", j);
        const auto &text = j.get_ref<const std::string &>();
        if (auto v = enumFromText<E>(text))
            return *v;
        // Whether EnumJson<E> has a `fallback` is settled at compile time. With one, an unknown
        // text reads as that value; without one, the error below lists the supported texts.
        if constexpr (requires { EnumJson<E>::fallback; })
            return EnumJson<E>::fallback;
        throw JsonReadError(QStringLiteral("`%1` is not one of the supported values: %2")
                                .arg(QString::fromStdString(text), enumSupportedValues<E>()),
                            false);
    }
    static Json write(E v) { return enumToJson(v); }
};

// ResultType is written as a number: success 0, error -1.
template<>
struct Codec<ResultType> {
    static ResultType read(const Json &j);
    static Json write(ResultType v) { return v == ResultType::success ? 0 : -1; }
};

// A present optional value; absence is handled by the field.
template<class T>
struct Codec<std::optional<T>> {
    // readField has already dealt with null for a field, so this check serves the places without
    // one, such as the items of a list.
    static std::optional<T> read(const Json &j) {
        if (j.is_null())
            return std::nullopt;
        return Codec<T>::read(j);
    }
    static Json write(const std::optional<T> &v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template<class T>
struct Codec<QList<T>> {
    // One bad item fails the whole list. Null gets no default here but goes to the item's codec,
    // so a null in a list of texts is an error. The message gives no index.
    static QList<T> read(const Json &j) {
        if (!j.is_array())
            wrongKind("a list", j);
        QList<T> out;
        out.reserve(qsizetype(j.size()));
        for (const Json &item : j)
            out.append(Codec<T>::read(item));
        return out;
    }
    static Json write(const QList<T> &v) {
        Json out = Json::array();
        for (const T &item : v)
            out.push_back(Codec<T>::write(item));
        return out;
    }
};

template<class T>
struct Codec<OrderedSet<T>> {
    // Repeated items collapse: ["a", "b", "a"] reads as a, b and is written back with two items.
    static OrderedSet<T> read(const Json &j) {
        if (!j.is_array())
            wrongKind("a list", j);
        OrderedSet<T> out;
        for (const Json &item : j)
            out.insert(Codec<T>::read(item));
        return out;
    }
    static Json write(const OrderedSet<T> &v) {
        Json out = Json::array();
        for (const T &item : v)
            out.push_back(Codec<T>::write(item));
        return out;
    }
};

template<class T>
struct Codec<QMap<QString, T>> {
    // A null value is passed to the codec of T instead of being skipped, so it fails unless that
    // codec accepts null. QMap sorts by key, so the order of the JSON object is lost.
    static QMap<QString, T> read(const Json &j) {
        if (!j.is_object())
            wrongKind("an object", j);
        QMap<QString, T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.insert(QString::fromStdString(it.key()), Codec<T>::read(it.value()));
        return out;
    }
    static Json write(const QMap<QString, T> &v) {
        Json out = Json::object();
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            out[it.key().toStdString()] = Codec<T>::write(it.value());
        return out;
    }
};

template<class T>
struct Codec<OrderedMap<T>> {
    // Json is the ordered variant of the library, so this loop sees the keys in the order of the
    // text and the map keeps it. With the plain variant they would arrive sorted.
    static OrderedMap<T> read(const Json &j) {
        if (!j.is_object())
            wrongKind("an object", j);
        OrderedMap<T> out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.insert(QString::fromStdString(it.key()), Codec<T>::read(it.value()));
        return out;
    }
    // Each key is new to `out`, and a new key is appended to an ordered object, so the entries
    // leave in the map's order.
    static Json write(const OrderedMap<T> &v) {
        Json out = Json::object();
        for (const auto &[key, value] : v)
            out[key.toStdString()] = Codec<T>::write(value);
        return out;
    }
};

// ---- fields and records ---------------------------------------------------------------------

enum FieldFlag : unsigned {
    Required = 1u, // absence fails the read
    NoJson = 2u,   // kept out of the JSON form; takes its default when read
    Hidden = 4u,   // its value never appears in the text form (passwords)
};

// One row of a record's table: where the member lives and how it is treated. The modifiers below
// return changed copies, so a row can be built as a constant by chaining, as in
// RAVIK_FIELD(id).required().
template<class R, class M>
struct Field {
    using Owner = R;
    using Member = M;

    std::string_view name;
    // Used in JSON, while `name` is used in the text form. field() sets both to the member's name.
    std::string_view key;
    M R::*member;
    unsigned flags = 0;
    M (*reader)(const Json &) = nullptr; // replaces the codec for a present value
    // A plain function pointer, as is `reader`, so a lambda given here cannot capture anything.
    Json (*writer)(const M &) = nullptr; // replaces the codec when writing

    // Adds its bit to those already set, so required().hidden() gives 1 | 4 = 5.
    constexpr Field required() const { return with(flags | Required); }
    constexpr Field noJson() const { return with(flags | NoJson); }
    constexpr Field hidden() const { return with(flags | Hidden); }
    // Only a view of the key is stored, so it must outlive the field; a string literal does.
    constexpr Field withKey(std::string_view k) const {
        Field f = *this;
        f.key = k;
        return f;
    }
    // The reader is not called for a missing key or null, so it need not handle them.
    constexpr Field read(M (*r)(const Json &)) const {
        Field f = *this;
        f.reader = r;
        return f;
    }
    // The writer gets the member whatever it holds, so one for an optional must handle an empty
    // value, as Profile::writeLastUpdateDate does.
    constexpr Field write(Json (*w)(const M &)) const {
        Field f = *this;
        f.writer = w;
        return f;
    }

private:
    constexpr Field with(unsigned newFlags) const {
        Field f = *this;
        f.flags = newFlags;
        return f;
    }
};

// Record and member types are deduced from the pointer, which lets readField pick the codec
// without the table naming a type.
template<class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
    return Field<R, M>{name, name, member};
}

template<class R>
concept Record = requires {
    R::ravikFields();
};

// Declared before Codec<R> because the two call each other: a record field inside a record goes
// from readRecord through the codec back to readRecord.
template<Record R>
R readRecord(const Json &j);
template<Record R>
Json writeRecord(const R &r);

template<Record R>
struct Codec<R> {
    static R read(const Json &j) { return readRecord<R>(j); }
    static Json write(const R &v) { return writeRecord(v); }
};

template<class R, class M>
void readField(R &record, const Field<R, M> &f, const Json &j) {
    if (f.flags & NoJson)
        return;
    // Leaving early keeps the value the member already has, which is the default readRecord gave
    // it. For a required field, null is refused just like a missing key. That error names the key
    // itself, so it is thrown with locate off.
    const auto it = j.find(f.key);
    if (it == j.end() || it->is_null()) {
        if (f.flags & Required)
            throw JsonReadError(QStringLiteral("\"%1\": a value must be provided")
                                    .arg(QString::fromUtf8(f.key.data(), qsizetype(f.key.size()))),
                                false);
        return;
    }
    try {
        // A reader set on the field wins over the codec. The member is assigned only after the
        // read has succeeded.
        record.*(f.member) = f.reader ? f.reader(*it) : Codec<M>::read(*it);
    } catch (JsonReadError &e) {
        // The error is caught by reference and rethrown with a bare `throw`, so the key added here
        // travels on with the same object.
        e.locate(f.key);
        throw;
    }
}

template<Record R>
R readRecord(const Json &j) {
    if (!j.is_object())
        wrongKind("an object", j);
    // Sets the members to their default initialisers, which is what fields absent from the JSON
    // end up with.
    R record{};
    // The comma fold reads the fields in declaration order, so when several are bad the error is
    // about the first one declared.
    std::apply([&](const auto &...f) { (readField(record, f, j), ...); }, R::ravikFields());
    // A record may define afterRead to adjust itself. It runs once all the fields are read, so it
    // can compare them, and it is not reached when one of them fails.
    if constexpr (requires { R::afterRead(record); })
        R::afterRead(record);
    return record;
}

template<Record R>
Json writeRecord(const R &r) {
    Json out = Json::object();
    std::apply(
        [&](const auto &...f) {
            (
                [&] {
                    // The record is const here, so the member's type comes out as a const
                    // reference; stripping that finds the codec, which is defined for the plain
                    // type. emplace keeps an existing key, so if two fields shared one, the first
                    // would stay.
                    if (!(f.flags & NoJson))
                        out.emplace(std::string(f.key),
                                    f.writer ? f.writer(r.*(f.member))
                                             : Codec<std::remove_cvref_t<decltype(r.*(f.member))>>::write(
                                                   r.*(f.member)));
                }(),
                ...);
        },
        R::ravikFields());
    return out;
}

// Reads a record, reporting a failure as an error text instead of throwing.
template<class T>
Expected<T> tryRead(const Json &j) {
    // Catches only JsonReadError. Another exception, such as one of the JSON library's own, passes
    // through to the caller.
    try {
        return Codec<T>::read(j);
    } catch (const JsonReadError &e) {
        return unexpected(e.text());
    }
}

// Reads with the given reader, giving `fallback` on any failure (the safe readers).
template<class T>
T readOr(const Json &j, const T &fallback) {
    // One bad field anywhere gives the whole fallback, not a mix of it and the values read so far.
    // The reason is dropped, so use tryRead where it matters.
    try {
        return Codec<T>::read(j);
    } catch (const JsonReadError &) {
        return fallback;
    }
}

// ---- hash ------------------------------------------------------------------------------------

inline size_t combine(size_t seed, size_t h) {
    // The result depends on the order of the calls, so lists and record fields hash by position.
    // Adding the constant means that even a zero hash changes a zero seed.
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The overloads are declared before their bodies because the containers nest: hashing a list of
// maps must find the map version, and a lookup from inside a template would miss one in this
// namespace that is declared later.
template<class T>
size_t hashOf(const T &v, size_t seed = 0);
template<class T>
size_t hashOf(const std::optional<T> &v, size_t seed = 0);
template<class T>
size_t hashOf(const QList<T> &v, size_t seed = 0);
template<class T>
size_t hashOf(const OrderedSet<T> &v, size_t seed = 0);
template<class T>
size_t hashOf(const QMap<QString, T> &v, size_t seed = 0);
template<class T>
size_t hashOf(const std::shared_ptr<T> &v, size_t seed = 0) {
    return qHash(reinterpret_cast<quintptr>(v.get()), seed); // shared objects compare by identity
}
inline size_t hashOf(const QSizeF &v, size_t seed = 0) {
    return combine(combine(seed, qHash(v.width())), qHash(v.height()));
}
template<class T>
size_t hashOf(const OrderedMap<T> &v, size_t seed = 0);

// Handles whatever has no overload of its own. The order of the branches picks the first fit, and
// a type that reaches the last one needs a qHash.
template<class T>
size_t hashOf(const T &v, size_t seed) {
    if constexpr (Record<T>) {
        // The record's name goes in first, so two record types with equal field values start from
        // different hashes. The fields follow in declaration order.
        size_t h =
            combine(seed, qHash(QLatin1StringView(T::recordName.data(), qsizetype(T::recordName.size()))));
        std::apply([&](const auto &...f) { ((h = combine(h, hashOf(v.*(f.member)))), ...); },
                   T::ravikFields());
        return h;
    } else if constexpr (std::is_enum_v<T>) {
        return qHash(int(v), seed);
    } else if constexpr (std::is_same_v<T, double>) {
        // -0.0 equals 0.0, so both are hashed as 0.0; equal values must have equal hashes.
        return qHash(v == 0.0 ? 0.0 : v, seed);
    } else if constexpr (std::is_same_v<T, Json>) {
        return combine(seed, std::hash<Json>{}(v));
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return qHash(qint64(v.count()), seed);
    } else {
        return qHash(v, seed);
    }
}

template<class T>
size_t hashOf(const std::optional<T> &v, size_t seed) {
    // An empty optional mixes in a fixed value rather than returning the seed unchanged, so
    // absence takes part in the hash too.
    return v ? combine(seed, hashOf(*v)) : combine(seed, 0x5bd1e995u);
}
template<class T>
size_t hashOf(const QList<T> &v, size_t seed) {
    // The size and then each item in turn go in, so [1, 2] and [2, 1] take different paths, in
    // line with the list's equality.
    size_t h = combine(seed, size_t(v.size()));
    for (const T &item : v)
        h = combine(h, hashOf(item));
    return h;
}
template<class T>
size_t hashOf(const OrderedSet<T> &v, size_t seed) {
    size_t sum = 0; // independent of member order
    for (const T &item : v)
        sum += hashOf(item);
    // The seed is mixed in after the sum, so it cannot disturb the order independence. Overflow of
    // the unsigned sum simply wraps.
    return combine(seed, sum);
}
template<class T>
size_t hashOf(const QMap<QString, T> &v, size_t seed) {
    size_t sum = 0;
    // Key and value are joined before adding, which ties each value to its key: {a: 1, b: 2} and
    // {a: 2, b: 1} add up different terms.
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        sum += combine(qHash(it.key()), hashOf(it.value()));
    return combine(seed, sum);
}

template<class T>
size_t hashOf(const OrderedMap<T> &v, size_t seed) {
    // A sum, because operator== ignores the entry order and equal maps must hash alike. Chaining
    // with combine() would break that.
    size_t sum = 0;
    for (const auto &[key, value] : v)
        sum += combine(qHash(key), hashOf(value));
    return combine(seed, sum);
}

// ---- text form ---------------------------------------------------------------------------------

template<class T>
QString toText(const T &v);
// Declared ahead for the same reason as the hashOf overloads: a container's text is built from the
// texts of its items, which may be containers themselves.
template<class T>
QString toText(const std::optional<T> &v);
template<class T>
QString toText(const QList<T> &v);
template<class T>
QString toText(const OrderedSet<T> &v);
template<class T>
QString toText(const QMap<QString, T> &v);
template<class T>
QString toText(const std::shared_ptr<T> &v) {
    // Needs a toText() member on the object pointed to; records get one from RAVIK_RECORD.
    return v ? v->toText() : QStringLiteral("null");
}
inline QString toText(const QSizeF &v) {
    return QStringLiteral("Size(%1, %2)").arg(v.width()).arg(v.height());
}
template<class T>
QString toText(const OrderedMap<T> &v);

template<class T>
QString toText(const std::optional<T> &v) {
    return v ? toText(*v) : QStringLiteral("null");
}
// Works on anything that can be iterated and whose items have a text form. An empty one gives
// "[]".
template<class T>
QString listText(const T &items) {
    QString out = QStringLiteral("[");
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += toText(item);
    }
    return out + u']';
}
template<class T>
QString toText(const QList<T> &v) {
    return listText(v);
}
template<class T>
QString toText(const OrderedSet<T> &v) {
    // Swaps the brackets: "[1, 2]" loses its first and last character and becomes "{1, 2}". An
    // empty set gives "{}".
    return u'{' + listText(v).mid(1).chopped(1) + u'}';
}
template<class T>
QString toText(const QMap<QString, T> &v) {
    QStringList parts;
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        parts.append(it.key() + QStringLiteral(": ") + toText(it.value()));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

template<class T>
QString toText(const OrderedMap<T> &v) {
    // Follows the insertion order, so two maps that compare equal can still give different texts.
    QStringList parts;
    for (const auto &[key, value] : v)
        parts.append(key + QStringLiteral(": ") + toText(value));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

template<class T>
QString toText(const T &v) {
    // Gives the record's name and its fields by member name, as in "Profile(id: 17, label: null,
    // ...)".
    if constexpr (Record<T>) {
        QString out = QString::fromLatin1(T::recordName.data(), qsizetype(T::recordName.size())) + u'(';
        bool first = true;
        std::apply(
            [&](const auto &...f) {
                (
                    [&] {
                        // Leaves only the lambda for this field, before the separator is written,
                        // so a hidden field drops out with its name and leaves no stray comma.
                        if (f.flags & Hidden)
                            return;
                        if (!first)
                            out += QStringLiteral(", ");
                        first = false;
                        out += QString::fromLatin1(f.name.data(), qsizetype(f.name.size())) +
                               QStringLiteral(": ") + toText(v.*(f.member));
                    }(),
                    ...);
            },
            T::ravikFields());
        return out + u')';
    } else if constexpr (std::is_same_v<T, QString>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool counts as an integral type, so this branch must stay ahead of the integral one to
        // give "true" and "false".
        return v ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (Enumeration<T>) {
        return enumText(v);
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // The shortest digits that read back as the same number, so 0.1 shows as "0.1".
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return v.toString(Qt::ISODateWithMs);
    } else if constexpr (std::is_same_v<T, std::chrono::microseconds>) {
        return QString::number(qint64(v.count())) + QStringLiteral("us");
    } else if constexpr (std::is_same_v<T, Json>) {
        return QString::fromStdString(v.dump());
    } else {
        // The condition depends on T, so it fails only when an unsupported type gets here. A plain
        // `false` could stop the build even when this branch is never used.
        static_assert(sizeof(T) == 0, "no text form for this type");
    }
}

} // namespace json

// Copy with changes: `copyWith(rule, [](Rule &r) { r.value = ...; })`.
template<class R, class F>
[[nodiscard]] R copyWith(const R &record, F &&change) {
    // `change` works on the copy by reference and its return value is ignored; the given record
    // stays as it was.
    R copy = record;
    change(copy);
    return copy;
}

} // namespace ravik

// Declares a record's field table and derives equality, hash, text form and the JSON form.
// Use inside the struct, after its fields: RAVIK_RECORD(Rule, RAVIK_FIELD(id).required(), ...)
#define RAVIK_RECORD(Type, ...)                                                                              \
    using Self = Type;                                                                                       \
    static constexpr std::string_view recordName = #Type;                                                    \
    static constexpr auto ravikFields() {                                                                    \
        return std::tuple{__VA_ARGS__};                                                                      \
    }                                                                                                        \
    bool operator==(const Type &) const = default;                                                           \
    /* templates, so that records without a JSON form never instantiate the codecs */                        \
    template<class J = ::ravik::Json>                                                                        \
    [[nodiscard]] J toJson() const {                                                                         \
        return ::ravik::json::writeRecord(*this);                                                            \
    }                                                                                                        \
    template<class J = ::ravik::Json>                                                                        \
    [[nodiscard]] static ::ravik::Expected<Type> fromJson(const J &j) {                                      \
        return ::ravik::json::tryRead<Type>(j);                                                              \
    }                                                                                                        \
    [[nodiscard]] QString toText() const {                                                                   \
        return ::ravik::json::toText(*this);                                                                 \
    }                                                                                                        \
    friend size_t qHash(const Type &r, size_t seed = 0) {                                                    \
        return ::ravik::json::hashOf(r, seed);                                                               \
    }                                                                                                        \
    friend QDebug operator<<(QDebug d, const Type &r) {                                                      \
        QDebugStateSaver saver(d);                                                                           \
        d.noquote().nospace() << ::ravik::json::toText(r);                                                   \
        return d;                                                                                            \
    }

// Self comes from RAVIK_RECORD, so this works only inside its argument list. RAVIK_FIELD(url)
// becomes field("url", &Self::url): the member's name is also the JSON key, so renaming a member
// changes the stored form unless withKey() holds the old key.
#define RAVIK_FIELD(member) ::ravik::json::field(#member, &Self::member)
