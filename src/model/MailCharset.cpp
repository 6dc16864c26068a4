/*
 * Turns the bytes of a message body into text, given a character set label that may be missing,
 * unknown or wrong. A label is first normalised, then resolved through a static table to a way of
 * reading: code in this unit, or a converter opened by name in ICU with iconv behind it. Decoding
 * weighs that answer against the bytes, because text that is valid UTF-8 mostly overrides the
 * label, and windows-1252 is the last resort. Two scanners pull labels out of a Content-Type value
 * and out of HTML, for the caller to pass on. The one shared object is the label table, built on
 * first use and constant afterwards.
 */
#include "model/MailCharset.h"

#include <QHash>
#include <QStringDecoder>
#include <QSysInfo>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>

namespace veltrona {

namespace {

// Bytes 0x80 to 0x9F of windows-1252; the web reads the five holes as the C1 controls.
constexpr char16_t windows1252Table[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Who reads the bytes: only `converter` opens something by name, while the other three are read by
// the functions below and need no converter name.
enum class Engine : unsigned char { utf8, windows1252, userDefined, converter };

// The web's table of labels, each encoding with the system converter that reads it. Mail readers
// also read what the web leaves unread for its own reasons (ISO-2022-KR and -CN, HZ): those are
// decoded too. "utf-16" is read as mail defines it (a byte-order mark, else big-endian).
struct LabelledEncoding {
    // What `encodingName` reports. It can differ from the converter: Shift_JIS is read by
    // windows-31j, and ISO-8859-8-I shares the converter of ISO-8859-8.
    const char* name;
    Engine engine;
    // Null for the engines that need no converter, so test it before making a byte array of it.
    const char* converter;
    // Write labels in lower case, at most 64 long, with the characters `normalisedLabel` lets
    // through, since lookups use its result: a label with a capital would never be found.
    const char* labels;  // separated by single spaces
};

// Keep a label in one entry only: the hash is filled in table order and a repeated label would
// silently go to the later entry.
constexpr LabelledEncoding labelledEncodings[] = {
    {"UTF-8", Engine::utf8, nullptr, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", Engine::converter, "ibm-866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", Engine::converter, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", Engine::converter, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", Engine::converter, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", Engine::converter, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", Engine::converter, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", Engine::converter, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", Engine::converter, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", Engine::converter, "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", Engine::converter, "ISO-8859-10",
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", Engine::converter, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", Engine::converter, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", Engine::converter, "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", Engine::converter, "ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", Engine::converter, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", Engine::converter, "KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", Engine::converter, "macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", Engine::converter, "windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", Engine::converter, "windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", Engine::converter, "windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", Engine::windows1252, nullptr,
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", Engine::converter, "windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", Engine::converter, "windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", Engine::converter, "windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", Engine::converter, "windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", Engine::converter, "windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", Engine::converter, "windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", Engine::converter, "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", Engine::converter, "GBK",
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", Engine::converter, "GB18030", "gb18030"},
    {"Big5", Engine::converter, "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", Engine::converter, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", Engine::converter, "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", Engine::converter, "windows-31j",
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"windows-949", Engine::converter, "windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    {"ISO-2022-KR", Engine::converter, "ISO-2022-KR", "csiso2022kr iso-2022-kr"},
    {"ISO-2022-CN", Engine::converter, "ISO-2022-CN", "iso-2022-cn"},
    {"ISO-2022-CN-EXT", Engine::converter, "ISO-2022-CN-EXT", "iso-2022-cn-ext"},
    {"HZ-GB-2312", Engine::converter, "HZ", "hz-gb-2312"},
    {"UTF-16", Engine::converter, "UTF-16", "utf-16"},
    {"UTF-16BE", Engine::converter, "UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", Engine::converter, "UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16le"},
    {"x-user-defined", Engine::userDefined, nullptr, "x-user-defined"},
};

// Maps each single label to its entry. The pointers refer to the static array above, so they stay
// valid for the life of the program.
const QHash<QByteArray, const LabelledEncoding*>& labelTable()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read after that.
    static const auto table = [] {
        QHash<QByteArray, const LabelledEncoding*> labels;
        for (const LabelledEncoding& encoding : labelledEncodings)
            for (const QByteArray& label : QByteArray(encoding.labels).split(' '))
                labels.insert(label, &encoding);
        return labels;
    }();
    return table;
}

// A label as the tables hold it: lower case, without the blanks and quotes around it. Only the
// characters labels are made of: anything else is no label (and never reaches a converter, whose
// names may carry options).
QByteArray normalisedLabel(QStringView label)
{
    // Blanks and quotes go in any mixture, so a label such as ' "UTF-8" ' still ends up as utf-8.
    auto isTrimmed = [](QChar c) { return c.isSpace() || c == u'"' || c == u'\''; };
    while (!label.isEmpty() && isTrimmed(label.front()))
        label = label.sliced(1);
    while (!label.isEmpty() && isTrimmed(label.back()))
        label.chop(1);
    // The length is measured after trimming. An empty result means "no label" to both callers.
    if (label.isEmpty() || label.size() > 64)
        return {};
    QByteArray result;
    result.reserve(label.size());
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        // Lowers ASCII letters only, independent of locale; a letter that merely resembles one,
        // such as the Kelvin sign, is refused below instead of folding to k.
        const char16_t lower = (u >= u'A' && u <= u'Z') ? char16_t(u + 0x20) : u;
        // The comma and the slash are left out on purpose: ICU takes options after a comma in a
        // converter name, and iconv takes suffixes such as //TRANSLIT.
        const bool allowed = (lower >= u'a' && lower <= u'z') || (lower >= u'0' && lower <= u'9') || lower == u'-'
            || lower == u'_' || lower == u'.' || lower == u':' || lower == u'+' || lower == u'(' || lower == u')';
        if (!allowed)
            return {};
        // The narrowing loses nothing, as what passed the test above is ASCII.
        result += char(lower);
    }
    return result;
}

// A label after lookup, holding its own copies of the names. `converter` is empty for the other
// engines.
struct Resolved {
    Engine engine = Engine::windows1252;
    QByteArray converter;  // for Engine::converter
    QString name;
};

// Does not check that a converter exists: an unlisted key is returned as both converter and name,
// and `decode` finds out when it tries to open it. Code that needs certainty asks `knows` first.
Resolved resolve(QStringView label)
{
    const QByteArray key = normalisedLabel(label);
    const Resolved fallback{Engine::windows1252, {}, QStringLiteral("windows-1252")};
    if (key.isEmpty())
        return fallback;
    // The hash yields a null pointer for a key it lacks, which leads on to the converter names
    // below.
    if (const LabelledEncoding* known = labelTable().value(key))
        return {known->engine, known->converter ? QByteArray(known->converter) : QByteArray(),
                QString::fromLatin1(known->name)};
    // Not a label of the web: any name the system's converters know (UTF-7, UTF-32, IBM code
    // pages, ISO-2022-JP-2, ...).
    return {Engine::converter, key, QString::fromLatin1(key)};
}

// ---------------------------------------------------------------------------------------------
// Converters

// Every sequence the converter cannot read becomes one U+FFFD (by default ICU writes U+001A for
// some character sets).
void replaceUnreadable(const void*, UConverterToUnicodeArgs* arguments, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error)
{
    // Reasons above this one announce a reset, close or clone of the converter, not bad input, so
    // nothing may be written for them. For the rest, clearing the error is what lets the
    // conversion carry on after the bad sequence.
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(arguments, &replacement, 1, 0, error);
}

// Lets the smart pointer release ICU's handle, so each early return frees it.
struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Null when ICU does not know the name or refuses the callback; callers treat both as "no
// converter".
Converter openConverter(const QByteArray& name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    // Drops any warning left by the opening, so that the next check concerns the callback alone.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), replaceUnreadable, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// Converts all the bytes, growing the buffer as needed. The converter and `source` keep their
// place between rounds, so a round continues where the last one ran out of room.
QString convert(UConverter* converter, QByteArrayView bytes)
{
    // The 16 spare units keep the size above zero even for no bytes; doubling an empty buffer
    // would never make it grow.
    QString text(bytes.size() + 16, Qt::Uninitialized);
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        // Taken afresh in each round, because the resize below may move the buffer.
        auto* const start = reinterpret_cast<UChar*>(text.data());
        UChar* target = start + written;
        UErrorCode status = U_ZERO_ERROR;
        // The flush flag is true since the whole input is at hand: a sequence cut off at the end
        // is then reported as unreadable instead of being held back for more bytes.
        ucnv_toUnicode(converter, &target, start + text.size(), &source, sourceEnd, nullptr, true, &status);
        written = target - start;
        // Anything but a full buffer ends the loop, a failure included, and what was written so
        // far is kept.
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        text.resize(text.size() * 2);
    }
    text.truncate(written);
    return text;
}

// What a character set means for the choice between it and UTF-8.
enum class Shape { asciiBased, sevenBitStateful, wide };

// Decides whether the label is obeyed before UTF-8 is tried. The default takes in every type not
// listed, single-byte and multi-byte code pages alike.
Shape shapeOf(UConverter* converter)
{
    switch (ucnv_getType(converter)) {
    case UCNV_ISO_2022:
    case UCNV_UTF7:
    case UCNV_HZ:
    case UCNV_IMAP_MAILBOX:
        return Shape::sevenBitStateful;
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
        return Shape::wide;
    default:
        return Shape::asciiBased;
    }
}

// The system's iconv, for the few character sets ICU lacks (ISO-8859-16): each byte it cannot
// read becomes U+FFFD and reading goes on after it.
std::optional<QString> iconvDecode(const QByteArray& name, QByteArrayView bytes)
{
    // The output goes straight into QChar storage, so it must have the machine's byte order.
    // Naming the order also keeps iconv from putting a byte-order mark in front.
    const char* target = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
    iconv_t descriptor = iconv_open(target, name.constData());
    if (descriptor == iconv_t(-1))
        return std::nullopt;
    QString text(bytes.size() + 16, Qt::Uninitialized);
    // iconv's signature wants a non-const pointer, though it only moves the pointer and reads the
    // bytes.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    qsizetype written = 0;
    while (inLeft > 0) {
        // Four free units leave room for any one character (two units at most), so each call can
        // move forward; this is also where the buffer grows after E2BIG.
        if (text.size() - written < 4)
            text.resize(text.size() * 2);
        char* out = reinterpret_cast<char*>(text.data() + written);
        // iconv counts bytes, not UTF-16 units, hence the factor of two.
        std::size_t outLeft = std::size_t(text.size() - written) * sizeof(QChar);
        const std::size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
        written = reinterpret_cast<QChar*>(out) - text.data();
        // Success has used up the input and ends the loop; E2BIG goes round again to get more
        // room.
        if (result != std::size_t(-1) || errno == E2BIG)
            continue;
        // iconv may have filled the buffer exactly, and the replacement character needs one unit
        // more.
        if (written == text.size())
            text.resize(text.size() * 2);
        text[written++] = QChar(0xFFFD);
        // `in` stands at the offending byte. Skipping just that one means "a", a bad byte, "b"
        // reads as "a", U+FFFD, "b".
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
        } else {  // an incomplete sequence at the end
            inLeft = 0;
        }
    }
    iconv_close(descriptor);
    text.truncate(written);
    return text;
}

// Opening a descriptor is the test; it is closed at once, as `iconvDecode` opens its own.
bool iconvKnows(const QByteArray& name)
{
    iconv_t descriptor = iconv_open("UTF-16LE", name.constData());
    if (descriptor == iconv_t(-1))
        return false;
    iconv_close(descriptor);
    return true;
}

// True for no bytes at all. The cast matters where char is signed, as high bytes would compare as
// negative.
bool isSevenBit(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Every byte gives exactly one character, so this cannot fail: 0x80 becomes U+20AC through the
// table, and 0xE9 is U+00E9 unchanged.
QString windows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte >= 0x80 && byte < 0xA0 ? windows1252Table[byte - 0x80] : char16_t(byte));
    }
    return text;
}

// High bytes go to the private use area, 0x80 to U+F780 and 0xFF to U+F7FF, so each byte can be
// recovered from its character.
QString userDefined(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(byte < 0x80 ? char16_t(byte) : char16_t(0xF780 + byte - 0x80));
    }
    return text;
}

// The bytes read as UTF-8, each unreadable sequence as U+FFFD; `valid` tells whether there was none.
QString utf8(QByteArrayView bytes, bool& valid)
{
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // wait for the rest and report none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // `decode` returns a lazy object and the work happens on assignment to a QString. With `auto`
    // here, the error would be asked for before anything was read.
    QString text = decoder.decode(bytes);
    valid = !decoder.hasError();
    return text;
}

}  // namespace

// The bytes C3 A9 labelled iso-8859-1 are valid UTF-8 and give "é"; a lone E9 with the same label
// is not, and reaches windows-1252, which gives "é" too.
QString MailCharset::decode(QByteArrayView bytes, QStringView label)
{
    const Resolved encoding = resolve(label);
    Converter converter;
    if (encoding.engine == Engine::converter) {
        converter = openConverter(encoding.converter);
        const Shape shape = converter ? shapeOf(converter.get()) : Shape::asciiBased;
        // These must come before the UTF-8 test, which they could pass wrongly: "A" in UTF-16LE is
        // 41 00, and ISO-2022-JP is plain ASCII with escapes. A stateful set with high bytes
        // breaks its own rules, so UTF-8 gets its chance first. A missing converter counts as
        // ASCII-based and never gets in here.
        if (shape == Shape::wide || (shape == Shape::sevenBitStateful && isSevenBit(bytes)))
            return convert(converter.get(), bytes);
    }
    bool valid = false;
    QString text = utf8(bytes, valid);
    // A UTF-8 label keeps the text with its U+FFFD marks; for other labels the failed attempt is
    // thrown away.
    if (valid || encoding.engine == Engine::utf8)
        return text;
    switch (encoding.engine) {
    case Engine::userDefined:
        return userDefined(bytes);
    case Engine::converter:
        if (converter)
            return convert(converter.get(), bytes);
        // ICU lacks the name, so iconv is asked; if it does not know it either, windows-1252 below
        // reads the bytes.
        if (auto iconvText = iconvDecode(encoding.converter, bytes))
            return *iconvText;
        break;
    // UTF-8 has already returned above; it is listed so that the switch names each engine.
    case Engine::utf8:
    case Engine::windows1252:
        break;
    }
    return windows1252(bytes);
}

// The check comes first because `resolve` hands an unknown label back as its own name. A name
// known just to the converters is reported in lower case, "utf-7" for instance.
QString MailCharset::encodingName(QStringView label)
{
    return knows(label) ? resolve(label).name : QStringLiteral("windows-1252");
}

// Table labels are accepted without opening anything; others cost a trial opening in ICU, then in
// iconv.
bool MailCharset::knows(QStringView label)
{
    const QByteArray key = normalisedLabel(label);
    if (key.isEmpty())
        return false;
    if (labelTable().contains(key))
        return true;
    return openConverter(key) || iconvKnows(key);
}

// In `text/plain; name="a;charset=x"; charset=koi8-r` the quoted semicolon is passed over and the
// result is koi8-r.
QString MailCharset::contentTypeCharset(QStringView contentType)
{
    // Parameters follow the media type, each after a ";" outside quotes.
    qsizetype k = 0;
    const qsizetype n = contentType.size();
    // Starts on an opening quote and stops on the closing one. With no closing quote, or a
    // backslash as the last character, `k` ends at or beyond `n`, so check it before indexing
    // again.
    auto skipQuoted = [&] {
        for (++k; k < n && contentType[k] != u'"'; ++k)
            if (contentType[k] == u'\\')
                ++k;
    };
    for (; k < n; ++k) {
        if (contentType[k] == u'"')
            skipQuoted();
        if (k >= n || contentType[k] != u';')
            continue;
        qsizetype start = k + 1;
        while (start < n && contentType[start].isSpace())
            ++start;
        const QStringView rest = contentType.sliced(start);
        const qsizetype equals = rest.indexOf(u'=');
        // Without an equals sign ahead, no later parameter can have a value either.
        if (equals < 0)
            return {};
        const QStringView name = rest.first(equals).trimmed();
        // Resumes the scan at the equals sign, so that a quoted value of another parameter is
        // skipped as a unit by the loop.
        k = start + equals;
        if (name.compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0)
            continue;
        qsizetype v = k + 1;
        while (v < n && contentType[v].isSpace())
            ++v;
        QString value;
        if (v < n && contentType[v] == u'"') {
            // A backslash stands for the character after it, and a missing closing quote lets the
            // value run to the end.
            for (++v; v < n && contentType[v] != u'"'; ++v) {
                if (contentType[v] == u'\\' && v + 1 < n)
                    ++v;
                value += contentType[v];
            }
        } else {
            // A token; a comment or anything after a blank is not part of it.
            for (; v < n && contentType[v] != u';' && !contentType[v].isSpace() && contentType[v] != u'('; ++v)
                value += contentType[v];
        }
        // The first charset parameter decides, even when its value is empty.
        return value;
    }
    return {};
}

// A plain byte search, not an HTML parser: it looks for "charset" followed by "=" inside each meta
// tag, which serves both ways of writing it.
QString MailCharset::htmlMetaCharset(QByteArrayView html)
{
    // Lowering the bytes makes the searches ignore case, and means the label comes back in lower
    // case.
    const QByteArray head = html.first(std::min<qsizetype>(html.size(), 1024)).toByteArray().toLower();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    for (qsizetype k = head.indexOf("<meta"); k >= 0; k = head.indexOf("<meta", k + 5)) {
        const qsizetype close = head.indexOf('>', k);
        // A tag without ">" within the 1024 bytes is taken up to the end of them.
        const QByteArrayView tag = QByteArrayView(head).sliced(k, (close < 0 ? head.size() : close) - k);
        // `<meta charset="x">`, or `content="text/html; charset=x"`.
        for (qsizetype at = tag.indexOf("charset"); at >= 0; at = tag.indexOf("charset", at + 7)) {
            qsizetype v = at + 7;
            while (v < tag.size() && isSpace(tag[v]))
                ++v;
            // Here "charset" was just a word in the tag, so the search moves on to its next
            // occurrence.
            if (v >= tag.size() || tag[v] != '=')
                continue;
            ++v;
            // Passes blanks and an opening quote alike, so `charset = "x"` and `charset=x` start
            // at the same place.
            while (v < tag.size() && (isSpace(tag[v]) || tag[v] == '"' || tag[v] == '\''))
                ++v;
            qsizetype end = v;
            // The slash ends the value for an unquoted `<meta charset=utf-8/>`, and the semicolon
            // when more parameters follow within `content`.
            while (end < tag.size() && !isSpace(tag[end]) && tag[end] != '"' && tag[end] != '\'' && tag[end] != ';'
                   && tag[end] != '/')
                ++end;
            // An empty value does not count; later occurrences and later meta tags are still
            // tried.
            if (end > v)
                return QString::fromLatin1(tag.sliced(v, end - v));
        }
    }
    return {};
}

// Outside 0 to 31 the table is not touched and the sum is returned, which for offsets 32 to 127 is
// also the windows-1252 character: offset 0x69 gives U+00E9.
char16_t MailCharset::windows1252High(int offset)
{
    return offset >= 0 && offset < 32 ? windows1252Table[offset] : char16_t(0x80 + offset);
}

}  // namespace veltrona
