// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help/helpwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace zt::ui {

namespace {

// A folder counts as holding the manual only when its path is non-empty and it contains
// index.html. Rejecting the empty path first keeps it from becoming the root-relative
// "/index.html".
bool HasManual(const QString& dir) { return !dir.isEmpty() && QFileInfo::exists(dir + QStringLiteral("/index.html")); }

// The one help window shared by all non-modal callers. QPointer turns null when the window is
// deleted on close, so ShowTopic builds a new one the next time it is needed.
QPointer<CZTHelpWindow> g_window;

// The page and the anchor of a topic.
QUrl TopicUrl(const QString& dir, const QString& topic) {
    // An empty topic means index.html. For example, "suchen.html#in-der-seite" has its '#' at
    // index 11, which gives the file dir/suchen.html and the fragment "in-der-seite".
    const QString t = topic.isEmpty() ? QStringLiteral("index.html") : topic;
    const qsizetype hash = t.indexOf(QLatin1Char('#'));
    QUrl url = QUrl::fromLocalFile(dir + QLatin1Char('/') + (hash < 0 ? t : t.left(hash)));
    // Only the first '#' splits the topic; everything after it, including any further '#', becomes
    // the fragment.
    if (hash >= 0) url.setFragment(t.mid(hash + 1));
    return url;
}

// An application-wide event filter that turns an unmodified F1 press into opening the manual at
// the topic of the window the user is in.
class CHelpKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets the event go on as usual, so all other events, and F1 with any
        // modifier such as Shift or Ctrl, reach their widgets untouched.
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        // An active modal dialog is preferred over the active window, so F1 inside a dialog finds
        // that dialog's topic.
        QWidget* window = QApplication::activeModalWidget();
        if (!window) window = QApplication::activeWindow();
        // F1 inside a help window is left to the help window itself, so help never opens over
        // help.
        if (!window || qobject_cast<CZTHelpWindow*>(window)) return false;
        const QString topic = HelpTopicOf(window);
        // The main window's own F1 is its help command.
        if (topic.isEmpty() && qobject_cast<QMainWindow*>(window)) return false;
        // Returning true consumes the key, so the focused widget never receives this F1.
        CZTHelpWindow::ShowTopic(topic, window);
        return true;
    }
};

} // namespace

// The places are tried in order: the environment variable, the manual beside the executable, the
// build tree compiled in, then the system folder. The first one holding index.html wins, and the
// result is empty when none does.
QString ManualDirectory() {
    const QString env = QString::fromLocal8Bit(qgetenv("ZT_MANUAL_DIR"));
    // absolutePath turns a relative value into an absolute one, so the stored folder does not
    // depend on a later change of the working directory.
    if (HasManual(env)) return QDir(env).absolutePath();
    const QString installed =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/zettrix/manual")).absolutePath();
    if (HasManual(installed)) return installed;
#ifdef ZT_MANUAL_BUILD_DIR
    // This check is compiled in only when the build defines the macro, and that path is returned
    // exactly as the build gave it.
    if (HasManual(QStringLiteral(ZT_MANUAL_BUILD_DIR))) return QStringLiteral(ZT_MANUAL_BUILD_DIR);
#endif
    const QString system = QStringLiteral("/usr/share/doc/zettrix/manual");
    return HasManual(system) ? system : QString();
}

const std::vector<std::pair<const char*, const char*>>& DialogHelpTopics() {
    // A function-local static is built once on first use, so the returned reference stays valid
    // for the whole program. Several dialogs share one section of the manual.
    static const std::vector<std::pair<const char*, const char*>> topics = {
        {"CZTSearchDialog", "suchen.html#im-ganzen-dokument"},
        {"CZTFindDialog", "suchen.html#in-der-seite"},
        {"CZTOptionsDialog", "einstellungen.html"},
        {"CZTReminderDialog", "termine.html#einen-termin-anlegen"},
        {"CZTNotificationWindow", "termine.html#wenn-es-so-weit-ist"},
        {"CZTHistoryDialog", "speichern.html#versionen"},
        {"CZTDocPropertiesDialog", "speichern.html#dokumenteigenschaften"},
        {"CZTArchivesDialog", "speichern.html#speichern"},
        {"CEncryptionDialog", "verschluesseln.html#mehrere-namen"},
        {"CCredentialsDialog", "verschluesseln.html#ein-dokument-verschlüsseln"},
        {"CCertificateChoiceDialog", "verschluesseln.html#mit-einem-zertifikat"},
        {"CCertificateDialog", "verschluesseln.html#mit-einem-zertifikat"},
        {"CKeyFileDialog", "verschluesseln.html#mit-einem-zertifikat"},
        {"CPasswordDialog", "verschluesseln.html#mit-einem-zertifikat"},
        {"CZTConnectDialog", "server.html#verbinden"},
        {"CZTDocChoiceDialog", "server.html#verbinden"},
        {"CZTNewDocDialog", "server.html#verwalten"},
        {"CZTServerDocPropertiesDialog", "server.html#verwalten"},
        {"CZTPasswordDialog", "server.html#verwalten"},
        {"CZTDisconnectDialog", "server.html#arbeiten-mit-einem-serverdokument"},
        {"CZTConfirmDocDialog", "server.html#arbeiten-mit-einem-serverdokument"},
        {"CZTExportDialog", "export-import.html#als-verzeichnis"},
        {"CZTHtmlExportDialog", "export-import.html#als-website"},
        {"CZTPrintOptionsDialog", "drucken.html"},
        {"CZTPrintPreviewDialog", "drucken.html#seitenansicht"},
        {"CZTSortDialog", "seitenbaum.html#seiten-ordnen"},
        {"CZTMultipleDialog", "seitenbaum.html#seiten-ordnen"},
        {"CZTDropQuestionDialog", "seitenbaum.html#seiten-ordnen"},
        {"CZTTreeEntryDialog", "seitenbaum.html#aussehen-eines-eintrags"},
        {"CZTBackgroundDialog", "seitenbaum.html#aussehen-eines-eintrags"},
        {"CZTPagePropertiesDialog", "seitenbaum.html#eigenschaften"},
        {"CZTFileConflictDialog", "dateien.html#dateien-hinzufügen"},
        {"CZTFilePropertiesDialog", "dateien.html#umbenennen-löschen-exportieren"},
        {"CZTOpenFileDialog", "dateien.html#öffnen-und-bearbeiten"},
        {"CZTTabDialog", "text.html#absätze"},
        {"CZTAddressDialog", "termine.html#mails"},
        {"CZTScriptConsole", "skripte.html#skripte-starten"},
    };
    return topics;
}

// The walk goes from the most derived class up to QObject, so a subclass without an entry of its
// own gets its nearest base class's topic. Matching uses only the bare class name, so classes of
// the same name in different namespaces share a topic.
QString HelpTopicOf(const QWidget* window) {
    if (!window) return {};
    for (const QMetaObject* m = window->metaObject(); m; m = m->superClass()) {
        // The class name without its namespace.
        QByteArray name(m->className());
        // For example, "zt::ui::CZTSearchDialog" has its last ':' at index 7, and mid(8) leaves
        // "CZTSearchDialog".
        const qsizetype colon = name.lastIndexOf(':');
        if (colon >= 0) name = name.mid(colon + 1);
        for (const auto& [cls, topic] : DialogHelpTopics())
            if (name == cls) return QString::fromUtf8(topic);
    }
    return {};
}

// dir_ is resolved once, at construction, so only a newly built window notices a manual installed
// later.
CZTHelpWindow::CZTHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), dir_(ManualDirectory()) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Zettrix-Hilfe"));
    // Closing the window deletes it; for the shared window this also sets g_window back to null.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(980, 720);

    back_ = new QToolButton(this);
    back_->setText(QStringLiteral("&Zurück"));
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_->setAccessibleName(QStringLiteral("Zurück"));
    forward_ = new QToolButton(this);
    forward_->setText(QStringLiteral("&Vorwärts"));
    forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    forward_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    forward_->setAccessibleName(QStringLiteral("Vorwärts"));
    auto* home = new QToolButton(this);
    home->setText(QStringLiteral("&Inhalt"));
    home->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    home->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* searchLabel = new QLabel(QStringLiteral("&Suchen:"), this);
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("helpSearch"));
    searchField_->setPlaceholderText(QStringLiteral("Wort im Handbuch"));
    searchField_->setClearButtonEnabled(true);
    searchField_->setAccessibleName(QStringLiteral("Im Handbuch suchen"));
    searchLabel->setBuddy(searchField_);

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(home);
    bar->addStretch();
    bar->addWidget(searchLabel);
    bar->addWidget(searchField_, 1);

    contents_ = new QTreeWidget(this);
    contents_->setObjectName(QStringLiteral("helpContents"));
    contents_->setHeaderHidden(true);
    contents_->setAccessibleName(QStringLiteral("Inhalt des Handbuchs"));
    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("helpResults"));
    results_->setAccessibleName(QStringLiteral("Fundstellen im Handbuch"));
    results_->hide();
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(contents_);
    leftLayout->addWidget(results_);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    // Links with a scheme the browser does not show itself, such as web links, are passed to the
    // desktop's handler instead of being loaded in the page view.
    browser_->setOpenExternalLinks(true);
    browser_->setAccessibleName(QStringLiteral("Handbuchseite"));
    // When the browser cannot resolve a name relative to the current page, it also looks in the
    // manual folder.
    if (!dir_.isEmpty()) browser_->setSearchPaths({dir_});

    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(browser_);
    split->setStretchFactor(1, 3);
    // The splitter starts at 260 and 720 pixels; on resizing, the page view gets three times the
    // stretch of the left column.
    split->setSizes({260, 720});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    // Both history buttons start disabled and from then on follow the browser's backwardAvailable
    // and forwardAvailable signals.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(home, &QToolButton::clicked, this, [this] { Open({}); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    // Every page change, whether through a link, the history buttons or Open, moves the contents
    // selection to the matching entry.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { SyncContents(); });
    // Both activation (Enter or double-click) and a single click open an entry, so keyboard users
    // and mouse users both reach it.
    connect(contents_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { Open(item->data(0, Qt::UserRole).toString()); });
    connect(contents_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Open(item->data(0, Qt::UserRole).toString()); });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] { Search(searchField_->text()); });
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty()) results_->hide();
    });
    // The search uses lastSearch_, the trimmed text, rather than the field's raw text. The "Nichts
    // gefunden." item has no data, so activating it calls Open with an empty topic, which is
    // index.html.
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        Open(item->data(Qt::UserRole).toString());
        browser_->find(lastSearch_);
    });
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        Open(item->data(Qt::UserRole).toString());
        browser_->find(lastSearch_);
    });

    // When no manual is found, the tree stays empty and the browser shows a note in place of a
    // page, since Open does nothing without a folder.
    FillContents();
    if (dir_.isEmpty())
        browser_->setHtml(QStringLiteral("<h1>Zettrix-Hilfe</h1><p>Das Handbuch ist nicht installiert. "
                                         "Es liegt im Paket unter /usr/share/doc/zettrix/manual.</p>"));
}

CZTHelpWindow* CZTHelpWindow::ShowTopic(const QString& topic, QWidget* from) {
    CZTHelpWindow* w = nullptr;
    // A help window parented to the visible modal dialog still takes input while the dialog blocks
    // the rest of the program. It is deleted on close, or together with the dialog.
    if (from && from->isModal() && from->isVisible()) {
        // Over a modal dialog only its own windows take input.
        w = new CZTHelpWindow(from);
    } else {
        // The shared window has no parent, so it outlives whichever window asked for it. Later
        // calls only navigate it and bring it forward.
        if (!g_window) g_window = new CZTHelpWindow(nullptr);
        w = g_window;
    }
    w->Open(topic);
    w->show();
    // raise and activateWindow bring an already open window back to the front, where show alone
    // would not.
    w->raise();
    w->activateWindow();
    return w;
}

void CZTHelpWindow::Open(const QString& topic) {
    // Without a manual nothing navigates, so the note from the constructor stays visible.
    if (dir_.isEmpty()) return;
    browser_->setSource(TopicUrl(dir_, topic));
}

// Each line of contents.tsv reads level, tab, target, tab, title. Lines with any other number of
// fields are skipped, and a level below 1 or not a number counts as 1.
void CZTHelpWindow::FillContents() {
    contents_->clear();
    QFile f(dir_ + QStringLiteral("/contents.tsv"));
    if (dir_.isEmpty() || !f.open(QIODevice::ReadOnly)) return;
    // open holds the chain of the latest item on each level: open[k] is the latest item at level
    // k+1.
    std::vector<QTreeWidgetItem*> open; // the last item of each level
    while (!f.atEnd()) {
        const QStringList parts = QString::fromUtf8(f.readLine()).trimmed().split(QLatin1Char('\t'));
        if (parts.size() != 3) continue;
        const int level = std::max(1, parts[0].toInt());
        while (int(open.size()) >= level) open.pop_back();
        auto* item = open.empty() ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(open.back());
        item->setText(0, parts[2]);
        item->setData(0, Qt::UserRole, parts[1]);
        open.push_back(item);
    }
    // Every top-level entry is collapsed and only the first one is opened.
    for (int i = 0; i < contents_->topLevelItemCount(); ++i) contents_->topLevelItem(i)->setExpanded(false);
    if (contents_->topLevelItemCount() > 0) contents_->topLevelItem(0)->setExpanded(true);
}

// An exact match on page#anchor is preferred. Failing that, the first entry naming the bare page
// is used, so an entry like "termine.html#x" is never chosen for plain "termine.html".
void CZTHelpWindow::SyncContents() {
    const QUrl url = browser_->source();
    const QString page = url.fileName();
    // fileName drops the folder, so contents targets must be bare file names to match.
    const QString target = url.fragment().isEmpty() ? page : page + QLatin1Char('#') + url.fragment();
    QTreeWidgetItem* best = nullptr;
    for (QTreeWidgetItemIterator it(contents_); *it; ++it) {
        const QString t = (*it)->data(0, Qt::UserRole).toString();
        if (t == target) {
            best = *it;
            break;
        }
        if (!best && t == page) best = *it;
    }
    if (!best) return;
    // The tree's signals are held while it follows the page, so this change made by the program
    // raises no tree notifications.
    const QSignalBlocker block(contents_);
    contents_->setCurrentItem(best);
    contents_->scrollToItem(best);
}

// Returns the number of pages holding the text; it returns 0 for empty text, when there is no
// manual, or when nothing is found.
int CZTHelpWindow::Search(const QString& text) {
    results_->clear();
    lastSearch_ = text.trimmed();
    if (lastSearch_.isEmpty() || dir_.isEmpty()) {
        results_->hide();
        return 0;
    }
    // The pages in the order of the contents, each once.
    QStringList pages;
    // Pages come from the contents entries with their anchors cut off, each kept at its first
    // appearance, so a page missing from contents.tsv is never searched.
    for (QTreeWidgetItemIterator it(contents_); *it; ++it) {
        const QString page = (*it)->data(0, Qt::UserRole).toString().section(QLatin1Char('#'), 0, 0);
        if (!pages.contains(page)) pages << page;
    }
    for (const QString& page : pages) {
        QFile f(dir_ + QLatin1Char('/') + page);
        if (!f.open(QIODevice::ReadOnly)) continue;
        QTextDocument doc;
        // Counting in the plain text of the parsed page leaves tags and attributes out.
        // QString::count matches case-insensitively and counts overlapping occurrences, so "aa" is
        // found twice in "aaa".
        doc.setHtml(QString::fromUtf8(f.readAll()));
        const QString plain = doc.toPlainText();
        const int count = int(plain.count(lastSearch_, Qt::CaseInsensitive));
        if (count == 0) continue;
        // The title is cut at the first " – ". For example, "Termine – Handbuch" with three hits
        // shows as "Termine (3)".
        QString title = doc.metaInformation(QTextDocument::DocumentTitle).section(QStringLiteral(" – "), 0, 0);
        if (title.isEmpty()) title = page;
        auto* item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(title).arg(count), results_);
        item->setData(Qt::UserRole, page);
    }
    if (results_->count() == 0) new QListWidgetItem(QStringLiteral("Nichts gefunden."), results_);
    results_->show();
    // The "Nichts gefunden." item carries no data, which tells it apart from a single real hit so
    // that 0 is returned.
    return results_->count() == 1 && results_->item(0)->data(Qt::UserRole).isNull() ? 0 : results_->count();
}

void InstallHelpKey() {
    // The static pointer keeps the filter from being installed twice. The filter belongs to qApp,
    // and a call made before the application exists does nothing and can be repeated later.
    static CHelpKeyFilter* filter = nullptr;
    if (filter || !qApp) return;
    filter = new CHelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace zt::ui
