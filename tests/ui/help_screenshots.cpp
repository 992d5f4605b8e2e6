// SPDX-License-Identifier: GPL-3.0-or-later
// The help window under Xvfb: help_screenshots OUTDIR MANUALDIR writes
// help-window.png (the contents, a page of the manual, a search).
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>

#include "ui/help/helpwindow.h"

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    qputenv("ZT_MANUAL_DIR", argv[2]);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString out = QString::fromLocal8Bit(argv[1]);
    auto* help = zt::ui::CZTHelpWindow::ShowTopic(QStringLiteral("termine.html#einen-termin-anlegen"));
    help->resize(1000, 700);
    if (auto* field = help->findChild<QLineEdit*>(QStringLiteral("helpSearch"))) field->setText(QStringLiteral("Termin"));
    help->Search(QStringLiteral("Termin"));
    bool ok = false;
    QTimer::singleShot(700, [&] {
        ok = help->grab().save(out + QStringLiteral("/help-window.png"));
        QCoreApplication::exit(0);
    });
    app.exec();
    return ok ? 0 : 3;
}
