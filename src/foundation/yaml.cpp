// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/yaml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ravik {

namespace {

constexpr std::string_view spaces = "                                                                ";

// What a byte means to the text scanner: most bytes are copied as they are; the rest need a look.
enum ByteClass : std::uint8_t {
    Plain = 0,
    QuoteOrBackslash, // escaped with a backslash inside double quotes
    LineFeed,         // turns a value into a block scalar
    Control,          // C0 controls (except tab and line feed) and DEL: always escaped
    NonAscii,         // the lead or continuation byte of a multi-byte sequence
};

constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = Control;
    table['\t'] = Plain;
    table['\n'] = LineFeed;
    table['"'] = QuoteOrBackslash;
    table['\\'] = QuoteOrBackslash;
    table[0x7f] = Control;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = NonAscii;
    return table;
}();

ByteClass classOf(char c) {
    return ByteClass(byteClasses[static_cast<unsigned char>(c)]);
}

// Decodes one UTF-8 sequence starting at `p`; 0 when it is not well-formed (overlong forms,
// surrogates and values above U+10FFFF included).
int decodeUtf8(const char *p, const char *end, char32_t &cp) {
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const auto avail = end - p;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    const auto cont = [&](int i) { return i < avail && (byte(i) & 0xc0) == 0x80; };
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        if (!cont(1))
            return 0;
        cp = char32_t(b0 & 0x1f) << 6 | (byte(1) & 0x3f);
        return 2;
    }
    if (b0 >= 0xe0 && b0 <= 0xef) {
        if (!cont(1) || !cont(2))
            return 0;
        if ((b0 == 0xe0 && byte(1) < 0xa0) || (b0 == 0xed && byte(1) > 0x9f))
            return 0;
        cp = char32_t(b0 & 0x0f) << 12 | char32_t(byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
        return 3;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((b0 == 0xf0 && byte(1) < 0x90) || (b0 == 0xf4 && byte(1) > 0x8f))
            return 0;
        cp = char32_t(b0 & 0x07) << 18 | char32_t(byte(1) & 0x3f) << 12 | char32_t(byte(2) & 0x3f) << 6 |
             (byte(3) & 0x3f);
        return 4;
    }
    return 0;
}

// Characters a YAML reader would not hand back unchanged from a plain or double-quoted scalar
// written raw: YAML forbids C0/C1 controls, DEL, U+FFFE and U+FFFF in a document, folds line
// breaks, and libyaml-based readers (the core's among them) also break lines at NEL, U+2028
// and U+2029.
bool mustEscape(char32_t cp) {
    return (cp < 0x20 && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0xfffe || cp == 0xffff;
}

// White space as the key-quoting rule has always understood it (the ECMAScript \s class).
bool isPatternSpace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0xa0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
           cp == 0x3000 || cp == 0xfeff;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?(\d+(\.\d+)?|\.\d+)
bool isPlainNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '.') {
        ++i;
        return digits() && i == s.size();
    }
    if (!digits())
        return false;
    if (i == s.size())
        return true;
    if (s[i] != '.')
        return false;
    ++i;
    return digits() && i == s.size();
}

enum class Failure { None, NotUtf8, Unsupported, TooDeep };

// Writes the document straight into one buffer. Every write of a value finishes its last line
// with a line break; `col` is the indentation of the value's further lines.
class Writer {
public:
    Failure failure = Failure::None;

    bool document(const Json::object_t &map) {
        if (map.empty()) {
            put("{}\n");
            return true;
        }
        return writeMap(map, 0, false, 1);
    }

    // What was written, taken once at the end.
    QByteArray take() {
        if (m_at)
            m_out.truncate(m_at - m_out.constData());
        m_at = m_end = nullptr;
        return std::move(m_out);
    }

private:
    // The text goes straight into the array's room: a document of megabytes is written in a
    // million small pieces, and the array's own append checks and grows it piece by piece.
    void put(char c) {
        if (m_at == m_end)
            grow(1);
        *m_at++ = c;
    }
    void put(std::string_view s) {
        if (std::size_t(m_end - m_at) < s.size())
            grow(s.size());
        std::memcpy(m_at, s.data(), s.size());
        m_at += s.size();
    }
    void grow(std::size_t needed) {
        const qsizetype used = m_at ? m_at - m_out.constData() : 0;
        m_out.resize(std::max(m_out.size() * 2, used + qsizetype(needed) + 4096));
        m_at = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }
    void indent(int n) {
        while (n > 0) {
            const int chunk = std::min<int>(n, int(spaces.size()));
            put(spaces.substr(0, std::size_t(chunk)));
            n -= chunk;
        }
    }

    bool fail(Failure why) {
        failure = why;
        return false;
    }

    QByteArray m_out;
    char *m_at = nullptr;
    char *m_end = nullptr;

    static bool isBlock(const Json &v) { return (v.is_object() || v.is_array()) && !v.empty(); }

    bool writeBlock(const Json &v, int col, bool inlineFirst, int depth) {
        if (depth > Yaml::maxDepth)
            return fail(Failure::TooDeep);
        if (v.is_object())
            return writeMap(v.get_ref<const Json::object_t &>(), col, inlineFirst, depth);
        return writeList(v.get_ref<const Json::array_t &>(), col, inlineFirst, depth);
    }

    // `inlineFirst`: the first entry continues a line that "- " has begun.
    bool writeMap(const Json::object_t &map, int col, bool inlineFirst, int depth) {
        bool first = true;
        for (const auto &[key, value] : map) {
            if (!first || !inlineFirst)
                indent(col);
            first = false;
            if (!writeKey(key))
                return false;
            if (isBlock(value)) {
                put(":\n");
                if (!writeBlock(value, col + 2, false, depth + 1))
                    return false;
            } else {
                put(": ");
                if (!writeScalar(value, col + 2))
                    return false;
            }
        }
        return true;
    }

    bool writeList(const Json::array_t &list, int col, bool inlineFirst, int depth) {
        bool first = true;
        for (const Json &item : list) {
            if (!first || !inlineFirst)
                indent(col);
            first = false;
            put("- ");
            if (isBlock(item)) {
                if (!writeBlock(item, col + 2, true, depth + 1))
                    return false;
            } else if (!writeScalar(item, col + 2)) {
                return false;
            }
        }
        return true;
    }

    bool writeScalar(const Json &v, int col) {
        switch (v.type()) {
        case Json::value_t::null:
            put("null\n");
            return true;
        case Json::value_t::boolean:
            put(v.get<bool>() ? "true\n" : "false\n");
            return true;
        case Json::value_t::number_integer:
            putInteger(v.get<std::int64_t>());
            return true;
        case Json::value_t::number_unsigned:
            putInteger(v.get<std::uint64_t>());
            return true;
        case Json::value_t::number_float:
            putReal(v.get<double>());
            put('\n');
            return true;
        case Json::value_t::string:
            return writeText(v.get_ref<const std::string &>(), col);
        case Json::value_t::object:
            put("{}\n");
            return true;
        case Json::value_t::array:
            put("[]\n");
            return true;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
        }
        return fail(Failure::Unsupported);
    }

    template<class Int>
    void putInteger(Int value) {
        char buf[24];
        char *const end = std::to_chars(buf, buf + sizeof buf - 1, value).ptr; // room for the line feed
        *end = '\n';
        put(std::string_view(buf, std::size_t(end - buf + 1)));
    }

    // The shortest digits that read back as the same double, laid out as ECMAScript's
    // Number::toString does (plain decimals from 1e-7 up to 1e21, exponent form outside), with
    // ".0" on whole numbers so every YAML schema reads a real back as a real.
    void putReal(double d) {
        if (std::isnan(d))
            return put(".nan");
        if (std::isinf(d))
            return put(d > 0 ? ".inf" : "-.inf");
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
        const std::string_view sci(buf, std::size_t(end - buf));
        const std::size_t ePos = sci.find('e');
        std::size_t pos = 0;
        if (sci[0] == '-') {
            put('-');
            pos = 1;
        }
        char digits[20];
        int k = 0;
        for (; pos < ePos; ++pos)
            if (sci[pos] != '.')
                digits[k++] = sci[pos];
        int exponent = 0;
        const char *expBegin = sci.data() + ePos + 1;
        if (*expBegin == '+')
            ++expBegin;
        std::from_chars(expBegin, sci.data() + sci.size(), exponent);
        const int n = exponent + 1; // the value is 0.digits times 10^n
        const std::string_view all(digits, std::size_t(k));
        if (k <= n && n <= 21) {
            put(all);
            for (int i = k; i < n; ++i)
                put('0');
            put(".0");
        } else if (0 < n && n <= 21) {
            put(all.substr(0, std::size_t(n)));
            put('.');
            put(all.substr(std::size_t(n)));
        } else if (-6 < n && n <= 0) {
            put("0.");
            for (int i = n; i < 0; ++i)
                put('0');
            put(all);
        } else {
            put(digits[0]);
            put('.');
            put(k == 1 ? std::string_view("0") : all.substr(1));
            put(n - 1 >= 0 ? "e+" : "e-");
            char expBuf[8];
            const auto expEnd = std::to_chars(expBuf, expBuf + sizeof expBuf, std::abs(n - 1)).ptr;
            put(std::string_view(expBuf, std::size_t(expEnd - expBuf)));
        }
    }

    bool writeText(const std::string &text, int col) {
        if (text.empty()) {
            put("\"\"\n");
            return true;
        }
        bool lineFeed = false;
        bool escape = false;
        const char *p = text.data();
        const char *const end = p + text.size();
        while (p < end) {
            switch (classOf(*p)) {
            case Plain:
            case QuoteOrBackslash:
                ++p;
                break;
            case LineFeed:
                lineFeed = true;
                ++p;
                break;
            case Control:
                escape = true;
                ++p;
                break;
            case NonAscii: {
                char32_t cp = 0;
                const int len = decodeUtf8(p, end, cp);
                if (len == 0)
                    return fail(Failure::NotUtf8);
                escape = escape || mustEscape(cp);
                p += len;
                break;
            }
            }
        }
        // A block scalar holds only printable text, so anything needing an escape goes on one
        // escaped double-quoted line, its line feeds as \n.
        if (lineFeed && !escape)
            writeLiteral(text, col);
        else
            writeQuoted(text);
        put('\n');
        return true;
    }

    // Literal block scalar. The chomping indicator keeps trailing empty lines that the default
    // would drop ("+"); an explicit indentation of 2 is given when the first line with content
    // starts with a blank, which a reader would otherwise take as part of the indentation (or,
    // for a tab, reject).
    void writeLiteral(std::string_view text, int col) {
        char chomp = '-';
        if (text.back() == '\n') {
            text.remove_suffix(1);
            chomp = text.empty() || text.back() == '\n' ? '+' : '\0';
        }
        const std::size_t firstContent = text.find_first_not_of('\n');
        const bool indicator = firstContent != std::string_view::npos &&
                               (text[firstContent] == ' ' || text[firstContent] == '\t');
        put('|');
        if (indicator)
            put('2');
        if (chomp)
            put(chomp);
        for (;;) {
            put('\n');
            const std::size_t lf = text.find('\n');
            indent(col);
            put(text.substr(0, lf));
            if (lf == std::string_view::npos)
                break;
            text.remove_prefix(lf + 1);
        }
    }

    // Double-quoted; the text has been checked to be valid UTF-8.
    void writeQuoted(std::string_view text) {
        put('"');
        const char *p = text.data();
        const char *const end = p + text.size();
        while (p < end) {
            const char *run = p;
            while (p < end && classOf(*p) == Plain)
                ++p;
            if (p > run)
                put(std::string_view(run, std::size_t(p - run)));
            if (p == end)
                break;
            char32_t cp = 0;
            const int len = decodeUtf8(p, end, cp);
            if (cp == '"' || cp == '\\') {
                put('\\');
                put(char(cp));
            } else if (mustEscape(cp)) {
                putEscape(cp);
            } else {
                put(std::string_view(p, std::size_t(len)));
            }
            p += len;
        }
        put('"');
    }

    // NEL goes out as \x85, not \N: yaml-cpp reads \N as the lone byte 0x85 (not UTF-8).
    void putEscape(char32_t cp) {
        switch (cp) {
        case 0x00:
            return put("\\0");
        case 0x07:
            return put("\\a");
        case 0x08:
            return put("\\b");
        case 0x0a:
            return put("\\n");
        case 0x0b:
            return put("\\v");
        case 0x0c:
            return put("\\f");
        case 0x0d:
            return put("\\r");
        case 0x1b:
            return put("\\e");
        case 0x2028:
            return put("\\L");
        case 0x2029:
            return put("\\P");
        default:
            break;
        }
        constexpr char hex[] = "0123456789ABCDEF";
        if (cp <= 0xff) {
            const char esc[] = {'\\', 'x', hex[cp >> 4], hex[cp & 0xf]};
            return put(std::string_view(esc, sizeof esc));
        }
        const char esc[] = {
            '\\', 'u', hex[(cp >> 12) & 0xf], hex[(cp >> 8) & 0xf], hex[(cp >> 4) & 0xf], hex[cp & 0xf]};
        put(std::string_view(esc, sizeof esc));
    }

    bool writeKey(const std::string &key) {
        bool quote = false;
        if (!keyNeedsQuotes(key, quote))
            return fail(Failure::NotUtf8);
        if (quote)
            writeQuoted(key);
        else
            put(key);
        return true;
    }

    // False when the key is not valid UTF-8.
    static bool keyNeedsQuotes(std::string_view key, bool &quote) {
        if (key.empty() || key == "true" || key == "false" || key == "null" || key == "~" || key == "?" ||
            key == ":" || key == "-" || isPlainNumber(key)) {
            quote = true;
        }
        // A plain key may not start with an indicator; "<<" is the merge key and "--- "/"... "
        // open or close a document.
        if (!quote) {
            const char c0 = key[0];
            const char c1 = key.size() > 1 ? key[1] : '\0';
            quote = std::string_view("{}[]>,&*#|@%'\"!`").find(c0) != std::string_view::npos ||
                    ((c0 == '-' || c0 == '?' || c0 == ':') && (c1 == ' ' || c1 == '\t')) || key == "<<" ||
                    ((key.starts_with("---") || key.starts_with("...")) && key.size() > 3 &&
                     (key[3] == ' ' || key[3] == '\t'));
        }
        const char *p = key.data();
        const char *const end = p + key.size();
        bool first = true;
        bool afterSpace = false;
        bool afterColon = false;
        bool lastSpace = false;
        while (p < end) {
            char32_t cp = 0;
            const int len = decodeUtf8(p, end, cp);
            if (len == 0)
                return false;
            p += len;
            const bool space = isPatternSpace(cp);
            if ((first && space) || (afterColon && space) || (afterSpace && cp == '#') || mustEscape(cp))
                quote = true;
            first = false;
            afterSpace = space;
            afterColon = cp == ':';
            lastSpace = space;
        }
        if (lastSpace || afterColon)
            quote = true;
        return true;
    }
};

} // namespace

Expected<QByteArray> Yaml::encode(const Json &map) const {
    if (!map.is_object())
        return unexpected(QStringLiteral("Only a map can be written as a YAML document"));
    Writer writer;
    if (writer.document(map.get_ref<const Json::object_t &>()))
        return writer.take();
    switch (writer.failure) {
    case Failure::NotUtf8:
        return unexpected(QStringLiteral("A text is not valid UTF-8"));
    case Failure::Unsupported:
        return unexpected(QStringLiteral("A binary value cannot be written as YAML"));
    case Failure::TooDeep:
        return unexpected(QStringLiteral("Maps and lists nest more than %1 levels deep").arg(maxDepth));
    case Failure::None:
        break;
    }
    return unexpected(QStringLiteral("The YAML document could not be written"));
}

const Yaml &yaml() {
    static const Yaml instance;
    return instance;
}

} // namespace ravik
