#include "model/MailSearch.h"

#include "model/HeaderText.h"

namespace veltrona {

namespace {

// A character separates terms when its first scalar is Unicode white space, or it is a double quote.
bool isSeparator(QStringView character)
{
    return character == u"\"" || character.front().isSpace();
}

}  // namespace

std::optional<MailSearch> MailSearch::make(QStringView typed)
{
    MailSearch search;
    qsizetype termStart = -1;
    qsizetype position = 0;
    text::forEachGrapheme(typed, [&](QStringView character) {
        if (isSeparator(character)) {
            if (termStart >= 0)
                search.terms.push_back(typed.sliced(termStart, position - termStart).toString());
            termStart = -1;
        } else if (termStart < 0) {
            termStart = position;
        }
        position += character.size();
    });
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
