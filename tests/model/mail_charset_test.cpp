// Message bodies as real mail carries them: labels from every era of mail programs, bytes that do
// not match their label, and character sets beyond the web's.
#include "model/MailCharset.h"

#include <gtest/gtest.h>

#include <string>

using namespace veltrona;

namespace {

using namespace std::string_literals;

struct Body {
    const char* contentType;
    std::string bytes;
    QString text;
};

}  // namespace

TEST(MailCharset, BodiesInEveryCharacterSet)
{
    const Body cases[] = {
        // No label, or one that names nothing: bytes that are not UTF-8 are windows-1252.
        {"text/plain", "Caf\xe9 cr\xe8me", "Café crème"},
        {"", "Caf\xe9", "Café"},
        {"text/plain; charset=\"default\"", "\x93Oui\x94 \x96 5 \x80", "“Oui” – 5 €"},
        {"text/plain; charset=unknown-8bit", "na\xefve", "naïve"},
        {"text/plain; charset=\"\"", "\xe0 bient\xf4t", "à bientôt"},
        {"text/plain; charset=x-inconnu", "\xff\xfe", "ÿþ"},
        // Labels read as the web reads them: the aliases of windows-1252.
        {"text/plain; charset=us-ascii", "\xa3" "100", "£100"},
        {"text/plain; charset=US-ASCII (Plain Text)", "\x85", "…"},
        {"text/plain; charset=iso-8859-1", "it\x92s", "it’s"},
        {"text/plain; charset='latin1'", "caf\xe9", "café"},
        {"text/plain;\r\n\tcharset=\"Windows-1252\"", "\x93" "cit\xe9" "\x94", "“cité”"},
        {"text/plain; format=flowed; charset=\"windows-1252\"; delsp=yes", "\x80", "€"},
        // Other labels, in the character set they name.
        {"text/plain; charset=iso-8859-15", "\xa4", "€"},
        {"text/plain; charset=ISO-8859-2", "\xaf\xf3\xb3w", "Żółw"},
        {"text/plain; charset=iso-8859-7", "\xc5\xeb\xeb\xdc\xe4\xe1", "Ελλάδα"},
        {"text/plain; charset=iso-8859-16", "\xaa", "Ș"},
        {"text/plain; charset=koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {"text/plain; charset=windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
        {"text/plain; charset=windows-1255", "\xf9\xec\xe5\xed", "שלום"},
        {"text/plain; charset=Shift_JIS", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd", "こんにちは"},
        {"text/plain; charset=EUC-JP", "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf", "こんにちは"},
        {"text/plain; charset=big5", "\xa4\xa4\xa4\xe5", "中文"},
        // gb2312 is read as GBK, ks_c_5601-1987 as windows-949, as mail readers do.
        {"text/plain; charset=gb2312", "\x81@\x81\x80", "丂亐"},
        {"text/plain; charset=ks_c_5601-1987", "\xbe\xc8\xb3\xe7 \x85 !", "안녕 \uFFFD !"},
        // Stateful 7-bit character sets, although their bytes are valid UTF-8 too.
        {"text/plain; charset=iso-2022-jp", "\x1b$B$3$s$K$A$O!#\x1b(B", "こんにちは。"},
        {"text/plain; charset=ISO-2022-KR", "\x1b$)C\x0e>H3gGO<<?d\x0f", "안녕하세요"},
        {"text/plain; charset=utf-7", "+ZeVnLIqe-", "日本語"},
        {"text/plain; charset=hz-gb-2312", "~{Dc:C~}", "你好"},
        // A Japanese label on a body that is plainly UTF-8.
        {"text/plain; charset=iso-2022-jp", "d\xc3\xa9j\xc3\xa0", "déjà"},
        {"text/plain; charset=utf-16", "\xff\xfeH\x00i\x00"s, "Hi"},
        {"text/plain; charset=utf-16be", "\x00H\x00i"s, "Hi"},
        // Valid UTF-8 wins over a single-byte label: mail often carries the wrong one.
        {"text/plain; charset=iso-8859-1", "Caf\xc3\xa9", "Café"},
        {"text/plain; charset=koi8-r", "plain", "plain"},
        // A byte the character set cannot read is one U+FFFD; the rest of the body stays.
        {"text/plain; charset=utf-8", "caf\xe9 ok", "caf\uFFFD ok"},
        {"text/plain; charset=shift_jis", "\x82\xa0\xff\x82\xa0", "あ\uFFFDあ"},
        {"text/plain; charset=shift_jis", "\x82\xa0\x82", "あ\uFFFD"},
        // A label carrying converter options is no label.
        {"text/plain; charset=\"ISO_2022,locale=ja,version=4\"", "\xe9", "é"},
    };
    for (const Body& c : cases) {
        SCOPED_TRACE(c.contentType);
        const QString label = MailCharset::contentTypeCharset(QString::fromUtf8(c.contentType));
        EXPECT_EQ(MailCharset::decode(QByteArray::fromStdString(c.bytes), label), c.text);
    }
}

TEST(MailCharset, LabelsAndTheirCharacterSets)
{
    struct Case {
        const char* contentType;
        const char* charset;  // the parameter as read
        const char* encoding;  // what decoding uses
    } cases[] = {
        {"text/plain; charset=UTF-8", "UTF-8", "UTF-8"},
        {"text/plain; CHARSET=\"iso-8859-1\"", "iso-8859-1", "windows-1252"},
        {"text/plain; name=\"a;charset=koi8-r\"; charset=ascii", "ascii", "windows-1252"},
        {"text/plain; charset = \"x\\\"y\"", "x\"y", "windows-1252"},
        {"text/plain; charset=us-ascii (Plain Text)", "us-ascii", "windows-1252"},
        {"text/plain; charset=gb2312", "gb2312", "GBK"},
        {"text/plain; charset=ks_c_5601-1987", "ks_c_5601-1987", "windows-949"},
        {"text/plain; charset=euc-kr", "euc-kr", "windows-949"},
        {"text/plain; charset=sjis", "sjis", "Shift_JIS"},
        {"text/plain; charset=utf-7", "utf-7", "utf-7"},
        {"text/plain; charset=default", "default", "windows-1252"},
        {"text/plain", "", "windows-1252"},
        {"text/plain; charset", "", "windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        const QString charset = MailCharset::contentTypeCharset(QString::fromUtf8(c.contentType));
        EXPECT_EQ(charset, QString::fromUtf8(c.charset));
        EXPECT_EQ(MailCharset::encodingName(charset), QString::fromUtf8(c.encoding));
    }
}

TEST(MailCharset, KnownLabels)
{
    struct Case {
        const char* label;
        bool known;
    } cases[] = {
        {"utf-8", true},      {"ISO-8859-1", true}, {"ks_c_5601-1987", true}, {"big5", true},
        {"utf-7", true},      {"IBM437", true},     {"CHINESEBIG5", false},   {"x-unknown", false},
        {"unknown-8bit", false}, {"", false},       {"utf-8//IGNORE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailCharset::knows(QString::fromLatin1(c.label)), c.known) << c.label;
}

TEST(MailCharset, CharacterSetsHTMLNamesItself)
{
    struct Case {
        const char* html;
        const char* charset;
    } cases[] = {
        {"<html><head><meta charset=\"Shift_JIS\"></head>", "shift_jis"},
        {"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\"></HEAD>", "iso-8859-1"},
        {"<meta name=\"x\"><meta charset = 'koi8-r' />", "koi8-r"},
        {"<meta content=\"charset\"><p>charset=gbk</p>", ""},
        {"<p>Bonjour</p>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailCharset::htmlMetaCharset(c.html), QString::fromLatin1(c.charset)) << c.html;
    // Only the first 1024 bytes are looked at.
    EXPECT_EQ(MailCharset::htmlMetaCharset(QByteArray(1024, ' ') + "<meta charset=\"gbk\">"), QString());
}
