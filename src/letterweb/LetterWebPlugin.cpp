// The module's root object: what the window asks of the web engine.
#include "letters/LetterWebModule.h"
#include "letterweb/MailWebPage.h"

#include <QObject>

namespace veltrona {

QWebEngineProfile* letterProfile();
bool letterEngineStarted();
void setLetterSansSerifFamily(const QString& family);

class LetterWebPlugin final : public QObject, public LetterWebModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeltronaLetterWebModule_iid)
    Q_INTERFACES(veltrona::LetterWebModule)

public:
    // Asks without starting the engine, whereas profile() and createView() start it if it is not
    // running yet.
    bool started() const override { return letterEngineStarted(); }
    QWebEngineProfile* profile() override { return letterProfile(); }
    // Before the engine starts, the family is only stored, and the profile takes it when made; an
    // empty one leaves the profile's font unchanged.
    void setInterfaceFamily(const QString& family) override { setLetterSansSerifFamily(family); }

    LetterWebView* createView(QWidget* parent, QObject* heightReceiver, UrlOpener opener) override
    {
        auto* view = new MailBodyWebView(parent);
        view->mailPage()->setOpener(std::move(opener));
        // Without a receiver the page gets no web channel, so its heights reach nobody.
        if (heightReceiver)
            view->mailPage()->setHeightReceiver(heightReceiver);
        return view;
    }
};

}  // namespace veltrona

#include "LetterWebPlugin.moc"
