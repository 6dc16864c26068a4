// The quota ledger ("quota.json"), read as the pacer reads it: from its folder, under its lock,
// then charged and written back.
#include "FuzzInput.h"
#include "gmail/GmailError.h"
#include "gmail/GmailQuota.h"
#include "platform/Files.h"

#include <QDir>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace veltrona;
    static QTemporaryDir folder;
    static GmailRequestPacer pacer(6000, 600, 60.0, folder.path(), [] { return 750000000.0; });
    files::writeAtomically(QDir(folder.path()).filePath(QStringLiteral("quota.json")), fuzz::bytes(data, size),
                           files::Durability::Cached);
    try {
        const double delay = pacer.admitOnce(5, GmailRequestPacer::Priority::Normal);
        fuzz::require(delay >= 0 && delay <= 60.0);
        pacer.pauseOnce(1.0);
    } catch (const GmailError&) {
    }
    return 0;
}
