// SPDX-License-Identifier: GPL-3.0-or-later
#include "ztexception.h"

#include "core/coremessages.h"

// The what() text is built once here because what() hands out a pointer into what_, which must
// stay valid as long as the exception does; for example, code 2 with detail "key area" gives
// "document error 2: key area", and code 3 with no detail gives "document error 3".
CZTDocCoreException::CZTDocCoreException(int32_t code, std::string detail)
    : code_(code), detail_(std::move(detail)) {
    what_ = "document error " + std::to_string(code_);
    if (!detail_.empty()) what_ += ": " + detail_;
}

namespace {

// The details the readers give for the log, and what they mean to the user.
struct TechnicalDetail {
    const char* detail;
    zt::CoreMsg reason;
};
constexpr TechnicalDetail kTechnical[] = {
    {"unknown format tag", zt::CoreMsg::ReasonNotADocument},
    {"unexpected end of data", zt::CoreMsg::ReasonTruncated},
    {"string runs past the end of data", zt::CoreMsg::ReasonTruncated},
    {"length beyond the end of data", zt::CoreMsg::ReasonTruncated},
    {"page count beyond the data", zt::CoreMsg::ReasonTruncated},
    {"encrypted data ends early", zt::CoreMsg::ReasonTruncated},
    {"encrypted data", zt::CoreMsg::ReasonEncryptedPartDamaged},
    {"key area", zt::CoreMsg::ReasonEncryptedPartDamaged},
};

// Matching is exact and case-sensitive, so only a detail spelled exactly as in kTechnical finds an
// entry; any other detail, such as one naming a record, yields null.
const TechnicalDetail* FindTechnical(const std::string& detail) {
    for (const TechnicalDetail& t : kTechnical)
        if (detail == t.detail) return &t;
    return nullptr;
}

} // namespace

// Reason has text only for the details that UserMessage replaces by the general damaged text, so a
// detail shows once: either as this reason or inside the message itself.
std::string CZTDocCoreException::Reason() const {
    const TechnicalDetail* t = FindTechnical(detail_);
    return t ? zt::MessageText(t->reason) : std::string();
}

std::string CZTDocCoreException::UserMessage(bool opening) const {
    using zt::CoreMsg;
    switch (code_) {
    case LaterVersion:
        return zt::MessageText(CoreMsg::UnknownFormatVersion);
    case Damaged:
        // An empty detail or a listed log detail gets the general message; any other detail is put
        // into the record message as it stands.
        if (detail_.empty() || FindTechnical(detail_)) return zt::MessageText(CoreMsg::FileDamaged);
        return zt::FormatMessage(CoreMsg::DamagedRecord, {detail_});
    case Encrypted:
        return zt::MessageText(CoreMsg::DocumentEncrypted);
    default:
        return zt::MessageText(opening ? CoreMsg::UnknownArchiveException : CoreMsg::UnknownArchiveError);
    }
}
