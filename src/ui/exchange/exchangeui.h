// SPDX-License-Identifier: GPL-3.0-or-later
// The directory and zip commands of the document menu and the tree's context
// menu: the export dialog ("Exportieren"), the imports, and the progress bar
// in the status bar that can stop a long export or import.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace zt {
struct FormatEntry;
class FormatOptions;
}

namespace zt::ui {

class Host;
class CZTHtmlExportDialog;
class CZTForeignImportDialog;
struct TextExportChoice;


// The export dialog, shared by the directory and the zip export.
class CZTExportDialog : public QDialog {
    Q_OBJECT
public:
    CZTExportDialog(QWidget* parent, int what, bool pageSelected, const QString& pagePath, int content, bool zip,
                    bool windows1252 = false);

    int What() const;      // 0 document, 1 subtree, 2 page
    int Content() const;   // 0 text, 1 files only, 2 zip comments
    int Format() const;    // row of the format table
    bool Windows1252() const; // "Zeichensatz" of plain text files
    bool Zip() const;
    QString Target() const;

    QRadioButton* whatButtons[3] = {};
    QRadioButton* contentButtons[3] = {};
    QRadioButton* kindButtons[2] = {};
    QComboBox* formats = nullptr;
    QComboBox* encoding = nullptr; // UTF-8, Windows-1252
    QLineEdit* target = nullptr;
    QPushButton* browse = nullptr;
    // Chooses the target (folder or zip file); the default shows the dialogs.
    std::function<QString(bool zip)> chooseTarget;

    void accept() override;

private:
    void Update();
};

class CZTExchangeUi : public QObject {
    Q_OBJECT
public:
    explicit CZTExchangeUi(Host& host);

    bool IsEnabled(int id) const;
    void Execute(int id);

    // Test hooks: a folder for the folder choosers, files for the open
    // dialogs (empty: the dialogs are shown), and a look at every progress step.
    std::function<QString(const QString& caption)> chooseFolder;
    std::function<QStringList(const QString& filter)> chooseFiles;
    std::function<void(uint64_t done, uint64_t total)> onProgress;
    // Answers the insertion question (0) and the binary question (1) with an
    // option, or -1 for Cancel; the default shows the dialogs.
    std::function<int(int question)> answerChoice;
    // The HTML export dialog before it is shown (return false to cancel, true
    // to take its values without showing it), and the text export's save
    // dialog; the defaults show the dialogs.
    std::function<bool(CZTHtmlExportDialog& dialog)> runHtmlDialog;
    std::function<bool(bool wholeDocument, TextExportChoice& choice)> chooseTextExport;
    // The target file of a registered format that writes one file, and its
    // options; the defaults show a save dialog and an options dialog.
    std::function<QString(const FormatEntry& format)> chooseSaveFile;
    std::function<bool(const FormatEntry& format, FormatOptions& options)> chooseFormatOptions;
    // The dialog of the import from another program before it is shown
    // (return false to cancel, true to take its values without showing it).
    std::function<bool(CZTForeignImportDialog& dialog)> runForeignDialog;
    // Stops the running export or import at its next step.
    void Cancel() { cancelled_ = true; }
    QProgressBar* ProgressBar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

    // The export choices kept while the program runs.
    int lastContent = 0;
    bool lastZip = false;
    bool lastWindows1252 = false;
    QString htmlFolder;      // the HTML export's target folder
    bool lastTitles = false; // "Titel einfügen" of the text export

private:
    friend class CZTStatusProgress;
    int AskChoice(int question, const QString& caption);
    void Export(int what);
    void ExportSpecial();
    void ImportDirectory(bool wholeDocument);
    void ImportZip(bool wholeDocument);
    void ImportDocuments();
    // A registered format without a dialog of its own.
    void ExportFormat(const FormatEntry& format, bool pages);
    QString SaveFile(const FormatEntry& format);
    bool AskFormatOptions(const FormatEntry& format, FormatOptions& options);
    // The HTML site and text files (exchangetextui.cpp).
    void ExportHtmlSite();
    void ExportTextFile(bool wholeDocument);
    void ImportTextPages();
    void ImportForeign();
    QString Folder(const QString& caption);
    QStringList Files(const QString& filter);
    void BeginWork();
    void EndWork();
    bool Step(uint64_t done, uint64_t total);

    Host& host_;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
    std::vector<QAction*> disabled_;
};

} // namespace zt::ui
