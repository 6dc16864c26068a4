// Cutting typed text into search terms, on any UTF-16 text (lone surrogates included): a term is
// never empty and never holds a double quote, so the quotes of the query always pair.
#include "FuzzInput.h"
#include "model/MailSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const auto search = MailSearch::make(fuzz::codeUnits(data, size));
    if (!search)
        return 0;
    fuzz::require(!search->terms.isEmpty());
    for (const QString& term : search->terms) {
        fuzz::require(!term.isEmpty());
        fuzz::require(!term.contains(u'"'));
    }
    fuzz::require(search->text == search->terms.join(u' '));
    fuzz::require(search->gmailQuery().count(u'"') == 12 * search->terms.size());
    return 0;
}
