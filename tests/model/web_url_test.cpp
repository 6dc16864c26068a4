/*
 * Compares the program's reading of web addresses with tables of what a WHATWG URL parser answers.
 * The first test joins each host, port and user information entry into an address, then checks
 * both WebURL::parse and MailWebLink::destination, the gate whose QUrl is read back through WebURL
 * for comparison. The other two add MailWebLink::linkedText, which finds links inside a sentence.
 * The tables are constant and shared by the tests, so a new row in hosts, ports or users is
 * multiplied by all the entries of the other two. The two table-driven tests count mismatches and
 * print just the first twenty.
 */
#include "model/MailWebLink.h"
#include "model/WebURL.h"

#include <gtest/gtest.h>

#include <optional>

using namespace veltrona;

namespace {

// What the web's URL parser makes of one part of an authority: its serialisation in the address,
// or nothing when the whole address is invalid.
using Answer = std::optional<QString>;
// Not the same as an empty string. For a port, "" means a valid address that shows no port, as
// with :80 under http, while this value means that the whole address is refused, as with :65536.
const Answer invalid = std::nullopt;

// Hosts: percent-decoded (only "%" and two hex digits is an escape; any other "%" stays),
// read as UTF-8, mapped to ASCII, refused when they hold a forbidden code point, read as IPv4
// when they end in a number.
struct HostCase {
    // The host as it stands in the address, with no "@" before it and no ":" after it; those
    // belong to the user and port entries.
    QString text;
    // What href shows for this host: lower case, in ASCII, with IPv4 forms written out as four
    // decimal parts. An empty Answer makes each address built with this host invalid, whatever
    // port and user information go with it.
    Answer host;
    // Matters only for a host the web accepts. It is false for "a..b", with its empty label, and
    // for the host that decodes to "exa!mple": WebURL must still read both, while
    // MailWebLink::destination must return nothing. Rows with an invalid host can leave it true,
    // because the test asks for a valid expected address first.
    bool handedOn = true;  // false where the address the program hands on (Qt's) cannot hold it
};
// Decoding happens once and comes before every other step. "%2525" becomes "%25", whose remaining
// "%" is forbidden, and "%%36%37ood.example" becomes "%67ood.example", which is refused and not
// decoded again. "0x%41" becomes 0xA, a single number, so 10 lands in the last of the four IPv4
// bytes. "%31%32%37.1" becomes 127.1, where the last part fills the three remaining bytes.
// "example.%31" ends in a number after decoding, so it must be IPv4, and fails because "example"
// is no number.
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
    // Carries its own leading ":", so "" is an address without a port and ":" one with an empty
    // port. Both are valid and leave nothing in the result.
    QString text;
    // The text expected after the host under http, ":" included. It is empty when the port is
    // missing or is 80.
    Answer http;
    // The same under https, where 443 is the port that disappears and 80 has to stay.
    Answer https;
};
// Ports are compared as numbers, not as text: ":0080" is 80, so it disappears under http and
// becomes ":80" under https. 65535 is the largest value accepted and 65536 the first refused.
// Unlike hosts, ports are not percent-decoded, so ":%38%30" is invalid although it spells 80.
// Signs and hexadecimal are refused too.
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
    // Includes the "@" that ends it, so that an empty entry means no user information at all and
    // differs from a bare "@".
    QString text;
    // The expected form, "@" included. This is a plain QString and not an Answer because none of
    // these entries makes an address invalid: odd characters are escaped, not refused.
    QString written;
    // False for the two entries with a "%" that begins no escape. WebURL keeps that "%" as it
    // stands, but MailWebLink::destination is expected to give no address for it.
    bool handedOn = true;
};
// In "a@b@" the last "@" is the separator, so the earlier one belongs to the user name and becomes
// %40. In "u:p:w@" the first ":" splits name from password, and the second becomes %3A. An empty
// password takes its ":" with it, so "user:@" gives "user@", but an empty name before a password
// keeps it, as in ":pass@". With both empty, even the "@" goes. Escapes already present are not
// escaped again: "a%40b@" stays the same.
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


// Addresses in plain text with an invisible character inside (or right after) them, beside what a
// WHATWG URL parser reads from the whole written address (a "www." address with "http://" before
// it). Some of these characters are mapped away in hosts, others make the address invalid; in
// paths they are escaped.
struct PlainLinkCase {
    // Also the exact text a link must cover, invisible character included, when the address is
    // valid.
    QString address;     // as written
    // The address the link must lead to, or nothing when the text must hold no link at all. An
    // address without a path gains its final "/" here, though not in the text that the link
    // covers.
    Answer href;
    // Empty for most rows. Where it is set, the link has to stop before this mark and still lead
    // to the full address, so a character that would break the host from inside does no harm right
    // behind it.
    QString after = {};  // written right after the address: a mark that closes it, not part of it
};
const PlainLinkCase plainLinks[] = {
    {"https://attacker.example\u00AD.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\u034F.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\u061C.paypal.com/login", invalid},
    {"https://attacker.example\u180E.paypal.com/login", invalid},
    {"https://attacker.example\u200B.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\u200C.paypal.com/login", invalid},
    {"https://attacker.example\u200D.paypal.com/login", invalid},
    {"https://attacker.example\u200E.paypal.com/login", invalid},
    {"https://attacker.example\u200F.paypal.com/login", invalid},
    {"https://attacker.example\u202A.paypal.com/login", invalid},
    {"https://attacker.example\u202E.paypal.com/login", invalid},
    {"https://attacker.example\u2060.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\u2063.paypal.com/login", invalid},
    {"https://attacker.example\u2066.paypal.com/login", invalid},
    {"https://attacker.example\u2069.paypal.com/login", invalid},
    {"https://attacker.example\u3164.paypal.com/login", invalid},
    {"https://attacker.example\uFE0F.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\uFEFF.paypal.com/login", "https://attacker.example.paypal.com/login"},
    {"https://attacker.example\uFFF9.paypal.com/login", invalid},
    {"https://attacker.example\U0001D173.paypal.com/login", invalid},
    {"https://attacker.example\U000E0001.paypal.com/login", invalid},
    {"https://pay\u00ADpal.com/login", "https://paypal.com/login"},
    {"https://pay\u034Fpal.com/login", "https://paypal.com/login"},
    {"https://pay\u061Cpal.com/login", invalid},
    {"https://pay\u180Epal.com/login", invalid},
    {"https://pay\u200Bpal.com/login", "https://paypal.com/login"},
    {"https://pay\u200Cpal.com/login", invalid},
    {"https://pay\u200Dpal.com/login", invalid},
    {"https://pay\u200Epal.com/login", invalid},
    {"https://pay\u200Fpal.com/login", invalid},
    {"https://pay\u202Apal.com/login", invalid},
    {"https://pay\u202Epal.com/login", invalid},
    {"https://pay\u2060pal.com/login", "https://paypal.com/login"},
    {"https://pay\u2063pal.com/login", invalid},
    {"https://pay\u2066pal.com/login", invalid},
    {"https://pay\u2069pal.com/login", invalid},
    {"https://pay\u3164pal.com/login", invalid},
    {"https://pay\uFE0Fpal.com/login", "https://paypal.com/login"},
    {"https://pay\uFEFFpal.com/login", "https://paypal.com/login"},
    {"https://pay\uFFF9pal.com/login", invalid},
    {"https://pay\U0001D173pal.com/login", invalid},
    {"https://pay\U000E0001pal.com/login", invalid},
    {"https://\u00ADpaypal.com/", "https://paypal.com/"},
    {"https://\u034Fpaypal.com/", "https://paypal.com/"},
    {"https://\u061Cpaypal.com/", invalid},
    {"https://\u180Epaypal.com/", invalid},
    {"https://\u200Bpaypal.com/", "https://paypal.com/"},
    {"https://\u200Cpaypal.com/", invalid},
    {"https://\u200Dpaypal.com/", invalid},
    {"https://\u200Epaypal.com/", invalid},
    {"https://\u200Fpaypal.com/", invalid},
    {"https://\u202Apaypal.com/", invalid},
    {"https://\u202Epaypal.com/", invalid},
    {"https://\u2060paypal.com/", "https://paypal.com/"},
    {"https://\u2063paypal.com/", invalid},
    {"https://\u2066paypal.com/", invalid},
    {"https://\u2069paypal.com/", invalid},
    {"https://\u3164paypal.com/", invalid},
    {"https://\uFE0Fpaypal.com/", "https://paypal.com/"},
    {"https://\uFEFFpaypal.com/", "https://paypal.com/"},
    {"https://\uFFF9paypal.com/", invalid},
    {"https://\U0001D173paypal.com/", invalid},
    {"https://\U000E0001paypal.com/", invalid},
    {"https://paypal.com\u00AD/login", "https://paypal.com/login"},
    {"https://paypal.com\u034F/login", "https://paypal.com/login"},
    {"https://paypal.com\u061C/login", invalid},
    {"https://paypal.com\u180E/login", invalid},
    {"https://paypal.com\u200B/login", "https://paypal.com/login"},
    {"https://paypal.com\u200C/login", invalid},
    {"https://paypal.com\u200D/login", invalid},
    {"https://paypal.com\u200E/login", invalid},
    {"https://paypal.com\u200F/login", invalid},
    {"https://paypal.com\u202A/login", invalid},
    {"https://paypal.com\u202E/login", invalid},
    {"https://paypal.com\u2060/login", "https://paypal.com/login"},
    {"https://paypal.com\u2063/login", invalid},
    {"https://paypal.com\u2066/login", invalid},
    {"https://paypal.com\u2069/login", invalid},
    {"https://paypal.com\u3164/login", invalid},
    {"https://paypal.com\uFE0F/login", "https://paypal.com/login"},
    {"https://paypal.com\uFEFF/login", "https://paypal.com/login"},
    {"https://paypal.com\uFFF9/login", invalid},
    {"https://paypal.com\U0001D173/login", invalid},
    {"https://paypal.com\U000E0001/login", invalid},
    {"https://paypal.com/lo\u00ADgin", "https://paypal.com/lo%C2%ADgin"},
    {"https://paypal.com/lo\u034Fgin", "https://paypal.com/lo%CD%8Fgin"},
    {"https://paypal.com/lo\u061Cgin", "https://paypal.com/lo%D8%9Cgin"},
    {"https://paypal.com/lo\u180Egin", "https://paypal.com/lo%E1%A0%8Egin"},
    {"https://paypal.com/lo\u200Bgin", "https://paypal.com/lo%E2%80%8Bgin"},
    {"https://paypal.com/lo\u200Cgin", "https://paypal.com/lo%E2%80%8Cgin"},
    {"https://paypal.com/lo\u200Dgin", "https://paypal.com/lo%E2%80%8Dgin"},
    {"https://paypal.com/lo\u200Egin", "https://paypal.com/lo%E2%80%8Egin"},
    {"https://paypal.com/lo\u200Fgin", "https://paypal.com/lo%E2%80%8Fgin"},
    {"https://paypal.com/lo\u202Agin", "https://paypal.com/lo%E2%80%AAgin"},
    {"https://paypal.com/lo\u202Egin", "https://paypal.com/lo%E2%80%AEgin"},
    {"https://paypal.com/lo\u2060gin", "https://paypal.com/lo%E2%81%A0gin"},
    {"https://paypal.com/lo\u2063gin", "https://paypal.com/lo%E2%81%A3gin"},
    {"https://paypal.com/lo\u2066gin", "https://paypal.com/lo%E2%81%A6gin"},
    {"https://paypal.com/lo\u2069gin", "https://paypal.com/lo%E2%81%A9gin"},
    {"https://paypal.com/lo\u3164gin", "https://paypal.com/lo%E3%85%A4gin"},
    {"https://paypal.com/lo\uFE0Fgin", "https://paypal.com/lo%EF%B8%8Fgin"},
    {"https://paypal.com/lo\uFEFFgin", "https://paypal.com/lo%EF%BB%BFgin"},
    {"https://paypal.com/lo\uFFF9gin", "https://paypal.com/lo%EF%BF%B9gin"},
    {"https://paypal.com/lo\U0001D173gin", "https://paypal.com/lo%F0%9D%85%B3gin"},
    {"https://paypal.com/lo\U000E0001gin", "https://paypal.com/lo%F3%A0%80%81gin"},
    {"https://paypal.com/login?next=\u00ADx", "https://paypal.com/login?next=%C2%ADx"},
    {"https://paypal.com/login?next=\u034Fx", "https://paypal.com/login?next=%CD%8Fx"},
    {"https://paypal.com/login?next=\u061Cx", "https://paypal.com/login?next=%D8%9Cx"},
    {"https://paypal.com/login?next=\u180Ex", "https://paypal.com/login?next=%E1%A0%8Ex"},
    {"https://paypal.com/login?next=\u200Bx", "https://paypal.com/login?next=%E2%80%8Bx"},
    {"https://paypal.com/login?next=\u200Cx", "https://paypal.com/login?next=%E2%80%8Cx"},
    {"https://paypal.com/login?next=\u200Dx", "https://paypal.com/login?next=%E2%80%8Dx"},
    {"https://paypal.com/login?next=\u200Ex", "https://paypal.com/login?next=%E2%80%8Ex"},
    {"https://paypal.com/login?next=\u200Fx", "https://paypal.com/login?next=%E2%80%8Fx"},
    {"https://paypal.com/login?next=\u202Ax", "https://paypal.com/login?next=%E2%80%AAx"},
    {"https://paypal.com/login?next=\u202Ex", "https://paypal.com/login?next=%E2%80%AEx"},
    {"https://paypal.com/login?next=\u2060x", "https://paypal.com/login?next=%E2%81%A0x"},
    {"https://paypal.com/login?next=\u2063x", "https://paypal.com/login?next=%E2%81%A3x"},
    {"https://paypal.com/login?next=\u2066x", "https://paypal.com/login?next=%E2%81%A6x"},
    {"https://paypal.com/login?next=\u2069x", "https://paypal.com/login?next=%E2%81%A9x"},
    {"https://paypal.com/login?next=\u3164x", "https://paypal.com/login?next=%E3%85%A4x"},
    {"https://paypal.com/login?next=\uFE0Fx", "https://paypal.com/login?next=%EF%B8%8Fx"},
    {"https://paypal.com/login?next=\uFEFFx", "https://paypal.com/login?next=%EF%BB%BFx"},
    {"https://paypal.com/login?next=\uFFF9x", "https://paypal.com/login?next=%EF%BF%B9x"},
    {"https://paypal.com/login?next=\U0001D173x", "https://paypal.com/login?next=%F0%9D%85%B3x"},
    {"https://paypal.com/login?next=\U000E0001x", "https://paypal.com/login?next=%F3%A0%80%81x"},
    {"https://paypal.com/login#a\u00ADb", "https://paypal.com/login#a%C2%ADb"},
    {"https://paypal.com/login#a\u034Fb", "https://paypal.com/login#a%CD%8Fb"},
    {"https://paypal.com/login#a\u061Cb", "https://paypal.com/login#a%D8%9Cb"},
    {"https://paypal.com/login#a\u180Eb", "https://paypal.com/login#a%E1%A0%8Eb"},
    {"https://paypal.com/login#a\u200Bb", "https://paypal.com/login#a%E2%80%8Bb"},
    {"https://paypal.com/login#a\u200Cb", "https://paypal.com/login#a%E2%80%8Cb"},
    {"https://paypal.com/login#a\u200Db", "https://paypal.com/login#a%E2%80%8Db"},
    {"https://paypal.com/login#a\u200Eb", "https://paypal.com/login#a%E2%80%8Eb"},
    {"https://paypal.com/login#a\u200Fb", "https://paypal.com/login#a%E2%80%8Fb"},
    {"https://paypal.com/login#a\u202Ab", "https://paypal.com/login#a%E2%80%AAb"},
    {"https://paypal.com/login#a\u202Eb", "https://paypal.com/login#a%E2%80%AEb"},
    {"https://paypal.com/login#a\u2060b", "https://paypal.com/login#a%E2%81%A0b"},
    {"https://paypal.com/login#a\u2063b", "https://paypal.com/login#a%E2%81%A3b"},
    {"https://paypal.com/login#a\u2066b", "https://paypal.com/login#a%E2%81%A6b"},
    {"https://paypal.com/login#a\u2069b", "https://paypal.com/login#a%E2%81%A9b"},
    {"https://paypal.com/login#a\u3164b", "https://paypal.com/login#a%E3%85%A4b"},
    {"https://paypal.com/login#a\uFE0Fb", "https://paypal.com/login#a%EF%B8%8Fb"},
    {"https://paypal.com/login#a\uFEFFb", "https://paypal.com/login#a%EF%BB%BFb"},
    {"https://paypal.com/login#a\uFFF9b", "https://paypal.com/login#a%EF%BF%B9b"},
    {"https://paypal.com/login#a\U0001D173b", "https://paypal.com/login#a%F0%9D%85%B3b"},
    {"https://paypal.com/login#a\U000E0001b", "https://paypal.com/login#a%F3%A0%80%81b"},
    {"https://user\u00AD@paypal.com/", "https://user%C2%AD@paypal.com/"},
    {"https://user\u034F@paypal.com/", "https://user%CD%8F@paypal.com/"},
    {"https://user\u061C@paypal.com/", "https://user%D8%9C@paypal.com/"},
    {"https://user\u180E@paypal.com/", "https://user%E1%A0%8E@paypal.com/"},
    {"https://user\u200B@paypal.com/", "https://user%E2%80%8B@paypal.com/"},
    {"https://user\u200C@paypal.com/", "https://user%E2%80%8C@paypal.com/"},
    {"https://user\u200D@paypal.com/", "https://user%E2%80%8D@paypal.com/"},
    {"https://user\u200E@paypal.com/", "https://user%E2%80%8E@paypal.com/"},
    {"https://user\u200F@paypal.com/", "https://user%E2%80%8F@paypal.com/"},
    {"https://user\u202A@paypal.com/", "https://user%E2%80%AA@paypal.com/"},
    {"https://user\u202E@paypal.com/", "https://user%E2%80%AE@paypal.com/"},
    {"https://user\u2060@paypal.com/", "https://user%E2%81%A0@paypal.com/"},
    {"https://user\u2063@paypal.com/", "https://user%E2%81%A3@paypal.com/"},
    {"https://user\u2066@paypal.com/", "https://user%E2%81%A6@paypal.com/"},
    {"https://user\u2069@paypal.com/", "https://user%E2%81%A9@paypal.com/"},
    {"https://user\u3164@paypal.com/", "https://user%E3%85%A4@paypal.com/"},
    {"https://user\uFE0F@paypal.com/", "https://user%EF%B8%8F@paypal.com/"},
    {"https://user\uFEFF@paypal.com/", "https://user%EF%BB%BF@paypal.com/"},
    {"https://user\uFFF9@paypal.com/", "https://user%EF%BF%B9@paypal.com/"},
    {"https://user\U0001D173@paypal.com/", "https://user%F0%9D%85%B3@paypal.com/"},
    {"https://user\U000E0001@paypal.com/", "https://user%F3%A0%80%81@paypal.com/"},
    {"https://paypal.com:\u00AD443/", invalid},
    {"https://paypal.com:\u034F443/", invalid},
    {"https://paypal.com:\u061C443/", invalid},
    {"https://paypal.com:\u180E443/", invalid},
    {"https://paypal.com:\u200B443/", invalid},
    {"https://paypal.com:\u200C443/", invalid},
    {"https://paypal.com:\u200D443/", invalid},
    {"https://paypal.com:\u200E443/", invalid},
    {"https://paypal.com:\u200F443/", invalid},
    {"https://paypal.com:\u202A443/", invalid},
    {"https://paypal.com:\u202E443/", invalid},
    {"https://paypal.com:\u2060443/", invalid},
    {"https://paypal.com:\u2063443/", invalid},
    {"https://paypal.com:\u2066443/", invalid},
    {"https://paypal.com:\u2069443/", invalid},
    {"https://paypal.com:\u3164443/", invalid},
    {"https://paypal.com:\uFE0F443/", invalid},
    {"https://paypal.com:\uFEFF443/", invalid},
    {"https://paypal.com:\uFFF9443/", invalid},
    {"https://paypal.com:\U0001D173443/", invalid},
    {"https://paypal.com:\U000E0001443/", invalid},
    {"www.attacker.example\u00AD.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\u034F.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\u061C.paypal.com/login", invalid},
    {"www.attacker.example\u180E.paypal.com/login", invalid},
    {"www.attacker.example\u200B.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\u200C.paypal.com/login", invalid},
    {"www.attacker.example\u200D.paypal.com/login", invalid},
    {"www.attacker.example\u200E.paypal.com/login", invalid},
    {"www.attacker.example\u200F.paypal.com/login", invalid},
    {"www.attacker.example\u202A.paypal.com/login", invalid},
    {"www.attacker.example\u202E.paypal.com/login", invalid},
    {"www.attacker.example\u2060.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\u2063.paypal.com/login", invalid},
    {"www.attacker.example\u2066.paypal.com/login", invalid},
    {"www.attacker.example\u2069.paypal.com/login", invalid},
    {"www.attacker.example\u3164.paypal.com/login", invalid},
    {"www.attacker.example\uFE0F.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\uFEFF.paypal.com/login", "http://www.attacker.example.paypal.com/login"},
    {"www.attacker.example\uFFF9.paypal.com/login", invalid},
    {"www.attacker.example\U0001D173.paypal.com/login", invalid},
    {"www.attacker.example\U000E0001.paypal.com/login", invalid},
    {"http\u00ADs://paypal.com/", invalid},
    {"http\u034Fs://paypal.com/", invalid},
    {"http\u061Cs://paypal.com/", invalid},
    {"http\u180Es://paypal.com/", invalid},
    {"http\u200Bs://paypal.com/", invalid},
    {"http\u200Cs://paypal.com/", invalid},
    {"http\u200Ds://paypal.com/", invalid},
    {"http\u200Es://paypal.com/", invalid},
    {"http\u200Fs://paypal.com/", invalid},
    {"http\u202As://paypal.com/", invalid},
    {"http\u202Es://paypal.com/", invalid},
    {"http\u2060s://paypal.com/", invalid},
    {"http\u2063s://paypal.com/", invalid},
    {"http\u2066s://paypal.com/", invalid},
    {"http\u2069s://paypal.com/", invalid},
    {"http\u3164s://paypal.com/", invalid},
    {"http\uFE0Fs://paypal.com/", invalid},
    {"http\uFEFFs://paypal.com/", invalid},
    {"http\uFFF9s://paypal.com/", invalid},
    {"http\U0001D173s://paypal.com/", invalid},
    {"http\U000E0001s://paypal.com/", invalid},
    {"https://paypal.com/login", "https://paypal.com/login", "\u00AD"},
    {"https://attacker.example", "https://attacker.example/", "\u00AD"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u061C"},
    {"https://attacker.example", "https://attacker.example/", "\u061C"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u180E"},
    {"https://attacker.example", "https://attacker.example/", "\u180E"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u200B"},
    {"https://attacker.example", "https://attacker.example/", "\u200B"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u200C"},
    {"https://attacker.example", "https://attacker.example/", "\u200C"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u200D"},
    {"https://attacker.example", "https://attacker.example/", "\u200D"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u200E"},
    {"https://attacker.example", "https://attacker.example/", "\u200E"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u200F"},
    {"https://attacker.example", "https://attacker.example/", "\u200F"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u202A"},
    {"https://attacker.example", "https://attacker.example/", "\u202A"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u202E"},
    {"https://attacker.example", "https://attacker.example/", "\u202E"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u2060"},
    {"https://attacker.example", "https://attacker.example/", "\u2060"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u2063"},
    {"https://attacker.example", "https://attacker.example/", "\u2063"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u2066"},
    {"https://attacker.example", "https://attacker.example/", "\u2066"},
    {"https://paypal.com/login", "https://paypal.com/login", "\u2069"},
    {"https://attacker.example", "https://attacker.example/", "\u2069"},
    {"https://paypal.com/login", "https://paypal.com/login", "\uFEFF"},
    {"https://attacker.example", "https://attacker.example/", "\uFEFF"},
    {"https://paypal.com/login", "https://paypal.com/login", "\uFFF9"},
    {"https://attacker.example", "https://attacker.example/", "\uFFF9"},
    {"https://paypal.com/login", "https://paypal.com/login", "\U0001D173"},
    {"https://attacker.example", "https://attacker.example/", "\U0001D173"},
    {"https://paypal.com/login", "https://paypal.com/login", "\U000E0001"},
    {"https://attacker.example", "https://attacker.example/", "\U000E0001"},
};
}  // namespace

// Every mix of the hosts, ports and user information above, as the web's URL parser reads it:
// the program reads the same address, or refuses it where the parser does.
TEST(WebURL, AuthoritiesAsTheWebReadsThem)
{
    // Counts the combinations that go wrong, not the failed checks: one that fails both in WebURL
    // and at the gate adds one.
    int mismatches = 0;
    // Counts the addresses that MailWebLink::destination returned, right or wrong.
    int handedOn = 0;
    // Both schemes are needed because each hides a different default port.
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        for (const HostCase& host : hosts) {
            for (const PortCase& port : ports) {
                for (const UserCase& user : users) {
                    // The parts bring their own "@" and ":", so joining them is enough and an
                    // empty part leaves no trace. The "?q" straight after the authority checks
                    // that "?" ends it without a "/"; the parser then supplies the missing path,
                    // which is why the expected address ends in "/?q".
                    const QString input = scheme + "://" + user.text + host.text + port.text + "?q";
                    const Answer portAnswer = scheme == QLatin1String("http") ? port.http : port.https;
                    // Tests whether host and port are present, not whether they hold text: an
                    // empty port string is a valid answer and adds nothing. For example, https
                    // with "user:@", "%67ood.example" and ":0080" expects "user@", "good.example"
                    // and ":80" joined behind the scheme, then "/?q". One invalid part is enough
                    // to make the whole address invalid.
                    const Answer expected = host.host && portAnswer
                        ? Answer(scheme + "://" + user.written + *host.host + *portAnswer + "/?q")
                        : invalid;
                    const std::optional<WebURL> url = WebURL::parse(input);
                    // Putting the result in the same type as the expectation lets one comparison
                    // catch three errors: a wrong address, a refusal of a valid one and acceptance
                    // of an invalid one.
                    const Answer actual = url ? Answer(url->href()) : invalid;
                    // The gate every link passes: never an address the web refuses, and where it
                    // hands one on, the same place.
                    const std::optional<QUrl> destination = MailWebLink::destination(input);
                    // The gate returns a QUrl, whose spelling may differ from that of WebURL.
                    // Reading its fully encoded form back through WebURL lets the test compare
                    // where both lead and not how they are written. It stays empty when the gate
                    // returns nothing, or when WebURL refuses what the gate returned.
                    std::optional<WebURL> handed;
                    if (destination)
                        handed = WebURL::parse(destination->toString(QUrl::FullyEncoded));
                    // The gate may be stricter than the web's parser but not looser. It has to
                    // return an address when the web accepts it and neither the host nor the user
                    // information is marked as one it cannot hold. Ports need no such mark.
                    const bool shouldHand = expected && host.handedOn && user.handedOn;
                    // Checks both directions: an address that was returned must be a permitted one
                    // and lead to the expected place, and a missing one must be a refusal the
                    // tables call for. The order of the conditions matters. shouldHand comes first
                    // because it guarantees that expected holds a value before it is read, and
                    // handed is tested before its href is taken.
                    const bool handedRight = destination ? shouldHand && handed && handed->href() == *expected : !shouldHand;
                    if (actual != expected || !handedRight) {
                        // Counts first and then compares, so the twentieth mismatch is still
                        // printed and later ones are only counted. Without the limit, one broken
                        // rule could print thousands of messages, since each host is repeated for
                        // every port, user entry and scheme. ADD_FAILURE does not stop the test,
                        // so the loop goes on to the full count.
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
    // Gives the full number of mismatches, including those past the printed twenty.
    EXPECT_EQ(mismatches, 0);
    // Makes sure the gate let something through. The equality checks on returned addresses mean
    // nothing in a run where it returns none.
    EXPECT_GT(handedOn, 0);
}

// The addresses a lenient decoder read as another host, wherever a link comes from.
TEST(WebURL, BrokenEscapesInHostsMakeNoLink)
{
    // The list includes an address that begins with "//" and so has no scheme of its own. Each
    // broken "%" sits in the host, where it makes the whole address invalid.
    for (const QString& address : {QStringLiteral("https://paypal%2.com%2.evil.example/"), QStringLiteral("https://%g7ood.example/"),
                                  QStringLiteral("//paypal%2.com%2.evil.example/"), QStringLiteral("http://good.example%2/")}) {
        SCOPED_TRACE(address.toStdString());
        // An address that starts with "//" gets "https:" put before it, so that WebURL refuses it
        // for its host and not merely for the missing scheme.
        EXPECT_FALSE(WebURL::parse(address.startsWith(u'/') ? "https:" + address : address));
        // The gate receives the address as written, with no scheme added, because it must refuse
        // the "//" form as well.
        EXPECT_FALSE(MailWebLink::destination(address));
        // No link may come out of the sentence at all, not even one to a shorter piece of the
        // address that would be valid alone.
        EXPECT_TRUE(MailWebLink::linkedText("Voir " + address + " ici").links.isEmpty());
    }
}

// A link in plain text is the whole address, going where the web's parser reads it, or no link at
// all: never a link to the part before an invisible character.
TEST(WebURL, PlainTextLinksAreWholeAddresses)
{
    int mismatches = 0;
    for (const PlainLinkCase& c : plainLinks) {
        // Words and spaces on both sides make linkedText find the ends of the address itself. The
        // closing mark, if there is one, touches the address and comes before the space.
        const QString text = "Voir " + c.address + c.after + " ici";
        const LinkedText linked = MailWebLink::linkedText(text);
        // Gathers every link as covered text plus target, so a link that is too short, a second
        // link or a wrong target each change the string. start and length count UTF-16 units, as
        // sliced does, so a character beyond U+FFFF, such as U+1D173, takes two.
        QString found;
        for (const LinkedText::Link& link : linked.links)
            found += text.sliced(link.start, link.length) + " -> " + link.url.toString(QUrl::FullyEncoded) + "; ";
        // The two halves can differ: with U+00AD inside the host, the covered text keeps the
        // character while the target lacks it. The closing mark is left out, so a link that
        // swallows it fails. For an invalid address the string is empty, which means no link
        // anywhere in the sentence.
        const QString expected = c.href ? c.address + " -> " + *c.href + "; " : QString();
        // The counter goes up only when the strings differ, because the right side of && is not
        // evaluated otherwise. As in the authority test, twenty messages are the limit.
        if (found != expected && ++mismatches <= 20)
            ADD_FAILURE() << text.toStdString() << "\n  expected " << expected.toStdString() << "\n  linked   "
                          << found.toStdString();
    }
    // Fails with the full count, so a run with more than twenty mismatches still shows how many
    // rows are affected.
    EXPECT_EQ(mismatches, 0);
}
