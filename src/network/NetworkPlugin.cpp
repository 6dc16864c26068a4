// The module's root object: the HTTP exchanges and the sign-in's loopback listener.
#include "auth/OAuthListenerModule.h"
#include "network/HttpTransport.h"
#include "network/LoopbackListener.h"
#include "platform/NetworkModule.h"

#include <QObject>

namespace veltrona {

// One object answers for both interfaces. Q_INTERFACES must name each of them, or qobject_cast to
// the one left out gives null.
class NetworkPlugin final : public QObject, public NetworkModule, public OAuthListenerModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeltronaNetworkModule_iid)
    Q_INTERFACES(veltrona::NetworkModule veltrona::OAuthListenerModule)

public:
    // The qualified name reaches the namespace's free function; unqualified, the method would call
    // itself without end.
    void prepareTls() override { veltrona::prepareTls(); }

    QCoro::Task<HttpResponse> send(HttpRequest request, Cancellation cancellation,
                                   std::chrono::milliseconds inactivityLimit,
                                   std::chrono::milliseconds resourceLimit) override
    {
        // Hands on the task without awaiting it, so this method is no coroutine itself; the
        // by-value arguments are moved on into the call.
        return sendOnThisThread(std::move(request), std::move(cancellation), inactivityLimit, resourceLimit);
    }

    std::unique_ptr<OAuthListener> createListener(QString state, std::chrono::milliseconds timeout) override
    {
        return createLoopbackListener(std::move(state), timeout);
    }
};

}  // namespace veltrona

#include "NetworkPlugin.moc"
