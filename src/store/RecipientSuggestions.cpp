/*
 * Suggests known recipients while an address is being typed, and keeps the book they come from.
 * RecipientInput cuts the piece around the cursor out of the field, with the other addresses set
 * aside, and later puts the chosen address in its place. RecipientDirectory merges contacts into a
 * book sorted by date and searches it with that piece. Both sides of the comparison pass through
 * foldedForMatching(), so case and accents do not matter. The folded texts are rebuilt with each
 * recording, which keeps typing cheap.
 */
#include "store/RecipientSuggestions.h"

#include "model/MailAddress.h"

#include <QHash>

#include <algorithm>

namespace veltrona {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';');
}

// Only spaces and tabs: a line break left in a piece must keep it from matching an address.
QString trimmedOfSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    // Text of blanks alone gives an empty string, as the two ends meet.
    return text.sliced(start, end - start).toString();
}

// An absent date counts as the most distant past.
bool isEarlier(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    // Two absent dates are equal, neither being earlier, as sorting requires.
    if (!b)
        return false;
    if (!a)
        return true;
    return *a < *b;
}

}  // namespace

QString foldedForMatching(QStringView text)
{
    // Decomposing splits an accented letter into its base and a mark, and the marks are then
    // dropped: "Élodie" becomes "elodie".
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

// ---- RecipientInput -------------------------------------------------------------------------

std::optional<RecipientInput> RecipientInput::make(const QString& text, TextRange selection,
                                                    const QStringList& excluding)
{
    // Written as a subtraction so that a huge length cannot overflow the sum.
    if (selection.location < 0 || selection.length < 0 || selection.location > text.size()
        || selection.length > text.size() - selection.location)
        return std::nullopt;
    const QStringView selected = QStringView(text).sliced(selection.location, selection.length);
    // A selection across a separator touches several addresses, so there is no single piece to
    // complete.
    if (std::any_of(selected.begin(), selected.end(), isSeparator))
        return std::nullopt;

    qsizetype start = selection.location;
    while (start > 0 && !isSeparator(text[start - 1]))
        --start;
    qsizetype end = selection.end();
    while (end < text.size() && !isSeparator(text[end]))
        ++end;

    RecipientInput input;
    input.text = text;
    input.token = {start, end - start};
    input.query = trimmedOfSpacesAndTabs(QStringView(text).sliced(start, end - start));

    const QString rest = text.left(start) + text.sliced(end);
    QStringList pieces;
    qsizetype pieceStart = 0;
    // Runs one step past the last character so that the final piece, which no separator closes, is
    // taken too.
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || isSeparator(rest[i])) {
            pieces.push_back(rest.sliced(pieceStart, i - pieceStart));
            pieceStart = i + 1;
        }
    }
    pieces += excluding;
    // Trimmed and in lower case, the form that suggestions() looks up contact ids in.
    for (const QString& piece : pieces)
        input.otherAddresses.insert(trimmedOfSpacesAndTabs(piece).toLower());
    return input;
}

RecipientInput::Insertion RecipientInput::inserting(const QString& address, bool appendsSeparator) const
{
    QString replacement;
    // The token includes the blank after the previous separator, so replacing it removes that
    // blank and it has to be put back.
    if (token.location != 0)
        replacement += QLatin1Char(' ');
    replacement += address;
    if (appendsSeparator && token.end() == text.size())
        replacement += QStringLiteral(", ");
    QString newText = text;
    newText.replace(token.location, token.length, replacement);
    return {newText, {token.location + replacement.size(), 0}};
}

// ---- RecipientDirectory ---------------------------------------------------------------------

bool RecipientDirectory::recentFirst(const RecipientContact& a, const RecipientContact& b)
{
    if (isEarlier(b.date, a.date))
        return true;
    if (isEarlier(a.date, b.date))
        return false;
    // The id settles equal dates, since the contacts come out of a hash in no fixed order.
    return a.id() < b.id();
}

void RecipientDirectory::record(const QList<RecipientContact>& contacts)
{
    if (contacts.isEmpty())
        return;

    QHash<QString, RecipientContact> entries;
    entries.reserve(contacts_.size() + contacts.size());
    for (const RecipientContact& contact : contacts_)
        entries.insert(contact.id(), contact);

    // Taken by value because the spelling is changed before the id is read from it.
    for (RecipientContact contact : contacts) {
        // One spelling per address: a host in punycode (as older books kept it) shows in Unicode.
        contact.address = MailAddress::shown(contact.address);
        if (contact.address.isEmpty())
            continue;
        const QString key = contact.id();
        const auto existing = entries.constFind(key);
        if (existing == entries.cend()) {
            entries.insert(key, contact);
            continue;
        }
        RecipientContact merged;
        // On equal dates the new entry wins. Either way a name known to just one of the two
        // survives, so recording a bare address does not lose it.
        if (!isEarlier(contact.date, existing->date)) {
            merged = contact;
            if (!merged.name)
                merged.name = existing->name;
        } else {
            merged = *existing;
            if (!merged.name)
                merged.name = contact.name;
        }
        entries.insert(key, merged);
    }

    QList<RecipientContact> sorted;
    sorted.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        sorted.push_back(it.value());
    std::sort(sorted.begin(), sorted.end(), recentFirst);
    // The list is sorted by now, so what falls off the end are the oldest and undated contacts.
    if (sorted.size() > capacity)
        sorted.resize(capacity);

    contacts_ = std::move(sorted);
    // Has to be rebuilt whenever contacts_ changes: suggestions() reads both lists by the same
    // index.
    folded_.clear();
    folded_.reserve(contacts_.size());
    for (const RecipientContact& contact : contacts_)
        folded_.push_back({foldedForMatching(contact.address).toStdString(),
                           foldedForMatching(contact.name.value_or(QString())).toStdString(), contact.id()});
}

QList<RecipientContact> RecipientDirectory::suggestions(const RecipientInput& input,
                                                        const std::optional<QString>& ownAddress) const
{
    const std::string query = foldedForMatching(input.query).toStdString();
    // An empty query is a prefix of everything and would offer the whole book.
    if (query.empty())
        return {};
    QSet<QString> excluded = input.otherAddresses;
    excluded.insert(ownAddress ? ownAddress->toLower() : QString());

    QList<RecipientContact> prefixed;
    QList<RecipientContact> containing;
    for (qsizetype i = 0; i < contacts_.size(); ++i) {
        const Folded& folded = folded_[i];
        // Exclusion is asked of matches only: most of the book matches nothing.
        if (folded.address.starts_with(query) || folded.name.starts_with(query)) {
            if (excluded.contains(folded.id))
                continue;
            prefixed.push_back(contacts_[i]);
            // Enough prefix matches fill the answer and rank above the others, so the rest of the
            // book need not be read.
            if (prefixed.size() == suggestionLimit)
                break;
        } else if (containing.size() < suggestionLimit
                   && (folded.address.find(query) != std::string::npos || folded.name.find(query) != std::string::npos)) {
            if (excluded.contains(folded.id))
                continue;
            containing.push_back(contacts_[i]);
        }
    }
    // Matches at the start come first, those inside a text only fill up, each group with the most
    // recent ahead. With a limit of 5, 3 of the first kind leave room for 2 of the second.
    prefixed += containing;
    if (prefixed.size() > suggestionLimit)
        prefixed.resize(suggestionLimit);
    return prefixed;
}

}  // namespace veltrona
