#pragma once

#include <QCoroTask>

#include <functional>

#include <exception>
#include <optional>
#include <utility>

namespace veltrona::test {

// Runs a task to completion in a nested event loop and returns its value, rethrowing its
// exception. (QCoro::waitFor alone never returns when the task throws.)
template <typename T>
T waitFor(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr& out) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            out = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = QCoro::waitFor(wrapper(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void waitFor(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<void> inner, std::exception_ptr& out) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            out = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(wrapper(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// Runs a task to completion and returns what it threw: null when it ended normally.
inline std::exception_ptr failureOf(QCoro::Task<void>&& task)
{
    try {
        waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Runs the event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

}  // namespace veltrona::test
