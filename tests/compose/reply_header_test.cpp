/*
 * Checks the recipient header of a reply and the inline reply box around it, from the draft's
 * fields to what is shown and back. In ReplyHeaderTest the fixture owns the draft: the header
 * reads it through one callback, writes a changed copy through another, and is then told to
 * refresh, so a test can compare the stored draft with the visible chip or rows. InlineReplyTest
 * hosts the whole box, which finds or keeps its own draft in the store. Tests open the store
 * first, since the widgets are built on it.
 */
#include "ComposeFixture.h"

#include "compose/ComposeSendButton.h"
#include "compose/InlineReply.h"
#include "compose/RecipientField.h"
#include "compose/ReplyContact.h"
#include "compose/ReplyRecipients.h"
#include "look/VeltronaAppearance.h"
#include "support/Ink.h"
#include "support/WindowKeys.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// The sender is alice, the To line has moi and bob, and Cc has carol, so a reply to all has
// someone to add in both places. Without an envelope these address lists do not exist and just the
// sender line is left.
Letter letter(const QString& id = "m1", bool withEnvelope = true)
{
    Letter result;
    result.id = id;
    result.sender = "Alice Martin <alice@exemple.fr>";
    result.text = "Bonjour";
    if (withEnvelope) {
        MailEnvelope envelope;
        envelope.subject = "Point";
        envelope.messageID = "<" + id + "@exemple.fr>";
        envelope.references = {envelope.messageID};
        envelope.replyAddresses = {"alice@exemple.fr"};
        envelope.toAddresses = QStringList{"moi@exemple.fr", "bob@exemple.fr"};
        envelope.ccAddresses = QStringList{"carol@exemple.fr"};
        result.envelope = envelope;
    }
    return result;
}

// Separators become a dash, so that one comparison covers the grouping of the menu as well as its
// items and their order.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (QAction* action : actions)
        result << (action->isSeparator() ? QString("—") : action->text());
    return result;
}

}  // namespace

// The reply header in a host of the test's own: a draft, a message editor and the binding.
class ReplyHeaderTest : public ComposeTest {
protected:
    // The single copy of the draft. The header is given no reference to it and has to go through
    // the two callbacks made in make().
    DraftFields draft;
    ReplyRecipients* header = nullptr;
    QPlainTextEdit* message = nullptr;
    int forwards = 0;

    // The store must be open already. Calling this again builds a new header and replaces the
    // draft, so pointers taken from the earlier header must not be used afterwards.
    void make(const Letter& answered, DraftFields start)
    {
        draft = std::move(start);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        message = new QPlainTextEdit(content);
        // The write callback uses header, which is assigned when the constructor has returned. The
        // constructor may therefore read the draft but must not write it.
        header = new ReplyRecipients(
            answered, *store,
            {[this] { return draft; },
             [this](DraftFields fields) {
                 draft = std::move(fields);
                 // The header shows what is stored, not what it has just sent. Without this call a
                 // new copy row or a changed chip would not appear.
                 header->refresh();
             }},
            [this] { message->setFocus(); }, [this] { ++forwards; }, content);
        layout->addWidget(header);
        layout->addWidget(message);
        host(content);
    }

    // Finds the item by its exact visible text and triggers the first match. A missing item fails
    // the test but does not stop it, so the checks after the call still run.
    void trigger(const QString& item)
    {
        for (QAction* action : header->optionActions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << item.toStdString();
    }
};

TEST_F(ReplyHeaderTest, ChipOrField)
{
    openStore();
    struct Case {
        const char* label;
        bool envelope;
        QString recipients;
        bool field;
        QString chip;
    } cases[] = {
        {"parsed recipients show the chip with the sender's name", true, "alice@exemple.fr", false, "Alice Martin"},
        {"the sender first, then another address", true, "alice@exemple.fr, bob@exemple.fr", false,
         "Alice Martin, bob@exemple.fr"},
        {"another address first stays as it is", true, "bob@exemple.fr, alice@exemple.fr", false,
         "bob@exemple.fr, alice@exemple.fr"},
        {"empty recipients with an envelope: the field", true, "", true, ""},
        {"a display-name form does not parse: the field", true, "Bob <bob@exemple.fr>", true, ""},
        {"an internationalised host shows in the chip", true, "petr@пример.рф", false, "petr@пример.рф"},
        // Sending it says why it cannot go; the chip still shows whom the reply is for.
        {"a local part in Unicode shows in the chip", true, "иван@пример.рф", false, "иван@пример.рф"},
        {"no envelope: always the chip, with the sender's name", false, "nonsense", false, "Alice Martin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The values are To, Cc, Bcc, subject, text and attachments. Cc and Bcc are optional, and
        // {} means that the row does not exist, which is not the same as an empty row.
        make(letter("m1", c.envelope), DraftFields{c.recipients, {}, {}, "", "", {}});
        EXPECT_EQ(header->toField()->isVisible(), c.field);
        if (!c.field) {
            // Stops the test before the next line would follow a null pointer.
            ASSERT_NE(header->chip(), nullptr);
            EXPECT_EQ(header->chip()->name(), c.chip);
        }
        // Replying to all takes its addresses from the envelope, so the item depends on that alone
        // and not on whether chip or field is shown.
        const bool offersAll = texts(header->optionActions()).contains("Répondre à tous");
        EXPECT_EQ(offersAll, c.envelope);
        window.reset();
    }
}

TEST_F(ReplyHeaderTest, TypingAnAddressAndReturnBringsTheChipBack)
{
    openStore();
    make(letter(), DraftFields{"", {}, {}, "", "", {}});
    ASSERT_TRUE(header->toField()->isVisible());
    EXPECT_EQ(header->toField()->placeholderText(), "Adresses séparées par des virgules");
    header->toField()->setFocus();
    ASSERT_TRUE(spinUntil([this] { return header->toField()->hasFocus(); }));
    typeInto(header->toField(), "bob@exemple.fr");
    EXPECT_EQ(draft.recipients, "bob@exemple.fr");
    // Still the field while it holds the focus.
    EXPECT_TRUE(header->toField()->isVisible());
    // The address is complete, so Return moves on to the message. The loss of focus is what lets
    // the field give way to the chip.
    pressKey(header->toField(), Qt::Key_Return);
    EXPECT_TRUE(message->hasFocus());
    // The Return that moved the focus must not arrive in the message as a line break.
    EXPECT_EQ(message->toPlainText(), "");
    // The chip may appear later than the change of focus, so the test lets events run until it is
    // there.
    ASSERT_TRUE(spinUntil([this] { return header->chip() && header->chip()->isVisible(); }));
    EXPECT_EQ(header->chip()->name(), "bob@exemple.fr");
}

TEST_F(ReplyHeaderTest, ReplyToAllKeepsTypedTextAndMergesOnce)
{
    openStore();
    make(letter(), DraftFields{"alice@exemple.fr, dave@exemple.fr", {}, QString("carol@exemple.fr"), "", "", {}});
    // Both copy items are listed although Bcc already holds an address.
    EXPECT_EQ(texts(header->optionActions()),
              (QStringList{"Répondre à tous", "Transférer", "—", "Ajouter en copie", "Ajouter en copie cachée"}));
    trigger("Répondre à tous");
    // The letter offers alice, moi and bob. alice is there already and moi is left out, so bob
    // alone is added, behind the typed dave, who is not in the letter at all.
    EXPECT_EQ(draft.recipients, "alice@exemple.fr, dave@exemple.fr, bob@exemple.fr");
    // Carol is already in Bcc: no Cc row comes.
    EXPECT_EQ(draft.cc, std::nullopt);
    EXPECT_EQ(header->copyField(ReplyRecipients::Field::cc), nullptr);
    // Kept whole, so that a second run that added an address twice or opened a row in any field
    // would be noticed.
    const DraftFields once = draft;
    trigger("Répondre à tous");
    EXPECT_EQ(draft, once);
}

TEST_F(ReplyHeaderTest, CopyRowsAreRevealedFocusedAndHidden)
{
    openStore();
    make(letter(), DraftFields{"alice@exemple.fr", {}, {}, "", "", {}});
    trigger("Ajouter en copie");
    // An optional holding "" is a row that is open and empty; std::nullopt is no row. The rest of
    // this test follows Cc through both states and through one with text.
    ASSERT_EQ(draft.cc, std::optional<QString>(""));
    RecipientField* cc = header->copyField(ReplyRecipients::Field::cc);
    ASSERT_NE(cc, nullptr);
    // The draft changes at once, but the focus may come later, so it is waited for.
    EXPECT_TRUE(spinUntil([cc] { return cc->editor()->hasFocus(); }));
    EXPECT_EQ(header->focus(), std::optional(ReplyRecipients::Field::cc));
    EXPECT_EQ(cc->editor()->placeholderText(), "Nom ou adresse e-mail");
    ASSERT_NE(header->hideButton(ReplyRecipients::Field::cc), nullptr);

    // Tab from Cc without a Bcc row goes to the message.
    pressKey(cc->editor(), Qt::Key_Tab);
    EXPECT_TRUE(message->hasFocus());

    trigger("Ajouter en copie cachée");
    // The cc pointer is used again below. Adding the Bcc row must therefore leave the existing Cc
    // widget in place and not build it anew.
    RecipientField* bcc = header->copyField(ReplyRecipients::Field::bcc);
    ASSERT_NE(bcc, nullptr);
    EXPECT_TRUE(spinUntil([bcc] { return bcc->editor()->hasFocus(); }));
    // Tab from Cc now reaches Bcc, and from Bcc the message.
    cc->editor()->setFocus();
    ASSERT_TRUE(spinUntil([cc] { return cc->editor()->hasFocus(); }));
    pressKey(cc->editor(), Qt::Key_Tab);
    // The same key in the same row led to the message before. The next stop is worked out from the
    // rows that exist when Tab is pressed.
    EXPECT_TRUE(bcc->editor()->hasFocus());
    pressKey(bcc->editor(), Qt::Key_Tab);
    EXPECT_TRUE(message->hasFocus());
    // The Tabs that moved the focus typed nothing.
    EXPECT_EQ(message->toPlainText(), "");
    EXPECT_EQ(draft.cc, std::optional<QString>(""));
    EXPECT_EQ(draft.bcc, std::optional<QString>(""));

    // A row with text has no hide button; emptied, it comes back; hiding removes the field.
    cc->editor()->setFocus();
    typeInto(cc->editor(), "e");
    EXPECT_EQ(draft.cc, std::optional<QString>("e"));
    // The button is gone and not just disabled: a row that holds an address cannot be closed by
    // one click that would lose it.
    EXPECT_EQ(header->hideButton(ReplyRecipients::Field::cc), nullptr);
    pressKey(cc->editor(), Qt::Key_Backspace);
    EXPECT_EQ(draft.cc, std::optional<QString>(""));
    ASSERT_NE(header->hideButton(ReplyRecipients::Field::cc), nullptr);
    QTest::mouseClick(header->hideButton(ReplyRecipients::Field::cc), Qt::LeftButton);
    EXPECT_EQ(draft.cc, std::nullopt);
    // The draft has lost the field by now, while the row may go a little later. Bcc has to stay as
    // it was.
    EXPECT_TRUE(spinUntil([this] { return header->copyField(ReplyRecipients::Field::cc) == nullptr; }));
    EXPECT_EQ(draft.bcc, std::optional<QString>(""));
}

TEST_F(ReplyHeaderTest, TheContactCardListsAndCopiesAddresses)
{
    openStore();
    make(letter(), DraftFields{"alice@exemple.fr, bob@exemple.fr", {}, {}, "", "", {}});
    ReplyContact* chip = header->chip();
    ASSERT_NE(chip, nullptr);
    chip->setHoveringName(true);
    ASSERT_TRUE(spinUntil([chip] { return chip->showingCard(); }));
    ASSERT_NE(chip->card(), nullptr);
    EXPECT_EQ(chip->card()->height(), 60);
    // The card comes up on hovering, so it must not take the keyboard from the field or message
    // being written.
    EXPECT_FALSE(chip->card()->hasFocus());
    // Row 1 is the second recipient, since the rows follow the order of the addresses in the
    // draft.
    QTest::mouseClick(chip->card()->rows().at(1), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "bob@exemple.fr");
    EXPECT_EQ(chip->copied(), std::optional<QString>("bob@exemple.fr"));
    // Moving onto the card keeps it open; leaving both closes it and forgets the mark.
    chip->setHoveringCard(true);
    // The card is marked as hovered before the name is left, so the two overlap. At no moment is
    // the pointer on neither, which is what starts the closing.
    chip->setHoveringName(false);
    chip->setHoveringCard(false);
    ASSERT_TRUE(spinUntil([chip] { return !chip->showingCard(); }));
    EXPECT_EQ(chip->copied(), std::nullopt);
}

// The card opens and closes after the design's delays, never before them (a coarse timer fires up
// to 5 % early); a few rounds, since how early such a timer fires depends on when it starts.
TEST_F(ReplyHeaderTest, TheCardKeepsItsDelays)
{
    openStore();
    make(letter(), DraftFields{"alice@exemple.fr, bob@exemple.fr", {}, {}, "", "", {}});
    ReplyContact* chip = header->chip();
    ASSERT_NE(chip, nullptr);
    // Read in nanoseconds, so that an opening a fraction of a millisecond early is still seen.
    QElapsedTimer since;
    std::optional<qint64> changedAfter;
    QObject::connect(chip, &ReplyContact::showingCardChanged, chip, [&] { changedAfter = since.nsecsElapsed(); });
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (const bool open : {true, false}) {
            // Clears the time of the previous change, or the wait below would end at once with the
            // old value.
            changedAfter.reset();
            // Started before the hover changes. If it started afterwards, the measured time would
            // come out too short and a correct delay could look early.
            since.start();
            chip->setHoveringName(open);
            ASSERT_TRUE(spinUntil([&] { return changedAfter.has_value(); }));
            const int delay = open ? ReplyContact::openDelayMs : ReplyContact::closeDelayMs;
            // The constants are in milliseconds, so a delay of 200 would be compared as 200000000.
            // There is no upper limit here, because a busy machine may fire a timer late.
            EXPECT_GE(*changedAfter, qint64(delay) * 1000000) << (open ? "opened" : "closed") << " early";
            EXPECT_EQ(chip->showingCard(), open);
        }
    }
}

TEST_F(ReplyHeaderTest, TheChipIsOneAccessibleElementWithACopyActionPerAddress)
{
    openStore();
    make(letter(), DraftFields{"alice@exemple.fr, bob@exemple.fr", {}, {}, "", "", {}});
    ReplyContact* chip = header->chip();
    ASSERT_NE(chip, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(chip);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), chip->name());
    EXPECT_EQ(element->text(QAccessible::Value), "alice@exemple.fr, bob@exemple.fr");
    // The chip answers for everything itself: its value holds the addresses and its actions do the
    // copying, so a screen reader finds no parts inside it.
    EXPECT_EQ(element->childCount(), 0);
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{"Copier alice@exemple.fr", "Copier bob@exemple.fr"}));

    // Each action copies its own address, as the card's row would; a name of no address does nothing.
    struct Case {
        const char* action;
        const char* clipboard;
    };
    // The order matters, since all cases run on one chip and one clipboard. The last two name no
    // address of the reply, so they must leave what the second case copied: alice.
    const Case cases[] = {
        {"Copier bob@exemple.fr", "bob@exemple.fr"},
        {"Copier alice@exemple.fr", "alice@exemple.fr"},
        {"Copier carol@exemple.fr", "alice@exemple.fr"},
        {"Copier ", "alice@exemple.fr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        actions->doAction(QString::fromUtf8(c.action));
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(c.clipboard));
        EXPECT_EQ(chip->copied(), std::optional<QString>(QString::fromUtf8(c.clipboard)));
    }
}

// Adds nothing to the base fixture; each test opens the store and builds its own box.
class InlineReplyTest : public ComposeTest {};

TEST_F(InlineReplyTest, AdoptsTheNewestSavedReplyToTheLatestLetterOnly)
{
    openStore();
    const Letter older = letter("m1");
    const Letter newest = letter("m2");
    // Each call makes a new composition with its own id, so saving twice for one letter gives two
    // drafts. The letter must have an envelope, because it is dereferenced here.
    auto save = [this](const Letter& answered, const QString& note) {
        MailComposition composition;
        composition.thread = MailComposition::Thread{"t1", MailAction::reply, answered, *answered.envelope};
        store->drafts().update(composition, DraftFields{"alice@exemple.fr", {}, {}, "Point", note, {}});
        return composition.id;
    };
    save(older, "pour la première");
    save(newest, "ancienne");
    const QUuid newestID = save(newest, "la plus récente");

    // Thread t1 now has one draft for m1 and two for m2. The box is opened on m2, so it has to
    // pass over the first and take the later of the other two.
    auto* box = new InlineReply("t1", newest, *store, {});
    host(box, {700, 400});
    EXPECT_EQ(box->draftID(), newestID);
    EXPECT_EQ(box->editor()->toPlainText(), "la plus récente");
    // Taking over a saved draft ties the box to its letter, just as typing does.
    EXPECT_TRUE(box->pinned());
}

TEST_F(InlineReplyTest, TypingPinsTheTargetAndEmptyingReleasesIt)
{
    openStore();
    auto* box = new InlineReply("t1", letter("m1"), *store, {});
    host(box, {700, 400});
    EXPECT_EQ(box->editor()->placeholderText(), "Écrire une réponse…");
    EXPECT_FALSE(box->sendButton()->isEnabled());
    typeInto(box->editor(), "   ");
    // Blank text counts as a draft but cannot be sent.
    EXPECT_TRUE(box->hasDraft());
    EXPECT_FALSE(box->canSend());
    typeInto(box->editor(), "ok");
    EXPECT_TRUE(box->canSend());
    // The text was begun as an answer to m1. A newer letter in the thread must not redirect it, so
    // m2 is remembered but not yet taken as the target.
    box->setLatest(letter("m2"));
    EXPECT_EQ(box->target().id, "m1");
    // Three spaces and "ok" make five characters, so five presses empty the editor and m2 can
    // become the target.
    for (int i = 0; i < 5; ++i)
        pressKey(box->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(box->hasDraft());
    EXPECT_FALSE(box->pinned());
    EXPECT_EQ(box->target().id, "m2");
}

TEST_F(InlineReplyTest, LooksRightInBothAppearances)
{
    openStore();
    for (bool dark : {false, true}) {
        applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
        auto* box = new InlineReply("t1", letter("m1"), *store, {});
        host(box, {640, 300});
        // Sets the fields in one step and without keys, so that the picture shows a copy row and
        // an attachment next to the chip.
        box->edit(DraftFields{"alice@exemple.fr", QString("carol@exemple.fr"), {}, "Point", "Entendu.",
                              {OutgoingAttachment{QUuid::createUuid(), "compte-rendu.pdf", "x"}}});
        EXPECT_TRUE(box->canSend());
        const QString folder = QDir::currentPath() + "/screenshots";
        QDir().mkpath(folder);
        // The picture is written for a person to look at and is not compared with another one.
        // What the test itself checks is that the reply can be sent.
        window->grab().save(folder + (dark ? "/inline-reply-dark.png" : "/inline-reply-light.png"));
        window.reset();
    }
    // Dark comes last in the loop, so light is restored for the following tests.
    applyAppearance(VeltronaAppearance::light);
}

TEST_F(InlineReplyTest, TheAddressesOfAllRowsStartAtOnePlace)
{
    openStore();
    struct Case {
        const char* name;
        const char* recipients;
        bool chip;
    };
    // Every text begins with an "A" in the same face: the chip's name, the To field's placeholder
    // and the copy rows' addresses.
    const Case cases[] = {
        {"the chip", "alice@exemple.fr", true},
        {"the To field", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = new InlineReply("t1", letter("m1"), *store, {});
        host(box, {640, 300});
        box->edit(DraftFields{c.recipients, QString("Alice.c@exemple.fr"), QString("Alice.b@exemple.fr"), "Point", "Entendu.", {}});
        // The condition never holds, so this just lets pending layout and paint events run until
        // the time limit. The positions are measured from a picture and need the final layout.
        spinUntil([] { return false; }, 50);
        ReplyRecipients* header = box->header();
        ASSERT_EQ(header->chip() && header->chip()->isVisible(), c.chip);
        // The cast gives both branches of the choice a common pointer type.
        QWidget* to = c.chip ? static_cast<QWidget*>(header->chip()) : header->toField();
        ASSERT_TRUE(to->isVisible());
        ASSERT_TRUE(header->copyField(ReplyRecipients::Field::cc) && header->copyField(ReplyRecipients::Field::bcc));
        const QImage picture = header->grab().toImage();
        // Finds the first column of a row that differs from its ground. The ground colour is read
        // at the right end at half height, so no text may reach that far. Positions are taken
        // relative to the header, which makes the results of different rows comparable.
        const auto start = [&](const QWidget* widget) {
            const QRect area(widget->mapTo(header, QPoint(0, 0)), widget->size());
            // A low threshold: the placeholder is drawn faintly.
            return firstInkColumn(picture, area, picture.pixelColor(area.right(), area.center().y()), 20);
        };
        const std::optional<int> toStart = start(to);
        const std::optional<int> cc = start(header->copyField(ReplyRecipients::Field::cc));
        const std::optional<int> bcc = start(header->copyField(ReplyRecipients::Field::bcc));
        // A row in which no ink was found gives no value, and there would be nothing to compare.
        ASSERT_TRUE(toStart && cc && bcc);
        // One column of play allows for the smoothing of the letter's edge.
        EXPECT_NEAR(*cc, *toStart, 1);
        EXPECT_NEAR(*bcc, *toStart, 1);
        window.reset();
    }
}
