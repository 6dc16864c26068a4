#pragma once

// Reads a written message back with a parser we did not write: Python's standard "email" package,
// run as a child process. The summary lists the headers as that parser decodes them and every part
// with its decoded content.

#include "model/JsonCoding.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace veltrona::test {

inline constexpr char mailParserScript[] = R"PY(
import base64, email, email.policy, json, sys

def headers(message):
    return [[name, str(value)] for name, value in message.items()]

def summary(part):
    entry = {"type": part.get_content_type(), "filename": part.get_filename(),
             "defects": [type(d).__name__ for d in part.defects]}
    if entry["type"] == "message/rfc822":
        inner = part.get_payload()[0]
        entry["headers"] = headers(inner)
        entry["body"] = inner.get_payload()
    elif part.get_content_maintype() == "text" and part.get_filename() is None:
        entry["text"] = part.get_content()
    else:
        entry["data"] = base64.b64encode(part.get_payload(decode=True)).decode()
    return entry

message = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.default)
parts = list(message.iter_parts()) if message.is_multipart() else [message]
print(json.dumps({"headers": headers(message), "defects": [type(d).__name__ for d in message.defects],
                  "multipart": message.is_multipart(), "parts": [summary(p) for p in parts]}))
)PY";

// The parser's summary of the message; fails the test when Python cannot run.
inline json::Json parseWithPython(const QByteArray& message)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(message);
    file.flush();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(mailParserScript), file.fileName()});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return json::parse(python.readAllStandardOutput());
}

// The decoded value of the first header of that name, compared without regard to case.
inline std::optional<QString> parsedHeader(const json::Json& headers, const QString& name)
{
    for (const auto& pair : headers)
        if (json::toQString(pair[0]).compare(name, Qt::CaseInsensitive) == 0)
            return json::toQString(pair[1]);
    return std::nullopt;
}

}  // namespace veltrona::test
