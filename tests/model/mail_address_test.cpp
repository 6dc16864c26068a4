/*
 * Checks how raw header text and addresses are cleaned, validated, compared and split.
 * MailEnvelope::headerLine reduces a value to one line; MailAddress judges a single address, gives
 * its shown, ASCII and key spellings, and reads lists of them. Typed fields are strict, so one bad
 * piece refuses the whole field, whereas received headers are read leniently and yield what can be
 * used. MailRecipients combines the three typed fields, dropping repeats across them and turning
 * hosts into ASCII. Most tests are tables, where a new case is one more row.
 */
#include "model/MailAddress.h"
#include "model/MailEnvelope.h"
#include "model/MailSendError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace veltrona;

namespace {

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

// True only when the work throws a MailSendError of kind recipients. Finishing normally or
// throwing another kind gives false, and an exception of another type leaves this function and
// fails the running test.
bool throwsRecipients(const std::function<void()>& work)
{
    try {
        work();
    } catch (const MailSendError& error) {
        return error.kind() == MailSendError::Kind::recipients;
    }
    return false;
}

}  // namespace

TEST(HeaderLine, CleansOneRawValue)
{
    // A run of line breaks with the blanks after it becomes one space, and so does a tab, but
    // other control characters vanish without leaving one. Two plain spaces inside the text stay
    // two, while the ends lose no-break and ideographic spaces as well. Encoded words are not
    // decoded. The literals are split before "b" because a hex escape would otherwise take that
    // letter as another digit.
    struct Case {
        QString raw;
        QString line;
    } cases[] = {
        {"Rendez-vous\r\n demain", "Rendez-vous demain"},
        {"Rendez-vous\r\n\r\n\t  demain", "Rendez-vous demain"},
        {"un\ndeux\rtrois", "un deux trois"},
        {"avant\tapres", "avant apres"},
        {QString::fromUtf8("a\xc2\x85" "b"), "ab"},
        {QString::fromUtf8("a\x01\x1f\x7f\xc2\x9f" "b"), "ab"},
        {"  deux  espaces  ", "deux  espaces"},
        {QString::fromUtf8("\xc2\xa0" "insécable\u3000"), QString::fromUtf8("insécable")},
        {"=?utf-8?q?caf=C3=A9?=", "=?utf-8?q?caf=C3=A9?="},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailEnvelope::headerLine(c.raw), c.line) << c.raw.toStdString();
}

TEST(HeaderLine, NeverLetsALineBreakThrough)
{
    // Holds CRLF, a lone CR at the end and the reversed pair LF CR, which has to collapse to one
    // space like the usual order.
    const QString line = MailEnvelope::headerLine(QStringLiteral("Objet\r\nBcc: victime@exemple.fr\n\rX: y\r"));
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_FALSE(line.contains(u'\n'));
    // The "Bcc:" text is kept, but in the middle of the line, where it cannot start a header of
    // its own.
    EXPECT_EQ(line, "Objet Bcc: victime@exemple.fr X: y");
}

TEST(MailAddress, Valid)
{
    // "@exemple.fr" has 11 characters, so this local part has 243 and the whole address exactly
    // 254, the longest accepted. One more "a" makes 255 and is refused.
    const QString local254 = repeated('a', 254 - QStringLiteral("@exemple.fr").size());
    // The length limit applies to the ASCII form of the host. With 233 letters before "@пример.рф"
    // the text has only 243 characters, yet it counts as 233 + 22 = 255 and is refused. The
    // ideographic full stop separates labels like a dot. A trailing line break makes an address
    // invalid; it is not trimmed.
    struct Case {
        QString address;
        bool valid;
    } cases[] = {
        {"alice@exemple.fr", true},
        {"Alice.Martin+tag@mail.exemple.co.uk", true},
        {"!#$%&'*+/=?^_`{|}~-@a-b.c0", true},
        {local254 + "@exemple.fr", true},
        {"a" + local254 + "@exemple.fr", false},
        {"alice@localhost", false},
        {"alice@exemple.fr.", false},
        {".alice@exemple.fr", false},
        {"alice.@exemple.fr", false},
        {"ali..ce@exemple.fr", false},
        {"alice@-exemple.fr", false},
        {"alice@exemple-.fr", false},
        {"ali ce@exemple.fr", false},
        {"alice@exemple.fr\n", false},
        {"alice@exemple.fr\r\n", false},
        // Local parts in any script are well formed (whether they can be sent is another matter).
        {QString::fromUtf8("élodie@exemple.fr"), true},
        {QString::fromUtf8("иван.петров@exemple.fr"), true},
        {QString::fromUtf8("ива н@exemple.fr"), false},
        {QString::fromUtf8("ivan\u202E@exemple.fr"), false},
        {QString::fromUtf8("ivan\u00A0@exemple.fr"), false},
        {QString::fromUtf8("😀@exemple.fr"), false},
        // Internationalised hosts, in Unicode or punycode.
        {QString::fromUtf8("petr@пример.рф"), true},
        {"petr@xn--e1afmkfd.xn--p1ai", true},
        {QString::fromUtf8("petr@ПРИМЕР.РФ"), true},
        {QString::fromUtf8("petr@пример。рф"), true},
        {QString::fromUtf8("petr@bücher.de"), true},
        {QString::fromUtf8("petr@пример"), false},
        {QString::fromUtf8("petr@пример..рф"), false},
        {QString::fromUtf8("petr@пр имер.рф"), false},
        {QString::fromUtf8("petr@пример.рф."), false},
        {QString::fromUtf8("petr@-пример.рф"), false},
        {QString::fromUtf8("petr@при\u202Eмер.рф"), false},
        {repeated('a', 254 - 22) + QString::fromUtf8("@пример.рф"), true},  // 22: "@xn--e1afmkfd.xn--p1ai"
        {repeated('a', 255 - 22) + QString::fromUtf8("@пример.рф"), false},
        {QString::fromUtf8("petr@пример-.рф"), false},
        {QString::fromUtf8("petr@пример.-рф"), false},
        {"alice@@exemple.fr", false},
        {"\"alice\"@exemple.fr", false},
        {"alice@[192.0.2.1]", false},
        {"<alice@exemple.fr>", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailAddress::valid(c.address), c.valid) << c.address.toStdString();
}

// Shown with the host in Unicode, sent with it in ASCII; one key for every spelling.
TEST(MailAddress, InternationalHosts)
{
    // A host already in ASCII keeps its case, even in punycode, when made ASCII; a host converted
    // from Unicode comes out in lower case. The local part keeps its case in both spellings.
    struct Case {
        QString address;
        QString shown;
        std::optional<QString> ascii;  // none: only internationalised mail could carry it
    } cases[] = {
        {"petr@пример.рф", "petr@пример.рф", "petr@xn--e1afmkfd.xn--p1ai"},
        {"petr@xn--e1afmkfd.xn--p1ai", "petr@пример.рф", "petr@xn--e1afmkfd.xn--p1ai"},
        {"Petr@XN--E1AFMKFD.xn--P1AI", "Petr@пример.рф", "Petr@XN--E1AFMKFD.xn--P1AI"},
        {"Petr@ПРИМЕР.РФ", "Petr@пример.рф", "Petr@xn--e1afmkfd.xn--p1ai"},
        {"petr@пример。рф", "petr@пример.рф", "petr@xn--e1afmkfd.xn--p1ai"},
        {"anna@bücher.de", "anna@bücher.de", "anna@xn--bcher-kva.de"},
        {"Bob@Exemple.FR", "Bob@Exemple.FR", "Bob@Exemple.FR"},
        // A Cyrillic "а" in a Latin name stays in punycode: it would pass for "apple.com".
        {"a@xn--pple-43d.com", "a@xn--pple-43d.com", "a@xn--pple-43d.com"},
        {"a@аpple.com", "a@xn--pple-43d.com", "a@xn--pple-43d.com"},
        {"иван@пример.рф", "иван@пример.рф", std::nullopt},
        {"élodie@exemple.fr", "élodie@exemple.fr", std::nullopt},
        {"pas une adresse", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(MailAddress::shown(c.address), c.shown);
        // No ASCII form has two causes: a local part outside ASCII, or text that is no address.
        // The shown form tells them apart, as it is empty only for the second.
        EXPECT_EQ(MailAddress::ascii(c.address), c.ascii);
    }
    // The key lowers the case of the local part and the host and puts the host in punycode, so it
    // serves for comparing addresses, not for showing them.
    const QString key = MailAddress::key(u"petr@пример.рф");
    EXPECT_EQ(key, "petr@xn--e1afmkfd.xn--p1ai");
    for (const QString spelling : {"PETR@ПРИМЕР.РФ", "Petr@xn--e1afmkfd.XN--P1AI", "petr@пример。рф"})
        EXPECT_EQ(MailAddress::key(spelling), key) << spelling.toStdString();
    // A key exists even where no ASCII form does: the host is converted and the Cyrillic local
    // part stays as it is.
    EXPECT_EQ(MailAddress::key(u"иван@пример.рф"), "иван@xn--e1afmkfd.xn--p1ai");
    // Text that is no address has an empty key instead of raising an error.
    EXPECT_EQ(MailAddress::key(u"pas une adresse"), "");
}

TEST(MailAddress, TypedRecipients)
{
    struct Case {
        QString typed;
        QStringList addresses;  // empty: the field is refused
    } cases[] = {
        {"alice@exemple.fr; bob@exemple.fr,,", {"alice@exemple.fr", "bob@exemple.fr"}},
        {" \talice@exemple.fr\u3000", {"alice@exemple.fr"}},
        {"alice@exemple.fr, ALICE@Exemple.fr", {"alice@exemple.fr"}},
        {"Bob@Exemple.fr,bob@exemple.fr,alice@exemple.fr", {"Bob@Exemple.fr", "alice@exemple.fr"}},
        {" , ; ,", {}},
        {"", {}},
        {"alice@exemple.fr, pas-une-adresse", {}},
        {"alice@exemple.fr\nbob@exemple.fr", {}},
        {"alice@exemple.fr\r\n", {}},
        {QString::fromUtf8("alice@exemple.fr\xe2\x80\xa8"), {}},
        {"<alice@exemple.fr>", {}},
        {"Alice <alice@exemple.fr>", {}},
        {repeated('a', 250) + "@exemple.fr", {}},
        {"petr@пример.рф, PETR@xn--e1afmkfd.xn--p1ai; иван@пример.рф", {"petr@пример.рф", "иван@пример.рф"}},
        {"petr@xn--e1afmkfd.xn--p1ai", {"petr@пример.рф"}},
        {"petr@пример", {}},
    };
    for (const auto& c : cases) {
        if (c.addresses.isEmpty())
            EXPECT_TRUE(throwsRecipients([&] { MailAddress::recipients(c.typed); })) << c.typed.toStdString();
        else
            EXPECT_EQ(MailAddress::recipients(c.typed), c.addresses) << c.typed.toStdString();
    }
}

TEST(MailRecipients, RepeatsStayInTheFirstField)
{
    // Fields are taken in the order To, Cc, Bcc. Alice is dropped from Cc because To has her, then
    // Bob from Bcc because Cc has him, so nobody is listed twice.
    const MailRecipients recipients(u"alice@exemple.fr", u"ALICE@exemple.fr, bob@exemple.fr", u"Bob@Exemple.fr");
    EXPECT_EQ(recipients.to, QStringList{"alice@exemple.fr"});
    EXPECT_EQ(recipients.cc, QStringList{"bob@exemple.fr"});
    EXPECT_TRUE(recipients.bcc.isEmpty());

    // MailAddress::recipients refuses a blank field, but here a blank Cc or Bcc simply gives an
    // empty list. Only To must hold an address.
    const MailRecipients blank(u"alice@exemple.fr", u"  \t", u"");
    EXPECT_TRUE(blank.cc.isEmpty());
    EXPECT_TRUE(blank.bcc.isEmpty());
}

TEST(MailRecipients, HostsInASCII)
{
    // The lists hold the ASCII spelling, unlike MailAddress::recipients, which returns the shown
    // one. Petr's punycode address in Cc still counts as a repeat of the Unicode one in To.
    const MailRecipients recipients(u"petr@пример.рф", u"PETR@xn--e1afmkfd.xn--p1ai, anna@bücher.de", u"");
    EXPECT_EQ(recipients.to, QStringList{"petr@xn--e1afmkfd.xn--p1ai"});
    EXPECT_EQ(recipients.cc, QStringList{"anna@xn--bcher-kva.de"});
}

// A local part in Unicode is named in words; a field that does not parse at all comes first.
TEST(MailRecipients, UnicodeLocalPartsAreNamed)
{
    // The error names the first address that cannot be sent in its shown spelling, so a host typed
    // in punycode is reported as пример.рф. In the last row the field also holds text that is no
    // address, and that error wins.
    struct Case {
        const char16_t* to;
        const char16_t* cc;
        // Every row must set this, since the comparison below dereferences it without a check.
        std::optional<MailSendError> error;
    } cases[] = {
        {u"иван@пример.рф", u"", MailSendError::unsendableAddress("иван@пример.рф")},
        {u"petr@пример.рф", u"bob@exemple.fr, élodie@exemple.fr", MailSendError::unsendableAddress("élodie@exemple.fr")},
        {u"иван@xn--e1afmkfd.xn--p1ai", u"", MailSendError::unsendableAddress("иван@пример.рф")},
        {u"иван@пример.рф, pas une adresse", u"", MailSendError::recipients()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringView(c.to).toString().toStdString());
        try {
            // The object is discarded at once; only the exception from its constructor matters.
            MailRecipients(c.to, c.cc, u"");
            ADD_FAILURE() << "accepted";
        } catch (const MailSendError& error) {
            EXPECT_EQ(error, *c.error);
        }
    }
}

TEST(MailRecipients, Refusals)
{
    // A filled Cc does not make up for an empty To. The lone line break in Cc is refused, not
    // taken as blank like spaces and tabs, and an address followed by CRLF and "Bcc:" is refused
    // whole.
    struct Case {
        const char16_t* to;
        const char16_t* cc;
        const char16_t* bcc;
    } cases[] = {
        {u"", u"bob@exemple.fr", u""},
        {u"   ", u"", u""},
        {u"alice@exemple.fr", u"\n", u""},
        {u"alice@exemple.fr", u"", u"bob@"},
        {u"alice@exemple.fr", u"bob@exemple.fr\r\nBcc: x@exemple.fr", u""},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(throwsRecipients([&] { MailRecipients(c.to, c.cc, c.bcc); })) << QStringView(c.to).toString().toStdString();
}

TEST(MailAddress, HeaderMailboxes)
{
    using Mailbox = MailAddress::Mailbox;
    // Entries that are no address are skipped and the rest kept: an address broken by a folded
    // line is lost, but Bob after it remains. A repeated address keeps its first entry, so a name
    // given only later is not picked up. Comments in parentheses, nested or escaped, never become
    // names, and a group yields its members without its own name. Encoded words in names stay
    // encoded.
    struct Case {
        std::optional<QString> header;
        QList<Mailbox> mailboxes;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"alice@exemple.fr", {{"alice@exemple.fr", std::nullopt}}},
        {"Alice Martin <alice@exemple.fr>", {{"alice@exemple.fr", "Alice Martin"}}},
        {"\"Martin, Alice\" <alice@exemple.fr>, bob@exemple.fr",
         {{"alice@exemple.fr", "Martin, Alice"}, {"bob@exemple.fr", std::nullopt}}},
        {"\"Alice \\\"Al\\\" Martin\" <alice@exemple.fr>", {{"alice@exemple.fr", "Alice \"Al\" Martin"}}},
        {"alice@exemple.fr (Alice au bureau)", {{"alice@exemple.fr", std::nullopt}}},
        {"(un (commentaire \"imbriqué\") ici) bob@exemple.fr", {{"bob@exemple.fr", std::nullopt}}},
        {"(a \\) b) bob@exemple.fr", {{"bob@exemple.fr", std::nullopt}}},
        {"alice@exemple.fr, Alice <ALICE@exemple.fr>", {{"alice@exemple.fr", std::nullopt}}},
        {"Équipe: alice@exemple.fr, bob@exemple.fr;", {{"alice@exemple.fr", std::nullopt}, {"bob@exemple.fr", std::nullopt}}},
        {"Personne:;", {}},
        {"Alice <alice@exemple.fr>,\r\n\tBob <bob@exemple.fr>",
         {{"alice@exemple.fr", "Alice"}, {"bob@exemple.fr", "Bob"}}},
        {"alice@exem\r\n ple.fr, bob@exemple.fr", {{"bob@exemple.fr", std::nullopt}}},
        {"<alice@exemple.fr> suite", {{"alice@exemple.fr", std::nullopt}}},
        {"Alice < alice@exemple.fr >", {{"alice@exemple.fr", "Alice"}}},
        {"\"<pas@ici.fr>\" <alice@exemple.fr>", {{"alice@exemple.fr", "<pas@ici.fr>"}}},
        // A host of one label is what the header holds (RFC 5322 allows it), shown as it is.
        {"pas une adresse, <>, @, a@b", {{"a@b", std::nullopt}}},
        {"\"xxx\" <xxx@xxx>", {{"xxx@xxx", "xxx"}}},
        {"xxx@xxx, Xxx <XXX@xxx>", {{"xxx@xxx", std::nullopt}}},
        {"a@b.", {}},
        // A quoted local part is the same words unquoted; quotes around a whole address leave a
        // local part with no domain, which is no address at all.
        {"<\"penelope@example.com\">", {}},
        {"\"penelope@example.com\"", {}},
        {"Pénélope <\"penelope\"@example.com>, \"bob\"@example.com",
         {{"penelope@example.com", "Pénélope"}, {"bob@example.com", std::nullopt}}},
        {"<\"pene lope\"@example.com>, <pene\"lope\"@example.com>", {}},
        {"=?utf-8?q?Caf=C3=A9?= <cafe@exemple.fr>", {{"cafe@exemple.fr", "=?utf-8?q?Caf=C3=A9?="}}},
        // Internationalised hosts in either spelling show in Unicode, and are one address.
        {"Пётр <petr@xn--e1afmkfd.xn--p1ai>, petr@пример.рф", {{"petr@пример.рф", "Пётр"}}},
        {"petr@пример.рф", {{"petr@пример.рф", std::nullopt}}},
        {"Иван <иван@пример.рф>", {{"иван@пример.рф", "Иван"}}},
    };
    for (const auto& c : cases) {
        const auto mailboxes = MailAddress::mailboxes(c.header);
        EXPECT_EQ(mailboxes, c.mailboxes) << c.header.value_or("(none)").toStdString();
        // The expected list comes from the table, not from the result above, so fromHeader is
        // checked on its own for the same addresses in the same order.
        QStringList addresses;
        for (const auto& m : c.mailboxes)
            addresses.push_back(m.address);
        EXPECT_EQ(MailAddress::fromHeader(c.header), addresses);
    }
}

TEST(MailAddress, HeaderAddressesNeverCarryLineBreaks)
{
    // The breaks sit inside an address, inside a quoted name and after a bare address. Reading
    // must not throw, but a header that yields no mailbox also passes, as only returned values are
    // examined.
    for (const QString& header : {QStringLiteral("<alice@exemple.fr\r\nBcc: x@exemple.fr>"),
                                  QStringLiteral("\"a\r\nb\" <alice@exemple.fr>"),
                                  QStringLiteral("alice@exemple.fr\n")}) {
        for (const auto& mailbox : MailAddress::mailboxes(header)) {
            EXPECT_FALSE(mailbox.address.contains(u'\n') || mailbox.address.contains(u'\r'));
            EXPECT_FALSE(mailbox.name.value_or("").contains(u'\n') || mailbox.name.value_or("").contains(u'\r'));
        }
    }
}
