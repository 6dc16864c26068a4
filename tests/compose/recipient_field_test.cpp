/*
 * Drives one recipient field with key, mouse and input-method events and checks its suggestions,
 * its text and where the focus goes. make() builds the field above a plain text editor, ties its
 * callbacks to the counters and waits for the focus; after that type() and key() send keys and
 * shownRows() reads the visible list. Text travels in a circle: textEdited reports an edit, the
 * fixture stores it in bound and sets it on the field again. make() needs the open store that
 * SetUp provides.
 */
#include "ComposeFixture.h"

#include "compose/RecipientField.h"
#include "look/VeltronaAppearance.h"
#include "support/WindowKeys.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimeZone>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// The time is counted back from a fixed noon, so 3 minutes ago gives 11:57 UTC. With a fixed date
// the order of the book does not depend on the clock or time zone of the machine.
RecipientContact contact(const QString& address, std::optional<QString> name, int minutesAgo)
{
    return {address, std::move(name),
            QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-60 * minutesAgo)};
}

// The book: three addresses starting with "al", newest first, and one other.
const QList<RecipientContact> book = {
    contact("alice@exemple.fr", "Alice Martin", 1),
    contact("albert@exemple.fr", std::nullopt, 2),
    contact("alain@exemple.fr", "Alain", 3),
    contact("bob@exemple.fr", "Bob", 4),
};

QStringList addresses(const QList<RecipientContact>& contacts)
{
    QStringList result;
    for (const auto& c : contacts)
        result << c.address;
    return result;
}

}  // namespace

class RecipientFieldTest : public ComposeTest {
protected:
    // A child of the content widget that make() creates, so it lives no longer than that widget.
    // Each call of make() sets it anew.
    RecipientField* field = nullptr;
    // The host's next field, a message editor: a key that leaks into it shows as text.
    QPlainTextEdit* next = nullptr;
    // The counters run on for the whole test. A test that calls make() more than once has to clear
    // the ones it compares with a fixed number.
    int advanced = 0;
    int escapesReachingHost = 0;
    int returnsReachingEditor = 0;
    // The last text the field reported. It stands for the host's model, so it must agree with what
    // the line edit shows, also after an insertion from the list.
    QString bound;

    void SetUp() override
    {
        seedBook(book);
        openStore();
    }

    // An ASSERT that fails in here leaves make() only, not the test that called it.
    void make(bool compact, QStringList excluded = {})
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        RecipientField::Options options;
        options.isCompact = compact;
        options.label = "Destinataires";
        options.excludedAddresses = std::move(excluded);
        field = new RecipientField(*store, options, content);
        // The callback reads next through this when it runs, so next may be assigned further down,
        // but it must be set before the first key is sent.
        field->advanceFocus = [this] {
            ++advanced;
            next->setFocus();
        };
        // The host writes each edit straight back. The caret and the list therefore have to
        // survive a setText() with the text the field already has.
        QObject::connect(field, &RecipientField::textEdited, [this](const QString& text) {
            bound = text;
            field->setText(text);
        });
        // QLineEdit emits returnPressed when a Return press gets to it, so this counts the presses
        // the field did not keep for itself.
        QObject::connect(field->editor(), &QLineEdit::returnPressed, [this] { ++returnsReachingEditor; });
        layout->addWidget(field);
        next = new QPlainTextEdit(content);
        layout->addWidget(next);
        layout->addStretch(1);
        host(content);
        // The host's own Escape handling (the composer's close control).
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window.get());
        // Qt offers a key to the focused widget before it activates a shortcut, so an Escape that
        // the field uses for its list is not counted here.
        QObject::connect(escape, &QShortcut::activated, [this] { ++escapesReachingHost; });
        field->editor()->setFocus();
        // Keys go to the window and from there to the focused widget. Without this wait the first
        // ones could miss the line edit.
        ASSERT_TRUE(spinUntil([this] { return field->editor()->hasFocus(); }));
    }

    // Through the window, as the keyboard delivers keys.
    void type(const QString& text) { typeText(field->editor(), text); }
    void key(Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { pressKey(field->editor(), which, modifiers); }
    // A hidden list gives no rows even if it still holds some, so an empty result means that the
    // user sees no suggestion.
    QStringList shownRows() const
    {
        QStringList rows;
        if (!field->suggestionList()->isVisible())
            return rows;
        for (auto* row : field->suggestionList()->rows())
            rows << row->contact().address;
        return rows;
    }
};

TEST_F(RecipientFieldTest, KeysOnTheSuggestions)
{
    struct Case {
        const char* label;
        bool compact;
        QString typed;
        QList<Qt::Key> keys;
        QString text;                      // the field afterwards
        std::optional<QString> highlight;  // the keyboard highlight afterwards
        bool listShown;
        int advanced;  // moved on to the next field, which then has the focus
        int returns;   // Return presses that reached the line edit
    } cases[] = {
        {"Tab moves on and inserts nothing", true, "al", {Qt::Key_Down, Qt::Key_Tab}, "al", std::nullopt, false, 1, 0},
        {"Return on a highlight, full form: address and separator", false, "al", {Qt::Key_Down, Qt::Key_Return},
         "alice@exemple.fr, ", std::nullopt, false, 0, 0},
        {"Enter of the keypad counts as Return", false, "al", {Qt::Key_Down, Qt::Key_Enter}, "alice@exemple.fr, ",
         std::nullopt, false, 0, 0},
        {"Return on a highlight, compact form: no separator", true, "al", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
         "albert@exemple.fr", std::nullopt, false, 0, 0},
        {"Return without a highlight on an unfinished address goes to the line edit", true, "al", {Qt::Key_Return}, "al",
         std::nullopt, true, 0, 1},
        {"Return without a highlight on valid addresses moves on", true, "a@b.fr; c@d.fr", {Qt::Key_Return},
         "a@b.fr; c@d.fr", std::nullopt, false, 1, 0},
        {"Tab without a list moves on", true, "a@b.fr", {Qt::Key_Tab}, "a@b.fr", std::nullopt, false, 1, 0},
        {"Return on empty text goes to the line edit", true, "", {Qt::Key_Return}, "", std::nullopt, false, 0, 1},
        {"Up without a highlight takes the last row", true, "al", {Qt::Key_Up}, "al", "alain@exemple.fr", true, 0, 0},
        {"Down without a highlight takes the first row", true, "al", {Qt::Key_Down}, "al", "alice@exemple.fr", true, 0, 0},
        {"Up stops at the first row", true, "al", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}, "al", "alice@exemple.fr", true,
         0, 0},
        {"Down stops at the last row", true, "al", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, "al",
         "alain@exemple.fr", true, 0, 0},
        {"Escape hides the list", true, "al", {Qt::Key_Down, Qt::Key_Escape}, "al", std::nullopt, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        make(c.compact);
        type(c.typed);
        for (Qt::Key k : c.keys)
            key(k);
        EXPECT_EQ(field->editor()->text(), c.text);
        // Compared apart from the editor's text: an insertion that changed the line edit without
        // reporting it would leave the host with the old "al".
        EXPECT_EQ(bound, c.text);
        EXPECT_EQ(field->highlighted(), c.highlight);
        EXPECT_EQ(field->suggestionList()->isVisible(), c.listShown);
        EXPECT_EQ(advanced, c.advanced);
        EXPECT_EQ(returnsReachingEditor, c.returns);
        // Holds for the Escape case too, because the list was open and used up the key. As the
        // count must stay at zero through all cases, it is not cleared below.
        EXPECT_EQ(escapesReachingHost, 0);
        // The key that moved the focus is spent: nothing of it reaches the next field.
        EXPECT_EQ(next->hasFocus(), c.advanced > 0);
        EXPECT_EQ(field->editor()->hasFocus(), c.advanced == 0);
        EXPECT_EQ(next->toPlainText(), "");
        window.reset();
        // The fixture is shared by all the cases, so what one of them counted would otherwise be
        // added to the next.
        advanced = returnsReachingEditor = 0;
        bound.clear();
    }
}

TEST_F(RecipientFieldTest, AfterAnInsertionTheCaretFollowsAndTheListWaitsForTheNextKey)
{
    make(false);
    type("al");
    EXPECT_EQ(shownRows(), (QStringList{"alice@exemple.fr", "albert@exemple.fr", "alain@exemple.fr"}));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // The address has 16 characters and the separator 2, so the caret has to stand at 18, ready
    // for the next address.
    EXPECT_EQ(field->editor()->cursorPosition(), QString("alice@exemple.fr, ").size());
    EXPECT_TRUE(shownRows().isEmpty());
    type("bo");
    EXPECT_EQ(shownRows(), QStringList{"bob@exemple.fr"});
}

TEST_F(RecipientFieldTest, ATokenBetweenTwoCommasIsReplacedAlone)
{
    make(false);
    type("bob@exemple.fr, al, carol@exemple.fr");
    // Typing left the caret at the end, in carol's address. Position 18 is right after "al", and
    // moving the caret there is enough to bring up the three matches without another key.
    field->editor()->setCursorPosition(QString("bob@exemple.fr, al").size());
    ASSERT_EQ(shownRows().size(), 3);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    // A comma already follows the token, so even the full form adds no second separator.
    EXPECT_EQ(field->editor()->text(), "bob@exemple.fr, alice@exemple.fr, carol@exemple.fr");
}

TEST_F(RecipientFieldTest, ClickingARowInsertsItAndKeepsTheFocus)
{
    make(true);
    type("al");
    ASSERT_EQ(shownRows().size(), 3);
    // Row 2 is the third newest match, alain. The click needs no highlight from the keyboard
    // first.
    QTest::mouseClick(field->suggestionList()->rows().at(2), Qt::LeftButton);
    EXPECT_EQ(field->editor()->text(), "alain@exemple.fr");
    EXPECT_TRUE(field->editor()->hasFocus());
    EXPECT_TRUE(shownRows().isEmpty());
}

TEST_F(RecipientFieldTest, EscapeHidesTheListThenReachesTheHost)
{
    make(true);
    type("al");
    key(Qt::Key_Escape);
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_EQ(escapesReachingHost, 0);
    // No list is left to hide, so the field lets this Escape go and the host's shortcut gets it.
    key(Qt::Key_Escape);
    EXPECT_EQ(escapesReachingHost, 1);
    // Typing brings the list back.
    type("i");
    // The text is now "ali", which leaves one of the three earlier matches.
    EXPECT_EQ(shownRows(), QStringList{"alice@exemple.fr"});
}

TEST_F(RecipientFieldTest, KeysWithModifiersAreNeverTheField)
{
    make(true);
    type("al");
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(advanced, 0);
    // Shift+Tab is left to Qt, which may have moved the focus to another widget. The keys below
    // need it back in the line edit.
    field->editor()->setFocus();
    spinUntil([this] { return field->editor()->hasFocus(); });
    key(Qt::Key_Down);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->highlighted(), std::optional<QString>("alice@exemple.fr"));
    key(Qt::Key_Return, Qt::ControlModifier);
    // alice is highlighted at this point, so a plain Return would have inserted the address.
    EXPECT_EQ(field->editor()->text(), "al");
}

TEST_F(RecipientFieldTest, ExcludedAndAlreadyTypedAddressesAreNotSuggested)
{
    make(true, {"ALICE@exemple.fr"});
    type("albert@exemple.fr, al");
    EXPECT_EQ(shownRows(), QStringList{"alain@exemple.fr"});
}

TEST_F(RecipientFieldTest, AnInputMethodCompositionTakesEveryKey)
{
    make(true);
    type("al");
    ASSERT_EQ(shownRows().size(), 3);
    // The "i" is passed as preedit text: it is shown while composing but is not yet part of the
    // line edit's text.
    QInputMethodEvent composing("i", {});
    QApplication::sendEvent(field->editor(), &composing);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(field->highlighted(), std::nullopt);
    EXPECT_TRUE(field->editor()->text().startsWith("al"));
    EXPECT_NE(field->editor()->text(), "alice@exemple.fr");
    // Once committed, the rules are back.
    QInputMethodEvent commit;
    // This event carries no preedit text, so it ends the composition as it commits "i". The text
    // becomes "ali", and Down can highlight alice.
    commit.setCommitString("i");
    QApplication::sendEvent(field->editor(), &commit);
    key(Qt::Key_Down);
    EXPECT_EQ(field->highlighted(), std::optional<QString>("alice@exemple.fr"));
}

TEST_F(RecipientFieldTest, ADisabledFieldShowsNothingAndHandlesNoKey)
{
    make(true);
    type("al");
    field->setEnabled(false);
    EXPECT_TRUE(shownRows().isEmpty());
    // Called directly, because Qt sends no key events to a disabled widget and the refusal could
    // not be seen through the window.
    EXPECT_FALSE(field->handleKey(RecipientKey::downArrow, "al", {2, 0}));
    EXPECT_FALSE(field->handleKey(RecipientKey::tab, "al", {2, 0}));
}

TEST_F(RecipientFieldTest, ListsInBothFormsLookRight)
{
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
        for (bool compact : {true, false}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (compact ? "compact" : "full"));
            make(compact);
            type("al");
            key(Qt::Key_Down);
            const QString name = QString(compact ? "/recipient-compact" : "/recipient-full") + (dark ? "-dark" : "-light");
            window->grab().save(folder + name + ".png");
            EXPECT_EQ(addresses(field->suggestions()).size(), 3);
            // The card's own ground, in its padding beside the rows: plain white or plain black,
            // whatever the window under it.
            RecipientSuggestionList* list = field->suggestionList();
            const QRectF card = list->card();
            const QImage image = list->grab().toImage();
            // Widget coordinates are logical and those of the image are device pixels. With a
            // scale of 2 and a card starting at 10, the sample is taken at column 24.
            const qreal scale = image.devicePixelRatio();
            const QColor ground = image.pixelColor(QPoint(int((card.left() + 2) * scale), int(card.center().y() * scale)));
            EXPECT_EQ(ground, dark ? QColor(Qt::black) : QColor(Qt::white));
            window.reset();
        }
    }
    // The loop ends in the dark appearance, so the light one is put back for the tests that
    // follow.
    applyAppearance(VeltronaAppearance::light);
}
