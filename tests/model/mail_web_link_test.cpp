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
        {"http://example.com", "http://example.com"},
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
        {"http:///path", std::nullopt},
        {"http://", std::nullopt},
        {"https:example.com", std::nullopt},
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

// Hosts that Qt's tolerant parser takes but the browser engine does not: a click on one would
// replace the letter with a blank page, so the rule refuses them. A host whose last label is a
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
        {"WWW.Example.COM", {{"WWW.Example.COM", "http://www.example.com"}}},
        {"https://a.example/x et http://b.example/y", {{"https://a.example/x", "https://a.example/x"},
                                                       {"http://b.example/y", "http://b.example/y"}}},
        {"Lien : https://example.com, merci !", {{"https://example.com", "https://example.com"}}},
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
