#pragma once

#include "auth/OAuthListenerModule.h"

namespace veltrona {

// The listener OAuthCallback describes, on Qt's TCP server.
std::unique_ptr<OAuthListener> createLoopbackListener(QString state, std::chrono::milliseconds timeout);

}  // namespace veltrona
