#include "model/MailSearch.h"

namespace veltrona {

namespace {

// Separators are single code points, never whole user-perceived characters: a double quote
// joined to a combining mark (or following U+0605) must still end a term, or the term would
// carry the quote into the query and break its pairs of quotes.
bool isSeparator(char32_t codePoint)
{
    return codePoint == U'"' || QChar::isSpace(codePoint);
}

}  // namespace

std::optional<MailSearch> MailSearch::make(QStringView typed)
{
    MailSearch search;
    qsizetype termStart = -1;
    qsizetype position = 0;
    while (position < typed.size()) {
        char32_t codePoint = typed[position].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && position + 1 < typed.size() && typed[position + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(typed[position], typed[position + 1]);
            width = 2;
        }
        if (isSeparator(codePoint)) {
            if (termStart >= 0)
                search.terms.push_back(typed.sliced(termStart, position - termStart).toString());
            termStart = -1;
        } else if (termStart < 0) {
            termStart = position;
        }
        position += width;
    }
    if (termStart >= 0)
        search.terms.push_back(typed.sliced(termStart).toString());
    if (search.terms.isEmpty())
        return std::nullopt;
    search.text = search.terms.join(u' ');
    return search;
}

QString MailSearch::gmailQuery() const
{
    QStringList quoted;
    quoted.reserve(terms.size());
    for (QString term : terms)
        quoted.push_back(u'"' + term.replace(u'\\', QStringLiteral("\\\\")) + u'"');
    const QString all = quoted.join(u' ');

    QString query = QStringLiteral("{(") + all + QStringLiteral(") ");
    QStringList groups;
    for (const char* op : {"from", "to", "cc", "bcc", "subject"})
        groups.push_back(QLatin1String(op) + QStringLiteral(":(") + all + u')');
    query += groups.join(u' ') + u'}';
    return query;
}

}  // namespace veltrona
