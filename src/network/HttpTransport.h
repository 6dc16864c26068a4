#pragma once

#include "platform/Cancellation.h"
#include "platform/HttpSession.h"

#include <QCoroTask>

#include <chrono>

namespace veltrona {

// Loads the TLS backend and its libraries on the calling thread.
void prepareTls();

// Sends the request from the calling thread's own network manager (see HttpSession::send).
QCoro::Task<HttpResponse> sendOnThisThread(HttpRequest request, Cancellation cancellation,
                                           std::chrono::milliseconds inactivityLimit,
                                           std::chrono::milliseconds resourceLimit);

}  // namespace veltrona
