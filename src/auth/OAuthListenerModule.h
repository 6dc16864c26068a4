#pragma once

// The browser sign-in's loopback listener, built on Qt's network library in the network module
// (see platform/NetworkModule.h); the same root object offers both.

#include "auth/OAuthCallback.h"

#include <QtPlugin>

#include <memory>

namespace veltrona {

class OAuthListener {
public:
    virtual ~OAuthListener() = default;
    virtual std::optional<QString> redirect() const = 0;
    virtual QCoro::Task<OAuthCallback::Callback> authorize(OAuthCallback::BrowserOpener openBrowser,
                                                           Cancellation cancellation) = 0;
    virtual QCoro::Task<OAuthCallback::Callback> another(Cancellation cancellation) = 0;
    virtual void close() = 0;
};

class OAuthListenerModule {
public:
    virtual ~OAuthListenerModule() = default;
    // A listener with OAuthCallback's rules, for one sign-in.
    virtual std::unique_ptr<OAuthListener> createListener(QString state, std::chrono::milliseconds timeout) = 0;
};

}  // namespace veltrona

#define VeltronaOAuthListenerModule_iid "app.veltrona.Veltrona.OAuthListenerModule/3"
Q_DECLARE_INTERFACE(veltrona::OAuthListenerModule, VeltronaOAuthListenerModule_iid)
