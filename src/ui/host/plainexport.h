// SPDX-License-Identifier: GPL-3.0-or-later
// Exports, PDF files and copies for other programs are written unencrypted:
// for an encrypted document the user is asked before anything is chosen or
// written.
#pragma once

#include "base/prompter.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

// True when the export may go ahead: the document is not encrypted, or the
// user agreed to a plain output.
inline bool ConfirmPlainExport(bool encrypted, Prompter& prompter) {
    return !encrypted || prompter.AskYesNo(MessageText(UiMsg::ExportUnencryptedQuestion));
}

} // namespace zt::ui
