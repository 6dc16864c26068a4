#pragma once

#include "platform/Errors.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace veltrona {

// Every failure of the sign-in, from reading a client file to refreshing a token. Values are
// equal and hash alike by case alone.
class SignInError final : public Error {
public:
    enum class Case { desktopCredentials, browser, timeout, refused, token, expired };

    explicit SignInError(Case value) : case_(value) {}

    static SignInError desktopCredentials() { return SignInError(Case::desktopCredentials); }
    static SignInError browser() { return SignInError(Case::browser); }
    static SignInError timeout() { return SignInError(Case::timeout); }
    static SignInError refused() { return SignInError(Case::refused); }
    static SignInError token() { return SignInError(Case::token); }
    static SignInError expired() { return SignInError(Case::expired); }

    Case value() const { return case_; }
    QString description() const override;

    friend bool operator==(const SignInError& a, const SignInError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

// Google's token endpoint answered with a server error (5xx): a passing outage on Google's side,
// not a refusal of the client or of the account, which both stay as they are.
class GoogleServerError final : public Error {
public:
    explicit GoogleServerError(int httpStatus) : status_(httpStatus) {}

    int httpStatus() const { return status_; }
    QString description() const override;

private:
    int status_;
};

inline size_t qHash(const SignInError& error, size_t seed = 0)
{
    return ::qHash(static_cast<int>(error.value()), seed);
}

}  // namespace veltrona

template <>
struct std::hash<veltrona::SignInError> {
    size_t operator()(const veltrona::SignInError& error) const noexcept
    {
        return std::hash<int>()(static_cast<int>(error.value()));
    }
};
