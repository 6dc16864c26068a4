// Link addresses and body character sets: the two readers of a letter's raw text.
#include "FuzzInput.h"
#include "model/MailCharset.h"
#include "model/MailWebLink.h"
#include "model/WebURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const QString value = fuzz::codeUnits(data, size);

    // An address written back reads as itself: the engine and the desktop go to the same place.
    if (const std::optional<WebURL> url = WebURL::parse(value)) {
        const QString href = url->href();
        const std::optional<WebURL> again = WebURL::parse(href);
        fuzz::require(again && again->href() == href);
    }
    if (const std::optional<QUrl> destination = MailWebLink::destination(value))
        fuzz::require(MailWebLink::destination(destination->toString(QUrl::FullyEncoded)) == destination);
    for (const LinkedText::Link& link : MailWebLink::linkedText(value).links)
        fuzz::require(link.start >= 0 && link.start + link.length <= value.size());

    // The first line is a label, the rest the body's bytes: every body gives a text.
    const QByteArray raw = fuzz::bytes(data, size);
    const qsizetype line = raw.indexOf('\n');
    const QString label = line < 0 ? QString() : QString::fromLatin1(raw.first(line));
    (void)MailCharset::decode(line < 0 ? raw : raw.sliced(line + 1), label);
    (void)MailCharset::contentTypeCharset(value);
    return 0;
}
