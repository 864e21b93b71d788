#include "packetfilter.h"

#include "aprsfields.h"
#include "glob.h"

#include <algorithm>
#include <array>
#include <optional>

namespace korvale::filter {

namespace {

using ax25::DecodedAddress;
using ax25::DecodedFrame;

constexpr int MaxPort = 256; // AGWPE ports 0 to 255, shown from 1
constexpr int TypeCount = int(ax25::FrameType::Unknown) + 1;
// A message's addressee is nine characters, blanks included; an object's
// name nine, an item's up to nine. A pattern's '*'s may stand for none.
constexpr qsizetype MaxAddresseeLength = 9;
constexpr qsizetype MaxObjectNameLength = 32;
constexpr qsizetype MaxEngineNameLength = 64;

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// '*' matches any run of characters, everything else itself.
bool globMatches(QByteArrayView pattern, QByteArrayView text)
{
    return wildcardMatches(pattern, text, [](char p, char t) { return p == t; });
}

// Writes the SSID as decimal digits, returning how many.
qsizetype writeSsid(char *out, int ssid)
{
    if (ssid >= 10) {
        out[0] = '1';
        out[1] = char('0' + ssid - 10);
        return 2;
    }
    out[0] = char('0' + ssid);
    return 1;
}

bool containsFolded(QByteArrayView haystack, QByteArrayView foldedNeedle)
{
    const qsizetype n = foldedNeedle.size();
    if (n > haystack.size())
        return false;
    const char first = foldedNeedle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - ('a' - 'A')) : first;
    const char *h = haystack.data();
    const char *needle = foldedNeedle.data();
    for (qsizetype i = 0, last = haystack.size() - n; i <= last; ++i) {
        if (h[i] != first && h[i] != firstUpper)
            continue;
        qsizetype k = 1;
        while (k < n && foldAscii(h[i + k]) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

bool anyCallMatches(const std::vector<CallPattern> &patterns, const DecodedAddress &address)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const CallPattern &p) { return p.matches(address); });
}

// Upper-case copy of a short text for the comparisons below; texts longer
// than this (none that the APRS formats allow) are cut.
struct UpperText
{
    explicit UpperText(QByteArrayView text)
        : size(std::min<qsizetype>(text.size(), qsizetype(chars.size())))
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = text[i];
            chars[size_t(i)] = c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
        }
    }
    QByteArrayView view() const { return QByteArrayView(chars.data(), size); }

    std::array<char, 32> chars{};
    qsizetype size = 0;
};

// The values of the term's fields, found by their filter key in the packet
// and in the packets a third-party packet carries, held against the term's.
bool aprsTermMatches(const Term &term, const aprs::Packet &packet)
{
    switch (term.kind) {
    case Term::Kind::AprsType:
        return aprs::anyFilterValue(packet, term.aprsKey, [&](QByteArrayView type) {
            return std::any_of(term.names.begin(), term.names.end(),
                               [&](const QByteArray &name) { return type == QByteArrayView(name); });
        });
    case Term::Kind::MessageTo:
        return aprs::anyFilterValue(packet, term.aprsKey, [&](QByteArrayView addressee) {
            return std::any_of(term.calls.begin(), term.calls.end(),
                               [&](const CallPattern &c) { return c.matchesText(addressee); });
        });
    case Term::Kind::ObjectName:
        return aprs::anyFilterValue(packet, term.aprsKey, [&](QByteArrayView text) {
            const UpperText name(text);
            return std::any_of(term.names.begin(), term.names.end(),
                               [&](const QByteArray &pattern) { return globMatches(pattern, name.view()); });
        });
    default:
        break;
    }
    return false;
}

bool termMatches(const Term &term, const DecodedFrame &frame, int port, char kind, const aprs::Packet *aprs,
                 QByteArrayView engineName)
{
    const auto hasNumber = [&](int n) {
        return std::find(term.numbers.begin(), term.numbers.end(), n) != term.numbers.end();
    };
    const int count = frame.addressCount;
    switch (term.kind) {
    case Term::Kind::Port:
        return port >= 0 && hasNumber(port);
    case Term::Kind::Engine:
        return !engineName.isEmpty()
            && std::any_of(term.names.begin(), term.names.end(),
                           [&](const QByteArray &pattern) { return globMatches(pattern, engineName); });
    case Term::Kind::EngineKind:
        return hasNumber(quint8(kind));
    case Term::Kind::Type:
        // An engine frame of its own has no AX.25 type, not even "unknown".
        return kind == ax25::RadioFrameKind && hasNumber(int(frame.type));
    case Term::Kind::Pid:
        return frame.pid && hasNumber(*frame.pid);
    case Term::Kind::Flag:
        return bool(frame.flags & term.flags);
    case Term::Kind::AprsType:
    case Term::Kind::MessageTo:
    case Term::Kind::ObjectName:
        return aprs && aprs->type != aprs::Type::None && aprsTermMatches(term, *aprs);
    case Term::Kind::From:
        return count > 1 && anyCallMatches(term.calls, frame.addresses[1]);
    case Term::Kind::To:
        return count > 0 && anyCallMatches(term.calls, frame.addresses[0]);
    case Term::Kind::Via:
        for (int i = 2; i < count; ++i) {
            if (anyCallMatches(term.calls, frame.addresses[i]))
                return true;
        }
        return false;
    case Term::Kind::Call:
        for (int i = 0; i < count; ++i) {
            if (anyCallMatches(term.calls, frame.addresses[i]))
                return true;
        }
        return false;
    case Term::Kind::Word:
        // The information holds the APRS comment and status as sent; the
        // decoded comment also joins the words the decoder cut a mark from
        // between ("Going !W55! home" reads "Going home").
        return containsFolded(frame.info, term.word)
            || (aprs && aprs->type != aprs::Type::None
                && aprs::anyFilterValue(*aprs, aprs::WordFilterKey,
                                        [&](QByteArrayView text) { return containsFolded(text, term.word); }));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Parsing

struct Token
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool negated = false;
    QString text;           // quotes removed
    qsizetype colon = -1;   // of the first ':' in text, when nothing before it was quoted
    bool quoted = false;
};

struct Failure
{
    QString message;
};

using Values = QList<QStringView>;

// Reads the term starting at text[i] (not a blank); i ends after it.
std::optional<Token> readToken(QStringView text, qsizetype &i, FilterError &error)
{
    Token token;
    token.start = i;
    if (text[i] == u'-') {
        token.negated = true;
        ++i;
    }
    bool inQuotes = false;
    qsizetype quoteStart = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != u'"') {
                token.text += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                token.text += c; // "" inside quotes is a quote
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c.isSpace()) {
            break;
        } else if (c == u'"') {
            inQuotes = true;
            token.quoted = true;
            quoteStart = i;
        } else {
            if (c == u':' && token.colon < 0 && !token.quoted)
                token.colon = token.text.size();
            token.text += c;
        }
    }
    token.length = i - token.start;
    if (inQuotes) {
        error = {QStringLiteral("the quote at %1 has no closing quote").arg(quoteStart + 1), token.start,
                 text.size() - token.start, text.sliced(token.start).toString()};
        return std::nullopt;
    }
    return token;
}

std::optional<int> parsePort(QStringView value)
{
    bool ok = false;
    const int n = value.toInt(&ok, 10);
    if (!ok || n < 1 || n > MaxPort || !value.front().isDigit())
        return std::nullopt;
    return n - 1;
}

std::optional<int> parseType(QStringView value)
{
    for (int t = 0; t < TypeCount; ++t) {
        if (value.compare(ax25::typeName(ax25::FrameType(t)), Qt::CaseInsensitive) == 0)
            return t;
    }
    return std::nullopt;
}

std::optional<int> parsePid(QStringView value)
{
    if (value.startsWith(u"0x", Qt::CaseInsensitive))
        value = value.mid(2);
    if (value.isEmpty() || value.size() > 2)
        return std::nullopt;
    int n = 0;
    for (const QChar c : value) {
        const int digit = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                          : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                   : -1;
        if (digit < 0)
            return std::nullopt;
        n = n * 16 + digit;
    }
    return n;
}

// Flag names compare on their letters and digits only, so "bad call",
// "bad-call" and "BadCall" are the same name.
QString squeezedName(QStringView name)
{
    QString out;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

std::optional<ax25::Flags> parseFlag(QStringView value)
{
    const QString wanted = squeezedName(value);
    if (wanted == u"any")
        return ax25::MalformedFlags;
    for (quint32 bit = 1; bit <= quint32(ax25::AllFlags.toInt()); bit <<= 1) {
        const auto flag = ax25::Flag(bit);
        if (ax25::AllFlags.testFlag(flag) && squeezedName(QString(ax25::flagName(flag))) == wanted)
            return ax25::Flags(flag);
    }
    return std::nullopt;
}

QString flagNameList()
{
    QStringList names{QStringLiteral("any")};
    for (quint32 bit = 1; bit <= quint32(ax25::AllFlags.toInt()); bit <<= 1) {
        if (ax25::AllFlags.testFlag(ax25::Flag(bit)))
            names += QString(ax25::flagName(ax25::Flag(bit))).replace(u' ', u'-');
    }
    return names.join(QStringLiteral(", "));
}

QString aprsTypeNameList()
{
    QStringList names;
    for (int t = int(aprs::Type::Position); t <= int(aprs::Type::Other); ++t)
        names += QString(aprs::typeName(aprs::Type(t)));
    return names.join(QStringLiteral(", "));
}

QString typeNameList()
{
    QStringList names;
    for (int t = 0; t < TypeCount; ++t)
        names += QString(ax25::typeName(ax25::FrameType(t)));
    return names.join(QStringLiteral(", "));
}

bool isCallCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-';
}

// Checks a call pattern (upper case); the reason when it is not one.
std::optional<QString> callPatternProblem(QByteArrayView pattern, qsizetype maxBase = ax25::MaxCallLength)
{
    if (!std::all_of(pattern.begin(), pattern.end(), isCallCharacter))
        return QStringLiteral("a call holds only letters, digits, '-' before the SSID and '*'");
    const qsizetype dash = pattern.indexOf('-');
    const QByteArrayView base = dash < 0 ? pattern : pattern.first(dash);
    if (dash >= 0 && pattern.sliced(dash + 1).contains('-'))
        return QStringLiteral("a call has one '-', before its SSID");
    if (base.isEmpty())
        return QStringLiteral("no call before the '-'");
    if (!base.contains('*') && base.size() > maxBase)
        return QStringLiteral("a call has at most %1 letters and digits").arg(maxBase);
    if (dash < 0)
        return std::nullopt;
    const QByteArrayView ssid = pattern.sliced(dash + 1);
    if (ssid.isEmpty())
        return QStringLiteral("no SSID after the '-'");
    if (ssid.contains('*')) {
        if (!std::all_of(ssid.begin(), ssid.end(), [](char c) { return c == '*' || (c >= '0' && c <= '9'); }))
            return QStringLiteral("an SSID is a number from 0 to 15");
        return std::nullopt;
    }
    bool ok = false;
    const int n = ssid.toInt(&ok);
    if (!ok || ssid.size() > 2 || n > ax25::MaxSsid || !std::all_of(ssid.begin(), ssid.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return QStringLiteral("an SSID is a number from 0 to 15");
    return std::nullopt;
}

// One key of the filter: what it selects, and its line in the syntax help.
struct Key
{
    QLatin1StringView name;
    Term::Kind kind = Term::Kind::Word;
    // The help's example value and what the term selects; none for a key
    // that another key's line tells of.
    QLatin1StringView example{};
    QLatin1StringView help{};
    QString (*values)() = nullptr; // the values it takes, listed after the help
};

using L = QLatin1StringView;

// In the order the help and the error for an unknown key list them. The
// APRS keys are those of the fields they select on.
constexpr std::array Keys{
    Key{L("call"), Term::Kind::Call, L("N0CALL"),
        L("source, destination or digipeater (from:, to:, via: for one of them)\n"
          "  N0CALL is SSID 0 only, N0CALL-* every SSID, * any characters (W1*, *-7)")},
    Key{L("from"), Term::Kind::From},
    Key{L("to"), Term::Kind::To},
    Key{L("via"), Term::Kind::Via},
    Key{L("port"), Term::Kind::Port, L("2"), L("radio port")},
    Key{L("engine"), Term::Kind::Engine, L("VHF"), L("the engine's name, * for any characters")},
    Key{L("type"), Term::Kind::Type, L("UI"), L("frame type"), typeNameList},
    Key{L("pid"), Term::Kind::Pid, L("F0"), L("protocol identifier in hexadecimal")},
    Key{L("flag"), Term::Kind::Flag, L("any"), L("malformed frames, or one flag such as flag:bad-call")},
    Key{L("kind"), Term::Kind::EngineKind, L("H"), L("the engine's own frames of that kind (K: radio frames)")},
    Key{aprs::TypeFilterKey, Term::Kind::AprsType, L("message"), L("APRS packets of a type"), aprsTypeNameList},
    Key{aprs::AddresseeFilterKey, Term::Kind::MessageTo, L("N0CALL"),
        L("APRS messages to a call, with wildcards as for calls")},
    Key{aprs::NameFilterKey, Term::Kind::ObjectName, L("NAME"),
        L("APRS objects and items by name, * for any characters")},
};

const Key *findKey(QStringView name)
{
    for (const Key &key : Keys) {
        if (name.compare(key.name, Qt::CaseInsensitive) == 0)
            return &key;
    }
    return nullptr;
}

// "call, from, ... and object".
QString keyNameList()
{
    QStringList names;
    for (const Key &key : Keys)
        names += QString(key.name);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Adds one comma-separated value of a key to term; the reason when it is
// not a value of that key.
std::optional<QString> addValue(Term &term, QStringView value)
{
    switch (term.kind) {
    case Term::Kind::Port:
        if (const auto port = parsePort(value)) {
            term.numbers.push_back(*port);
            return std::nullopt;
        }
        return QStringLiteral("a port is a number from 1 to %1, not \"%2\"").arg(MaxPort).arg(value);
    case Term::Kind::EngineKind:
        // The engine's letters are told apart by case: 'K' is not 'k'.
        if (value.size() == 1 && value.front().unicode() > 0x20 && value.front().unicode() < 0x7F) {
            term.numbers.push_back(value.front().unicode());
            return std::nullopt;
        }
        return QStringLiteral("an engine frame kind is one character such as K or H, not \"%1\"").arg(value);
    case Term::Kind::Type:
        if (const auto type = parseType(value)) {
            term.numbers.push_back(*type);
            return std::nullopt;
        }
        return QStringLiteral("unknown frame type \"%1\"; the types are %2").arg(value, typeNameList());
    case Term::Kind::Pid:
        if (const auto pid = parsePid(value)) {
            term.numbers.push_back(*pid);
            return std::nullopt;
        }
        return QStringLiteral("a PID is one hexadecimal byte such as F0, not \"%1\"").arg(value);
    case Term::Kind::Flag:
        if (const auto flags = parseFlag(value)) {
            term.flags |= *flags;
            return std::nullopt;
        }
        return QStringLiteral("unknown flag \"%1\"; the flags are %2").arg(value, flagNameList());
    case Term::Kind::AprsType:
        // Held as the field gives it: the type's own name.
        if (const auto type = aprs::typeFromName(value.toLatin1())) {
            const QLatin1StringView name = aprs::typeName(*type);
            term.names.emplace_back(name.data(), name.size());
            return std::nullopt;
        }
        return QStringLiteral("unknown APRS type \"%1\"; the types are %2").arg(value, aprsTypeNameList());
    case Term::Kind::From:
    case Term::Kind::To:
    case Term::Kind::Via:
    case Term::Kind::Call:
    case Term::Kind::MessageTo: {
        const QByteArray pattern = value.toString().toUpper().toUtf8();
        const qsizetype maxBase = term.kind == Term::Kind::MessageTo ? MaxAddresseeLength : ax25::MaxCallLength;
        if (auto problem = callPatternProblem(pattern, maxBase))
            return QStringLiteral("\"%1\": %2").arg(value, *problem);
        term.calls.emplace_back(pattern);
        return std::nullopt;
    }
    case Term::Kind::ObjectName: {
        if (value.size() > MaxObjectNameLength)
            return QStringLiteral("an object's or item's name has at most %1 characters, not \"%2\"")
                    .arg(MaxObjectNameLength)
                    .arg(value);
        term.names.push_back(value.toString().toUpper().toUtf8());
        return std::nullopt;
    }
    case Term::Kind::Engine:
        if (value.size() > MaxEngineNameLength)
            return QStringLiteral("an engine's name has at most %1 characters, not \"%2\"")
                    .arg(MaxEngineNameLength)
                    .arg(value);
        term.names.push_back(engineNameKey(value.toString()));
        return std::nullopt;
    case Term::Kind::Word:
        break;
    }
    return QString();
}

std::optional<Term> compileToken(const Token &token, FilterError &error)
{
    const auto fail = [&](QString message) {
        error = {std::move(message), token.start, token.length, QString()};
        return std::nullopt;
    };
    if (token.text.isEmpty()) {
        return fail(token.negated && !token.quoted ? QStringLiteral("nothing after the '-'")
                                                   : QStringLiteral("an empty word"));
    }

    Term term;
    term.negated = token.negated;
    const QStringView key = QStringView(token.text).first(std::max<qsizetype>(token.colon, 0));
    const bool keyed = token.colon > 0 && std::all_of(key.begin(), key.end(), isAsciiLetter);
    if (!keyed) {
        term.kind = Term::Kind::Word;
        term.word = token.text.toUtf8();
        for (char &c : term.word)
            c = foldAscii(c);
        return term;
    }
    const Key *found = findKey(key);
    if (!found) {
        return fail(QStringLiteral("unknown key \"%1:\"; the keys are %2 (put the term in quotes to search the "
                                   "text for it)")
                        .arg(key, keyNameList()));
    }
    term.kind = found->kind;
    if (term.kind == Term::Kind::AprsType || term.kind == Term::Kind::MessageTo
        || term.kind == Term::Kind::ObjectName)
        term.aprsKey = found->name;
    const QStringView values = QStringView(token.text).sliced(token.colon + 1);
    if (values.isEmpty())
        return fail(QStringLiteral("nothing after \"%1:\"").arg(key));
    for (const QStringView value : values.split(u',')) {
        if (value.isEmpty())
            return fail(QStringLiteral("an empty value in \"%1\"").arg(values));
        if (auto problem = addValue(term, value))
            return fail(*problem);
    }
    return term;
}

} // namespace

CallPattern::CallPattern(QByteArrayView pattern)
{
    const qsizetype dash = pattern.indexOf('-');
    if (dash < 0) {
        m_base = pattern.toByteArray();
        m_baseGlob = pattern.contains('*');
        m_ssidRule = m_baseGlob ? SsidRule::ShownForm : SsidRule::Number;
        return;
    }
    m_base = pattern.first(dash).toByteArray();
    m_baseGlob = m_base.contains('*');
    const QByteArrayView ssid = pattern.sliced(dash + 1);
    if (ssid == "*") {
        m_ssidRule = SsidRule::Any;
    } else if (ssid.contains('*')) {
        m_ssidRule = SsidRule::Glob;
        m_ssidGlob = ssid.toByteArray();
    } else {
        m_ssidRule = SsidRule::Number;
        m_ssid = quint8(ssid.toInt());
    }
}

bool CallPattern::matches(const DecodedAddress &address) const
{
    const QByteArrayView call = address.callView();
    if (m_ssidRule == SsidRule::ShownForm) {
        std::array<char, ax25::MaxCallLength + 3> shown{};
        std::copy(call.begin(), call.end(), shown.begin());
        qsizetype size = call.size();
        if (address.ssid != 0) {
            shown[size++] = '-';
            size += writeSsid(shown.data() + size, address.ssid);
        }
        return globMatches(m_base, QByteArrayView(shown.data(), size));
    }
    if (m_baseGlob ? !globMatches(m_base, call) : call != QByteArrayView(m_base))
        return false;
    switch (m_ssidRule) {
    case SsidRule::Any:
        return true;
    case SsidRule::Number:
        return address.ssid == m_ssid;
    case SsidRule::Glob: {
        std::array<char, 2> digits{};
        return globMatches(m_ssidGlob, QByteArrayView(digits.data(), writeSsid(digits.data(), address.ssid)));
    }
    case SsidRule::ShownForm:
        break;
    }
    return false;
}

bool CallPattern::matchesText(QByteArrayView text) const
{
    const UpperText upper(text);
    const QByteArrayView shown = upper.view();
    if (m_ssidRule == SsidRule::ShownForm)
        return globMatches(m_base, shown);
    const qsizetype dash = shown.indexOf('-');
    const QByteArrayView base = dash < 0 ? shown : shown.first(dash);
    // No SSID is SSID 0, as for a call on the air.
    const QByteArrayView ssid = dash < 0 ? QByteArrayView("0") : shown.sliced(dash + 1);
    if (m_baseGlob ? !globMatches(m_base, base) : base != QByteArrayView(m_base))
        return false;
    switch (m_ssidRule) {
    case SsidRule::Any:
        return true;
    case SsidRule::Number: {
        std::array<char, 2> digits{};
        return ssid == QByteArrayView(digits.data(), writeSsid(digits.data(), m_ssid));
    }
    case SsidRule::Glob:
        return globMatches(m_ssidGlob, ssid);
    case SsidRule::ShownForm:
        break;
    }
    return false;
}

bool Filter::matches(const DecodedFrame &frame, int port, char kind, const aprs::Packet *aprs,
                     QByteArrayView engineName) const
{
    for (const Term &term : m_terms) {
        if (termMatches(term, frame, port, kind, aprs, engineName) == term.negated)
            return false;
    }
    return true;
}

struct FilterBuilder
{
    static Filter build(std::vector<Term> terms)
    {
        std::stable_sort(terms.begin(), terms.end(),
                         [](const Term &a, const Term &b) { return a.kind < b.kind; });
        Filter filter;
        filter.m_terms = std::move(terms);
        return filter;
    }
};

ParseResult parseFilter(QStringView text)
{
    ParseResult result;
    std::vector<Term> terms;
    qsizetype i = 0;
    while (true) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i == text.size())
            break;
        const auto token = readToken(text, i, result.error);
        if (!token)
            return result;
        auto term = compileToken(*token, result.error);
        if (!term) {
            result.error.term = text.sliced(token->start, token->length).toString();
            return result;
        }
        terms.push_back(std::move(*term));
    }
    result.filter = FilterBuilder::build(std::move(terms));
    return result;
}

QByteArray engineNameKey(const QString &name)
{
    return name.toUpper().toUtf8();
}

QString filterSyntaxHelp()
{
    QString help = QStringLiteral("Shows only the packets that pass every term:\n");
    for (const Key &key : Keys) {
        if (key.example.isEmpty())
            continue;
        help += key.name + u':' + key.example + QStringLiteral("  ") + key.help;
        if (key.values)
            help += QStringLiteral(": ") + key.values();
        help += u'\n';
    }
    return help
        + QStringLiteral("word  the information text holds the word, in any case; \"two words\" in quotes\n"
                         "-term  the packet must not pass the term\n"
                         "type:I,RR  a comma between values takes either");
}

} // namespace korvale::filter
