// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of keys and encryption: key blocks, credentials, key files, certificates and tokens.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class SecurityMsg {
    // system
    NoRandomSource,
    // encryption
    KeyMacBad,               // a key block did not open (wrong password or damaged block)
    DataMacBad,              // the tag at the end of encrypted content does not match
    CredentialsTitle,        // the credentials prompt without a document name
    CredentialsTitleFor,     // "%s": the document name
    CredentialsIncomplete,
    CredentialsRefused,      // a name could not be changed, added or removed
    // key sources: key files and certificates
    KeyFileNotPfx,
    KeyFileWrongPassword,
    KeyFileNoCertificate,
    Pkcs11DriverUnusable,    // "%s": driver path
    NoTokenChosen,
    // key sources in the program: key file choice, certificate choice, tokens
    KeySourceNoTokens,
    Pkcs11NotLoadable,       // "%s": the loader's reason
    Pkcs11NoFunctions,
    Pkcs11InitFailed,        // "%s": the return value in hex
    Pkcs11TimedOut,          // "%s": driver path, "%s": seconds
    Count_
};

const char* MessageText(SecurityMsg id);
constexpr MsgDomain MessageDomain(SecurityMsg) { return MsgDomain::Security; }

} // namespace zt
