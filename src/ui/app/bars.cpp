// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/bars.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include "base/cp1252.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "ui/app/docdialogs.h"
#include "ui/help/helpwindow.h"

namespace zt::ui {

namespace {

// The document stores text as CP1252; it is converted through UTF-8 into a QString.
QString U(const std::string& cp1252) { return QString::fromStdString(zt::Cp1252ToUtf8(cp1252)); }

const char* const kWelcome =
    "Willkommen bei Zettrix! Hier erscheinen von Zeit zu Zeit Tipps zur Arbeit mit Seiten, Texten und Dateien.";

// "&&" in a tip is turned into a single "&" by ShowTip before it is shown.
const char* const kTips[] = {
    "Mit F6 und Umsch+F6 wechseln Sie zwischen Baum-, Text- und Dateienansicht.",
    "Umsch+F10 öffnet das Kontextmenü der Ansicht, in der Sie gerade arbeiten.",
    "Ein Rechtsklick auf das Lineal öffnet den Dialog für die Tabulatoren.",
    "Eine Seite oder einen Unterbaum archivieren Sie, indem Sie ihn auf die Dateienansicht einer anderen Seite "
    "ziehen.",
    "Markierten Text archivieren Sie, indem Sie ihn in die Dateienansicht oder in den Baum ziehen.",
    "Unterbäume lassen sich zwischen Zettrix Instanzen austauschen: per Drag && Drop, über den Desktop oder per "
    "Mail.",
    "Seiten lassen sich in laufenden Text ziehen. Unter Optionen, Text-Drag legen Sie fest, ob dabei nur die Seite "
    "oder ihr ganzer Unterbaum eingefügt wird und ob jeder Seitentext mit seinem Titel beginnt.",
    "Textdateien importieren Sie, indem Sie sie in den Baum ziehen.",
    "Ganze Ordner lassen sich importieren: jeder Ordner wird eine leere Seite mit seinen Dateien.",
};

// The manual's section for each tip, in the order of kTips.
const char* const kTipTopics[] = {
    "tastenkuerzel.html#überall-im-fenster", "tastenkuerzel.html#überall-im-fenster", "text.html#absätze",
    "dateien.html#dateien-zwischen-seiten-bewegen", "text.html#seiten-in-den-text-ziehen",
    "seitenbaum.html#seiten-ordnen", "einstellungen.html#text-drag", "export-import.html#importieren",
    "dateien.html#dateien-hinzufügen",
};
// Both arrays are indexed with the same tip index in ShowTip, so equal lengths keep that index in
// bounds for both.
static_assert(std::size(kTipTopics) == std::size(kTips));

} // namespace

// ---- page list

CZTPageBarList::CZTPageBarList(CZTDocument& doc, QWidget* parent) : QComboBox(parent), doc_(doc) {
    setObjectName(QStringLiteral("pageList"));
    setMaxVisibleItems(16);
    setMinimumContentsLength(40);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Only a user's choice reaches this point: choices made while the list is being filled and
    // index -1 are dropped. The page ident comes from Qt::UserRole, where addItem stores its data,
    // and the file name from UserRole+1, which is empty for page entries.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (filling_ || index < 0) return;
        emit chosen(itemData(index, Qt::UserRole).toInt(), itemData(index, Qt::UserRole + 1).toString());
    });
}

void CZTPageBarList::Fill(bool files) {
    filling_ = true;
    // The current page's ident is remembered before clear() so the same page can be selected
    // again; with nothing selected it is 0.
    const int32_t current = currentIndex() >= 0 ? itemData(currentIndex()).toInt() : 0;
    clear();
    fileMode_ = files;
    QFontMetrics fm(view()->font());
    // Entries are elided to the wider of the popup view and twice the combo box's width.
    const int width = std::max(view()->width(), this->width() * 2);
    CZTArchive& a = doc_.Archive();
    CZTPageWalker walker(doc_.Tree());
    CZTWalkStep step;
    int select = -1;
    while (walker.NextInWalk(step)) {
        const QString path = U(zt::PagePath(step.node));
        const int32_t count = a.FileCount(step.ident);
        if (!files) {
            // Either "D:" or four blanks go before the path, so that page paths line up.
            QString text = (count > 0 ? QStringLiteral("D:") : QStringLiteral("    ")) + path;
            addItem(FitText(text, fm, width), step.ident);
            // The tooltip keeps the full path, which the entry text may have elided.
            setItemData(this->count() - 1, path, Qt::ToolTipRole);
            if (step.ident == current) select = this->count() - 1;
            continue;
        }
        // The loop ends when FileName leaves pos negative or returns an empty name.
        int32_t pos = 0;
        while (pos >= 0) {
            std::string name = a.FileName(step.ident, pos);
            if (pos < 0 || name.empty()) break;
            const QString file = U(name);
            addItem(FitText(path + QStringLiteral("/") + file, fm, width), step.ident);
            setItemData(this->count() - 1, file, Qt::UserRole + 1);
            // Only the first file of the remembered page is selected.
            if (step.ident == current && select < 0) select = this->count() - 1;
        }
    }
    // If the remembered page was not listed, -1 leaves nothing selected.
    setCurrentIndex(select);
    filling_ = false;
}

void CZTPageBarList::Open(bool files) {
    // The mode holds for this one popup only: showPopup refills the list every time and resets
    // openAsFiles_, so opening the list with the arrow shows pages.
    openAsFiles_ = files;
    showPopup();
}

void CZTPageBarList::showPopup() {
    Fill(openAsFiles_);
    openAsFiles_ = false;
    QComboBox::showPopup();
}

void CZTPageBarList::hidePopup() {
    QComboBox::hidePopup();
}

void CZTPageBarList::ShowPage(const CZTPageNode* page) {
    filling_ = true;
    // File entries are dropped first, so the list is back in page mode before the page is looked
    // up.
    if (fileMode_) {
        clear();
        fileMode_ = false;
    }
    if (!page) {
        setCurrentIndex(-1);
        filling_ = false;
        return;
    }
    // findData matches the ident stored in Qt::UserRole. A page that is not listed is inserted at
    // the top; a listed one gets new text, because its "D:" mark may have changed.
    int i = findData(page->Ident());
    const bool hasFiles = doc_.Archive().FileCount(page->Ident()) > 0;
    const QString text = (hasFiles ? QStringLiteral("D:") : QStringLiteral("    ")) + U(zt::PagePath(page));
    if (i < 0) {
        insertItem(0, text, page->Ident());
        i = 0;
    } else {
        setItemText(i, text);
    }
    setCurrentIndex(i);
    filling_ = false;
}

// filling_ is set so clear() cannot emit a choice.
void CZTPageBarList::Reset() {
    filling_ = true;
    clear();
    fileMode_ = false;
    filling_ = false;
}

// ---- tips

CZTTipsBar::CZTTipsBar(int next, QWidget* parent)
    : QWidget(parent), next_(next >= 0 && next < TipCount() ? next : 0) {
    // The initializer list maps a `next` outside 0..TipCount()-1 to 0.
    setObjectName(QStringLiteral("tipsBar"));
    // The welcome text comes first; shown_ stays -1 until a tip is shown.
    text_ = new QLabel(QString::fromUtf8(kWelcome), this);
    text_->setWordWrap(true);
    text_->setAutoFillBackground(true);
    text_->setPalette(QToolTip::palette());
    text_->setFrameShape(QFrame::StyledPanel);
    text_->setContentsMargins(6, 2, 6, 2);
    text_->setTextFormat(Qt::PlainText);
    more_ = new QLabel(this);
    more_->setObjectName(QStringLiteral("tipMore"));
    more_->setTextFormat(Qt::RichText);
    more_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    more_->setAccessibleName(QStringLiteral("Mehr dazu im Handbuch"));
    connect(more_, &QLabel::linkActivated, this, [](const QString& topic) { CZTHelpWindow::ShowTopic(topic); });
    // The welcome text links to the manual's index page.
    SetTopic(QStringLiteral("index.html"));
    pause_ = new QPushButton(QStringLiteral("Anhalten"), this);
    auto* next_b = new QPushButton(QStringLiteral("Nächster"), this);
    auto* prev = new QPushButton(QStringLiteral("Vorheriger"), this);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 1, 2, 1);
    l->addWidget(text_, 1);
    l->addWidget(more_);
    l->addWidget(pause_);
    l->addWidget(next_b);
    l->addWidget(prev);
    timer_ = new QTimer(this);
    // A new tip every 300000 ms, which is five minutes.
    timer_->setInterval(300000);
    connect(timer_, &QTimer::timeout, this, [this] {
        // When paused, the timer keeps running but its ticks are ignored.
        if (!paused_) ShowTip(next_);
    });
    connect(pause_, &QPushButton::clicked, this, [this] { SetPaused(!paused_); });
    connect(next_b, &QPushButton::clicked, this, [this] { Step(1); });
    connect(prev, &QPushButton::clicked, this, [this] { Step(-1); });
}

int CZTTipsBar::TipCount() { return int(std::size(kTips)); }

void CZTTipsBar::SetTopic(const QString& topic) {
    topic_ = topic;
    // The topic is HTML-escaped before it goes into the href.
    more_->setText(QStringLiteral("<a href=\"%1\">Mehr dazu...</a>").arg(topic.toHtmlEscaped()));
}

QString CZTTipsBar::Text() const { return text_->text(); }

void CZTTipsBar::ShowTip(int index) {
    const int n = TipCount();
    // Wraps in both directions: with n = 9, index -1 gives ((-1 % 9) + 9) % 9 = 8, and index 9
    // gives 0.
    index = ((index % n) + n) % n;
    text_->setText(QString::fromUtf8(kTips[index]).replace(QStringLiteral("&&"), QStringLiteral("&")));
    SetTopic(QString::fromUtf8(kTipTopics[index]));
    shown_ = index;
    next_ = (index + 1) % n;
}

// Stepping pauses the automatic cycle. From the welcome text, forward shows next_ and back shows
// next_ - 1; for example next_ = 0 gives -1, which wraps to tip 8.
void CZTTipsBar::Step(int delta) {
    SetPaused(true);
    if (shown_ < 0)
        ShowTip(delta > 0 ? next_ : next_ - 1);
    else
        ShowTip(shown_ + (delta > 0 ? 1 : -1));
}

void CZTTipsBar::SetPaused(bool paused) {
    // Setting the same state again does nothing, so the tip and the timer stay as they are.
    if (paused == paused_) return;
    paused_ = paused;
    pause_->setText(paused ? QStringLiteral("Weiter...") : QStringLiteral("Anhalten"));
    // Resuming shows the next tip at once and restarts the timer, so the one after follows a full
    // interval later.
    if (!paused) {
        ShowTip(next_);
        timer_->start();
    }
}

// The timer runs only while the bar is visible.
void CZTTipsBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void CZTTipsBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace zt::ui
