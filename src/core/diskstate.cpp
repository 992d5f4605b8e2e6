// SPDX-License-Identifier: GPL-3.0-or-later
#include "diskstate.h"

#include "core/docmodel.h"
#include "core/historymerge.h"

namespace zt {

DiskState DiskState::Of(const FileIdentity& identity, const CZTDocCore& core, const CZTPageList& pages) {
    DiskState state;
    state.identity = identity;
    // Without a newest revision hasBody stays false and body keeps its zero-initialized value.
    if (auto body = NewestBody(core.history)) {
        state.hasBody = true;
        state.body = *body;
    }
    state.idents.reserve(pages.size());
    for (const auto& e : pages)
        if (e.indicator != "f") state.idents.push_back(e.ident);
    state.docExt = core.docExt;
    return state;
}

} // namespace zt
