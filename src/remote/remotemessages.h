// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the link to the document server, on the client side.
// Each entry is UTF-8; "%s" and "%d" are filled in with zt::FormatMessage.
#pragma once

#include "base/messages.h"

namespace zt {

enum class RemoteMsg {
    // server link (client side)
    RemoteXmlDataError,
    RemoteXmlDataErrorServer, // "%s": the server's text
    RemoteNoData,
    RemoteAliveXmlDataError,
    RemoteAliveXmlDataErrorServer, // "%s": the server's text
    RemoteAliveNoData,
    RemoteStillAlive,
    RemoteOpenForWriteFailed,
    RemoteServerError,       // "%s": the status line
    RemoteSendError,         // "%s": the transport's reason
    RemoteCertMissing,
    RemoteCertUnknown,
    RemoteCertTitle,
    RemoteCertTrust,
    RemoteCertRefuse,
    RemoteCertView,
    RemoteLoadTitle,
    RemoteCancel,
    RemoteLockLost,
    RemotePageFetchFailed,   // "%s": the reason
    RemoteReadOnly,
    RemoteConnectTitle,
    RemoteServerLabel,
    RemoteUserLabel,
    RemotePasswordLabel,
    RemoteSslLabel,
    RemoteChooseTitle,
    RemoteDocListLabel,
    RemoteReadWriteLabel,
    RemoteNewButton,
    RemoteDeleteButton,
    RemoteChangeDocButton,
    RemoteChangePwdButton,
    RemoteOkButton,
    RemoteCancelButton,
    RemoteOtherProtocol,
    RemoteDisconnectTitle,
    RemoteDisconnectText,
    RemoteNoSuchDocument,    // "%s": name
    RemoteConnected,
    RemoteDisconnected,
    // the server session: addresses, passwords, the document dialogs
    RemoteBadAddress,        // "%s": the address
    RemoteNoPassword,
    RemoteDocInfoReadFailed,
    RemoteDocInfoChangeFailed,
    RemotePasswordChangeFailed,
    RemoteOldPasswordWrong,
    RemoteNewPasswordMismatch,
    RemoteNewPasswordEmpty,
    RemoteNewPasswordShort,
    RemoteDocNameEmpty,
    RemoteDeleteDocTitle,
    RemoteDeleteDocPrompt,
    RemoteChangeDocTitle,
    RemoteChangeDocPrompt,
    RemoteNewDocTitle,
    RemoteNewDocLabel,
    RemoteDocPropsTitle,
    RemoteDocNameLabel,
    RemoteDocUsersLabel,
    RemoteAllUsersLabel,
    RemoteReadAccess,
    RemoteWriteAccess,
    RemoteGrantAccess,
    RemoteGrantGrantAccess,
    RemotePasswordTitle,
    RemoteOldPasswordLabel,
    RemoteNewPasswordLabel,
    RemoteRepeatPasswordLabel,
    RemoteSaveIncomplete,
    RemoteCertNeedsFingerprint,  // "%s": SHA-256 fingerprint
    RemotePlainHttp,             // "%s": the server address
    RemoteCertChanged,
    RemoteStatusLoading,
    RemoteStatusResolving,
    RemoteStatusConnecting,
    RemoteStatusSending,
    RemoteStatusReceiving,
    RemoteStatusClosing,
    Count_
};

const char* MessageText(RemoteMsg id);
constexpr MsgDomain MessageDomain(RemoteMsg) { return MsgDomain::Remote; }

} // namespace zt
