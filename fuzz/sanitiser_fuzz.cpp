// The HTML sanitiser and the page it renders, on any text.
#include "FuzzInput.h"
#include "model/MailHTML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const auto page = MailHTML::make(fuzz::text(data, size));
    if (page) {
        const QString document = page->document();
        fuzz::require(!document.isEmpty());
        (void)page->inlineIDs();
    }
    (void)MailHTML::imageSource(fuzz::text(data, size).trimmed());
    return 0;
}
