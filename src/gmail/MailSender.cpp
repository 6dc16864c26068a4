#include "gmail/MailSender.h"

#include "model/HeaderText.h"
#include "model/MailEnvelope.h"
#include "model/TextDirection.h"

#include <QRegularExpression>

namespace veltrona {

namespace {

// "(*ANY)" makes "$" and "." treat every Unicode line break as one, and Unicode properties make
// "\s" cover all white space: the same rules the header readers use elsewhere.
QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression expression(QStringLiteral("(*ANY)") + pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

const QRegularExpression& angleAddress()
{
    static const QRegularExpression expression =
        compiled(QStringLiteral("\\s*<([^<>]*@[^<>]*)>(?:\\s*\\([^()]*\\))*$"));
    return expression;
}

const QRegularExpression& addressLike()
{
    static const QRegularExpression expression = compiled(QStringLiteral(
        "(?:\"(?:[^\"\\\\]|\\\\[\\s\\S])*\"|[^\\s<>@(),;:\"]+)@[^\\s<>@(),;:\"]+"));
    return expression;
}

const QString& unknownSender()
{
    static const QString text = QStringLiteral("Expéditeur inconnu");
    return text;
}

// A display name as mail programs read the words before an address: each quoted string stands
// for its text without the quotes and escapes, the words around it as written; a quote left open
// is kept. Runs of blanks become one space, none at the ends.
QString displayPhrase(QStringView rest)
{
    QString words;
    words.reserve(rest.size());
    for (qsizetype k = 0; k < rest.size(); ++k) {
        if (rest[k] != u'"') {
            words += rest[k];
            continue;
        }
        qsizetype close = k + 1;
        while (close < rest.size() && rest[close] != u'"')
            close += rest[close] == u'\\' ? 2 : 1;
        if (close >= rest.size()) {
            words += rest.sliced(k);
            break;
        }
        for (qsizetype i = k + 1; i < close; ++i)
            words += rest[rest[i] == u'\\' ? ++i : i];
        k = close;
    }
    QString name;
    name.reserve(words.size());
    for (const QChar c : words) {
        if (text::isBlank(c)) {
            if (!name.isEmpty() && !name.endsWith(u' '))
                name += u' ';
        } else {
            name += c;
        }
    }
    if (name.endsWith(u' '))
        name.chop(1);
    return name;
}

// An empty pair of angle brackets at the end (a null address, as bounces carry): no address.
const QRegularExpression& emptyAngles()
{
    static const QRegularExpression expression = compiled(QStringLiteral("\\s*<\\s*>(?:\\s*\\([^()]*\\))*$"));
    return expression;
}

}  // namespace

MailSender::MailSender(const std::optional<QString>& fromHeader)
{
    const QString line = MailEnvelope::headerLine(fromHeader.value_or(QString()));

    std::optional<QString> angle;
    QString rest = line;
    const QRegularExpressionMatch match = angleAddress().match(line);
    if (match.hasMatch()) {
        angle = text::trimBlanks(match.capturedView(1)).toString();
        rest = line.left(match.capturedStart()) + line.sliced(match.capturedEnd());
    }

    if (!angle)
        rest.remove(emptyAngles());

    const QString candidate = displayPhrase(rest);
    QRegularExpressionMatch bare = addressLike().match(rest);
    if (!bare.hasMatch())
        bare = addressLike().match(candidate);
    if (bare.hasMatch()) {
        name = angle ? *angle : bare.captured(0);
        address = name;
    } else if (!candidate.isEmpty()) {
        name = candidate;
        address = angle;
    } else if (angle) {
        name = *angle;
        address = angle;
    } else {
        name = unknownSender();
    }
    // A name shows its characters in the order they are written: an override would let
    // "\u202EecivreS TI lanretnI" pass for "Internal IT Service".
    name = direction::withoutOverrides(name);
    if (name.trimmed().isEmpty())
        name = address.value_or(unknownSender());
}

}  // namespace veltrona
