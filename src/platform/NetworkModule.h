#pragma once

// What the program asks of Qt's network library. It lives in a module of its own, loaded on the pool
// with the first request, so that a launch does not map the network library and the Kerberos and
// proxy libraries it brings.

#include "platform/Cancellation.h"
#include "platform/HttpSession.h"

#include <QString>
#include <QtPlugin>

#include <QCoroTask>

#include <chrono>

namespace veltrona {

class NetworkModule {
public:
    virtual ~NetworkModule() = default;

    // Loads the TLS backend and its libraries on the calling thread.
    virtual void prepareTls() = 0;

    // One exchange from the calling thread's own network manager, as HttpSession::send describes.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, Cancellation cancellation,
                                           std::chrono::milliseconds inactivityLimit,
                                           std::chrono::milliseconds resourceLimit) = 0;
};

// The loaded module, or none (with the loader's reason in `error`) when it cannot load. Safe to
// call from any thread.
NetworkModule* networkModule(QString* error = nullptr);

}  // namespace veltrona

#define VeltronaNetworkModule_iid "app.veltrona.Veltrona.NetworkModule/1"
Q_DECLARE_INTERFACE(veltrona::NetworkModule, VeltronaNetworkModule_iid)
