// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a shown main window with the ~100 MB document, next to what
// opening the same document without a window needs in the same run. Prints a
// Markdown table. Runs on Qt's offscreen platform unless another is set.
#include "docgen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/prompter.h"
#include "ui/app/mainframe.h"
#include "ui/host/settings.h"

namespace {

// Sorts a copy and takes the element at index size/2, so with the 5 samples taken here it returns
// the third smallest; for an even count it takes the upper of the two middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    // A platform already set in the environment is kept; otherwise the offscreen one lets the
    // window be built and shown without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string dir = std::filesystem::temp_directory_path() / "zt-bench";
    std::filesystem::create_directories(dir);
    // The per-user config location is pointed into the bench folder, so the settings the main
    // frame reads during the run come from there.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    const std::string path = dir + "/startup.ztd";
    zt::bench::DocLayout layout = zt::bench::HundredMegabytes();
    // An optional first argument replaces the page count of the 100 MB layout; a non-numeric
    // argument gives 0 pages through atoi.
    if (argc > 1) layout.pages = std::atoi(argv[1]);
    uint64_t raw = 0;
    {
        // The document is built and saved inside its own block, so it is destroyed before any
        // timing starts.
        zt::SilentPrompter prompter(true);
        CZTDocument doc(prompter);
        raw = zt::bench::Generate(doc, layout);
        if (!doc.Save(path)) return 1;
    }

    // QApplication can be built only once per process, so its start is timed once and added to the
    // overhead rather than repeated in each round.
    auto t0 = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    const double appTime = Since(t0);

    // Both measures alternate, so that caches and the machine's load treat
    // them alike; the medians are compared.
    std::vector<double> opens, shows;
    for (int round = 0; round < 5; ++round) {
        {
            // The bare open: a fresh document reads the saved file with no window.
            zt::SilentPrompter prompter(true);
            CZTDocument doc(prompter);
            auto t = std::chrono::steady_clock::now();
            if (!doc.Open(path)) return 1;
            opens.push_back(Since(t));
        }
        {
            // The shown measure covers building the frame, opening the file, restoring the window
            // state, showing it, waiting until it is exposed and handling the pending events.
            zt::ui::CZTSettings settings;
            auto t = std::chrono::steady_clock::now();
            zt::ui::CMainFrame frame(settings);
            if (!frame.OpenDocument(QString::fromStdString(path))) return 1;
            frame.LoadWindowState();
            frame.show();
            if (!QTest::qWaitForWindowExposed(&frame)) return 1;
            QApplication::processEvents();
            shows.push_back(Since(t));
            frame.Document().Archive().SetModified(false);
        }
    }
    const double open = Median(opens), shown = Median(shows);
    // Overhead is what start-up costs beyond the bare open. For example, with open 1.20 s, shown
    // 1.35 s and QApplication 0.05 s, it is 0.20 s, printed as 67 % of the 0.3 s limit.
    const double overhead = shown - open + appTime;
    std::printf("| %s | %s | %s |\n", "measure", "seconds", "against the limit");
    std::printf("|---|---:|---:|\n");
    std::printf("| document of %.1f MB (%d pages): open without a window (median of 5) | %.3f | |\n", double(raw) / 1e6, layout.pages,
                open);
    std::printf("| QApplication start | %.3f | |\n", appTime);
    std::printf("| main window built, document opened, window shown (median of 5) | %.3f | |\n", shown);
    std::printf("| start-up beyond the open (limit 0.3 s) | %.3f | %.0f %% of the limit |\n", overhead,
                100.0 * overhead / 0.3);
    std::filesystem::remove(path);
    // Exit code 3 marks a run over the limit; earlier failures to save, open or expose the window
    // return 1.
    return overhead <= 0.3 ? 0 : 3;
}
