#include "model/MailWebLink.h"
#include "model/WebURL.h"

#include <gtest/gtest.h>

#include <optional>

using namespace veltrona;

namespace {

// What the web's URL parser makes of one part of an authority: its serialisation in the address,
// or nothing when the whole address is invalid.
using Answer = std::optional<QString>;
const Answer invalid = std::nullopt;

// Hosts: percent-decoded (only "%" and two hex digits is an escape; any other "%" stays),
// read as UTF-8, mapped to ASCII, refused when they hold a forbidden code point, read as IPv4
// when they end in a number.
struct HostCase {
    QString text;
    Answer host;
    bool handedOn = true;  // false where the address the program hands on (Qt's) cannot hold it
};
const HostCase hosts[] = {
    {"good.example", "good.example"},
    {"GOOD.Example", "good.example"},
    {"good.example.", "good.example."},
    {"a..b", "a..b", false},
    {"good%2eexample", "good.example"},
    {"good%2Eexample", "good.example"},
    {"%67ood.example", "good.example"},
    {"good.exa%6Dple", "good.example"},
    {"%41", "a"},
    {"%78n--caf-dma.fr", "xn--caf-dma.fr"},
    {"xn--caf-dma.fr", "xn--caf-dma.fr"},
    {"%C3%A9cole.fr", "xn--cole-9oa.fr"},
    {"good%E3%80%82example", "good.example"},  // the ideographic full stop is a dot
    {"%EF%BB%BFgood.example", "good.example"},  // a zero-width no-break space is ignored
    {"exa%21mple", "exa!mple", false},
    // A "%" that begins no escape stays in the host, which then holds a forbidden code point.
    {"paypal%2.com%2.evil.example", invalid},
    {"%g7ood.example", invalid},
    {"%2g.example", invalid},
    {"%.example", invalid},
    {"good.example%", invalid},
    {"good.example%2", invalid},
    {"%%36%37ood.example", invalid},
    {"%252e.example", invalid},
    {"%2525", invalid},
    {"%", invalid},
    {"%25", invalid},
    {"1.2.3.4%2", invalid},
    // Escapes of forbidden code points.
    {"exa%00mple", invalid},
    {"exa%09mple", invalid},
    {"exa%20mple", invalid},
    {"exa%23mple", invalid},
    {"exa%2Fmple", invalid},
    {"exa%3Ample", invalid},
    {"exa%3Cmple", invalid},
    {"exa%3Fmple", invalid},
    {"exa%40mple", invalid},
    {"exa%5Bmple", invalid},
    {"exa%5Cmple", invalid},
    {"exa%5Emple", invalid},
    {"exa%7Cmple", invalid},
    {"exa%7Fmple", invalid},
    {"exa%25mple", invalid},
    // Bytes that are not UTF-8, and code points no name holds.
    {"%C3cole.fr", invalid},
    {"%FF.example", invalid},
    {"%E2%80%AEgood.example", invalid},
    {"xn--", invalid},
    // Numbers: IPv4 in any written form, after decoding.
    {"1.2.3.4", "1.2.3.4"},
    {"%31%32%37.1", "127.0.0.1"},
    {"0x%41", "0.0.0.10"},
    {"1.2.3.%34", "1.2.3.4"},
    {"0x7f.1", "127.0.0.1"},
    {"%39%39%39.1.1.1", invalid},
    {"example.%31", invalid},
    // IPv6 is never percent-decoded.
    {"[::1]", "[::1]"},
    {"[::%31]", invalid},
    {"%5B::1%5D", invalid},
    {"", invalid},
};

// Ports: digits only, at most 65535, the scheme's own left out.
struct PortCase {
    QString text;
    Answer http;
    Answer https;
};
const PortCase ports[] = {
    {"", "", ""},
    {":", "", ""},
    {":80", "", ":80"},
    {":443", ":443", ""},
    {":0080", "", ":80"},
    {":8443", ":8443", ":8443"},
    {":0", ":0", ":0"},
    {":65535", ":65535", ":65535"},
    {":65536", invalid, invalid},
    {":8x", invalid, invalid},
    {":%38%30", invalid, invalid},
    {":-1", invalid, invalid},
    {":+80", invalid, invalid},
    {":0x50", invalid, invalid},
    {"::80", invalid, invalid},
};

// User information: split at its first ":", the last "@" ending it; percent-encoded, a "%" kept
// as it stands.
struct UserCase {
    QString text;
    QString written;
    bool handedOn = true;
};
const UserCase users[] = {
    {"", ""},
    {"@", ""},
    {":@", ""},
    {"user@", "user@"},
    {"User:Pass@", "User:Pass@"},
    {"user:@", "user@"},
    {":pass@", ":pass@"},
    {"a@b@", "a%40b@"},
    {"u:p:w@", "u:p%3Aw@"},
    {"us er@", "us%20er@"},
    {"\u00FC@", "%C3%BC@"},
    {"a%40b@", "a%40b@"},
    {"a[b]@", "a%5Bb%5D@"},
    {"a;b=c@", "a%3Bb%3Dc@"},
    {"a%zz@", "a%zz@", false},
    {"paypal.com%2.@", "paypal.com%2.@", false},
};

}  // namespace

// Every mix of the hosts, ports and user information above, as the web's URL parser reads it:
// the program reads the same address, or refuses it where the parser does.
TEST(WebURL, AuthoritiesAsTheWebReadsThem)
{
    int mismatches = 0;
    int handedOn = 0;
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        for (const HostCase& host : hosts) {
            for (const PortCase& port : ports) {
                for (const UserCase& user : users) {
                    const QString input = scheme + "://" + user.text + host.text + port.text + "?q";
                    const Answer portAnswer = scheme == QLatin1String("http") ? port.http : port.https;
                    const Answer expected = host.host && portAnswer
                        ? Answer(scheme + "://" + user.written + *host.host + *portAnswer + "/?q")
                        : invalid;
                    const std::optional<WebURL> url = WebURL::parse(input);
                    const Answer actual = url ? Answer(url->href()) : invalid;
                    // The gate every link passes: never an address the web refuses, and where it
                    // hands one on, the same place.
                    const std::optional<QUrl> destination = MailWebLink::destination(input);
                    std::optional<WebURL> handed;
                    if (destination)
                        handed = WebURL::parse(destination->toString(QUrl::FullyEncoded));
                    const bool shouldHand = expected && host.handedOn && user.handedOn;
                    const bool handedRight = destination ? shouldHand && handed && handed->href() == *expected : !shouldHand;
                    if (actual != expected || !handedRight) {
                        if (++mismatches <= 20)
                            ADD_FAILURE() << input.toStdString() << "\n  expected " << expected.value_or("(invalid)").toStdString()
                                          << "\n  read     " << actual.value_or("(invalid)").toStdString() << "\n  handed   "
                                          << (destination ? destination->toString(QUrl::FullyEncoded).toStdString() : "(none)");
                    }
                    handedOn += destination ? 1 : 0;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(handedOn, 0);
}

// The addresses a lenient decoder read as another host, wherever a link comes from.
TEST(WebURL, BrokenEscapesInHostsMakeNoLink)
{
    for (const QString& address : {QStringLiteral("https://paypal%2.com%2.evil.example/"), QStringLiteral("https://%g7ood.example/"),
                                  QStringLiteral("//paypal%2.com%2.evil.example/"), QStringLiteral("http://good.example%2/")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(WebURL::parse(address.startsWith(u'/') ? "https:" + address : address));
        EXPECT_FALSE(MailWebLink::destination(address));
        EXPECT_TRUE(MailWebLink::linkedText("Voir " + address + " ici").links.isEmpty());
    }
}
