// A switch of appearance while the program runs: every part of the composer and of the inline reply
// looks, after light → dark → light, exactly as one made afresh in that appearance.
#include "ComposeFixture.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeSendButton.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/RecipientField.h"
#include "compose/ReplyContact.h"
#include "compose/ReplyRecipients.h"
#include "compose/SenderPhoto.h"
#include "support/Async.h"
#include "support/LiveAppearance.h"

#include <memory>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Builds the same values at each call, so two views made from separate calls show the same
// content. Another recipient and a Cc address are included beside the account's own address, which
// gives the reply header more than one person to deal with.
Letter letter()
{
    Letter result;
    result.id = "m1";
    result.sender = "Alice Martin <alice@exemple.fr>";
    result.text = "Bonjour";
    MailEnvelope envelope;
    envelope.subject = "Point";
    envelope.messageID = "<m1@exemple.fr>";
    envelope.references = {envelope.messageID};
    envelope.replyAddresses = {"alice@exemple.fr"};
    envelope.toAddresses = QStringList{"moi@exemple.fr", "bob@exemple.fr"};
    envelope.ccAddresses = QStringList{"carol@exemple.fr"};
    result.envelope = envelope;
    return result;
}

MailComposition threaded(MailAction action)
{
    MailComposition composition;
    // Kept in a local so that the letter and the envelope come from one call. The dereference is
    // fine because letter() sets the envelope.
    const Letter answered = letter();
    composition.thread = MailComposition::Thread{"t1", action, answered, *answered.envelope};
    return composition;
}

QList<OutgoingAttachment> attachments()
{
    // The identifiers are fixed and not freshly created, so each list built here is identical and
    // cannot itself cause a difference between two views.
    return {{QUuid(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}")), "compte-rendu.pdf", "pdf"},
            {QUuid(QStringLiteral("{2b4e28ba-2fa1-11d2-883f-0016d3cca427}")), "photo.jpg", "jpg"}};
}

// What a live switch to dark leaves, kept under screenshots/ to be looked at.
auto keepDarkPicture(const QString& prefix)
{
    // The prefix is captured by copy because the callback is used after this function has
    // returned. It also keeps the pictures of the three tests apart, since they share some subject
    // names.
    return [prefix](const AppearanceSubject& subject, QWidget* view, const char* appearance) {
        // Compares the characters and not the pointers. In any other appearance no picture is
        // kept.
        if (QLatin1String(appearance) != QLatin1String("dark"))
            return;
        const QString folder = QDir::currentPath() + "/screenshots";
        QDir().mkpath(folder);
        view->window()->grab().save(folder + "/" + prefix + "-" + appearanceFileName(subject.name, appearance) + ".png");
    };
}

}  // namespace

class ComposeLiveAppearance : public ComposeTest {
protected:
    // Runs even when an assertion ends the test early, so a switch left at dark does not carry
    // over into the next test.
    void TearDown() override { applyAppearance(VeltronaAppearance::light); }

    // Signed in without the right to send: the composers offer the authorisation.
    void openWithoutSendRight()
    {
        // Stores an account that connects but may not send, as the two assertions at the end
        // confirm. It must be in place before the mailbox starts.
        auth->stored = FakeAuthorization::account(gmail.address(), false, false);
        // Clients made by this factory talk to the fixture's local server and share its pacer. The
        // mailbox is built by hand here, instead of through openStore(), and start() is waited for
        // before its state is read.
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory);
        waitFor(store->start());
        ASSERT_TRUE(store->connected());
        ASSERT_FALSE(store->canSend());
    }

    // The inline reply and the composer, as the state of the account shows them.
    std::vector<AppearanceSubject> accountStates()
    {
        std::vector<AppearanceSubject> all = subjects();
        // Keeps three subjects by name, so these strings must match the names in subjects(). A
        // subject renamed there would silently drop out of the authorisation and demo tests.
        std::erase_if(all, [](const AppearanceSubject& subject) {
            const QLatin1String name(subject.name);
            return name != QLatin1String("inline reply") && name != QLatin1String("compact composer")
                   && name != QLatin1String("reply sheet");
        });
        return all;
    }

    // Returns recipes, not widgets: each entry has a name, a size, a function that builds the view
    // in a given host and, for some, a step that brings it into the wanted state. The builders
    // refer to the mailbox itself, so the store must be open before this is called and must not be
    // replaced while the list is in use.
    std::vector<AppearanceSubject> subjects()
    {
        Mailbox& mailbox = *store;
        // A reply header over a draft of its own, its copy rows open when asked.
        auto header = [&mailbox](bool copies) {
            return [&mailbox, copies](QWidget* host) -> QWidget* {
                // The draft is held by a shared pointer in both callbacks, so it lives as long as
                // the header does and not just until the builder returns. Each view built gets a
                // draft of its own.
                auto draft = std::make_shared<DraftFields>();
                draft->recipients = "alice@exemple.fr";
                if (copies) {
                    // An empty but present Cc opens its row, so one picture shows both an empty
                    // copy row and a filled one.
                    draft->cc = QString();
                    draft->bcc = QString("bob@exemple.fr");
                }
                return new ReplyRecipients(
                    letter(), mailbox, {[draft] { return *draft; }, [draft](DraftFields fields) { *draft = fields; }},
                    {}, {}, host);
            };
        };
        // A recipient field showing its suggestions for "al".
        auto suggesting = [&mailbox](bool compact) {
            return [&mailbox, compact](QWidget* host) -> QWidget* {
                RecipientField::Options options;
                options.isCompact = compact;
                options.autofocus = false;
                options.label = "Destinataires";
                options.placeholder = "Nom ou adresse e-mail";
                auto* field = new RecipientField(mailbox, options, host);
                field->setText("al");
                return field;
            };
        };
        // Runs on the finished view. The cast is valid because the table pairs this step only with
        // builders that return a RecipientField. The suggestions do not have to be there at once,
        // so it waits until they are shown.
        auto showSuggestions = [](QWidget* view) {
            auto* field = static_cast<RecipientField*>(view);
            field->edit("al", TextRange{2, 0});
            EXPECT_TRUE(spinUntil([field] { return field->suggestionsShown(); }));
        };
        // The composition is captured by value and copied into each view, so the same recipe can
        // be used several times without one view affecting another.
        auto composer = [&mailbox](MailComposition composition, ComposeView::Presentation presentation) {
            return [&mailbox, composition, presentation](QWidget* host) -> QWidget* {
                return new ComposeView(composition, mailbox, presentation, {}, host);
            };
        };
        return {
            {"inline reply", {620, 250},
             [&mailbox](QWidget* host) { return new InlineReply("t1", letter(), mailbox, {}, host); }},
            {"reply header", {560, 40}, header(false)},
            {"reply header with copies", {560, 110}, header(true)},
            {"reply contact chip", {220, 24},
             [](QWidget* host) {
                 return new ReplyContact("Alice Martin", {"alice@exemple.fr", "bob@exemple.fr"}, std::nullopt, host);
             }},
            {"reply contact card", {320, 140},
             [](QWidget* host) {
                 return new ReplyContact("Alice Martin", {"alice@exemple.fr", "bob@exemple.fr"}, std::nullopt, host);
             },
             [](QWidget* view) {
                 auto* chip = static_cast<ReplyContact*>(view);
                 // Sets the hover state directly, with no pointer involved, then waits for the
                 // card, so that the open card is what gets compared. The entry before it shows
                 // the same chip closed.
                 chip->setHoveringName(true);
                 EXPECT_TRUE(spinUntil([chip] { return chip->showingCard(); }));
             }},
            {"recipient field with suggestions", {420, 200}, suggesting(false), showSuggestions},
            {"compact recipient field with suggestions", {420, 200}, suggesting(true), showSuggestions},
            {"send button", {40, 40},
             [](QWidget* host) {
                 auto* button = new ComposeSendButton(false, {}, host);
                 // The next entry leaves the button as constructed, so the two together cover the
                 // ready state and the off state.
                 button->setCanSend(true);
                 return button;
             }},
            {"send button off", {40, 40}, [](QWidget* host) { return new ComposeSendButton(false, {}, host); }},
            {"attachment list", {360, 70},
             [](QWidget* host) {
                 auto* list = new ComposeAttachmentList(host);
                 list->setAttachments(attachments());
                 return list;
             }},
            {"sender photo", {32, 32}, [](QWidget* host) { return new SenderPhoto(host); }},
            {"compact composer", {700, 460}, composer(MailComposition{}, ComposeView::Presentation::compact)},
            {"reply sheet", {510, 460}, composer(threaded(MailAction::reply), ComposeView::Presentation::sheet)},
            {"side-peak forward", {900, 520}, composer(threaded(MailAction::forward), ComposeView::Presentation::sidePeak)},
            {"side-peak reply", {900, 420}, composer(threaded(MailAction::reply), ComposeView::Presentation::sidePeak)},
        };
    }
};

TEST_F(ComposeLiveAppearance, EveryPartLooksAsIfStartedInTheNewAppearance)
{
    // The address book is filled before the store opens. Both addresses begin with "al", the text
    // typed into the recipient fields, and one has a name while the other has none, so both kinds
    // of suggestion row appear.
    seedBook({{"alice@exemple.fr", "Alice Martin", QDateTime::currentDateTimeUtc().addSecs(-60)},
              {"albert@exemple.fr", std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-120)}});
    openStore();
    expectLiveSwitchLooksFresh(subjects(), keepDarkPicture("switched"));
}

TEST_F(ComposeLiveAppearance, TheAuthorisationOfferFollowsTheSwitch)
{
    // Only the subjects kept by accountStates() are compared here, those chosen to show the state
    // of the account; the other parts are left to the test above.
    openWithoutSendRight();
    expectLiveSwitchLooksFresh(accountStates(), keepDarkPicture("switched-unauthorised"));
}

TEST_F(ComposeLiveAppearance, TheDemoNoticeFollowsTheSwitch)
{
    openStore(false);
    expectLiveSwitchLooksFresh(accountStates(), keepDarkPicture("switched-demo"));
}
