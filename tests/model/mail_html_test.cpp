#include "model/MailHTML.h"
#include "model/MailWebLink.h"

#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

using namespace veltrona;

namespace {

const QString pageHead = QStringLiteral(
    "><head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'none'; "
    "img-src data: https:; font-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
    "<style>\n"
    "  /* The message determines the height of its WebView. */\n"
    "  html { height: auto !important; min-height: 0 !important; }\n"
    "  :where(body) { margin: 0; display: flow-root; font-family: \"SF Pro Text\", -apple-system, sans-serif; }\n"
    "  :where(img) { max-width: 100%; }\n"
    "  /* Text shows the characters it holds: no contextual forms (\"->\" drawn as an arrow). */\n"
    "  :where(html) { font-variant-ligatures: no-contextual; }\n"
    "</style>\n");

// What the page holds between "<body ...>" and "</body></html>".
QString bodyOf(const MailHTML& html)
{
    const QString page = html.document();
    const QString opening = QStringLiteral("\n</head><body") + html.bodyAttributes + u'>';
    const qsizetype start = page.indexOf(opening);
    EXPECT_GE(start, 0);
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
    return page.sliced(start + opening.size(), page.size() - start - opening.size() - 14);
}

QString sanitisedBody(const QString& input)
{
    const std::optional<MailHTML> html = MailHTML::make(input);
    if (!html) {
        ADD_FAILURE() << "no value for " << input.toStdString();
        return {};
    }
    return bodyOf(*html);
}

// Checks text produced by the sanitiser against what it may ever write: allowed tags with allowed
// attributes and quoted, escaped values; web-only link addresses; https or data image sources;
// text without raw angle brackets; style elements that cannot end early. Returns the first
// problem, or nothing.
std::optional<QString> unsafeMarkup(const QString& markup)
{
    static const QSet<QString> voids = {"br", "hr", "col", "wbr"};
    qsizetype k = 0;
    const qsizetype n = markup.size();
    auto problem = [&](const QString& what) { return what + QStringLiteral(" at ") + QString::number(k) + ": " + markup.mid(k, 80); };
    while (k < n) {
        const QChar c = markup.at(k);
        if (c == u'>')
            return problem("raw >");
        if (c != u'<') {
            ++k;
            continue;
        }
        if (markup.mid(k, 2) == QLatin1String("</")) {
            const qsizetype end = markup.indexOf(u'>', k);
            if (end < 0)
                return problem("unterminated end tag");
            const QString name = markup.sliced(k + 2, end - k - 2);
            if (!MailHTML::containers().contains(name))
                return problem("end tag " + name);
            k = end + 1;
            continue;
        }
        qsizetype m = k + 1;
        while (m < n && (markup.at(m).isLower() || markup.at(m).isDigit()))
            ++m;
        const QString name = markup.sliced(k + 1, m - k - 1);
        const bool allowed = MailHTML::containers().contains(name) || voids.contains(name) || name == "img" || name == "style";
        if (!allowed)
            return problem("tag " + name);
        while (m < n && markup.at(m) == u' ') {
            const qsizetype equals = markup.indexOf(QLatin1String("=\""), m);
            if (equals < 0)
                return problem("attribute without value");
            const QString attribute = markup.sliced(m + 1, equals - m - 1);
            const qsizetype close = markup.indexOf(u'"', equals + 2);
            if (close < 0)
                return problem("unterminated value");
            const QString value = markup.sliced(equals + 2, close - equals - 2);
            if (value.contains(u'<') || value.contains(u'>'))
                return problem("angle bracket in value");
            const bool presentational = MailHTML::presentationNames().contains(attribute);
            const bool link = name == "a" && attribute == "href"
                && (value.startsWith("https://") || value.startsWith("http://"));
            const bool image = name == "img"
                && ((attribute == "src" && (value.startsWith("https://") || value.startsWith("data:image/")))
                    || attribute == "alt");
            const bool media = name == "style" && attribute == "media";
            if (!presentational && !link && !image && !media)
                return problem("attribute " + attribute + " on " + name);
            m = close + 1;
        }
        if (m >= n || markup.at(m) != u'>')
            return problem("malformed tag");
        k = m + 1;
        if (name == "style") {
            const qsizetype end = markup.indexOf(QLatin1String("</style>"), k);
            if (end < 0)
                return problem("unterminated style");
            if (markup.sliced(k, end - k).contains(QLatin1String("</style"), Qt::CaseInsensitive))
                return problem("style ends early");
            k = end + 8;
        }
    }
    return std::nullopt;
}

// The whole page: the fixed frame around allowed attributes, head styles and body.
std::optional<QString> unsafePage(const MailHTML& html)
{
    const QString page = html.document();
    const QString expectedStart = QStringLiteral("<!doctype html>\n<html") + html.htmlAttributes + pageHead + html.headStyles
        + QStringLiteral("\n</head><body") + html.bodyAttributes + u'>';
    if (!page.startsWith(expectedStart))
        return QStringLiteral("page frame changed");
    for (const QString& attributes : {html.htmlAttributes, html.bodyAttributes}) {
        if (auto problem = unsafeMarkup(QStringLiteral("<p") + attributes + u'>'))
            return problem;
    }
    if (auto problem = unsafeMarkup(html.headStyles))
        return problem;
    return unsafeMarkup(bodyOf(html));
}

}  // namespace

TEST(MailHTML, Tables)
{
    EXPECT_EQ(MailHTML::discarded().size(), 9);
    EXPECT_EQ(MailHTML::containers().size(), 57);
    EXPECT_EQ(MailHTML::presentationNames().size(), 27);
    EXPECT_TRUE(MailHTML::discarded().contains("noscript"));
    EXPECT_TRUE(MailHTML::containers().contains("figcaption"));
    EXPECT_TRUE(MailHTML::presentationNames().contains("aria-hidden"));
    EXPECT_EQ(MailImage::formats, QStringList({"image/png", "image/jpeg", "image/gif", "image/webp", "image/avif",
                                               "image/bmp", "image/tiff"}));
}

TEST(MailHTML, YieldsNothing)
{
    const QString cases[] = {
        "",
        "<!--",
        "<html><head><title>Sans corps</title></head></html>",
        "<frameset><frame src=\"https://example.com/\"></frameset>",
        "<body><script>alert(1)</script></body>",
        "<body><!-- seulement un commentaire --></body>",
        "<body><iframe src=\"https://example.com/\"></iframe></body>",
        "<body><svg><text>x</text></svg><math><mi>x</mi></math><noscript>n</noscript></body>",
        "<body><img src=\"http://example.com/a.png\"></body>",
    };
    for (const QString& input : cases)
        EXPECT_FALSE(MailHTML::make(input).has_value()) << input.toStdString();
}

TEST(MailHTML, ExactPage)
{
    const std::optional<MailHTML> html =
        MailHTML::make("<html lang=\"fr\" manifest=\"x.appcache\"><head><style media=\"screen\">p{color:red}</style>"
                       "<style>b{}</style><link rel=\"stylesheet\" href=\"https://example.com/x.css\"></head>"
                       "<body bgcolor=\"#eee\" onload=\"x()\">Bonjour &amp; <b>toi</b></body></html>");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->htmlAttributes, " lang=\"fr\"");
    EXPECT_EQ(html->bodyAttributes, " bgcolor=\"#eee\"");
    EXPECT_EQ(html->headStyles, "<style media=\"screen\">p{color:red}</style><style>b{}</style>");
    EXPECT_EQ(html->document(),
              QStringLiteral("<!doctype html>\n<html lang=\"fr\"") + pageHead
                  + "<style media=\"screen\">p{color:red}</style><style>b{}</style>"
                    "\n</head><body bgcolor=\"#eee\">Bonjour &amp; <b>toi</b></body></html>");
    EXPECT_TRUE(html->inlineImages.isEmpty());

    const std::optional<MailHTML> again = MailHTML::make("<body>x</body>");
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, html->id);
    EXPECT_EQ(again->document(), QStringLiteral("<!doctype html>\n<html") + pageHead + "\n</head><body>x</body></html>");
}

namespace {

// A markup's body as the sanitiser writes it, and a page it could only ever write safely.
struct BodyCase {
    const char* input;
    const char* body;
};

void expectBodies(std::initializer_list<BodyCase> cases)
{
    for (const BodyCase& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        EXPECT_EQ(sanitisedBody(input).toStdString(), std::string(c.body)) << c.input;
        if (auto html = MailHTML::make(input)) {
            const auto problem = unsafePage(*html);
            EXPECT_FALSE(problem) << c.input << " -> " << problem.value_or(QString()).toStdString();
        }
    }
}

}  // namespace

TEST(MailHTML, Sanitising)
{
    expectBodies({
        {"<body>Hello</body>", "Hello"},
        {"<body>a < b > c & \"d\" 'e'</body>", "a &lt; b &gt; c &amp; &quot;d&quot; &#39;e&#39;"},
        {"<body>&lt;script&gt;&amp;amp;</body>", "&lt;script&gt;&amp;amp;"},
        {"<body>caf\xC3\xA9 \xE2\x9C\x93</body>", "caf\xC3\xA9 \xE2\x9C\x93"},
        {"<body>&eacute;&#233;&#xE9;&euro;&nbsp;&hellip;&#x1F600; &unknown; &amp</body>",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\xC2\xA0\xE2\x80\xA6\xF0\x9F\x98\x80 &amp;unknown; &amp;amp"},
        {"<body><p title=\"\xD7\xA9&eacute;&quot;\" dir=\"rtl\">\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5\xE6\x9C\xAC</p></body>",
         "<p title=\"\xD7\xA9\xC3\xA9&quot;\" dir=\"rtl\">\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5\xE6\x9C\xAC</p>"},
        {"<body><img src=\"cid:\xC3\x89T\xC3\x89@Ex\" alt=\"\xC3\xA9\"><img src=\"cid:%C3%A9@x\" alt=\"b\"></body>", "\xC3\xA9" "b"},
        // Removed with their content, unwrapped, kept.
        {"<body><p>a<script>alert(1)</script>b</p></body>", "<p>ab</p>"},
        {"<body><form action=\"https://example.com/\"><p>dedans</p>texte<input name=\"q\"></form></body>",
         "<p>dedans</p>texte"},
        {"<body><p>x <abbr title=\"t\">HTML</abbr> <label>y</label></p></body>", "<p>x HTML y</p>"},
        {"<body><div><template><p>t</p></template><object data=\"x\">o</object>d</div></body>", "<div>d</div>"},
        {"<body><table border=\"0\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" nowrap>c</td></tr></tbody></table></body>",
         "<table border=\"0\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" nowrap=\"nowrap\">c</td></tr></tbody></table>"},
        {"<body>a<br clear=\"all\">b<hr width=\"50%\" onclick=\"x\">c<wbr>d</body>", "a<br>b<hr width=\"50%\">c<wbr>d"},
        {"<body><table><colgroup><col span=\"2\" style=\"w\"></colgroup></table></body>",
         "<table><colgroup><col span=\"2\" style=\"w\"></colgroup></table>"},
        // Attributes: only the presentation ones, in document order, escaped.
        {"<body><p onclick=\"x()\" style=\"color:red\" class='a\"b' data-x=\"1\" bgcolor=\"#fff\">t</p></body>",
         "<p style=\"color:red\" class=\"a&quot;b\" bgcolor=\"#fff\">t</p>"},
        {"<body><p title=\"&lt;&amp;&gt;'\">t</p></body>", "<p title=\"&lt;&amp;&gt;&#39;\">t</p>"},
        {"<body><P ALIGN=\"center\">t</P></body>", "<p align=\"center\">t</p>"},
        // Links.
        {"<body><a class=\"c\" href=\"javascript:alert(1)\">t</a></body>", "<a class=\"c\">t</a>"},
        {"<body><a href=\"https://example.com/x?a=1&amp;b=2\" title=\"t\">t</a></body>",
         "<a title=\"t\" href=\"https://example.com/x?a=1&amp;b=2\">t</a>"},
        {"<body><a href=\"  https://example.com/  \">t</a></body>", "<a href=\"https://example.com/\">t</a>"},
        {"<body><a href=\"//example.com/x\">t</a></body>", "<a href=\"https://example.com/x\">t</a>"},
        {"<body><a href=\"mailto:a@example.com\" target=\"_blank\">t</a></body>", "<a>t</a>"},
        {"<body><a name=\"top\">t</a></body>", "<a>t</a>"},
        // Images.
        {"<body>x<img src=\"http://example.com/a.png\" alt=\"a\"></body>", "x"},
        {"<body><img src=\" //cdn.example.com/a.png \" width=\"10\" onerror=\"x\"></body>",
         "<img src=\"https://cdn.example.com/a.png\" alt=\"\" width=\"10\">"},
        {"<body><img src=\"https://example.com/a.png\" alt=\"O'Brien & co\" height=\"1\"></body>",
         "<img src=\"https://example.com/a.png\" alt=\"O&#39;Brien &amp; co\" height=\"1\">"},
        {"<body>x<img src=\"https://user:pw@example.com/a.png\"><img src=\"/relative.png\"><img alt=\"no source\"></body>",
         "x"},
        {"<body>x<img src=\"data:image/svg+xml;base64,PHN2Zz4=\"><img src=\"data:image/png,abc\">"
         "<img src=\"data:image/png;base64,@@@@\"><img src=\"data:image/png;base64,QQ\"><img src=\"data:image/png;base64,\">"
         "<img src=\"data:image/png;base64\"></body>",
         "x"},
        {"<body><img src=\"DATA:IMAGE/PNG;BASE64,QR==\" alt=\"x\"></body>", "<img src=\"data:image/png;base64,QQ==\" alt=\"x\">"},
        {"<body><img src=\"data:image/gif;name=a.gif;base64,R0lGODlh\"></body>",
         "<img src=\"data:image/gif;base64,R0lGODlh\" alt=\"\">"},
        // Inline images render as their alt text until their part is embedded.
        {"<body><img src=\"cid:%3CLogo@Example.COM%3E\" alt=\"Logo\"></body>", "Logo"},
        {"<body>x<img src=\"cid:part1\"></body>", "x"},
        // Style elements.
        {"<body><style media=\"print\" title=\"t\">p{}</style>t</body>", "<style media=\"print\">p{}</style>t"},
        {"<body><style></style>t</body>", "<style></style>t"},
        // The parser splits a style element's text at "</" and a letter, so the parts can join into
        // the closing sequence.
        {"<body><style>a{}</b>p{}</style>t</body>", "<style>a{}p{}</style>t"},
        {"<body><style>a<</b>/style><img src=x onerror=alert(1)></style>t</body>", "t"},
        {"<html><head><style>a<</b>/STYLE><img src=x onerror=alert(1)></style></head><body>t</body></html>", "t"},
        // Void elements the parser does not know as such take the following content as children.
        {"<body><p>long<wbr>word</p></body>", "<p>long<wbr>word</p>"},
    });
}

TEST(MailHTML, ImageSources)
{
    struct Case {
        QString source;
        int kind;  // 0 inline, 1 remote, 2 data, -1 none
        QString value;
    } cases[] = {
        {"cid:part1", 0, "part1"},
        {"CID:<Logo@Example.COM>", 0, "logo@example.com"},
        {"cid:%3CLogo%40Example.com%3E", 0, "logo@example.com"},
        {"cid: %3C part %3E ", 0, " part "},
        {"cid:a%zz", 0, "a%zz"},
        {"cid:%FF", 0, "%ff"},
        {"cid:", -1, ""},
        {"cid:<>", -1, ""},
        {"https://example.com/a b.png", 1, "https://example.com/a%20b.png"},
        {"HTTPS://EXAMPLE.COM/A.png", 1, "https://example.com/A.png"},
        {"//example.com/a.png", 1, "https://example.com/a.png"},
        {"http://example.com/a.png", -1, ""},
        {"https:///a.png", -1, ""},
        {"https://u@example.com/a.png", -1, ""},
        {"ftp://example.com/a.png", -1, ""},
        {"javascript:alert(1)", -1, ""},
        {"a.png", -1, ""},
        {"data:image/jpeg;base64,/9j/", 2, "data:image/jpeg;base64,/9j/"},
        {"data:;image/webp;base64,UklG", 2, "data:image/webp;base64,UklG"},
        {"data:image/png;base64,QUJD RA==", -1, ""},
        {"data:image/png;base64,QUJDRA=", -1, ""},
        {"data:image/png;base64,QU=JD", -1, ""},
        {"data:image/x-icon;base64,QUJD", -1, ""},
        {"data:text/html;base64,PHNjcmlwdD4=", -1, ""},
        {"data:image/png;base64,QUJD,RA==", -1, ""},
    };
    for (const Case& c : cases) {
        const auto source = MailHTML::imageSource(c.source);
        EXPECT_EQ(source.has_value(), c.kind >= 0) << c.source.toStdString();
        if (!source || int(source->index()) != c.kind) {
            EXPECT_EQ(source ? int(source->index()) : -1, c.kind) << c.source.toStdString();
            continue;
        }
        QString value;
        if (auto* inlineSource = std::get_if<MailHTML::InlineSource>(&*source))
            value = inlineSource->contentID;
        else if (auto* remote = std::get_if<MailHTML::RemoteSource>(&*source))
            value = remote->url;
        else
            value = std::get<MailHTML::DataSource>(*source).image.dataURL;
        EXPECT_EQ(value, c.value) << c.source.toStdString();
    }
}

// Link and image addresses come out exactly as the link rule and the image-source rule give
// them, for addresses in the plain form most mail uses and for every near miss: each printable
// character and each percent escape in each part of an address, other schemes and letter cases,
// hosts that are numbers, ports, users and odd labels.
TEST(MailHTML, AddressesAsTheRulesGiveThem)
{
    QStringList addresses = {
        "https://example.com", "https://example.com/", "http://example.com/a", "//example.com/a", "https://a/",
        "https://a.b.c/d/e.png?x=1&y=2#f", "https://click.example/ls?upn=aB%3D%3D&u=1", "https://example.com/%C3%A9t%C3%A9",
        "https://example.com/%c3%a9", "https://example.com/%7E%41", "https://example.com/%", "https://example.com/%4",
        "https://example.com/a#b#c", "https://example.com/a?b?c#d?e", "https://example.com/[x]", "https://EXAMPLE.com/",
        "HTTPS://example.com/", "Https://example.com/", "https:example.com", "https:/example.com", "https:///a",
        "https://example.com:443/", "https://example.com:/", "https://u@example.com/", "https://u:p@example.com/",
        "https://1.2.3.4/", "https://1.2.3/", "https://0x7f.1/", "https://a.0x1/", "https://123.example/", "https://a.1b/",
        "https://-a.com/", "https://a-.com/", "https://a..b/", "https://.a/", "https://a./", "https://ab--c.com/",
        "https://xn--bcher-kva.ch/", "https://exa_mple.com/", "https://[::1]/", "https://b\u00FCcher.ch/",
        "https://example.com/\u00E9", "https://example.com/a b", "https://example.com\\a", " https://example.com/ ",
        "\thttps://example.com/\n", "javascript:alert(1)", "JAVASCRIPT:alert(1)", "ftp://example.com/", "mailto:a@b.c",
        "a.png", "/a.png", "?x", "#x", "", ":", "h:", "ht+tp://example.com/", "https://example.com/a\"b",
        "https://" + QString(64, u'a') + ".com/", "https://" + QString(63, u'a') + ".com/",
    };
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        for (const char* base : {"https://exa%1mple.com/", "https://example.com/a%1b", "https://example.com/?a%1b",
                                 "https://example.com/#a%1b", "%1https://example.com/", "https://example.com/%1"})
            addresses.append(QString::fromLatin1(base).arg(QChar(c)));
    }
    for (int byte = 0; byte < 256; ++byte) {
        for (const char* format : {"https://example.com/a%%%02X", "https://example.com/a%%%02x", "https://example.com/?%%%02X",
                                   "https://example.com/#%%%02X"})
            addresses.append(QString::asprintf(format, byte));
    }
    auto escaped = [](QString text) {
        return text.replace(u'&', "&amp;").replace(u'<', "&lt;").replace(u'>', "&gt;").replace(u'"', "&quot;").replace(u'\'', "&#39;");
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const std::optional<MailHTML> html =
            MailHTML::make("<body>x<a href=\"" + escaped(address) + "\">t</a><img src=\"" + escaped(address) + "\"></body>");
        if (!html) {
            ADD_FAILURE() << "no value";
            continue;
        }
        QString expected = "x<a";
        if (const std::optional<QUrl> link = MailWebLink::destination(address))
            expected += " href=\"" + escaped(link->toString(QUrl::FullyEncoded)) + "\"";
        expected += ">t</a>";
        const std::optional<MailHTML::ImageSource> image = MailHTML::imageSource(address.trimmed());
        if (const auto* remote = image ? std::get_if<MailHTML::RemoteSource>(&*image) : nullptr)
            expected += "<img src=\"" + escaped(remote->url) + "\" alt=\"\">";
        else if (const auto* data = image ? std::get_if<MailHTML::DataSource>(&*image) : nullptr)
            expected += "<img src=\"" + escaped(data->image.dataURL) + "\" alt=\"\">";
        EXPECT_EQ(bodyOf(*html), expected);
    }
}

// An anchor keeps only an address the browser engine can open: one it would turn into a blank
// page must not reach the letter at all.
TEST(MailHTML, LinksKeepOnlyHostsTheEngineCanLoad)
{
    struct Case {
        const char* href;
        const char* kept;  // the address written, or none when the anchor loses it
    } cases[] = {
        {"https://999.1.1.1/", nullptr},
        {"https://foo.09/", nullptr},
        {"http://256.256.256.256/", nullptr},
        {"https://1.2.3.4.5/", nullptr},
        {"https://0x100000000/", nullptr},
        {"http://", nullptr},
        {"//999.1.1.1/", nullptr},
        {"https://1.2.3.4/", "https://1.2.3.4/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://example.com/", "https://example.com/"},
        {"//example.com/a", "https://example.com/a"},
        {"https://café.fr/", "https://xn--caf-dma.fr/"},
        // Where the engine will go, not where a lenient parser would.
        {"https://good.example\\@evil.example/", "https://good.example/@evil.example/"},
        {"https://user:pa@ss@host.example/", "https://user:pa%40ss@host.example/"},
        {"https://[fe80::1%25eth0]/", nullptr},
        {"http://[v1.fe]/", nullptr},
        // A "%" in a host that begins no escape: the engine refuses the address.
        {"https://paypal%2.com%2.evil.example/", nullptr},
        {"https://%g7ood.example/", nullptr},
        {"https://good%2eexample/", "https://good.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const QString body = sanitisedBody(QStringLiteral("<body><a href=\"") + QString::fromUtf8(c.href) + "\">lien</a></body>");
        const QString expected = c.kept ? QStringLiteral("<a href=\"") + c.kept + "\">lien</a>" : QStringLiteral("<a>lien</a>");
        EXPECT_EQ(body.toStdString(), expected.toStdString());
    }
}

// Where libxml2 and browsers read markup differently, the letter shows what a browser shows.
TEST(MailHTML, ReadAsBrowsersReadIt)
{
    expectBodies({
        {"<body>Now &#128;42.14</body>", "Now \xE2\x82\xAC" "42.14"},
        {"<body>it&#146;s &#x93;ok&#X94; &#150 &#0133;</body>",
         "it\xE2\x80\x99s \xE2\x80\x9Cok\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6"},
        {"<body>&#129;&#160;&#8364;&#x9f;&#127;x</body>", "\xC2\x81\xC2\xA0\xE2\x82\xAC\xC5\xB8\x7Fx"},
        {"<body><p title=\"&#150;\">&amp;#128;</p></body>", "<p title=\"\xE2\x80\x93\">&amp;#128;</p>"},
        // Downlevel-revealed conditional comments are comments; their content is the letter's.
        {"<body><p><![if !supportLists]>1.<![endif]> Point</p></body>", "<p>1. Point</p>"},
        {"<body><![if !vml]><b>image</b><![endif]><![CDATA[x]]>fin</body>", "<b>image</b>fin"},
        {"<body><!--[if mso]><p>mso</p><![endif]--><p>a</p><!--[if !mso]><!--><p>b</p><!--<![endif]--></body>",
         "<p>a</p><p>b</p>"},
        {"<body><!-- &#128; <![endif] --><p>b &#128;</p></body>", "<p>b \xE2\x82\xAC</p>"},
        // A style sheet's text is no markup: its "<![CDATA[" stays, and so do its rules.
        {"<body><style>/*<![CDATA[*/ div > p { color: red } /*]]>*/</style><p>a</p></body>",
         "<style>/*<![CDATA[*/ div > p { color: red } /*]]>*/</style><p>a</p>"},
        // "<!" opens a comment up to the next ">", whatever follows it, a line break included.
        {"<body><p>1.<!\n[endif]> Point</p></body>", "<p>1. Point</p>"},
        {"<body><p><!\r\n[if !supportLists]>a<!\n[endif]>b<! x>c<!>d</p></body>", "<p>abcd</p>"},
        {"<!DOCTYPE html><html><body><p>a</p></body></html>", "<p>a</p>"},
        // "</body>" and "</html>" end nothing: what follows is the body's.
        {"<html><body><p>a</p></body></html>\n<p>Se désabonner</p>", "<p>a</p>\n<p>Se désabonner</p>"},
        {"<HTML><BODY></BODY></HTML>안녕하세요. <b>본문</b>", "안녕하세요. <b>본문</b>"},
        {"<html><body>a</BODY >b</html\n>c</Body>d", "abcd"},
        {"<body>a</body><table><tr><td>pied</td></tr></table>", "a<table><tr><td>pied</td></tr></table>"},
        {"<body><p>a</p></bodyx><p>b</p></body>", "<p>a</p><p>b</p>"},
        {"<body><!-- </html> -->a</body><!-- </body> -->b", "ab"},
    });
}

// Ruby annotations keep their markup: a browser sets the reading above the characters.
TEST(MailHTML, KeepsRuby)
{
    expectBodies({
        {"<body><ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby></body>",
         "<ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby>"},
        {"<body><ruby onclick=\"x()\" lang=\"ja\">東<rt style=\"color:red\">とう</rt></ruby></body>",
         "<ruby lang=\"ja\">東<rt style=\"color:red\">とう</rt></ruby>"},
    });
}

// Nothing a letter says puts off its images until the reader scrolls to them: the sender would
// learn how far it was read.
TEST(MailHTML, NoLoadingWaitsForTheReader)
{
    expectBodies({
        {"<body><div style=\"content-visibility:auto\">a</div></body>", "<div style=\"x-content-visibility:auto\">a</div>"},
        {"<body><div style=\"color:red; CONTENT-Visibility : auto !important\">a</div></body>",
         "<div style=\"color:red; x-CONTENT-Visibility : auto !important\">a</div>"},
        {"<body><div style=\"\\63 ontent-visibility:auto\">a</div></body>", "<div style=\"x-\\63 ontent-visibility:auto\">a</div>"},
        {"<body><div style=\"content-visibilit\\79:auto\">a</div></body>", "<div style=\"x-content-visibilit\\79:auto\">a</div>"},
        {"<body><div style=\"content-visibility:var(--v)\">a</div></body>", "<div style=\"x-content-visibility:var(--v)\">a</div>"},
        // Never drawn at all, wherever the reader is: nothing to learn, left as written.
        {"<body><div style=\"content-visibility: hidden\">a</div></body>", "<div style=\"content-visibility: hidden\">a</div>"},
        {"<body><div style=\"--content-visibility:auto;visibility:visible\">a</div></body>",
         "<div style=\"--content-visibility:auto;visibility:visible\">a</div>"},
        {"<body><style>.s{content-visibility:auto;contain-intrinsic-size:0 500px}</style><p class=\"s\">a</p></body>",
         "<style>.s{x-content-visibility:auto;contain-intrinsic-size:0 500px}</style><p class=\"s\">a</p>"},
        {"<body><img loading=\"lazy\" src=\"https://exemple.fr/a.png\" alt=\"a\" width=\"10\"></body>",
         "<img src=\"https://exemple.fr/a.png\" alt=\"a\" width=\"10\">"},
    });
    const std::optional<MailHTML> head =
        MailHTML::make("<head><style>section { content-visibility: auto }</style></head><body>a</body>");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headStyles, "<style>section { x-content-visibility: auto }</style>");
}

TEST(MailHTML, InlineImages)
{
    std::optional<MailHTML> html = MailHTML::make(
        "<body><p>Avant</p><img src=\"cid:%3CLogo@Example.COM%3E\" alt=\"Logo\" width=\"20\">"
        "<img src=\"cid:<Part2>\"><img src=\"https://example.com/a.png\"><p>Après</p></body>");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->inlineIDs(), QSet<QString>({"logo@example.com", "part2"}));
    EXPECT_EQ(bodyOf(*html), QString::fromUtf8("<p>Avant</p>Logo<img src=\"https://example.com/a.png\" alt=\"\"><p>Après</p>"));

    html->inlineImages.insert("logo@example.com", MailImage{"data:image/png;base64,QQ=="});
    EXPECT_EQ(bodyOf(*html), QString::fromUtf8("<p>Avant</p><img src=\"data:image/png;base64,QQ==\" alt=\"Logo\" width=\"20\">"
                                               "<img src=\"https://example.com/a.png\" alt=\"\"><p>Après</p>"));
}

// Mail written to attack the reader: nothing in it may survive that can run script, submit a
// form, load a frame or reach the network other than over https images.
TEST(MailHTML, HostileInput)
{
    struct Case {
        QString input;
        QStringList absent;  // must not appear anywhere in the page, in any letter case
    } cases[] = {
        {"<body><SCRIPT>alert(1)</SCRIPT><ScRiPt src=//evil.example/x.js></sCrIpT>ok</body>", {"alert", "evil", "<script"}},
        {"<body><script>document.write('<p>x</p>')</script>ok</body>", {"document.write"}},
        {"<body><p ONCLICK=alert(1) onMouseOver=\"alert(2)\" OnErRoR=x>t</p>"
         "<img src=https://img.example/a.png onerror=alert(3) OnLoad=alert(4)><body onload=alert(5)></body>",
         {"alert", "onclick", "onmouseover", "onerror", "onload"}},
        {"<body><a href=\"javascript:alert(1)\">a</a><a href=\"JaVaScRiPt:alert(2)\">b</a>"
         "<a href=\" javascript:alert(3)\">c</a><a href=\"java&#x09;script:alert(4)\">d</a>"
         "<a href=\"&#106;avascript:alert(5)\">e</a><a href=\"&#x6A;&#x61;vascript&colon;alert(6)\">f</a>"
         "<a href=\"jav&#x0A;ascript:alert(7)\">g</a><a href=\"\x01javascript:alert(8)\">h</a></body>",
         {"href", "javascript", "alert"}},
        {"<body><a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">a</a>"
         "<a href=\"vbscript:msgbox(1)\">b</a><a href=\"file:///etc/passwd\">c</a></body>",
         {"href", "data:text", "vbscript", "file:"}},
        {"<html><head><base href=\"https://evil.example/\"><meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\">"
         "</head><body><base href=\"https://evil.example/\"><meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\">"
         "<link rel=\"stylesheet\" href=\"https://evil.example/x.css\">ok</body></html>",
         {"<base", "refresh", "evil", "<link"}},
        {"<body><form action=\"https://evil.example/\" method=\"post\"><input name=\"q\" value=\"v\">"
         "<button formaction=\"https://evil.example/\">Go</button><select><option>o</option></select>"
         "<textarea>t</textarea></form></body>",
         {"<form", "<input", "<button", "formaction", "evil", "<select", "<textarea"}},
        {"<body><iframe src=\"https://evil.example/\">i</iframe><frame src=\"https://evil.example/\">"
         "<object data=\"https://evil.example/\">o</object><embed src=\"https://evil.example/\">"
         "<applet code=\"x\"></applet><portal src=\"https://evil.example/\"></portal>ok</body>",
         {"evil", "<iframe", "<frame", "<object", "<embed", "<applet", "<portal"}},
        {"<body><svg><script>alert(1)</script><a xlink:href=\"javascript:alert(2)\"><text>t</text></a></svg>"
         "<svg/onload=alert(3)><math><mtext><table><mglyph><style><img src=x onerror=alert(4)>"
         "<math href=\"javascript:alert(5)\">m</math>ok</body>",
         {"alert", "<svg", "<math", "xlink"}},
        {"<body><noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>"
         "<p title=\"</p><script>alert(2)</script>\">t</p><xmp><script>alert(3)</script></xmp></body>",
         {"alert(1)", "onerror", "<script", "alert(3)"}},
        {"<body><img srcset=\"https://img.example/a.png 1x\" src=\"http://insecure.example/a.png\">"
         "<picture><source srcset=\"https://img.example/b.png\"><img src=\"https://img.example/c.png\"></picture>"
         "<video poster=\"https://img.example/p.png\" src=\"https://img.example/v.mp4\"></video>"
         "<audio src=\"https://img.example/a.mp3\"></audio>ok</body>",
         {"srcset", "insecure", "<source", "<video", "<audio", "poster", "v.mp4", "a.mp3"}},
        {"<body><img src=\"javascript:alert(1)\"><img src=\"vbscript:x\"><img src=\"data:text/html,<script>alert(2)</script>\">"
         "<img src=\"data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+\"><img src=\"&#x6A;avascript:alert(3)\">ok</body>",
         {"alert", "vbscript", "svg", "<img"}},
        {QStringLiteral("<body><scr") + QChar(0) + "ipt>alert(1)</scr" + QChar(0) + "ipt><a href=\"java" + QChar(0)
             + "script:alert(2)\">a</a><p>a" + QChar(0) + "b</p></body>",
         {"href", "javascript", QString(QChar(0))}},
        {"<body><p>a<a href=\"https://example.com/", {}},
        {"<body><p>a<img src=\"https://img.example/a.png", {}},
        {"<body><p <script>alert(1)</script>", {"<script"}},
        {"<body><div><b><i>a</div>b<style>c{}", {}},
        {"<body><a href=\"https://ok.example/\" target=\"_blank\" rel=\"opener\" ping=\"https://track.example/\" "
         "download=\"x\">a</a></body>",
         {"target", "opener", "ping", "track", "download"}},
        {"<body><a href='https://x.example/\"onmouseover=\"alert(1)'>a</a><p title='\"><script>alert(2)</script>'>t</p></body>",
         {"\"onmouseover", "<script"}},
        {"<body><div style=\"x\"><p>a</p><dialog open>d</dialog><details open ontoggle=alert(1)><summary>s</summary></details>"
         "<marquee onstart=alert(2)>m</marquee><isindex action=javascript:alert(3)>ok</div></body>",
         {"alert", "<dialog", "<details", "<marquee", "<isindex"}},
    };
    for (const Case& c : cases) {
        const std::optional<MailHTML> html = MailHTML::make(c.input);
        if (!html)
            continue;  // nothing shown is safe
        const QString page = html->document();
        const QString content = page.sliced(page.indexOf(QStringLiteral("\n</head><body")));
        for (const QString& word : c.absent) {
            EXPECT_FALSE(content.contains(word, Qt::CaseInsensitive))
                << "\"" << word.toStdString() << "\" survived " << c.input.toStdString() << " -> " << content.toStdString();
        }
        const auto problem = unsafePage(*html);
        EXPECT_FALSE(problem) << c.input.toStdString() << " -> " << problem.value_or(QString()).toStdString();
    }
}

// Style sheets are kept as written: what they may load is decided by the page's policy (no script
// sources, images over https or data only, fonts from data only), and the letter view runs no script.
TEST(MailHTML, StylesStayInertText)
{
    const std::optional<MailHTML> html = MailHTML::make(
        "<body><p style=\"background:url(javascript:alert(1))\">a</p>"
        "<p style='background:url(&quot;http://evil.example/x.png&quot;)'>b</p>"
        "<style>@import url(https://evil.example/x.css); p{background:url(javascript:alert(2))}</style></body>");
    ASSERT_TRUE(html);
    EXPECT_EQ(bodyOf(*html),
              "<p style=\"background:url(javascript:alert(1))\">a</p>"
              "<p style=\"background:url(&quot;http://evil.example/x.png&quot;)\">b</p>"
              "<style>@import url(https://evil.example/x.css); p{background:url(javascript:alert(2))}</style>");
    const QString page = html->document();
    EXPECT_TRUE(page.contains("default-src 'none'; script-src 'none'; img-src data: https:; font-src data:; "
                              "style-src 'unsafe-inline'"));
}

TEST(MailHTML, LargeAndDeepBodies)
{
    // About 5 MB of ordinary newsletter markup with some hostile parts.
    const QString unit = QStringLiteral(
        "<table width=\"100%\" cellpadding=\"0\"><tr><td style=\"padding:4px\" onclick=\"x()\">"
        "<a href=\"https://shop.example/p?id=1&amp;u=2\"><img src=\"https://img.example/p.png\" alt=\"P\" width=\"60\"></a>"
        "<p class=\"t\">Offre &amp; promo <b>-20 %</b><script>alert(1)</script></p></td></tr></table>\n");
    QString input = QStringLiteral("<html><body>");
    while (input.size() < 5'000'000)
        input += unit;
    input += QStringLiteral("</body></html>");
    const std::optional<MailHTML> html = MailHTML::make(input);
    ASSERT_TRUE(html);
    const QString body = bodyOf(*html);
    EXPECT_GT(body.size(), 3'000'000);
    EXPECT_FALSE(body.contains("alert"));
    EXPECT_FALSE(unsafePage(*html));
    EXPECT_TRUE(html->inlineIDs().isEmpty());

    // Nesting far beyond the parser's depth limit (where it stops reading) must not crash.
    QString deep = QStringLiteral("<body>début");
    for (int k = 0; k < 100000; ++k)
        deep += QStringLiteral("<div><span onclick=\"x\">");
    deep += QStringLiteral("fond</body>");
    const std::optional<MailHTML> nested = MailHTML::make(deep);
    ASSERT_TRUE(nested);
    EXPECT_TRUE(bodyOf(*nested).startsWith(QString::fromUtf8("début<div><span><div>")));
    EXPECT_FALSE(unsafePage(*nested));
}

TEST(MailHTML, ParsesConcurrently)
{
    QList<int> seeds;
    for (int k = 0; k < 64; ++k)
        seeds.append(k);
    const QList<QString> bodies = QtConcurrent::blockingMapped(seeds, [](int k) {
        const QString input = QStringLiteral("<body><p class=\"c%1\">n°%1<script>x</script><img src=\"cid:p%1\"></p></body>").arg(k);
        const std::optional<MailHTML> html = MailHTML::make(input);
        return html ? bodyOf(*html) : QString();
    });
    for (int k = 0; k < seeds.size(); ++k)
        EXPECT_EQ(bodies[k], QString::fromUtf8("<p class=\"c%1\">n°%1</p>").arg(k));
}
