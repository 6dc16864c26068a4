#include "gmail/MailSender.h"

#include "model/HeaderText.h"
#include "model/MailEnvelope.h"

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

const QRegularExpression& escapedCharacter()
{
    static const QRegularExpression expression = compiled(QStringLiteral("\\\\(.)"));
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

// The text without its first and last user-perceived characters when both are double quotes and
// there are at least two characters.
std::optional<QString> unquoted(const QString& rest)
{
    qsizetype count = 0;
    QStringView first;
    QStringView last;
    text::forEachGrapheme(rest, [&](QStringView c) {
        if (count == 0)
            first = c;
        last = c;
        ++count;
    });
    if (count < 2 || first != u"\"" || last != u"\"")
        return std::nullopt;
    QString inner = rest.sliced(1, rest.size() - 2);
    inner.replace(escapedCharacter(), QStringLiteral("\\1"));
    return inner;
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

    const QString candidate = text::trimBlanks(unquoted(rest).value_or(rest)).toString();

    const QRegularExpressionMatch bare = addressLike().match(candidate);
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
}

}  // namespace veltrona
