// A switch of appearance while the program runs: every view that picks its own colours looks, after
// light → dark → light, exactly as a view made afresh in that appearance.
#include "app/VeltronaApp.h"
#include "list/ListHeader.h"
#include "look/MailboxCloseButton.h"
#include "look/VeltronaAppearance.h"
#include "reading/SidePeakPanel.h"
#include "settings/VeltronaAppearancePicker.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"
#include "support/LiveAppearance.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace veltrona;

namespace {

using Subject = test::AppearanceSubject;

// Each entry has a name, a size and a function that builds the view inside a host widget. Since
// these are functions and not widgets, each call gives a new view that has been through no switch
// of appearance.
const std::vector<Subject>& subjects()
{
    // Built on the first call, from the test's body, and so after SetUp has configured the
    // application. The returned reference stays valid for the rest of the run.
    static const std::vector<Subject> all = {
        {"search field empty", {188, 36}, [](QWidget* host) { return new SearchField(host); }},
        {"search field with text", {188, 36},
         [](QWidget* host) {
             auto* field = new SearchField(host);
             // Typed text is drawn differently from the empty field's hint, so the two states are
             // separate entries.
             field->setText(QStringLiteral("facture"));
             return field;
         }},
        {"selected sidebar row", {188, 36},
         [](QWidget* host) {
             auto* row = new SidebarRow(VeltronaIcon::tray, QStringLiteral("Boîte de réception"), host);
             // State is set before the view is returned, so the comparison covers the selected
             // row's colours as well as the plain row's below.
             row->setSelected(true);
             return row;
         }},
        {"sidebar row", {188, 36},
         [](QWidget* host) { return new SidebarRow(VeltronaIcon::sent, QStringLiteral("Envoyés"), host); }},
        {"new-message button", {28, 28}, [](QWidget* host) { return new NewMessageButton(host); }},
        {"sidebar toggle", {34, 28}, [](QWidget* host) { return new SidebarToggleButton(host); }},
        {"account button", {188, 36},
         [](QWidget* host) {
             auto* button = new AccountButton(host);
             button->setName(QStringLiteral("tester@example.com"));
             return button;
         }},
        {"account menu", {176, 120},
         [](QWidget* host) {
             auto* panel = new AccountMenuPanel(host);
             panel->setRows({QStringLiteral("Autoriser l’envoi"), QStringLiteral("Déconnexion"), VeltronaIcon::signOut, true});
             return panel;
         }},
        {"sidebar", {212, 420}, [](QWidget* host) { return new Sidebar(host); }},
        {"close button", {26, 24}, [](QWidget* host) { return new MailboxCloseButton(true, {}, host); }},
        {"list header", {600, 60},
         [](QWidget* host) {
             auto* header = new ListHeader(host);
             // Title, badge and connected state are filled in so that the header has its parts to
             // draw; a colour left over from the old appearance can show only on something drawn.
             ListHeaderState state;
             state.title = QStringLiteral("Boîte de réception");
             state.badge = QStringLiteral("3 non lus");
             state.connected = true;
             header->setState(state);
             return header;
         }},
        {"side-peak panel", {1000, 200},
         [](QWidget* host) {
             auto* panel = new SidePeakPanel(host);
             auto* page = new QLabel(QStringLiteral("Lettre"));
             // The page paints no background of its own, so the panel's colour shows behind the
             // text and is part of the comparison.
             page->setAutoFillBackground(false);
             panel->setReadingPage(page);
             return panel;
         }},
        {"appearance picker", {420, 160}, [](QWidget* host) { return new VeltronaAppearancePicker(host); }},
    };
    return all;
}

// Configures the application before the test and puts the light appearance back afterwards.
// TearDown runs after a failed assertion too, so later tests in the same process do not start in
// dark.
class LiveAppearance : public ::testing::Test {
protected:
    void SetUp() override { VeltronaApp::configureApplication(); }
    void TearDown() override { applyAppearance(VeltronaAppearance::light); }
};

}  // namespace

TEST_F(LiveAppearance, EveryViewLooksAsIfStartedInTheNewAppearance)
{
    // One call covers the whole table; a new view that picks its own colours is covered by adding
    // an entry to subjects().
    test::expectLiveSwitchLooksFresh(subjects());
}
