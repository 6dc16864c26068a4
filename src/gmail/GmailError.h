#pragma once

#include "platform/Errors.h"

namespace veltrona {

// Gmail failures with the texts the window shows.
class GmailError final : public Error {
public:
    enum class Kind { Status, ModificationPermission, RateLimited };

    static GmailError status(int httpStatus) { return GmailError(Kind::Status, httpStatus); }
    static GmailError modificationPermission() { return GmailError(Kind::ModificationPermission, 0); }
    static GmailError rateLimited() { return GmailError(Kind::RateLimited, 0); }

    Kind kind() const { return kind_; }
    // The HTTP status of a `Status` error, 0 otherwise.
    int httpStatus() const { return status_; }
    bool isStatus(int httpStatus) const { return kind_ == Kind::Status && status_ == httpStatus; }

    QString description() const override;

private:
    GmailError(Kind kind, int status) : kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
};

}  // namespace veltrona
