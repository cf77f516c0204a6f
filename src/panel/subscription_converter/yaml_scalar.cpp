// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/subscription_converter/yaml_scalar.h"

#include <array>

namespace ravik::yaml_scalar {

namespace {

// Characters a reader may refuse, fold or strip when they stand raw in a scalar.
bool isUnprintable(char16_t c) {
    // 0x7F to 0x9F is DEL and the C1 controls, among them 0x85, which YAML 1.1 takes for a line
    // break like 0x2028 and 0x2029. Tab falls under 0x20, so a text holding one is quoted too.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE ||
           c == 0xFFFF;
}

// Inside double quotes a raw quote would end the scalar and a raw backslash would start an escape.
bool needsEscape(char16_t c) {
    return c == u'"' || c == u'\\' || isUnprintable(c);
}

// Writes exactly the given number of digits, highest first and zero-padded: 0x2028 with four
// digits shifts by 12, 8, 4 and 0 and gives 2028. Bits above those digits are dropped, so the
// caller picks a width that holds the character.
void appendHex(QString &out, char16_t c, int digits) {
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.append(QChar(hex[(c >> shift) & 0xF]));
}

void appendEscaped(QString &out, char16_t c) {
    switch (c) {
    case u'"':
        out.append(u"\\\"");
        return;
    case u'\\':
        out.append(u"\\\\");
        return;
    case 0x00:
        out.append(u"\\0");
        return;
    case 0x07:
        out.append(u"\\a");
        return;
    case 0x08:
        out.append(u"\\b");
        return;
    case 0x09:
        out.append(u"\\t");
        return;
    case 0x0A:
        out.append(u"\\n");
        return;
    case 0x0B:
        out.append(u"\\v");
        return;
    case 0x0C:
        out.append(u"\\f");
        return;
    case 0x0D:
        out.append(u"\\r");
        return;
    case 0x1B:
        out.append(u"\\e");
        return;
    default:
        break;
    }
    if (c <= 0xFF) {
        out.append(u"\\x");
        appendHex(out, c, 2);
    } else {
        out.append(u"\\u");
        appendHex(out, c, 4);
    }
}

constexpr bool isYamlDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
constexpr bool isHexDigit(char16_t c) {
    return isYamlDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
// Folds ASCII letters only; other characters pass unchanged.
constexpr char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// A small cursor over an ASCII-ish text for the number shapes below.
struct Cursor {
    std::u16string_view s;
    // Stays at or below the size of the text, since it moves only past a character that was there.
    size_t i = 0;

    [[nodiscard]] bool atEnd() const { return i >= s.size(); }
    // The NUL returned at the end could also be a character of the text, so callers that care ask
    // atEnd() as well.
    [[nodiscard]] char16_t peek() const { return atEnd() ? u'\0' : s[i]; }
    // The text is folded but the argument is not, so letters must be passed in lower case.
    bool take(char16_t c) {
        if (!atEnd() && lower(s[i]) == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Returns how many digits were passed; 0 means none stood here and the cursor did not move.
    size_t digits() {
        const size_t from = i;
        while (!atEnd() && isYamlDigit(s[i]))
            ++i;
        return i - from;
    }
    size_t hexDigits() {
        const size_t from = i;
        while (!atEnd() && isHexDigit(s[i]))
            ++i;
        return i - from;
    }
    // Takes the mark, at most one sign and at least one digit. On failure the mark and sign may
    // already be consumed, so the callers give up instead of trying another shape from there.
    bool exponent(char16_t mark) {
        if (!take(mark))
            return false;
        if (!take(u'+'))
            take(u'-');
        return digits() > 0;
    }
};

// 0x1f, 0o17, 0b101, and the hexadecimal floats a Go reader accepts (0x1p-2).
bool isPrefixedNumber(std::u16string_view t) {
    // At least one character must follow the prefix, or the checks on an empty rest would all
    // succeed and "0x" would count as a number.
    if (t.size() < 3 || t[0] != u'0')
        return false;
    const char16_t base = lower(t[1]);
    const std::u16string_view rest = t.substr(2);
    auto all = [&](auto pred) {
        for (char16_t c : rest)
            if (!pred(c))
                return false;
        return true;
    };
    if (base == u'o')
        return all([](char16_t c) { return c >= u'0' && c <= u'7'; });
    if (base == u'b')
        return all([](char16_t c) { return c == u'0' || c == u'1'; });
    if (base != u'x')
        return false;
    if (all([](char16_t c) { return isHexDigit(c); }))
        return true;
    // For "0x1p-2" the rest is "1p-2": one mantissa digit, then the mark, the minus and a 2 reach
    // the end. "0x1.8" has no exponent and is refused.
    Cursor cur{rest};
    size_t mantissa = cur.hexDigits();
    if (cur.take(u'.'))
        mantissa += cur.hexDigits();
    return mantissa > 0 && cur.exponent(u'p') && cur.atEnd();
}

// What is left of a number whose digits were all underscores: "0x_", "0b__", "._", "._e+1". A
// YAML 1.1 reader's patterns take "_" where a digit may stand, so it takes these for numbers and
// then cannot convert them, and rejects the whole document.
bool isEmptiedNumber(std::u16string_view compact) {
    if (compact.size() == 2 && compact[0] == u'0') {
        const char16_t base = lower(compact[1]);
        return base == u'x' || base == u'b' || base == u'o';
    }
    // "._e+1" arrives as ".e+1": the point is taken, then the exponent runs to the end.
    Cursor cur{compact};
    if (!cur.take(u'.'))
        return false;
    return cur.atEnd() || (cur.exponent(u'e') && cur.atEnd());
}

// 12, 012, 1.5, .5, 1., 1e3, 1.5E-3
bool isDecimalNumber(std::u16string_view t) {
    Cursor cur{t};
    const size_t whole = cur.digits();
    size_t fraction = 0;
    if (cur.take(u'.'))
        fraction = cur.digits();
    // One digit on either side of the point is enough, so "1." and ".5" pass while "." does not.
    if (whole + fraction == 0)
        return false;
    if (cur.atEnd())
        return true;
    return cur.exponent(u'e') && cur.atEnd();
}

// YAML 1.1 base 60: 1:30, 190:20:30.15
bool isSexagesimal(std::u16string_view t) {
    Cursor cur{t};
    if (cur.digits() == 0)
        return false;
    int groups = 0;
    while (cur.take(u':')) {
        if (cur.digits() == 0)
            return false;
        ++groups;
    }
    // Without a colon group this is a plain number, which isDecimalNumber judges.
    if (groups == 0)
        return false;
    if (cur.take(u'.'))
        cur.digits();
    return cur.atEnd();
}

// YAML 1.1 timestamps begin with a date: 2001-12-14, 2001-12-14t21:59:43.10-05:00
bool startsWithDate(std::u16string_view t) {
    Cursor cur{t};
    if (cur.digits() != 4 || !cur.take(u'-'))
        return false;
    const size_t month = cur.digits();
    if (month < 1 || month > 2 || !cur.take(u'-'))
        return false;
    const size_t day = cur.digits();
    if (day < 1 || day > 2)
        return false;
    const char16_t next = cur.peek();
    // The end test is what accepts a bare date. Only the character after the day is checked, not
    // the time behind it, so a malformed time still counts as a timestamp.
    return cur.atEnd() || next == u'T' || next == u't' || next == u' ' || next == u'\t';
}

// Only the text is folded, so the word must be given in lower case.
bool equalsIgnoringCase(std::u16string_view text, std::u16string_view word) {
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i])
            return false;
    return true;
}

} // namespace

bool resolvesToNonText(QStringView text) {
    const std::u16string_view s(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    static constexpr std::array<std::u16string_view, 12> words = {
        u"~", u"null", u"y", u"n", u"yes", u"no", u"true", u"false", u"on", u"off", u"=", u"<<"};
    for (std::u16string_view word : words)
        if (equalsIgnoringCase(s, word))
            return true;

    // The sign is dropped only after the word list was tried, so "+yes" stays text while "+.INF"
    // matches a special below.
    std::u16string_view unsigned_ = s;
    if (!unsigned_.empty() && (unsigned_[0] == u'+' || unsigned_[0] == u'-'))
        unsigned_.remove_prefix(1);
    static constexpr std::array<std::u16string_view, 5> specials = {u".inf", u".nan", u"inf", u"infinity",
                                                                    u"nan"};
    for (std::u16string_view word : specials)
        if (equalsIgnoringCase(unsigned_, word))
            return true;
    // Every number and date shape below starts with a digit or a point, so ordinary words leave
    // here before the copy is made.
    if (unsigned_.empty() || !(isYamlDigit(unsigned_[0]) || unsigned_[0] == u'.'))
        return false;

    // Readers differ on where "_" may stand in a number; treat it as absent everywhere.
    std::u16string compact;
    compact.reserve(unsigned_.size());
    for (char16_t c : unsigned_)
        if (c != u'_')
            compact.push_back(c);
    // An emptied number counts only if underscores were removed: "0x_" is caught, a literal "0x"
    // is not. The date test sees the text with its underscores, because only numbers may hold
    // them.
    return isPrefixedNumber(compact) || isDecimalNumber(compact) || isSexagesimal(compact) ||
           (compact.size() != unsigned_.size() && isEmptiedNumber(compact)) || startsWithDate(unsigned_);
}

// Leans towards quoting: a false answer costs two quote characters, a wrong true would change what
// a reader gets back.
bool isSafePlain(QStringView text, bool inFlow) {
    if (text.isEmpty())
        return false;
    static constexpr std::u16string_view indicators = u"-?:,[]{}#&*!|>'\"%@`";
    const char16_t first = text.front().unicode();
    // Stricter than YAML, which allows some of these before a non-space: "-5" and ":a" are quoted
    // as well.
    if (indicators.find(first) != std::u16string_view::npos)
        return false;
    // A reader strips spaces around a bare scalar.
    if (text.front() == u' ' || text.back() == u' ')
        return false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (isUnprintable(c))
            return false;
        switch (c) {
        // In a block "a:b" stays bare, while "a: b" and "a:" would read as a key. The size test
        // comes first and keeps the look at the next character in range.
        case u':':
            // Inside an inline map some readers end a bare text at any colon.
            if (inFlow || i + 1 == size || text[i + 1] == u' ')
                return false;
            break;
        case u'#':
            // " #" starts a comment, while "a#b" is plain text. The index is at least 1 here
            // because a leading "#" was refused above.
            if (text[i - 1] == u' ')
                return false;
            break;
        // yaml-cpp takes a "?" anywhere inside an inline collection for a key indicator.
        case u'?':
        case u',':
        case u'[':
        case u']':
        case u'{':
        case u'}':
            if (inFlow)
                return false;
            break;
        default:
            break;
        }
    }
    return !resolvesToNonText(text);
}

void appendQuoted(QString &out, QStringView text) {
    out.append(u'"');
    // Start of the run not yet copied. For a"b the quote at 1 flushes "a", writes the escape and
    // moves the start to 2; the final append adds "b".
    qsizetype clean = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!needsEscape(c))
            continue;
        out.append(text.sliced(clean, i - clean));
        appendEscaped(out, c);
        clean = i + 1;
    }
    out.append(text.sliced(clean));
    out.append(u'"');
}

void appendText(QString &out, QStringView text, Place place) {
    // In the other places an empty text fails isSafePlain and is written as "".
    if (text.isEmpty() && place == Place::flowMapValue)
        return;
    // Block keys and block values share the looser rules; the flow places also refuse commas,
    // brackets, braces, "?" and any colon.
    const bool inFlow = place == Place::flowKey || place == Place::flowMapValue || place == Place::flowItem;
    if (isSafePlain(text, inFlow))
        out.append(text);
    else
        appendQuoted(out, text);
}

} // namespace ravik::yaml_scalar
