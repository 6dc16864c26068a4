// What assistive technology reads of the composer and the reply header: the title as a heading,
// the sender's name as the value of "Expéditeur", and none of the row labels the fields already
// name ("De", "À", "Objet", "Cc", "Cci").
#include "support/AccessibleTree.h"
#include "ComposeFixture.h"
#include "compose/ComposeView.h"
#include "compose/ReplyRecipients.h"

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Compares names exactly and ignores the role, so a field, a heading or a plain text all count.
// The reply header test relies on this to show that no reached element at all carries a row
// label's name.
bool reads(const QList<ReachedElement>& elements, const QString& name)
{
    for (const auto& element : elements)
        if (element.name == name)
            return true;
    return false;
}

// Whether a text named `name` is read (a field of that name is not a text).
bool readsText(const QList<ReachedElement>& elements, const QString& name)
{
    // The role has to match as well as the name: an edit field named "Objet" does not make this
    // true, while a static text or a graphic with that name does.
    for (const auto& element : elements)
        if (element.name == name && (element.role == QAccessible::StaticText || element.role == QAccessible::Graphic))
            return true;
    return false;
}

// A label hidden from assistive technology: declared invisible and nameless.
bool hidden(QLabel* label)
{
    // A label with no accessible element at all counts as hidden. When there is one, both
    // conditions are needed: an invisible element that still has a name is reported as not hidden.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
    return !element || (element->state().invisible && element->text(QAccessible::Name).isEmpty());
}

// Finds a label by the exact text it shows, at any depth under root, and gives back the first
// match or null. The callers assert on the result before using it, so a label that was renamed or
// removed fails the test instead of passing as "not read".
QLabel* labelWithText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

class ComposerAccessibility : public ComposeTest {
protected:
    // The view is made without a parent and then handed to host(). The actions are left empty
    // because these tests only look at what is read and never send.
    ComposeView* open(MailComposition composition, ComposeView::Presentation presentation)
    {
        auto* view = new ComposeView(std::move(composition), *store, presentation, ComposeView::Actions{});
        host(view, {900, 640});
        return view;
    }

    // A minimal forwarded message. The same envelope goes into the letter and into the thread, so
    // the two agree whichever of them the composer reads.
    static MailComposition forward()
    {
        Letter letter;
        letter.id = "m1";
        letter.sender = "Alice Martin <alice@exemple.fr>";
        letter.text = "Bonjour";
        MailEnvelope envelope;
        envelope.subject = "Réunion";
        envelope.messageID = "<m1@exemple.fr>";
        envelope.replyAddresses = {"alice@exemple.fr"};
        letter.envelope = envelope;
        MailComposition composition;
        composition.thread = MailComposition::Thread{"t1", MailAction::forward, letter, envelope};
        return composition;
    }
};

}  // namespace

TEST_F(ComposerAccessibility, TitlesAreHeadingsAndRowLabelsAreNotRead)
{
    openStore();
    // Each text in headings and hiddenLabels must exist as a QLabel in that presentation, because
    // the loop asserts that it is found before checking it. The compact row therefore lists only
    // "De" and "À", while the sheet row lists "Objet" too.
    struct Case {
        const char* name;
        MailComposition composition;
        ComposeView::Presentation presentation;
        QStringList headings;
        QStringList hiddenLabels;
    } cases[] = {
        {"new message, sheet", MailComposition{}, ComposeView::Presentation::sheet, {"Nouveau message"}, {"De", "À", "Objet"}},
        {"new message, compact", MailComposition{}, ComposeView::Presentation::compact, {"Nouveau message"}, {"De", "À"}},
        {"forward, side peak", forward(), ComposeView::Presentation::sidePeak, {"Transférer", "Message transféré"},
         {"De", "À"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComposeView* view = open(c.composition, c.presentation);
        // The walk over the reachable elements is done once per case and shared by the checks
        // below. They combine it with direct queries on single labels: the query tells what a
        // label declares, the walk tells what is actually reached.
        const auto elements = reachableElements(view);
        for (const QString& heading : c.headings) {
            QLabel* label = labelWithText(view, heading);
            ASSERT_TRUE(label) << heading.toStdString();
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->role(), QAccessible::Heading) << heading.toStdString();
            EXPECT_EQ(element->text(QAccessible::Name), heading);
            // The label declaring itself a heading is not enough; the pair of role and name must
            // also turn up in the walk.
            EXPECT_TRUE(elements.contains({QAccessible::Heading, heading})) << heading.toStdString();
        }
        for (const QString& text : c.hiddenLabels) {
            QLabel* label = labelWithText(view, text);
            ASSERT_TRUE(label) << text.toStdString();
            EXPECT_TRUE(hidden(label)) << text.toStdString();
            // Uses readsText() and not reads(), since the edit field beside the label may rightly
            // carry the same name.
            EXPECT_FALSE(readsText(elements, text)) << text.toStdString();
        }

        // The sender's name is the value of the "Expéditeur" element, and its description as well:
        // the desktop's accessibility bus carries no value for a text.
        QAccessibleInterface* sender = QAccessible::queryAccessibleInterface(view->senderName());
        ASSERT_TRUE(sender);
        EXPECT_EQ(sender->text(QAccessible::Name), QStringLiteral("Expéditeur"));
        EXPECT_EQ(sender->text(QAccessible::Value), view->senderName()->text());
        // Without this check, an empty sender name would satisfy the equalities on either side of
        // it.
        EXPECT_FALSE(view->senderName()->text().isEmpty());
        EXPECT_EQ(sender->text(QAccessible::Description), view->senderName()->text());
        // Closes this case's window before the next case opens its own view.
        window.reset();
    }
}

TEST_F(ComposerAccessibility, TheReplyHeadersRowLabelsAreNotRead)
{
    openStore();
    // The second and third values are the Cc and Bcc texts. They are present but empty, which is
    // what makes both copy rows exist for the copyField() assertions further down.
    DraftFields draft{"alice@exemple.fr", QString(), QString(), "", "", {}};
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* message = new QPlainTextEdit(content);
    Letter answered;
    answered.id = "m1";
    answered.sender = "Alice Martin <alice@exemple.fr>";
    // Declared before it is built because the setter passed to the constructor captures it by
    // reference. The pointer is still null until the constructor returns, so the setter may only
    // run after that; it then stores the new fields and has the header read them again.
    ReplyRecipients* header = nullptr;
    header = new ReplyRecipients(
        answered, *store,
        {[&draft] { return draft; },
         [&draft, &header](DraftFields fields) {
             draft = std::move(fields);
             header->refresh();
         }},
        [message] { message->setFocus(); }, [] {}, content);
    layout->addWidget(header);
    layout->addWidget(message);
    host(content);
    ASSERT_TRUE(header->copyField(ReplyRecipients::Field::cc));
    ASSERT_TRUE(header->copyField(ReplyRecipients::Field::bcc));

    const auto elements = reachableElements(content);
    // The stricter reads() is used here: the copy fields have names of their own, "Copie" and
    // "Copie cachée", so nothing of any role may be called "Cc" or "Cci".
    for (const char* text : {"À", "Cc", "Cci"}) {
        SCOPED_TRACE(text);
        QLabel* label = labelWithText(content, QString::fromUtf8(text));
        ASSERT_TRUE(label);
        EXPECT_TRUE(hidden(label));
        EXPECT_FALSE(reads(elements, QString::fromUtf8(text)));
    }
    // The fields themselves are named.
    for (const char* named : {"Copie", "Copie cachée"})
        EXPECT_TRUE(reads(elements, QString::fromUtf8(named))) << named;
    // Done while draft and header are still in scope, because the header's callbacks hold
    // references to both locals.
    window.reset();
}
