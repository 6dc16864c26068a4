/*
 * Shares one flag and its hooks among all copies of a token. The first cancel() sets the flag and
 * runs the hooks, and later calls do nothing. Linked tokens are built on the same hooks.
 */
#include "platform/Cancellation.h"

#include "platform/Errors.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace veltrona {

struct Cancellation::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Starts at 1 because addHook() returns 0 for a hook that ran at once and was not stored.
    int nextKey = 1;
    std::map<int, std::function<void()>> hooks;
};

Cancellation::Cancellation() : state_(std::make_shared<State>()) {}

void Cancellation::cancel() const
{
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true))
            return;
        for (auto& [key, hook] : state_->hooks)
            toRun.push_back(std::move(hook));
        state_->hooks.clear();
    }
    // Runs outside the lock, so a hook may add or remove hooks without a deadlock.
    for (auto& hook : toRun)
        hook();
}

bool Cancellation::isCancelled() const
{
    return state_->cancelled.load();
}

void Cancellation::check() const
{
    if (isCancelled())
        throw CancellationError();
}

int Cancellation::addHook(std::function<void()> hook) const
{
    {
        // The flag is read under the lock cancel() sets it with, so a hook is either stored in
        // time or run below, not lost between.
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            int key = state_->nextKey++;
            state_->hooks.emplace(key, std::move(hook));
            return key;
        }
    }
    hook();
    return 0;
}

void Cancellation::removeHook(int key) const
{
    if (key == 0)
        return;
    std::lock_guard lock(state_->mutex);
    state_->hooks.erase(key);
}

LinkedCancellation::LinkedCancellation(std::initializer_list<Cancellation> sources)
{
    for (const Cancellation& source : sources) {
        // The copy shares its state with token_, so the hook needs no pointer to this object.
        Cancellation token = token_;
        hooks_.emplace_back(source, [token] { token.cancel(); });
    }
}

}  // namespace veltrona
