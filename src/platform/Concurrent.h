#pragma once

#include "platform/Cancellation.h"
#include "platform/Errors.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrona {

namespace detail {
template <typename T>
struct PoolResult {
    std::optional<T> value;
    std::exception_ptr error;
};
template <>
struct PoolResult<void> {
    std::exception_ptr error;
};
}  // namespace detail

// Runs `work` on a thread pool (the global one unless given) and resumes the awaiting coroutine on its own thread with
// the result. Exceptions thrown by `work` reach the awaiting coroutine unchanged (QtConcurrent
// would otherwise wrap them). `work` is taken by value: the task may outlive the caller's frame.
template <typename F>
auto runInPool(QThreadPool* pool, F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        detail::PoolResult<T> result;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                result.value.emplace(work());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    detail::PoolResult<T> result = co_await future;
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result.value);
}

template <typename F>
auto runInPool(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    return runInPool(QThreadPool::globalInstance(), std::move(work));
}

// Lets a task run on without anyone awaiting it; it must handle its own failures.
void detach(QCoro::Task<void>&& task);

// Sleeps on the monotonic clock; ends early with CancellationError when cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, Cancellation cancellation = {});

// Returns (without error) once `cancellation` is cancelled, at once when it already is, on the
// calling thread: a cancellation can so stand for any one-time event that tasks wait for.
QCoro::Task<void> untilCancelled(Cancellation cancellation);

}  // namespace veltrona
