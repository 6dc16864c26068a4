#pragma once

#include "auth/SignInError.h"

#include <exception>
#include <optional>

namespace veltrona::test {

// The sign-in case of an error, when it is one.
inline std::optional<SignInError::Case> signInCase(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SignInError& e) {
        return e.value();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace veltrona::test
