#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace veltrona::test {

// What a search can look at in one message.
struct SearchableMessage {
    QStringList labels;
    QString from, to, cc, bcc, subject, body;
    QStringList filenames;
};

// The part of Gmail's search grammar the program and its tests use: words and "quoted phrases"
// (all must match), "-" negation, "OR", ( ) groups, { } alternatives, and the operators from:,
// to:, cc:, bcc:, subject: (each taking a word, a phrase or a group), in: (inbox, sent, archive,
// drafts, trash, spam, anywhere), is: (unread, read, starred), label: and has:attachment.
// Words match whole words, letter case aside; an address or phrase matches as a run of words.
class GmailQuery {
public:
    explicit GmailQuery(const QString& text);
    ~GmailQuery();
    GmailQuery(GmailQuery&&) noexcept;
    GmailQuery& operator=(GmailQuery&&) noexcept;

    bool matches(const SearchableMessage& message) const;
    // Whether the query itself reaches into the trash or spam (otherwise they are left out).
    bool reachesSpamOrTrash() const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

}  // namespace veltrona::test
