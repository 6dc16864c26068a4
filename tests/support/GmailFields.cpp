/*
 * Cuts a JSON answer down to a field selection such as "a,b/c,d(e,f)". select() has the text
 * parsed into a tree of Selection nodes, each name being checked against the shape of the
 * requested resource on the way. applySelection() then walks the answer and that tree together.
 * The answer is cut only after the whole text has parsed, so an invalid selection never gives a
 * partial result.
 */
#include "support/GmailFields.h"

#include <map>
#include <memory>
#include <string>

namespace veltrona::test::fields {

namespace {

// The shape of Gmail's resources, as far as partial responses need it: a field either holds a
// value (no entry) or an object / list of objects of another shape.
struct Shape {
    // Objects and lists of objects look the same here; applySelection() tells them apart from the
    // answer itself.
    std::map<std::string, const Shape*> fields;  // nullptr: a plain value
};

// The shapes point at one another inside this object, so it must stay where it was built: the
// pointers in a copy would still lead to the first one.
struct Shapes {
    Shape header, body, part, message, thread, threadItem, threadList, profile, messageEvent, labelEvent, history,
        historyList;

    Shapes()
    {
        header.fields = {{"name", nullptr}, {"value", nullptr}};
        body.fields = {{"attachmentId", nullptr}, {"size", nullptr}, {"data", nullptr}};
        // A part names itself under "parts", so a selection can go to any depth:
        // "payload/parts/parts/body" is valid for a message.
        part.fields = {{"partId", nullptr}, {"mimeType", nullptr}, {"filename", nullptr},
                       {"headers", &header}, {"body", &body},       {"parts", &part}};
        message.fields = {{"id", nullptr},          {"threadId", nullptr},     {"labelIds", nullptr},
                          {"snippet", nullptr},     {"historyId", nullptr},    {"internalDate", nullptr},
                          {"payload", &part},       {"sizeEstimate", nullptr}, {"raw", nullptr}};
        thread.fields = {{"id", nullptr}, {"snippet", nullptr}, {"historyId", nullptr}, {"messages", &message}};
        threadList.fields = {{"threads", &thread}, {"nextPageToken", nullptr}, {"resultSizeEstimate", nullptr}};
        profile.fields = {{"emailAddress", nullptr}, {"messagesTotal", nullptr}, {"threadsTotal", nullptr},
                          {"historyId", nullptr}};
        messageEvent.fields = {{"message", &message}};
        labelEvent.fields = {{"message", &message}, {"labelIds", nullptr}};
        history.fields = {{"id", nullptr},
                          {"messages", &message},
                          {"messagesAdded", &messageEvent},
                          {"messagesDeleted", &messageEvent},
                          {"labelsAdded", &labelEvent},
                          {"labelsRemoved", &labelEvent}};
        historyList.fields = {{"history", &history}, {"nextPageToken", nullptr}, {"historyId", nullptr}};
    }
};

const Shapes& shapes()
{
    // Built on first use and kept until the program ends, so the pointers handed out by shapeOf()
    // stay valid.
    static const Shapes instance;
    return instance;
}

const Shape* shapeOf(Resource resource)
{
    const Shapes& s = shapes();
    switch (resource) {
    case Resource::Profile: return &s.profile;
    case Resource::ThreadList: return &s.threadList;
    case Resource::Thread: return &s.thread;
    case Resource::Message: return &s.message;
    case Resource::AttachmentBody: return &s.body;
    case Resource::HistoryList: return &s.historyList;
    }
    return nullptr;
}

// A parsed selection: for each named field, either everything below it or a sub-selection.
struct Selection {
    // Wins over `fields` once set: "payload,payload/body" keeps the whole payload, in either
    // order.
    bool everything = false;
    std::map<std::string, std::shared_ptr<Selection>> fields;
};

// A recursive descent parser for one use: the position only moves forward. It holds a reference to
// the text, which must outlive it.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool parse(Selection& into, const Shape* shape, QString* error)
    {
        if (!parseList(into, shape, error))
            return false;
        // A list ends at the first character that cannot continue it, so "id)" parses as "id" and
        // is refused here for the bracket left over.
        if (position_ != text_.size())
            return fail(error);
        return true;
    }

private:
    bool fail(QString* error, const std::string& name = {})
    {
        // Names the field at fault, or the whole text when there is no name to blame.
        if (error)
            *error = QStringLiteral("Invalid field selection %1").arg(QString::fromStdString(name.empty() ? text_ : name));
        return false;
    }

    // Stops at a separator and leaves it for the caller. The name may be empty, as between the
    // commas of "a,,b", which parseItem() refuses. Blanks count as part of a name.
    std::string readName()
    {
        std::string name;
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c == ',' || c == '/' || c == '(' || c == ')')
                break;
            name += c;
            ++position_;
        }
        return name;
    }

    bool parseList(Selection& into, const Shape* shape, QString* error)
    {
        for (;;) {
            if (!parseItem(into, shape, error))
                return false;
            if (position_ < text_.size() && text_[position_] == ',') {
                ++position_;
                continue;
            }
            return true;
        }
    }

    // name[/name...][(list)]
    bool parseItem(Selection& into, const Shape* shape, QString* error)
    {
        const std::string name = readName();
        if (name.empty() || !shape)
            return fail(error, name);
        auto known = shape->fields.find(name);
        if (known == shape->fields.end())
            return fail(error, name);
        // A field named twice shares one node, so "payload/body,payload/headers" keeps both parts
        // of the payload.
        auto& slot = into.fields[name];
        if (!slot)
            slot = std::make_shared<Selection>();
        Selection& child = *slot;
        const Shape* childShape = known->second;
        if (position_ < text_.size() && text_[position_] == '/') {
            ++position_;
            if (!childShape)
                return fail(error, name);
            // Only the path goes down a level. In "a/b,c" the comma is read by the list that holds
            // a, so c is a sibling of a, not of b.
            return parseItem(child, childShape, error);
        }
        if (position_ < text_.size() && text_[position_] == '(') {
            ++position_;
            if (!childShape)
                return fail(error, name);
            if (!parseList(child, childShape, error))
                return false;
            // Reaching the end of the text here means the bracket was never closed.
            if (position_ >= text_.size() || text_[position_] != ')')
                return fail(error);
            ++position_;
            return true;
        }
        child.everything = true;
        return true;
    }

    const std::string& text_;
    std::size_t position_ = 0;
};

// Lists take no level of their own in a selection: "messages/id" applied to a list of messages
// gives a list of objects holding only their id.
json::Json applySelection(const json::Json& value, const Selection& selection)
{
    if (selection.everything)
        return value;
    if (value.is_array()) {
        json::Json list = json::Json::array();
        for (const auto& element : value)
            list.push_back(applySelection(element, selection));
        return list;
    }
    if (!value.is_object())
        return value;
    json::Json object = json::Json::object();
    // Walks the answer, not the selection, so a valid field that the answer lacks is left out
    // without an error.
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto chosen = selection.fields.find(it.key());
        if (chosen != selection.fields.end())
            object[it.key()] = applySelection(it.value(), *chosen->second);
    }
    return object;
}

}  // namespace

std::optional<json::Json> select(const json::Json& answer, Resource resource, const QString& selection, QString* error)
{
    // Must come before the parser, which refuses an empty text for want of a name.
    if (selection.isEmpty())
        return answer;
    const std::string text = selection.toStdString();
    Selection parsed;
    if (!Parser(text).parse(parsed, shapeOf(resource), error))
        return std::nullopt;
    return applySelection(answer, parsed);
}

}  // namespace veltrona::test::fields
