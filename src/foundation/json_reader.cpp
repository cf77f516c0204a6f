// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/json_reader.h"

#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravik {

namespace {

// The nesting of a text read in pieces: where the last piece left it.
class NestingCount {
public:
    explicit NestingCount(int limit)
        : m_limit(limit) {}

    // False once an array or object lies deeper than the limit.
    bool take(std::string_view text) {
        for (const char c : text) {
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"')
                    m_inString = false;
            } else if (c == '"') {
                m_inString = true;
            } else if (c == '[' || c == '{') {
                if (++m_depth > m_limit)
                    return false;
            } else if (c == ']' || c == '}') {
                --m_depth;
            }
        }
        return true;
    }

private:
    int m_limit;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

// The parser's input over the pieces: each piece is counted for nesting before the parser sees
// it. Only compared with the end (a default one), which it equals once the pieces have ended or
// the nesting limit is passed.
class PieceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    struct Source {
        const JsonPieces *pieces;
        NestingCount nesting;
        bool tooDeep = false;
        bool ended = false;

        // The next piece with bytes in it, counted; false at the end or past the limit.
        bool next(std::string_view &piece) {
            while (!ended && !tooDeep) {
                if (!(*pieces)(piece)) {
                    ended = true;
                    break;
                }
                if (!nesting.take(piece))
                    tooDeep = true;
                else if (!piece.empty())
                    return true;
            }
            return false;
        }
    };

    PieceIterator() = default;
    explicit PieceIterator(Source *source)
        : m_source(source) {}

    bool operator==(const PieceIterator &) const {
        if (m_at != m_end)
            return false;
        std::string_view piece;
        if (!m_source || !m_source->next(piece))
            return true;
        m_at = piece.data();
        m_end = piece.data() + piece.size();
        return false;
    }
    const char &operator*() const { return *m_at; }
    PieceIterator &operator++() {
        ++m_at;
        return *this;
    }
    PieceIterator operator++(int) {
        PieceIterator before = *this;
        ++m_at;
        return before;
    }

private:
    Source *m_source = nullptr;
    mutable const char *m_at = nullptr;
    mutable const char *m_end = nullptr;
};

// Builds the value as the library's own parser does, to the same result (a repeated key keeps its
// first place and takes its last value), but gathers an object's members with keys that can move
// and places them once, at the object's end: the library grows each object member by member, and
// as its members' keys are constant, every growth copies them all.
class ValueBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return place(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) { return place(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return place(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t &) { return place(Json(value)) != nullptr; }
    bool string(string_t &value) { return place(Json(value)) != nullptr; }
    bool binary(binary_t &value) { return place(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t) {
        Json *slot = place(Json(Json::value_t::object));
        if (m_objects == m_members.size())
            m_members.emplace_back();
        m_open.push_back({slot, m_objects++});
        return true;
    }
    bool key(string_t &name) {
        m_members[m_open.back().members].emplace_back(name, Json());
        return true;
    }
    bool end_object() {
        Members &members = m_members[m_open.back().members];
        Json::object_t &object = *m_open.back().value->get_ptr<Json::object_t *>();
        object.reserve(members.size() - repeatedKeys(members));
        for (auto &[name, value] : members)
            if (!value.is_discarded())
                object.emplace_back(std::move(name), std::move(value));
        members.clear();
        --m_objects;
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json *slot = place(Json(Json::value_t::array));
        m_open.push_back({slot, noMembers});
        return true;
    }
    bool end_array() {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    Json &value() { return m_root; }

private:
    using Members = std::vector<std::pair<std::string, Json>>;
    static constexpr std::size_t noMembers = std::size_t(-1);
    struct Open {
        Json *value;
        std::size_t members; // noMembers for an array
    };

    // The new value's place: the root, the open array's end or the open object's last key.
    Json *place(Json &&value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        const Open &open = m_open.back();
        if (open.members == noMembers) {
            Json::array_t &array = *open.value->get_ptr<Json::array_t *>();
            array.push_back(std::move(value));
            return &array.back();
        }
        Json &slot = m_members[open.members].back().second;
        slot = std::move(value);
        return &slot;
    }

    // A key named again gives its value to its first place and is marked left out (discarded,
    // which no parsed value is); the count of those left out.
    static std::size_t repeatedKeys(Members &members) {
        std::size_t repeated = 0;
        const auto repeat = [&members, &repeated](std::size_t first, std::size_t again) {
            members[first].second = std::move(members[again].second);
            members[again].second = Json(Json::value_t::discarded);
            ++repeated;
        };
        if (members.size() <= 16) {
            for (std::size_t i = 1; i < members.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (!members[j].second.is_discarded() && members[j].first == members[i].first) {
                        repeat(j, i);
                        break;
                    }
            return repeated;
        }
        std::unordered_map<std::string_view, std::size_t> firsts;
        firsts.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto [at, added] = firsts.try_emplace(members[i].first, i);
            if (!added)
                repeat(at->second, i);
        }
        return repeated;
    }

    Json m_root;
    std::vector<Open> m_open;
    // The members of each open object by depth, kept with their room from one object to the next.
    std::vector<Members> m_members;
    std::size_t m_objects = 0;
};

} // namespace

bool jsonNestingWithin(std::string_view text, int limit) {
    return NestingCount(limit).take(text);
}

Expected<Json> readJson(std::string_view text, int limit) {
    if (!jsonNestingWithin(text, limit))
        return unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(limit));
    ValueBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return unexpected(QStringLiteral("not valid JSON"));
    return std::move(builder.value());
}

Expected<Json> readJson(QByteArrayView text, int limit) {
    return readJson(std::string_view(text.data(), std::size_t(text.size())), limit);
}

Expected<Json> readJsonPieces(const JsonPieces &pieces, int limit) {
    PieceIterator::Source source{&pieces, NestingCount(limit)};
    ValueBuilder builder;
    const bool parsed = Json::sax_parse(PieceIterator(&source), PieceIterator(), &builder);
    // A text that is not JSON may still pass the limit further on, which is the error then.
    std::string_view rest;
    while (!parsed && source.next(rest)) {
    }
    if (source.tooDeep)
        return unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(limit));
    if (!parsed)
        return unexpected(QStringLiteral("not valid JSON"));
    return std::move(builder.value());
}

Expected<Json> readJson(const QString &text, int limit) {
    const QByteArray utf8 = text.toUtf8();
    return readJson(QByteArrayView(utf8), limit);
}

} // namespace ravik
