/*
 * Checks that PageMarkup::isPage gives the same answer for a text in each of eight byte forms, and
 * that isPageType sorts declared content types. Every case text goes through written, which turns
 * it into the bytes of one Form, and only those bytes reach isPage, with no hint of their
 * encoding. The tests share no state, so their order does not matter.
 */
#include "model/PageMarkup.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// UTF-32LE comes only without a byte order mark here and UTF-32BE only with one. Failure traces
// print the position in this list, so "form 6" is utf32le; reordering changes what those numbers
// mean.
enum class Form { utf8, utf8Bom, utf16le, utf16leBom, utf16be, utf16beBom, utf32le, utf32beBom };

QByteArray written(const QString& text, Form form)
{
    auto encode = [&](QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        // The encoder works lazily: encode returns an object that refers to this local encoder, so
        // the QByteArray has to be built before the lambda returns.
        return QByteArray(encoder.encode(text));
    };
    switch (form) {
    case Form::utf8: return text.toUtf8();
    case Form::utf8Bom: return encode(QStringConverter::Utf8, true);
    case Form::utf16le: return encode(QStringConverter::Utf16LE, false);
    case Form::utf16leBom: return encode(QStringConverter::Utf16LE, true);
    case Form::utf16be: return encode(QStringConverter::Utf16BE, false);
    case Form::utf16beBom: return encode(QStringConverter::Utf16BE, true);
    case Form::utf32le: return encode(QStringConverter::Utf32LE, false);
    case Form::utf32beBom: return encode(QStringConverter::Utf32BE, true);
    }
    return {};
}

}  // namespace

// Markup an engine renders as a page is one in every encoding it reads; other text is none in any.
TEST(PageMarkup, PagesInEveryEncoding)
{
    struct Case {
        const char* name;
        QString text;
        bool page;
    } cases[] = {
        {"html", "<!DOCTYPE html><html><body><script>alert(1)</script></body></html>", true},
        {"html after blanks", "\n\t  <HTML><p>x</p></HTML>", true},
        {"a script alone", "<script>alert(1)</script>", true},
        {"a fragment", "Bonjour <b>toi</b>", true},
        {"svg", "<svg onload=\"alert(1)\"/>", true},
        {"xhtml", "<?xml version=\"1.0\"?>\n<x:html xmlns:x=\"http://www.w3.org/1999/xhtml\"><x:script>alert(1)</x:script></x:html>", true},
        {"svg by namespace", "<?xml version=\"1.0\"?><d xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></d>", true},
        {"namespace deep in the file",
         "<?xml version=\"1.0\"?><data>" + QString(20000, u'x') + "<s xmlns=\"http://www.w3.org/1999/xhtml\"/></data>", true},
        {"a style sheet", "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"#s\"?><data/>", true},
        {"entities", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY n \"x\">]><d>&n;</d>", true},
        {"a namespace by reference", "<?xml version=\"1.0\"?><d xmlns = '&#104;ttp://www.w3.org/1999/xhtml'/>", true},
        {"plain xml", "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><name>Tour</name></trk></gpx>", false},
        {"plain text", "Bonjour,\nvoici le compte rendu de la réunion.\n", false},
        {"text comparing numbers", "si a < b et c > d", false},
    };
    const Form forms[] = {Form::utf8,    Form::utf8Bom,    Form::utf16le, Form::utf16leBom,
                          Form::utf16be, Form::utf16beBom, Form::utf32le, Form::utf32beBom};
    for (const Case& c : cases) {
        for (const Form form : forms) {
            SCOPED_TRACE(std::string(c.name) + " in form " + std::to_string(int(form)));
            EXPECT_EQ(PageMarkup::isPage(written(c.text, form)), c.page);
        }
    }
}

TEST(PageMarkup, BinaryIsNoPage)
{
    QByteArray bytes;
    // A fixed formula makes a failure repeatable: k = 1 gives 7919 & 0xFF = 239. The largest
    // product, about 554 million, still fits a 32-bit int.
    for (int k = 0; k < 70000; ++k)
        bytes += char((k * 7919 + k / 13) & 0xFF);
    EXPECT_FALSE(PageMarkup::isPage(bytes));
    EXPECT_FALSE(PageMarkup::isPage(QByteArray()));
    // A lone less-than sign opens no tag, and one byte is too short for even a UTF-16 unit.
    EXPECT_FALSE(PageMarkup::isPage(QByteArray(1, '<')));
}

// Letter case and parameters such as charset make no difference. The declared type alone decides
// here: application/xml is no page type, although isPage may still find a page in XML content.
TEST(PageMarkup, DeclaredTypes)
{
    struct Case {
        const char* type;
        bool page;
    } cases[] = {
        {"text/html", true},
        {"TEXT/HTML; charset=utf-16", true},
        {"application/xhtml+xml", true},
        {"image/svg+xml", true},
        {"application/xslt+xml", true},
        {"text/xsl", true},
        {"application/vnd.wap.xhtml+xml", true},
        {"text/plain", false},
        {"application/xml", false},
        {"application/pdf", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageMarkup::isPageType(c.type), c.page) << c.type;
}
