/*
 * Builds a small fixed mailbox in memory and serves it to the rest of the program. Samples hold
 * the raw texts and ages; conversationOf and letterOf turn them into list rows and letters, and a
 * question sent by the owner is added to the first conversation. data() does this once, inside a
 * static, along with folded search texts, and the rows, letters, address book and search all read
 * from that result. The references handed out point into statics, so they do not go stale when
 * more calls follow.
 */
#include "store/DemoMail.h"

#include "model/MailEnvelope.h"

#include <QByteArray>
#include <QDateTime>
#include <QThreadPool>

#include <algorithm>

namespace veltrona {

namespace {

// A namespace-level object, like `recipe` below, so data() must not be reached from another file's
// static initialisation, when these might not exist yet.
const QString domain = QStringLiteral("example.com");

struct Person {
    QString firstName;
    QString lastName;
    QString fullName() const { return firstName + QLatin1Char(' ') + lastName; }
};

const Person& owner()
{
    static const Person person{QStringLiteral("Camille"), QStringLiteral("Renaud")};
    return person;
}

// The four correspondents, in the order the inbox meets them.
const Person& correspondent(int index)
{
    // `index` must be 0 to 3. Index 0 is also the person the owner's question goes to, which
    // letterOf, reservationRequest and searchableText count on.
    static const Person people[] = {
        {QStringLiteral("Léa"), QStringLiteral("Moreau")},
        {QStringLiteral("Hugo"), QStringLiteral("Lambert")},
        {QStringLiteral("Inès"), QStringLiteral("Garnier")},
        {QStringLiteral("Théo"), QStringLiteral("Marchand")},
    };
    return people[index];
}

// "Cinéma du quartier" writes from cinema@ the demo domain.
QString addressOf(const QString& displayName)
{
    const qsizetype space = displayName.indexOf(QLatin1Char(' '));
    const QString firstWord = space < 0 ? displayName : displayName.left(space);
    return foldedForMatching(firstWord) + QLatin1Char('@') + domain;
}

const QString& demoOwnerAddress()
{
    static const QString address = owner().firstName.toLower() + QLatin1Char('@') + domain;
    return address;
}

// One mail as written by hand. conversationOf and letterOf both read it, so the list row and the
// letter agree on id, sender and date.
struct Sample {
    QString id;
    QString subject;
    QString sender;
    qint64 age;  // seconds before the anchor
    bool unread;
    QString body;
};

const QString recipe = QStringLiteral(
    "Recette du pain\n\n"
    "Mélange 500 g de farine, 350 ml d’eau, 10 g de sel et 2 g de levure sèche.\n"
    "Laisse la pâte au frais toute la nuit.\n"
    "Façonne le pain, puis fais-le cuire environ 40 minutes à 230 °C.\n");

// `letters` and `searchTexts` have the same keys, and each list of texts follows the order of its
// letters.
struct Data {
    QDateTime anchor;
    QList<Conversation> conversations;
    QList<Conversation> archivedConversations;
    QList<Conversation> sentConversations;
    QHash<QString, QList<Letter>> letters;
    // Per conversation, the searchable text of each letter, already folded.
    QHash<QString, QStringList> searchTexts;
};

// Ages must rise from one sample to the next, because the inbox keeps this order and nothing sorts
// it later: 3600 is one hour ago, 278000 a little over three days. The ids demo-1, demo-2 and
// demo-4 are tested for further down and bring extra content, so they cannot be renamed here
// alone.
QList<Sample> inboxSamples()
{
    return {
        {QStringLiteral("demo-1"), QStringLiteral("Une table pour samedi"), correspondent(0).fullName(), 3600, true,
         QStringLiteral("On a une table pour quatre samedi à 19 h 30, près de la fenêtre.\n\n"
                        "J’ai réservé à mon nom. Si tu arrives en avance, je serai à la librairie au coin de la rue.\n\n"
                        "À samedi,\n")
             + correspondent(0).firstName},
        {QStringLiteral("demo-2"), QStringLiteral("Les photos de la côte"), correspondent(1).fullName(), 19200, true,
         QStringLiteral("J’ai retrouvé les photos de notre balade. Sur la dernière, on voit le phare à travers la "
                        "brume. Je te la montrerai dimanche.")},
        {QStringLiteral("demo-3"), QStringLiteral("Le programme de décembre"), QStringLiteral("Cinéma du quartier"),
         92400, false,
         QStringLiteral("Les séances du dimanche matin reprennent en décembre. Le programme complet sera disponible "
                        "à l’accueil à partir de jeudi.")},
        {QStringLiteral("demo-4"), QStringLiteral("La recette du pain"), correspondent(2).fullName(), 182000, false,
         QStringLiteral("Je laisse la pâte au frais toute la nuit. Si tu veux essayer, commence avec 500 g de farine "
                        "et ajoute l’eau petit à petit.")},
        {QStringLiteral("demo-5"), QStringLiteral("Visite de l’atelier"), correspondent(3).fullName(), 278000, false,
         QStringLiteral("L’atelier sera ouvert vendredi entre midi et deux. Passe quand tu veux, la porte sur la cour "
                        "est la plus facile à trouver.")},
    };
}

Sample archivedSample()
{
    return {QStringLiteral("demo-6"), QStringLiteral("Le livre est arrivé"), QStringLiteral("Librairie du passage"),
            432000, false, QStringLiteral("Le livre que tu as réservé t’attend à la librairie.")};
}

Conversation conversationOf(const Sample& sample, const QDateTime& anchor)
{
    Conversation conversation;
    conversation.id = sample.id;
    conversation.subject = sample.subject;
    conversation.correspondent = sample.sender;
    // The snippet is the first line, or the whole body when it has no line feed. For demo-1 it
    // stops before the blank line, so the second paragraph stays out.
    const qsizetype lineFeed = sample.body.indexOf(QLatin1Char('\n'));
    conversation.snippet = lineFeed < 0 ? sample.body : sample.body.left(lineFeed);
    conversation.date = anchor.addSecs(-sample.age);
    conversation.unread = sample.unread;
    return conversation;
}

// The letter takes the sample's id, so it shares one id with its conversation. Search and the
// address book read the subject and reply addresses from the envelope, so the headers must be
// complete before it is made.
Letter letterOf(const Sample& sample, const QDateTime& anchor)
{
    Letter letter;
    letter.id = sample.id;
    letter.sender = sample.sender;
    letter.date = anchor.addSecs(-sample.age);
    letter.text = sample.body;

    MailEnvelope::Headers headers;
    headers.subject = sample.subject;
    headers.messageID = QLatin1Char('<') + sample.id + QLatin1Char('@') + domain + QLatin1Char('>');
    headers.from = addressOf(sample.sender);
    headers.to = demoOwnerAddress();
    if (sample.id == QLatin1String("demo-2"))
        headers.cc = correspondent(0).fullName() + QStringLiteral(" <") + addressOf(correspondent(0).fullName())
                     + QLatin1Char('>');
    letter.envelope = MailEnvelope::make(headers);

    if (sample.id == QLatin1String("demo-4")) {
        // The attachment is carried as text inside the letter: UTF-8 bytes in URL-safe Base64
        // without the closing padding, so 5 bytes take 7 characters instead of 8.
        const QByteArray bytes =
            recipe.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        letter.attachments.push_back(
            {0, QStringLiteral("Recette du pain.txt"), MailAttachment::Inline{QString::fromLatin1(bytes)}});
    }
    return letter;
}

// The owner's question that the first conversation answers.
Letter reservationRequest(const QDateTime& anchor)
{
    const QString to = addressOf(correspondent(0).fullName());
    Letter letter;
    letter.id = QStringLiteral("demo-earlier");
    letter.sender = owner().fullName();
    // Two hours before the anchor: the first step is the age of demo-1, the answer, and the second
    // puts the question an hour ahead of it. A new age for that sample needs the same change here.
    letter.date = anchor.addSecs(-3600).addSecs(-3600);
    letter.text = QStringLiteral("Salut ") + correspondent(0).firstName
                  + QStringLiteral(", tu as réussi à réserver pour samedi ?");
    // A set sentTo marks the letter as the owner's own: searchableText then names the
    // correspondent as recipient, and recipientDirectory passes over it.
    letter.sentTo = to;

    MailEnvelope::Headers headers;
    // The demo-1 sample and the sent row in data() hold this subject as separate literals, so the
    // three have to change together.
    headers.subject = QStringLiteral("Une table pour samedi");
    headers.messageID = QStringLiteral("<reservation@") + domain + QLatin1Char('>');
    headers.from = demoOwnerAddress();
    headers.to = to;
    headers.sent = true;
    letter.envelope = MailEnvelope::make(headers);
    return letter;
}

QString searchableText(const Letter& letter)
{
    QStringList pieces{letter.sender};
    if (letter.sentTo)
        pieces.push_back(correspondent(0).fullName() + QStringLiteral(" <") + *letter.sentTo + QLatin1Char('>'));
    else
        pieces.push_back(owner().fullName() + QStringLiteral(" <") + demoOwnerAddress() + QLatin1Char('>'));
    pieces.push_back(letter.envelope ? letter.envelope->subject : QString());
    pieces.push_back(letter.text);
    if (letter.envelope)
        pieces += letter.envelope->replyAddresses;
    // The line feed between pieces keeps a term from matching across the end of one and the start
    // of the next.
    return pieces.join(QLatin1Char('\n'));
}

// The first caller runs the build, and callers arriving meanwhile wait for it, as C++ guarantees
// for a local static. Nothing inside the build may call data() again.
const Data& data()
{
    static const Data built = [] {
        Data d;
        // Read once, so the gaps between the demo dates are exactly those of the ages.
        d.anchor = QDateTime::currentDateTimeUtc();
        const QList<Sample> inbox = inboxSamples();
        const Sample archived = archivedSample();

        for (const Sample& sample : inbox)
            d.conversations.push_back(conversationOf(sample, d.anchor));
        d.archivedConversations.push_back(conversationOf(archived, d.anchor));

        const Letter request = reservationRequest(d.anchor);
        Conversation sent;
        // The sent row carries the id of the inbox conversation, so looking it up in `letters`
        // gives both the question and its answer.
        sent.id = QStringLiteral("demo-1");
        sent.subject = QStringLiteral("Une table pour samedi");
        sent.correspondent = request.sentTo.value_or(QString());
        sent.snippet = request.text;
        sent.date = request.date;
        d.sentConversations.push_back(sent);

        QList<Sample> all = inbox;
        all.push_back(archived);
        for (const Sample& sample : all) {
            QList<Letter> letters;
            // The question goes in ahead of the answer to keep the letters oldest first.
            if (sample.id == QLatin1String("demo-1"))
                letters.push_back(request);
            letters.push_back(letterOf(sample, d.anchor));
            QStringList texts;
            for (const Letter& letter : letters)
                texts.push_back(foldedForMatching(searchableText(letter)));
            d.searchTexts.insert(sample.id, texts);
            d.letters.insert(sample.id, letters);
        }
        return d;
    }();
    return built;
}

}  // namespace

void DemoMail::readAhead()
{
    QThreadPool::globalInstance()->start([] { data(); });
}

const QString& DemoMail::ownerName()
{
    static const QString name = owner().fullName();
    return name;
}

const QString& DemoMail::ownerAddress()
{
    return demoOwnerAddress();
}

const QList<Conversation>& DemoMail::conversations()
{
    return data().conversations;
}

const QList<Conversation>& DemoMail::archivedConversations()
{
    return data().archivedConversations;
}

const QList<Conversation>& DemoMail::sentConversations()
{
    return data().sentConversations;
}

const QHash<QString, QList<Letter>>& DemoMail::letters()
{
    return data().letters;
}

RecipientDirectory DemoMail::recipientDirectory()
{
    QList<RecipientContact> contacts;
    for (const QList<Letter>& letters : data().letters) {
        for (const Letter& letter : letters) {
            // Leaves out the owner's own letter and letters without a reply address, so that
            // first() below has an element to return.
            if (letter.sentTo || !letter.envelope || letter.envelope->replyAddresses.isEmpty())
                continue;
            contacts.push_back({letter.envelope->replyAddresses.first(), letter.sender, letter.date});
        }
    }
    RecipientDirectory directory;
    directory.record(contacts);
    return directory;
}

bool DemoMail::matches(const QString& conversationID, const QStringList& terms)
{
    const auto texts = data().searchTexts.constFind(conversationID);
    if (texts == data().searchTexts.cend())
        return false;
    QStringList folded;
    folded.reserve(terms.size());
    // The stored texts were folded when built, so a term needs the same folding to be found in
    // them.
    for (const QString& term : terms)
        folded.push_back(foldedForMatching(term));
    // The terms must all be in the same letter. In demo-1 "réussi" is in the question and
    // "fenêtre" in the answer, so each alone matches but the two together do not. With no terms,
    // all_of is true and a conversation with letters matches.
    for (const QString& text : *texts) {
        const auto contained = [&](const QString& term) { return text.contains(term); };
        if (std::all_of(folded.cbegin(), folded.cend(), contained))
            return true;
    }
    return false;
}

}  // namespace veltrona
