// How the loopback mailbox takes a request: the bearer token, the users/me base, scripted faults,
// and the multipart batch endpoint with the requests it encloses.
#include "support/GmailMailboxState.h"

#include <QUuid>

namespace veltrona::test {

// The first rule in list order that fits is used, and taking it spends one of its uses. BatchParts
// and BatchType rules are passed over unless the batch endpoint itself asks; the other kinds can
// match on either route.
std::optional<Fault> GmailMailbox::State::takeFault(const QString& routeText, bool batchRoute)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        FaultRule& rule = faults[i];
        const bool batchOnly = rule.fault.kind == Fault::Kind::BatchParts || rule.fault.kind == Fault::Kind::BatchType;
        if (batchOnly != batchRoute && batchOnly)
            continue;
        // The match is a search, so an unanchored pattern fits anywhere in the route text.
        if (!rule.pattern.match(routeText).hasMatch())
            continue;
        // Copied before the rule may be removed, because rule refers into the list.
        Fault fault = rule.fault;
        // A rule with remaining 2 serves twice and then goes; one that starts at 0 or below is
        // never counted down and stays for good.
        if (rule.remaining > 0 && --rule.remaining == 0)
            faults.removeAt(i);
        return fault;
    }
    return std::nullopt;
}

Answer GmailMailbox::State::faultAnswer(const Fault& fault)
{
    if (fault.kind == Fault::Kind::Body) {
        Answer answer;
        answer.status = fault.status;
        answer.headers.emplace_back("Content-Type", fault.contentType);
        answer.body = fault.body;
        return answer;
    }
    Answer answer = errorAnswer(fault.status, fault.status == 429 ? QStringLiteral("Too many concurrent requests for user")
                                                                   : QStringLiteral("Scripted failure"),
                                fault.reason);
    if (fault.retryAfter)
        answer.headers.emplace_back("Retry-After", *fault.retryAfter);
    return answer;
}

// A fault that replaces the answer keeps route from running, so the request changes nothing in the
// mailbox. The other faults let it run and then spoil the result.
Answer GmailMailbox::State::dispatch(const QByteArray& method, const QStringList& segments, const QueryList& query,
                                     const QByteArray& body, bool inBatch)
{
    // Patterns see decoded segments without the base or the query, such as "threads/abc".
    const QString routeText = segments.join(u'/');
    Answer answer;
    const auto fault = takeFault(routeText, false);
    if (fault && (fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Body)) {
        // An enclosed request has no connection of its own to drop, so inside a batch a Drop falls
        // through to a normal answer, though the rule's use is spent.
        answer = faultAnswer(*fault);
    } else if (fault && fault->kind == Fault::Kind::Drop && !inBatch) {
        answer.drop = true;
    } else {
        answer = route(method, segments, query, body);
        if (fault && fault->kind == Fault::Kind::Rewrite) {
            Json json = json::parse(answer.body);
            fault->rewrite(json);
            answer.body = json::serialize(json);
        } else if (fault && fault->kind == Fault::Kind::Truncated) {
            // A part is cut here, to half its body (101 bytes become 50), so the multipart framing
            // around it stays whole. A lone answer only gets the flag.
            if (inBatch)
                answer.body = answer.body.left(answer.body.size() / 2);
            else
                answer.truncate = true;
        } else if (fault && !inBatch) {
            sendBadly(answer, *fault);
        }
    }
    // Recorded after the answer is known, so the entry carries its final status; a dropped request
    // keeps the default 200.
    served.push_back(ServedRequest{method, routeText, query, body, inBatch, answer.status});
    return answer;
}

bool GmailMailbox::State::authorised(const RecordedRequest& request) const
{
    return request.header("Authorization") == "Bearer " + token.toUtf8();
}

// Splitting comes before percent-decoding, so an encoded slash stays inside its segment:
// "threads/a%2Fb" gives "threads" and "a/b". Outside the base the list is empty and underBase is
// false.
QStringList GmailMailbox::State::segmentsOf(const QByteArray& rawPath, bool& underBase)
{
    static const QByteArray base = "/gmail/v1/users/me/";
    underBase = rawPath.startsWith(base);
    QStringList segments;
    if (!underBase)
        return segments;
    for (const QByteArray& piece : rawPath.mid(base.size()).split('/'))
        segments.push_back(QString::fromUtf8(QByteArray::fromPercentEncoding(piece)));
    return segments;
}

Answer GmailMailbox::State::batch(const RecordedRequest& request)
{
    // The batch takes its own fault before any enclosed request takes one, so a broad pattern is
    // spent on the batch first.
    const auto fault = takeFault(QStringLiteral("batch"), true);
    if (fault && (fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Body)) {
        Answer answer = faultAnswer(*fault);
        served.push_back(ServedRequest{request.method, "batch", {}, request.body, false, answer.status});
        return answer;
    }
    // A dropped batch runs none of its enclosed requests and leaves no entry in served.
    if (fault && fault->kind == Fault::Kind::Drop) {
        Answer answer;
        answer.drop = true;
        return answer;
    }
    const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
    const QByteArray boundary = mime::parameter(contentType, "boundary").value_or(QString()).toUtf8();
    if (request.method != "POST" || mime::bareValue(contentType).toLower() != "multipart/mixed" || boundary.isEmpty())
        return errorAnswer(400, "Invalid multipart request with 0 mime parts.", "badRequest");

    // The enclosed requests, read as Google reads them: MIME part header, blank line, HTTP request.
    QList<QByteArray> chunks;
    {
        // With bare newlines, delimiter lines compare exactly and one search finds the blank line,
        // whichever line ending the client used.
        const QByteArray normalised = QByteArray(request.body).replace("\r\n", "\n");
        const QList<QByteArray> pieces = ('\n' + normalised).split('\n');
        QByteArray current;
        bool inside = false;
        for (const QByteArray& line : pieces) {
            // With boundary "b", the lines --b, X, --b, Y, --b-- give the chunks "X\n" and "Y\n".
            // Text before the first delimiter is ignored, and a part with no delimiter after it is
            // not kept.
            if (line == "--" + boundary || line == "--" + boundary + "--") {
                if (inside)
                    chunks.push_back(current);
                current.clear();
                inside = line == "--" + boundary;
                continue;
            }
            if (inside)
                current += line + '\n';
        }
    }
    if (chunks.isEmpty())
        return errorAnswer(400, "Invalid multipart request with 0 mime parts.", "badRequest");
    // Checked before anything is dispatched, so a batch of 101 has no effect at all, while 100 is
    // accepted.
    if (chunks.size() > 100)
        return errorAnswer(400, "Too many requests in batch", "badRequest");

    QList<Answer> answers;
    // Each chunk adds exactly one answer, errors included, so the answers stay in request order
    // and one bad part does not stop the rest.
    for (const QByteArray& chunk : chunks) {
        QByteArray afterPartHeader;
        const MimeHeaders partHeaders = mime::parse(chunk).first;
        const qsizetype blank = chunk.indexOf("\n\n");
        afterPartHeader = blank < 0 ? QByteArray() : chunk.mid(blank + 2);
        bool http = false;
        for (const auto& [name, value] : partHeaders)
            http |= name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value.trimmed() == "application/http";
        const QList<QByteArray> requestLine = afterPartHeader.left(afterPartHeader.indexOf('\n')).trimmed().split(' ');
        if (!http || requestLine.size() < 2) {
            answers.push_back(errorAnswer(400, "Invalid part", "badRequest"));
            continue;
        }
        // The path stays percent-encoded here because segmentsOf does the decoding.
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        RecordedRequest enclosed;
        enclosed.method = requestLine[0];
        enclosed.path = question < 0 ? target : target.left(question);
        enclosed.query = question < 0 ? QByteArray() : target.mid(question + 1);
        bool underBase = false;
        const QStringList segments = segmentsOf(enclosed.path, underBase);
        if (!underBase) {
            answers.push_back(errorAnswer(404, "Not Found"));
            continue;
        }
        // The part's own headers and body are not passed on; the token was checked once, on the
        // outer request.
        answers.push_back(dispatch(enclosed.method, segments, enclosed.queryItems(), {}, true));
    }
    // This entry follows those of the enclosed requests and says 200 even if some of them failed.
    served.push_back(ServedRequest{request.method, "batch", {}, request.body, false, 200});

    // With three answers, a delta of 2 repeats the last one to make five, and -2 leaves one.
    // Removal stops at an empty list.
    if (fault && fault->kind == Fault::Kind::BatchParts) {
        for (int i = 0; i < fault->partsDelta; ++i)
            answers.push_back(answers.last());
        for (int i = 0; i < -fault->partsDelta && !answers.isEmpty(); ++i)
            answers.removeLast();
    }
    const QByteArray answerBoundary = "batch_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray out;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Answer& part = answers[i];
        out += "--" + answerBoundary + "\r\n";
        out += "Content-Type: application/http\r\n";
        // Numbered by position from 1, after parts were added or removed, not taken from the
        // request's Content-ID.
        out += "Content-ID: <response-item" + QByteArray::number(i + 1) + ">\r\n\r\n";
        out += "HTTP/1.1 " + QByteArray::number(part.status) + ' ' + (part.status == 200 ? "OK" : "Error") + "\r\n";
        for (const auto& [name, value] : part.headers)
            out += name + ": " + value + "\r\n";
        // The extra line break ends the part's headers, even when the answer has none of its own.
        out += "Vary: Origin\r\n\r\n";
        out += part.body + "\r\n";
    }
    out += "--" + answerBoundary + "--\r\n";
    Answer answer;
    // BatchType changes only the declared type; the body is still multipart.
    answer.headers.emplace_back("Content-Type", fault && fault->kind == Fault::Kind::BatchType
                                                    ? fault->contentType
                                                    : "multipart/mixed; boundary=" + answerBoundary);
    answer.body = out;
    if (fault && fault->kind == Fault::Kind::Truncated)
        answer.truncate = true;
    if (fault)
        sendBadly(answer, *fault);
    return answer;
}

// Kinds other than Cut and Stall leave the answer as it is, so callers may pass any fault.
void GmailMailbox::State::sendBadly(Answer& answer, const Fault& fault)
{
    if (fault.kind == Fault::Kind::Cut)
        answer.cutAfter = fault.cutAfter;
    else if (fault.kind == Fault::Kind::Stall)
        answer.delay = fault.delay;
}

Answer GmailMailbox::State::handle(const RecordedRequest& request)
{
    // The token comes first, so a refused request spends no fault. Its entry holds the full raw
    // path, not the shortened route text.
    if (!authorised(request)) {
        Answer answer = errorAnswer(401, "Request had invalid authentication credentials.", "authError");
        served.push_back(ServedRequest{request.method, QString::fromUtf8(request.path), request.queryItems(),
                                       request.body, false, 401});
        return answer;
    }
    if (request.path == "/batch")
        return batch(request);
    bool underBase = false;
    const QStringList segments = segmentsOf(request.path, underBase);
    // Answered before dispatch, so it spends no fault and is not recorded.
    if (!underBase)
        return errorAnswer(404, "Not Found");
    return dispatch(request.method, segments, request.queryItems(), request.body, false);
}

}  // namespace veltrona::test
