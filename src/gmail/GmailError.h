#pragma once

#include "platform/Errors.h"

#include <chrono>
#include <optional>

namespace veltrona {

// Gmail failures with the texts the window shows.
class GmailError final : public Error {
public:
    enum class Kind { Status, ModificationPermission, RateLimited };

    static GmailError status(int httpStatus) { return GmailError(Kind::Status, httpStatus); }
    static GmailError modificationPermission() { return GmailError(Kind::ModificationPermission, 0); }
    using HeldUntil = std::optional<std::chrono::steady_clock::time_point>;
    // `until`: when Gmail's pause is known, the moment it ends, so that the words can say how long.
    static GmailError rateLimited(HeldUntil until = std::nullopt)
    {
        GmailError error(Kind::RateLimited, 0);
        error.heldUntil_ = until;
        return error;
    }

    Kind kind() const { return kind_; }
    // The HTTP status of a `Status` error, 0 otherwise.
    int httpStatus() const { return status_; }
    bool isStatus(int httpStatus) const { return kind_ == Kind::Status && status_ == httpStatus; }
    // The end of the pause that made a rate-limited request give up, when known.
    const HeldUntil& heldUntil() const { return heldUntil_; }

    QString description() const override;

private:
    GmailError(Kind kind, int status) : kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
    HeldUntil heldUntil_;
};

}  // namespace veltrona
