/*
 * Reduces a From or To header to the one domain whose logo may be shown, or to nothing. Header
 * addresses become lower-case ASCII hosts in a set, and a sole survivor must then pass the
 * eligibility check, which can also be called directly. That check tests the host's form first,
 * then its last label against the reserved suffixes, then the whole name and its parents against
 * the provider list. The lookups are case-sensitive, so domains must arrive in lower case.
 */
#include "model/LogoDomain.h"

#include "model/MailAddress.h"

namespace veltrona {

const QSet<QString>& LogoDomain::excludedDomains()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QSet<QString> domains{
        // Webmail services.
        QStringLiteral("gmail.com"), QStringLiteral("googlemail.com"), QStringLiteral("yahoo.com"),
        QStringLiteral("yahoo.fr"), QStringLiteral("hotmail.com"), QStringLiteral("hotmail.fr"),
        QStringLiteral("outlook.com"), QStringLiteral("outlook.fr"), QStringLiteral("live.com"),
        QStringLiteral("live.fr"), QStringLiteral("msn.com"), QStringLiteral("icloud.com"),
        QStringLiteral("me.com"), QStringLiteral("mac.com"), QStringLiteral("aol.com"),
        QStringLiteral("protonmail.com"), QStringLiteral("proton.me"), QStringLiteral("gmx.com"),
        QStringLiteral("gmx.fr"), QStringLiteral("gmx.de"), QStringLiteral("mail.com"),
        QStringLiteral("yandex.com"), QStringLiteral("yandex.ru"), QStringLiteral("zoho.com"),
        QStringLiteral("tutanota.com"),
        // Internet-access providers.
        QStringLiteral("orange.fr"), QStringLiteral("wanadoo.fr"), QStringLiteral("free.fr"),
        QStringLiteral("sfr.fr"), QStringLiteral("neuf.fr"), QStringLiteral("laposte.net"),
        QStringLiteral("bbox.fr"), QStringLiteral("numericable.fr"), QStringLiteral("club-internet.fr"),
        QStringLiteral("aliceadsl.fr"),
        // Reserved example domains.
        QStringLiteral("example.com"), QStringLiteral("example.net"), QStringLiteral("example.org"),
    };
    return domains;
}

const QSet<QString>& LogoDomain::excludedSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("test"),  QStringLiteral("example"), QStringLiteral("invalid"),
        QStringLiteral("localhost"), QStringLiteral("local"), QStringLiteral("internal"),
    };
    return suffixes;
}

std::optional<QString> LogoDomain::fromHeader(const std::optional<QString>& header)
{
    QSet<QString> domains;
    for (const QString& address : MailAddress::fromHeader(header)) {
        // The logo service knows hosts by their ASCII (punycode) names.
        if (const auto host = MailAddress::asciiHost(QStringView(address).sliced(address.lastIndexOf(u'@') + 1)))
            domains.insert(host->toLower());
    }
    if (domains.size() != 1)
        return std::nullopt;
    const QString domain = *domains.cbegin();
    if (!isEligible(domain))
        return std::nullopt;
    return domain;
}

bool LogoDomain::isEligible(const QString& domain)
{
    // The dummy local part lets the address check judge the host, which needs at least two labels.
    if (!MailAddress::valid(QStringLiteral("a@") + domain))
        return false;
    const QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
    if (labels.isEmpty())
        return false;
    const QString& topLevel = labels.last();
    bool numeric = true;
    for (QChar c : topLevel)
        numeric = numeric && c.isDigit();
    if (numeric)
        return false;
    if (excludedSuffixes().contains(topLevel))
        return false;
    // The domain itself, then each parent after a dot: a sub-domain of a provider is the provider.
    if (excludedDomains().contains(domain))
        return false;
    // For mail.yahoo.fr the first dot gives yahoo.fr, which is excluded; notgmail.com only gives
    // com, so it passes.
    for (qsizetype dot = domain.indexOf(u'.'); dot != -1; dot = domain.indexOf(u'.', dot + 1)) {
        if (excludedDomains().contains(domain.sliced(dot + 1)))
            return false;
    }
    return true;
}

}  // namespace veltrona
