// The pieces of a request and an answer, shared by the program and its network module.
#include "platform/HttpSession.h"

namespace veltrona {

QByteArray percentEncode(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray encodeQuery(const QueryItems& items)
{
    QByteArray query;
    for (const auto& [name, value] : items) {
        // The '=' is added even for an empty name, so the query is empty only before the first
        // field. The pairs ("a b", "c&d") and ("e", "") give "a%20b=c%26d&e=".
        if (!query.isEmpty())
            query += '&';
        query += percentEncode(name);
        query += '=';
        query += percentEncode(value);
    }
    return query;
}

std::optional<QByteArray> findHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Replaces the first match in place and leaves later duplicates, so findHeader, which also
    // stops at the first, returns the new value.
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

bool HttpRequest::isRepeatable() const
{
    if (repeatable)
        return *repeatable;
    // The comparison is exact: "get" in lower case counts as not repeatable, as does POST.
    for (const char* safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"})
        if (method == safe)
            return true;
    return false;
}

}  // namespace veltrona
