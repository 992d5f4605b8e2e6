// SPDX-License-Identifier: GPL-3.0-or-later
// Takes pictures of the connect dialog and the document choice for the
// documentation: ui_server_screenshots OUTDIR. Run it under Xvfb (xvfb-run)
// or with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QListWidget>

#include <cstdio>

#include "ui/server/serverdialogs.h"

using namespace zt::ui;

namespace {

// Shows the widget and processes events ten times, so layout and painting settle before grab()
// takes the picture. Writes "wrote" or "FAILED" with the path.
bool Save(QWidget* w, const QString& path) {
    w->show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Without an output directory, it prints the usage and exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_server_screenshots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent directories.
    QDir().mkpath(out);
    bool ok = true;
    CZTConnectDialog connect({QStringLiteral("notizen.example.org/ztweb/ztDB.php"),
                              QStringLiteral("127.0.0.1:8080/ztweb/ztDB.php")},
                             QStringLiteral("localhost:8080/ztweb/ztDB.php"), QStringLiteral("anna"), QString(), false);
    // Failures are collected with &=, so every picture is still attempted. Any failure makes the
    // exit code 1.
    ok &= Save(&connect, out + QStringLiteral("/server-connect.png"));

    zt::srv::GetContentAnswer list;
    list.user = "anna";
    list.level = 2;
    list.docs = {{"Projekte", "1", 4}, {"Rezepte", "2", 2}, {"Handbuch", "3", 1}, {"Reisen 2026", "4", 3}};
    CZTDocChoiceDialog choice(list);
    ok &= Save(&choice, out + QStringLiteral("/server-documents.png"));
    return ok ? 0 : 1;
}
