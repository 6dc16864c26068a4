#include "model/MailWebLink.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace veltrona;

TEST(MailWebLink, Destination)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
        {"http://example.com", "http://example.com/"},
        {"  \thttps://example.com/page \n", "https://example.com/page"},
        {"//cdn.example.com/x", "https://cdn.example.com/x"},
        {"HTTPS://Example.COM/X", "https://example.com/X"},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"ftp://files.example.com/x", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript://example.com/%0aalert(1)", std::nullopt},
        {"java\tscript:alert(1)", std::nullopt},
        {"vbscript:msgbox(1)", std::nullopt},
        {"data:text/html;base64,PHNjcmlwdD4=", std::nullopt},
        {"mailto:alice@example.com", std::nullopt},
        {"tel:+33123456789", std::nullopt},
        {"veltrona://open", std::nullopt},
        {"http:///path", "http://path/"},
        {"http://", std::nullopt},
        {"https:example.com", "https://example.com/"},
        {"example.com", std::nullopt},
        {"/relative/path", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = MailWebLink::destination(c.text);
        EXPECT_EQ(url.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (url && c.expected) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected) << c.text.toStdString();
        }
    }
}

// Hosts the browser engine cannot load: a click on one would replace the letter with a blank
// page, so the rule refuses them. A host whose last label is a
// number must be a whole IPv4 address (decimal, octal or hexadecimal parts).
TEST(MailWebLink, HostsTheEngineCanLoad)
{
    struct Case {
        QString text;
        bool kept;
    } cases[] = {
        {"https://999.1.1.1/", false},
        {"https://foo.09/", false},
        {"https://256.256.256.256/", false},
        {"https://1.2.3.4.5/", false},
        {"https://0x100000000/", false},
        {"https://4294967296/", false},
        {"https://1.2.3.256/", false},
        {"https://1.2.65536/", false},
        {"https://1.16777216/", false},
        {"https://08.1.1.1/", false},
        {"https://0x1g.1/", false},
        {"https://1..2.3/", false},
        {"https://example.0x/", false},
        {"https://example.123/", false},
        {"http://", false},
        {"https://a%5Eb.example.com/", false},
        {"https://1.2.3.4/", true},
        {"https://1.2.3.4./", true},
        {"https://0x7f.1/", true},
        {"https://0x7F.0.0.1/", true},
        {"https://017.0.0.1/", true},
        {"https://4294967295/", true},
        {"https://1.2.65535/", true},
        {"https://1.16777215/", true},
        {"https://example.com/", true},
        {"https://example.com./", true},
        {"https://1.2.3.example/", true},
        {"https://web.0xpost/", true},
        {"https://123abc/", true},
        {"https://www.example.co.uk:8443/a", true},
        {"https://xn--caf-dma.fr/", true},
        {QString::fromUtf8("https://café.fr/menu"), true},
        {QString::fromUtf8("https://bücher.example/"), true},
        {"https://[2001:db8::1]/", true},
        {"//1.2.3.4/x", true},
        {"//999.1.1.1/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailWebLink::destination(c.text).has_value(), c.kept) << c.text.toStdString();
}

// Addresses read as the engine reads them: the address handed on is the one its parse gives.
TEST(MailWebLink, ReadAsTheEngineReadsThem)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        // A backslash is a slash; the last "@" before the path ends the user information.
        {"https://good.example\\@evil.example/", "https://good.example/@evil.example/"},
        {"https:\\\\good.example\\path\\..\\x", "https://good.example/x"},
        {"https://a@b@good.example/", "https://a%40b@good.example/"},
        {"https://user:p:w@good.example:8443/", "https://user:p%3Aw@good.example:8443/"},
        {"https://good.example:443/", "https://good.example/"},
        {"http://good.example:80/", "http://good.example/"},
        {"https://good.example:/", "https://good.example/"},
        {"https://good.example:65536/", std::nullopt},
        {"https://good.example:8x/", std::nullopt},
        {"https://@good.example/", "https://good.example/"},
        {"https://evil.example@/", std::nullopt},
        // Hosts: percent-decoded, lower-cased, international names in Punycode.
        {"https://GOOD.%65xample/", "https://good.example/"},
        {"https://good%2eexample/", "https://good.example/"},
        {"https://good.example%2F@evil.example/", "https://good.example%2F@evil.example/"},
        {"https://evil%2fexample/", std::nullopt},
        {"https://a%00b/", std::nullopt},
        {"https://%ff/", std::nullopt},
        {"https://EX\u00C4MPLE.fr/", "https://xn--exmple-cua.fr/"},
        {"https://xn--/", std::nullopt},
        {"https://a\u200Db.example/", std::nullopt},
        // IPv4 in every written form, and nothing else that ends in a number.
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://017.0.0.1/", "http://15.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://0x/", "http://0.0.0.0/"},
        {"http://1.2.3.4./", "http://1.2.3.4/"},
        {"http://%31%32%37.1/", "http://127.0.0.1/"},
        {"http://09.1/", std::nullopt},
        {"http://1.2.3.4.5/", std::nullopt},
        {"http://example.1/", std::nullopt},
        // IPv6: the one strict grammar, written back short.
        {"https://[2001:DB8:0:0:0:0:0:1]/", "https://[2001:db8::1]/"},
        // (Qt writes an IPv4-mapped address in its dotted form: the same place.)
        {"https://[::ffff:c0a8:1]/", "https://[::ffff:192.168.0.1]/"},
        {"https://[0:0:1:0:0:0:0:0]/", "https://[0:0:1::]/"},
        {"https://[fe80::1%25eth0]/", std::nullopt},
        {"https://[fe80::1%eth0]/", std::nullopt},
        {"http://[v1.fe]/", std::nullopt},
        {"https://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        {"https://[::1.2.3]/", std::nullopt},
        {"https://[1::2::3]/", std::nullopt},
        {"https://[::1/", std::nullopt},
        // Paths, queries and fragments, with the escapes the engine writes.
        {"https://good.example/a/./b/../c", "https://good.example/a/c"},
        {"https://good.example/a/%2E%2e/b", "https://good.example/b"},
        {"https://good.example/{a} b?c d'e#f g`h", "https://good.example/%7Ba%7D%20b?c%20d%27e#f%20g%60h"},
        {"https://good.example/caf\u00E9?q=\u00E9", "https://good.example/caf%C3%A9?q=%C3%A9"},
        {"https://good.\n\texample/a\rb", "https://good.example/ab"},
        {"https://good.example?q", "https://good.example/?q"},
        {"https://good.example#", "https://good.example/#"},
        {"https:///good.example", "https://good.example/"},
        // Schemes other than the web's, and text that is no address.
        {"wss://good.example/", std::nullopt},
        {"h\u00E9ttp://good.example/", std::nullopt},
        {"1http://good.example/", std::nullopt},
        {"https://", std::nullopt},
        {"https://good example/", std::nullopt},
        {"https://good<example/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QUrl> url = MailWebLink::destination(c.text);
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << (url ? url->toString(QUrl::FullyEncoded).toStdString() : "");
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.expected);
            // Read again, the address stays the same place.
            EXPECT_EQ(MailWebLink::destination(url->toString(QUrl::FullyEncoded)), url);
        }
    }
}

TEST(MailWebLink, LinkedText)
{
    using Links = std::vector<std::pair<QString, QString>>;  // linked characters, destination
    struct Case {
        QString text;
        Links links;
    } cases[] = {
        {"Pas de lien ici.", {}},
        {"", {}},
        {"Voir www.example.com/page.", {{"www.example.com/page", "http://www.example.com/page"}}},
        {"WWW.Example.COM", {{"WWW.Example.COM", "http://www.example.com/"}}},
        {"https://a.example/x et http://b.example/y", {{"https://a.example/x", "https://a.example/x"},
                                                       {"http://b.example/y", "http://b.example/y"}}},
        {"Lien : https://example.com, merci !", {{"https://example.com", "https://example.com/"}}},
        // A backslash separates path segments, for the reader as for the engine.
        {"Voir https://good.example\\@evil.example/ ici", {{"https://good.example\\@evil.example/", "https://good.example/@evil.example/"}}},
        {"(voir https://example.com/wiki/A_(b)).", {{"https://example.com/wiki/A_(b)", "https://example.com/wiki/A_(b)"}}},
        {"<https://example.com/x>", {{"https://example.com/x", "https://example.com/x"}}},
        {"« https://exemple.fr/a »", {{"https://exemple.fr/a", "https://exemple.fr/a"}}},
        {"Site:https://example.com/?q=a&b=c", {{"https://example.com/?q=a&b=c", "https://example.com/?q=a&b=c"}}},
        {"ligne 1\nhttps://example.com/\nligne 3", {{"https://example.com/", "https://example.com/"}}},
        // E-mail addresses are never links, even when they look like a host.
        {"Écris à alice@example.com", {}},
        {"alice@www.example.com", {}},
        {"www.shop@gmail.com", {}},
        {"mailto:alice@example.com", {}},
        // Found, but refused by the destination rule.
        {"ftp://files.example.com/x", {}},
        {"file:///etc/passwd", {}},
        {"javascript://example.com/%0aalert(1)", {}},
        {"xhttps://example.com", {}},
        // Not addresses.
        {"http:// rien", {}},
        {"www.example", {}},
        {"awww.example.com", {}},
        {"a.www.example.com", {}},
        // An invisible character joins what it stands between, as the reader sees it.
        {"xhttps://example.com", {}},
        {"x\u200Bhttps://example.com", {}},
        {"a\u00ADwww.example.com", {}},
        {"www.shop.example\u200B@gmail.com", {}},
        {"Lien\u00A0: \u200Fhttps://example.com/a\u200F.", {{"https://example.com/a", "https://example.com/a"}}},
    };
    for (const Case& c : cases) {
        const LinkedText linked = MailWebLink::linkedText(c.text);
        EXPECT_EQ(linked.text, c.text);
        Links found;
        qsizetype previousEnd = 0;
        for (const LinkedText::Link& link : linked.links) {
            EXPECT_GE(link.start, previousEnd) << c.text.toStdString();
            previousEnd = link.start + link.length;
            found.emplace_back(c.text.sliced(link.start, link.length), link.url.toString(QUrl::FullyEncoded));
        }
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
}

TEST(MailWebLink, InternationalHostsAndPaths)
{
    const QString text = QStringLiteral("Voir https://exämple.fr/päge ici");
    const LinkedText linked = MailWebLink::linkedText(text);
    ASSERT_EQ(linked.links.size(), 1);
    EXPECT_EQ(text.sliced(linked.links[0].start, linked.links[0].length), QStringLiteral("https://exämple.fr/päge"));
    EXPECT_EQ(linked.links[0].url, QUrl(QStringLiteral("https://exämple.fr/päge")));
    EXPECT_TRUE(linked.links[0].url.toString(QUrl::FullyEncoded).startsWith("https://xn--"));
}

TEST(MailWebLink, LongRunsStayLinear)
{
    // Long runs without white space must not make the detector quadratic.
    const QString path = QString(200000, u'a');
    const QString text = QStringLiteral("https://example.com/") + path + QString(200000, u')');
    const LinkedText linked = MailWebLink::linkedText(text);
    ASSERT_EQ(linked.links.size(), 1);
    EXPECT_EQ(linked.links[0].length, 20 + path.size());

    QString hosts;
    for (int k = 0; k < 50000; ++k)
        hosts += QStringLiteral("www.;");
    EXPECT_TRUE(MailWebLink::linkedText(hosts).links.isEmpty());
}
