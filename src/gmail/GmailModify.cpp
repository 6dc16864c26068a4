#include "gmail/Gmail.h"

namespace veltrona {

namespace {

constexpr int modifyUnits = gmailCost::threadsModify;

// The label change of each action: one key, one label.
json::Json labelChange(ConversationAction action)
{
    json::Json body = json::Json::object();
    switch (action) {
    case ConversationAction::archive:
        body["removeLabelIds"] = json::Json::array({"INBOX"});
        break;
    case ConversationAction::markRead:
        body["removeLabelIds"] = json::Json::array({"UNREAD"});
        break;
    case ConversationAction::markUnread:
        body["addLabelIds"] = json::Json::array({"UNREAD"});
        break;
    }
    return body;
}

}  // namespace

QCoro::Task<void> GmailClient::modify(QString threadId, ConversationAction action) const
{
    const GmailClient client = *this;
    HttpRequest request = client.makeRequest({QStringLiteral("threads"), threadId, QStringLiteral("modify")},
                                             {{QStringLiteral("fields"), QStringLiteral("id")}});
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.body = json::serialize(labelChange(action));
    // The transport may send it again after a lost connection: adding or removing the same labels
    // twice leaves the thread as once. A rate limit still ends it at once, as for any POST.
    request.repeatable = true;
    const HttpResponse response = co_await client.perform(std::move(request), modifyUnits, GmailRequestPacer::Priority::Normal);
    if (response.status == 403) {
        const auto forbidden = Forbidden::decode(response.body);
        if (forbidden && forbidden->missingScope())
            throw GmailError::modificationPermission();
    }
    if (response.status != 200)
        throw GmailError::status(response.status);
}

}  // namespace veltrona
