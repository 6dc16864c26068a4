// Folder snapshots: any bytes are accepted or refused, and an accepted one is written and accepted
// again.
#include "FuzzInput.h"
#include "store/ConversationCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    const auto snapshot = ConversationCache::Snapshot::accept(fuzz::bytes(data, size));
    if (snapshot) {
        const auto again = ConversationCache::Snapshot::accept(snapshot->encode());
        fuzz::require(again && again->conversations.size() == snapshot->conversations.size());
    }
    return 0;
}
