// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the bar shown when another program changed the open document,
// and of the dialog that imports notes of other programs:
// ui_sync_screenshots OUTDIR DOCUMENT (run under Xvfb, see
// scripts/screenshots.sh). DOCUMENT is copied; the copy is changed.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdio>

#include "core/document.h"
#include "exchange/import/importers.h"
#include "support/scripted_prompter.h"
#include "ui/app/filesync.h"
#include "ui/app/mainframe.h"
#include "ui/exchange/foreignimportdialog.h"
#include "ui/host/settings.h"
#include "ui/text/textview.h"

using namespace zt::ui;

namespace {

void Settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

bool Save(QWidget* w, const QString& path) {
    w->show();
    Settle();
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (argc < 3) {
        std::fprintf(stderr, "usage: ui_sync_screenshots OUTDIR DOCUMENT\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("Notizen.ztd"));
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), path)) return 1;

    CZTSettings settings;
    settings.Load();
    CMainFrame frame(settings);
    frame.resize(900, 560);
    if (!frame.OpenDocument(path)) return 1;
    frame.show();
    Settle();
    // An edit not saved yet, and meanwhile another program adds a page.
    QTextCursor end = frame.TextView()->textCursor();
    end.movePosition(QTextCursor::End);
    frame.TextView()->setTextCursor(end);
    frame.TextView()->insertPlainText(QStringLiteral("\nNoch nicht gespeichert."));
    frame.TextView()->SaveCurrentPage();
    {
        zt::test::ScriptedPrompter prompter;
        CZTDocument other(prompter);
        if (!other.Open(path.toStdString())) return 1;
        other.AddPage(nullptr, "Von unterwegs");
        if (!other.Save(path.toStdString())) return 1;
    }
    frame.FileSync().Check();
    bool ok = Save(&frame, out + QStringLiteral("/merge-bar.png"));

    CZTForeignImportDialog foreign(&frame, QStringLiteral("/Projekte"));
    foreign.SetFormat(zt::import::ForeignFormat::CherryTree);
    foreign.SetSource(QDir::homePath() + QStringLiteral("/Notizen/notizbuch.ctb"));
    ok &= Save(&foreign, out + QStringLiteral("/foreign-import.png"));
    frame.Document().Archive().SetModified(false);
    return ok ? 0 : 1;
}
