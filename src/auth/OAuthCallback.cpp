/*
 * Fronts the loopback listener built by the network module: the constructor asks for an
 * OAuthListener and each call is handed on to it. Without a listener, redirect() answers nothing
 * and close() does nothing, while authorize() and another() throw CallbackListenerError.
 */
#include "auth/OAuthCallback.h"

#include "auth/OAuthListenerModule.h"
#include "auth/SignInError.h"
#include "platform/Modules.h"

namespace veltrona {

struct OAuthCallback::Private {
    std::unique_ptr<OAuthListener> listener;
};

OAuthCallback::OAuthCallback(QString state, std::chrono::milliseconds timeout) : d(std::make_unique<Private>())
{
    // Without the network module there is no listener: the sign-in ends as one whose listener
    // could not open.
    if (auto* module = modules::loadAs<OAuthListenerModule>(QStringLiteral("libveltrona-network.so")))
        d->listener = module->createListener(std::move(state), timeout);
}

OAuthCallback::~OAuthCallback() = default;

std::optional<QString> OAuthCallback::redirect() const
{
    return d->listener ? d->listener->redirect() : std::nullopt;
}

QCoro::Task<OAuthCallback::Callback> OAuthCallback::authorize(BrowserOpener openBrowser, Cancellation cancellation)
{
    // Cancellation is checked before the listener, so a sign-in that is already cancelled ends as
    // cancelled even when there is no listener.
    cancellation.check();
    if (!d->listener)
        throw CallbackListenerError();
    // The task gets a name before it is awaited, since GCC 12 destroys temporaries in co_await
    // expressions twice.
    QCoro::Task<Callback> waiting = d->listener->authorize(std::move(openBrowser), std::move(cancellation));
    Callback callback = co_await std::move(waiting);
    co_return callback;
}

QCoro::Task<OAuthCallback::Callback> OAuthCallback::another(Cancellation cancellation)
{
    cancellation.check();
    if (!d->listener)
        throw CallbackListenerError();
    QCoro::Task<Callback> waiting = d->listener->another(std::move(cancellation));
    Callback callback = co_await std::move(waiting);
    co_return callback;
}

void OAuthCallback::close()
{
    if (d->listener)
        d->listener->close();
}

}  // namespace veltrona
