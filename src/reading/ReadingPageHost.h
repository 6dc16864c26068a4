#pragma once

#include "look/WindowHost.h"

#include <QString>

#include <optional>

namespace veltrona {

class Mailbox;

// The conversations either side of one in the list, for the reading page's arrows.
struct ConversationNeighbors {
    std::optional<QString> previous;
    std::optional<QString> next;
};

// What a reading page needs of the window that shows it.
class ReadingPageHost : public WindowHost {
public:
    virtual Mailbox& mailbox() const = 0;
    virtual QString logoKey() const = 0;
    virtual ConversationNeighbors conversationNeighbors(const QString& id) const = 0;
};

}  // namespace veltrona
