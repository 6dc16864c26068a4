/*
 * Converts a composition to and from the keyed form kept in drafts, and decodes Gmail's answer to
 * a sent message. Writing goes from MailComposition::toKeyed through Thread::Reference::of, which
 * narrows the full thread to the fields a draft keeps, to Reference::toKeyed. Reading runs the
 * same path backwards: Reference::fromKeyed checks the object, then thread() rebuilds a Thread
 * around a partly filled letter. A malformed id or action throws DecodingError, so no half-read
 * composition is returned.
 */
#include "model/MailComposition.h"

#include "platform/Errors.h"

namespace veltrona {

namespace {

constexpr const char* actionKeys[] = {"reply", "forward"};

// A single id, exactly as the header reader would take it from a received message.
bool isSingleID(const QString& value)
{
    // The list comparison makes two checks at once: "<a@b> <c@d>" yields two ids and "x<a@b>"
    // yields one that differs from the whole value, so both fail.
    return MailEnvelope::messageIDs(value) == QStringList{value};
}

}  // namespace

keyed::Value toKeyed(MailAction action)
{
    keyed::Value object = keyed::Value::object();
    object[actionKeys[action == MailAction::reply ? 0 : 1]] = keyed::Value::object();
    return object;
}

MailAction mailActionFromKeyed(const keyed::Value& object)
{
    json::requireObject(object);
    std::optional<MailAction> found;
    int count = 0;
    // Counting instead of stopping at the first hit makes an object with both keys fail; {"reply":
    // {}, "x": 1} counts one and reads as reply.
    for (MailAction action : {MailAction::reply, MailAction::forward}) {
        if (object.contains(actionKeys[action == MailAction::reply ? 0 : 1])) {
            found = action;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(QStringLiteral("Invalid number of keys found, expected one."));
    // A count of one guarantees that found holds a value here.
    const char* key = actionKeys[*found == MailAction::reply ? 0 : 1];
    if (!object.at(key).is_object())
        throw DecodingError(QStringLiteral("%1: not an object").arg(QLatin1String(key)));
    return *found;
}

MailComposition::Thread::Reference MailComposition::Thread::Reference::of(const Thread& thread)
{
    return Reference{thread.id, thread.action, thread.envelope, thread.letter.id, thread.letter.sender, thread.letter.text};
}

MailComposition::Thread MailComposition::Thread::Reference::thread() const
{
    // Letter fields not set below keep their defaults. Passing the result to of() gives an equal
    // Reference again, but the rest of the original letter is gone.
    Letter letter;
    letter.id = message;
    letter.sender = sender;
    letter.text = text;
    letter.envelope = envelope;
    return Thread{id, action, std::move(letter), envelope};
}

keyed::Value MailComposition::Thread::Reference::toKeyed() const
{
    keyed::Value object = keyed::Value::object();
    object["id"] = json::string(id);
    object["action"] = veltrona::toKeyed(action);
    object["envelope"] = envelope.toJson();
    object["message"] = json::string(message);
    object["sender"] = json::string(sender);
    object["text"] = json::string(text);
    return object;
}

MailComposition::Thread::Reference MailComposition::Thread::Reference::fromKeyed(const keyed::Value& object)
{
    json::requireObject(object);
    Reference reference;
    reference.id = json::requiredString(object, "id");
    reference.action = mailActionFromKeyed(json::requiredObject(object, "action"));
    reference.envelope = MailEnvelope::fromJson(json::requiredObject(object, "envelope"));
    reference.message = json::requiredString(object, "message");
    reference.sender = json::requiredString(object, "sender");
    reference.text = json::requiredString(object, "text");

    // These ids are written back into In-Reply-To and References.
    if (!isSingleID(reference.envelope.messageID))
        throw DecodingError(QStringLiteral("envelope: malformed Message-ID"));
    // An empty list passes; a single bad id rejects the whole draft.
    for (const QString& id : reference.envelope.references)
        if (!isSingleID(id))
            throw DecodingError(QStringLiteral("envelope: malformed reference"));
    return reference;
}

keyed::Value MailComposition::toKeyed() const
{
    keyed::Value object = keyed::Value::object();
    object["id"] = keyed::uuid(id);
    // Without a thread the key is left out, and fromKeyed then leaves the optional empty.
    if (thread)
        object["thread"] = Thread::Reference::of(*thread).toKeyed();
    object["isFeedback"] = isFeedback;
    return object;
}

MailComposition MailComposition::fromKeyed(const keyed::Value& object)
{
    json::requireObject(object);
    MailComposition composition;
    composition.id = keyed::requiredUUID(object, "id");
    if (const keyed::Value* thread = json::optionalObject(object, "thread"))
        composition.thread = Thread::Reference::fromKeyed(*thread).thread();
    composition.isFeedback = json::requiredBool(object, "isFeedback");
    return composition;
}

SentMail SentMail::fromJson(const json::Json& object)
{
    json::requireObject(object);
    return SentMail{json::requiredString(object, "id"), json::requiredString(object, "threadId")};
}

}  // namespace veltrona
