// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/sizes.h"

#include <QDateTime>

#include "ui/host/uimessages.h"
#include "core/document.h"

namespace zt::ui {

QString FormatStamp(int64_t stamp) {
    // The date and time as the user's locale writes them ("%c").
    const QDateTime t = QDateTime::fromSecsSinceEpoch(stamp > 0 ? stamp : 1);
    // The pattern is fixed, day first with a 24-hour clock, so the result does not follow the
    // locale.
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString FormatBytes(int64_t bytes, int64_t compressed) {
    // Both sizes are passed as plain decimal strings into the BytesCompressed message, which sets
    // their wording and order.
    return QString::fromStdString(
        FormatMessage(UiMsg::BytesCompressed, {std::to_string(bytes), std::to_string(compressed)}));
}

CZTSizes PageSizes(CZTDocument& doc, int32_t ident) {
    CZTSizes s;
    CZTArchive& a = doc.Archive();
    const CZTNode* node = a.Core().Node(ident);
    if (!node) {
        // An ident the archive does not know gives known false, with the other fields left as the
        // defaults of CZTSizes.
        s.known = false;
        return s;
    }
    // With method 1 the text size is the uncompressed length. Otherwise the stored length serves
    // as both text figures.
    s.text = node->method == 1 ? node->uncompressedLength : node->storedLength;
    s.textCompressed = node->storedLength;
    s.all = s.text;
    s.allCompressed = s.textCompressed;
    // Every attached file is counted once and adds its lengths onto totals that start from the
    // text sizes.
    for (const CZTFileEntry& f : node->files) {
        ++s.files;
        s.all += f.uncompressedLength;
        s.allCompressed += f.storedLength;
    }
    return s;
}

CZTSizes SubtreeSizes(CZTDocument& doc, const CZTPageNode* start, size_t& pages) {
    CZTSizes total;
    pages = 0;
    CZTPageWalker walker(doc.Tree(), start, start != nullptr);
    CZTWalkStep step;
    while (walker.NextInWalk(step)) {
        // Every visited page is counted, even one PageSizes cannot find. Such a page makes
        // total.known false for the rest of the walk, since the && cannot turn it back to true.
        ++pages;
        CZTSizes s = PageSizes(doc, step.ident);
        total.known = total.known && s.known;
        total.files += s.files;
        total.text += s.text;
        total.textCompressed += s.textCompressed;
        total.all += s.all;
        total.allCompressed += s.allCompressed;
    }
    return total;
}

} // namespace zt::ui
