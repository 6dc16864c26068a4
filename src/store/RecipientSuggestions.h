#pragma once

// The local address book and the address being typed in a recipient field.

#include "model/RecipientContact.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace veltrona {

// Case- and diacritic-insensitive form of a text, without locale: canonical decomposition with the
// non-spacing marks dropped, then case folding. Widths are not folded (a full-width letter stays
// apart from its ordinary form).
QString foldedForMatching(QStringView text);

// A piece of a text, in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The address being typed around the caret of a recipient field. Pieces are separated by "," or
// ";"; the token is the piece holding the selection.
struct RecipientInput {
    QString text;
    TextRange token;             // separators excluded, leading spaces included
    QString query;               // the token trimmed of spaces and tabs
    QSet<QString> otherAddresses;  // the other pieces and the excluded addresses, trimmed, lower case

    // None when the selection lies outside the text or itself holds a separator. `excluding` are
    // the addresses of the other recipient fields.
    static std::optional<RecipientInput> make(const QString& text, TextRange selection,
                                              const QStringList& excluding = {});

    struct Insertion {
        QString text;
        TextRange selection;  // empty, right after the inserted address
        friend bool operator==(const Insertion&, const Insertion&) = default;
    };
    // The field with the token replaced by `address` (after one space unless the token starts the
    // field), followed by ", " when `appendsSeparator` and the token ends the field.
    Insertion inserting(const QString& address, bool appendsSeparator) const;
};

// The local address book: one contact per lower-cased address, most recent first, at most
// `capacity` of them.
class RecipientDirectory {
public:
    static constexpr qsizetype capacity = 2000;
    static constexpr qsizetype suggestionLimit = 5;

    const QList<RecipientContact>& contacts() const { return contacts_; }

    // Merges contacts in. Invalid addresses are skipped; for an address already known the more
    // recent record (ties go to the new one) gives spelling and date, and a missing name is taken
    // from the other record.
    void record(const QList<RecipientContact>& contacts);

    // At most five contacts whose address or name contains the query, those that start with it
    // first, leaving out the input's other addresses and `ownAddress`.
    QList<RecipientContact> suggestions(const RecipientInput& input,
                                        const std::optional<QString>& ownAddress) const;

    friend bool operator==(const RecipientDirectory& a, const RecipientDirectory& b)
    {
        return a.contacts_ == b.contacts_;
    }

private:
    // In UTF-8, where a byte search finds what a search by character finds: the whole book is
    // searched on every key, and the byte search runs at memory speed.
    struct Folded {
        std::string address;
        std::string name;
        QString id;  // the contact's id, kept so a key lowers no address of the book
    };

    static bool recentFirst(const RecipientContact& a, const RecipientContact& b);

    QList<RecipientContact> contacts_;
    // Matching forms of `contacts_`, index for index, so typing never folds the whole book again.
    QList<Folded> folded_;
};

}  // namespace veltrona
