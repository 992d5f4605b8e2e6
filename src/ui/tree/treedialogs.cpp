// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tree/treedialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>

#include "base/cp1252.h"
#include "core/document.h"
#include "core/pagepaths.h"
#include "ui/widgets/sizes.h"
#include "ui/host/uimessages.h"

namespace zt::ui {

namespace {

// Converts a stored CP1252 string to a QString.
QString U(const std::string& cp1252) { return QString::fromStdString(zt::Cp1252ToUtf8(cp1252)); }
QColor FromRgb(int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }
// This is the inverse of FromRgb, with red in the low byte: QColor(0x12, 0x34, 0x56) becomes
// 0x563412.
int32_t ToRgb(const QColor& c) { return int32_t(c.red() | (c.green() << 8) | (c.blue() << 16)); }

QDialogButtonBox* OkCancel(QDialog* dlg) {
    // The box is a child of the dialog, and its OK and Cancel buttons close the dialog through
    // accept and reject.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return box;
}

} // namespace

// ---- sort

CZTSortDialog::CZTSortDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sortieren..."));
    setObjectName(QStringLiteral("sortDialog"));
    auto* levels = new QGroupBox(QStringLiteral("Umfang"), this);
    oneLevel_ = new QRadioButton(QStringLiteral("&ein Level"), levels);
    allLevels_ = new QRadioButton(QStringLiteral("a&lle Level (Unterbäume)"), levels);
    auto* l1 = new QVBoxLayout(levels);
    l1->addWidget(oneLevel_);
    l1->addWidget(allLevels_);
    auto* order = new QGroupBox(QStringLiteral("Reihenfolge"), this);
    ascending_ = new QRadioButton(QStringLiteral("a&ufsteigend"), order);
    descending_ = new QRadioButton(QStringLiteral("a&bsteigend"), order);
    auto* l2 = new QVBoxLayout(order);
    l2->addWidget(ascending_);
    l2->addWidget(descending_);
    // The defaults are one level, ascending. SetChoice can override them before the dialog is
    // shown.
    oneLevel_->setChecked(true);
    ascending_->setChecked(true);
    auto* row = new QHBoxLayout;
    row->addWidget(levels);
    row->addWidget(order);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(OkCancel(this));
}

bool CZTSortDialog::AllLevels() const { return allLevels_->isChecked(); }
bool CZTSortDialog::Descending() const { return descending_->isChecked(); }

// Radio buttons sharing a group box are auto-exclusive, so checking one button of each pair
// unchecks the other.
void CZTSortDialog::SetChoice(bool allLevels, bool descending) {
    (allLevels ? allLevels_ : oneLevel_)->setChecked(true);
    (descending ? descending_ : ascending_)->setChecked(true);
}

// ---- tree entry style

CZTTreeEntryDialog::CZTTreeEntryDialog(const QString& title, const TreeEntryStyle& style, QWidget* parent)
    : QDialog(parent), textColour_(style.textColor), backColour_(style.backColor) {
    // The stored colours are taken even when their flags are unset, so the colour picker starts
    // from the last colour used.
    setWindowTitle(QStringLiteral("Baumeintrag bearbeiten"));
    setObjectName(QStringLiteral("treeEntryDialog"));

    titleEdit = new QLineEdit(title, this);
    faceBox = new QComboBox(this);
    faceBox->setEditable(true);
    // The empty first entry stands for no font: Style() then leaves FontNameSet off.
    faceBox->addItem(QString());
    faceBox->addItems(QFontDatabase::families());
    faceBox->setCurrentText(style.Has(TreeEntryStyle::FontNameSet) ? U(style.fontName) : QString());
    sizeBox = new QComboBox(this);
    sizeBox->setEditable(true);
    sizeBox->addItem(QString());
    // The box is editable, so sizes not in this list can also be typed.
    for (int s : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}) sizeBox->addItem(QString::number(s));
    // A size that is unset or zero shows as empty text.
    sizeBox->setCurrentText(style.Has(TreeEntryStyle::SizeSet) && style.fontSize > 0 ? QString::number(style.fontSize)
                                                                                       : QString());
    bold = new QCheckBox(QStringLiteral("&Fettschrift"), this);
    italic = new QCheckBox(QStringLiteral("&Kursivschrift"), this);
    underline = new QCheckBox(QStringLiteral("&Unterstrichen"), this);
    strikeOut = new QCheckBox(QStringLiteral("&Durchgestrichen"), this);
    bold->setChecked(style.Has(TreeEntryStyle::Bold));
    italic->setChecked(style.Has(TreeEntryStyle::Italic));
    underline->setChecked(style.Has(TreeEntryStyle::Underline));
    strikeOut->setChecked(style.Has(TreeEntryStyle::StrikeOut));
    textColourBox = new QCheckBox(QStringLiteral("Te&xtfarbe"), this);
    backColourBox = new QCheckBox(QStringLiteral("&Hintergrundfarbe"), this);
    textColourBox->setChecked(style.Has(TreeEntryStyle::TextColorSet));
    backColourBox->setChecked(style.Has(TreeEntryStyle::BackColorSet));
    textSwatch_ = new QLabel(this);
    backSwatch_ = new QLabel(this);
    // These two scope choices are only read back by the caller through Siblings() and Subtrees().
    siblings = new QCheckBox(QStringLiteral("&Nachbarseiten einbeziehen"), this);
    subtrees = new QCheckBox(QStringLiteral("Unter&bäum(e) einbeziehen"), this);
    preview_ = new QLabel(this);
    preview_->setMinimumHeight(40);
    preview_->setFrameShape(QFrame::StyledPanel);
    // Auto-fill is needed for the palette's Window colour to paint the preview's background.
    preview_->setAutoFillBackground(true);
    preview_->setContentsMargins(8, 4, 8, 4);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Titel:"), titleEdit);
    form->addRow(QStringLiteral("&Schriftart:"), faceBox);
    form->addRow(QStringLiteral("&Größe:"), sizeBox);
    auto* styleBox = new QGroupBox(QStringLiteral("Schriftstil"), this);
    auto* sl = new QGridLayout(styleBox);
    sl->addWidget(bold, 0, 0);
    sl->addWidget(italic, 0, 1);
    sl->addWidget(underline, 1, 0);
    sl->addWidget(strikeOut, 1, 1);
    auto* colourBox = new QGroupBox(QStringLiteral("Farben"), this);
    auto* cl = new QGridLayout(colourBox);
    cl->addWidget(textColourBox, 0, 0);
    cl->addWidget(textSwatch_, 0, 1);
    cl->addWidget(backColourBox, 1, 0);
    cl->addWidget(backSwatch_, 1, 1);
    cl->setColumnStretch(1, 1);
    auto* scope = new QGroupBox(QStringLiteral("Anwenden auf"), this);
    auto* scl = new QVBoxLayout(scope);
    scl->addWidget(siblings);
    scl->addWidget(subtrees);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(styleBox);
    top->addWidget(colourBox);
    top->addWidget(scope);
    top->addWidget(new QLabel(QStringLiteral("Vorschau:"), this));
    top->addWidget(preview_);
    top->addWidget(OkCancel(this));

    // clicked fires only on user clicks, not on setChecked, so SetTextColour unchecking the box
    // cannot reopen the picker. Checking the box opens the colour dialog; unchecking it only
    // clears the swatch.
    connect(textColourBox, &QCheckBox::clicked, this, [this](bool on) {
        if (on) PickColour(true);
        ShowSwatches();
    });
    connect(backColourBox, &QCheckBox::clicked, this, [this](bool on) {
        if (on) PickColour(false);
        ShowSwatches();
    });
    // Every style control refreshes the preview as it changes.
    for (QCheckBox* b : {bold, italic, underline, strikeOut})
        connect(b, &QCheckBox::toggled, this, &CZTTreeEntryDialog::UpdatePreview);
    connect(faceBox, &QComboBox::currentTextChanged, this, &CZTTreeEntryDialog::UpdatePreview);
    connect(sizeBox, &QComboBox::currentTextChanged, this, &CZTTreeEntryDialog::UpdatePreview);
    connect(titleEdit, &QLineEdit::textChanged, this, &CZTTreeEntryDialog::UpdatePreview);
    ShowSwatches();
}

void CZTTreeEntryDialog::PickColour(bool text) {
    // The colour dialog starts from the stored colour.
    QColor initial = FromRgb(text ? textColour_ : backColour_);
    QColor c = QColorDialog::getColor(initial, this, text ? QStringLiteral("Textfarbe") : QStringLiteral("Hintergrundfarbe"));
    if (text)
        SetTextColour(c);
    else
        SetBackColour(c);
}

void CZTTreeEntryDialog::SetTextColour(const QColor& c) {
    // A cancelled colour dialog returns an invalid colour. That unchecks the box and keeps the
    // previous colour value for the next pick.
    textColourBox->setChecked(c.isValid());
    if (c.isValid()) {
        textColour_ = ToRgb(c);
        // colourChosen_ records that the user actually picked a colour in this dialog.
        colourChosen_ = true;
    }
    ShowSwatches();
}

void CZTTreeEntryDialog::SetBackColour(const QColor& c) {
    backColourBox->setChecked(c.isValid());
    if (c.isValid()) {
        backColour_ = ToRgb(c);
        colourChosen_ = true;
    }
    ShowSwatches();
}

void CZTTreeEntryDialog::ShowSwatches() {
    // The swatch is an HTML span with the colour as its background, followed by components padded
    // to three digits, for example "R: 018 G: 052 B: 086".
    auto show = [](QLabel* label, bool on, int32_t rgb) {
        if (!on) {
            label->clear();
            return;
        }
        QColor c = FromRgb(rgb);
        label->setText(QStringLiteral("<span style=\"background:%1\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> "
                                      "R: %2 G: %3 B: %4")
                           .arg(c.name())
                           .arg(c.red(), 3, 10, QLatin1Char('0'))
                           .arg(c.green(), 3, 10, QLatin1Char('0'))
                           .arg(c.blue(), 3, 10, QLatin1Char('0')));
    };
    show(textSwatch_, textColourBox->isChecked(), textColour_);
    show(backSwatch_, backColourBox->isChecked(), backColour_);
    // Refreshes the preview as well, so it follows every colour change.
    UpdatePreview();
}

void CZTTreeEntryDialog::UpdatePreview() {
    // The preview is built from Style(), so it shows exactly what would be stored, including any
    // font-name truncation.
    TreeEntryStyle s = Style();
    QFont f = font();
    if (s.Has(TreeEntryStyle::FontNameSet)) f.setFamily(U(s.fontName));
    // This uses the same 1..199 size bound as the tree model's font role, so the preview matches
    // the tree.
    if (s.Has(TreeEntryStyle::SizeSet) && s.fontSize > 0 && s.fontSize < 200) f.setPointSize(s.fontSize);
    f.setBold(s.Has(TreeEntryStyle::Bold));
    f.setItalic(s.Has(TreeEntryStyle::Italic));
    f.setUnderline(s.Has(TreeEntryStyle::Underline));
    f.setStrikeOut(s.Has(TreeEntryStyle::StrikeOut));
    preview_->setFont(f);
    preview_->setText(titleEdit->text());
    QPalette pal = palette();
    pal.setColor(QPalette::Window,
                 s.Has(TreeEntryStyle::BackColorSet) ? FromRgb(s.backColor) : palette().color(QPalette::Base));
    pal.setColor(QPalette::WindowText,
                 s.Has(TreeEntryStyle::TextColorSet) ? FromRgb(s.textColor) : palette().color(QPalette::Text));
    preview_->setPalette(pal);
}

QString CZTTreeEntryDialog::Title() const { return titleEdit->text(); }
bool CZTTreeEntryDialog::Siblings() const { return siblings->isChecked(); }
bool CZTTreeEntryDialog::Subtrees() const { return subtrees->isChecked(); }

TreeEntryStyle CZTTreeEntryDialog::Style() const {
    TreeEntryStyle s;
    s.fontName = zt::Utf8ToCp1252(faceBox->currentText().trimmed().toStdString());
    // The font name is trimmed, converted to CP1252 and cut to kMaxFontName bytes.
    if (s.fontName.size() > TreeEntryStyle::kMaxFontName) s.fontName.resize(TreeEntryStyle::kMaxFontName);
    bool ok = false;
    int size = sizeBox->currentText().trimmed().toInt(&ok);
    // Sizes 1..999 are stored, and anything else, including non-numbers, gives 0. A stored size of
    // 200 or more still sets SizeSet, but the model's font role and the preview draw it at the
    // default size.
    s.fontSize = ok && size > 0 && size < 1000 ? size : 0;
    s.textColor = textColour_;
    s.backColor = backColour_;
    uint16_t f = 0;
    // The flags follow the field contents: an empty name or a size of 0 leaves its flag off. The
    // colour flags follow only the check boxes, while the RGB values are kept either way.
    if (!s.fontName.empty()) f |= TreeEntryStyle::FontNameSet;
    if (s.fontSize != 0) f |= TreeEntryStyle::SizeSet;
    if (textColourBox->isChecked()) f |= TreeEntryStyle::TextColorSet;
    if (backColourBox->isChecked()) f |= TreeEntryStyle::BackColorSet;
    if (bold->isChecked()) f |= TreeEntryStyle::Bold;
    if (italic->isChecked()) f |= TreeEntryStyle::Italic;
    if (underline->isChecked()) f |= TreeEntryStyle::Underline;
    if (strikeOut->isChecked()) f |= TreeEntryStyle::StrikeOut;
    s.flags = f;
    return s;
}

// ---- multiple move, copy, delete

std::vector<CZTWorkEntry> BuildWorkList(const CZTPageTree& tree, const std::vector<std::pair<int32_t, bool>>& listed,
                                        bool keepAll, bool* conflict) {
    // Turns the listed (ident, subtree) pairs into work entries. An entry's depth counts the other
    // listed pages related to it as ancestors. Unless keepAll is set, a page inside a listed
    // subtree is dropped and *conflict is set. Example: listing A with its subtree, then its child
    // B, drops B. Listing A without its subtree, then B, gives A depth 0 and B depth 1.
    std::vector<CZTWorkEntry> list;
    if (conflict) *conflict = false;
    for (const auto& [ident, subtree] : listed) {
        const CZTPageNode* page = tree.FindPage(ident);
        // Idents that no longer name a page are skipped.
        if (!page) continue;
        CZTWorkEntry entry{ident, subtree, 0};
        bool covered = false;
        // SIZE_MAX means no listed page was replaced yet.
        size_t replaceAt = SIZE_MAX;
        for (size_t i = 0; i < list.size();) {
            const CZTPageNode* other = tree.FindPage(list[i].ident);
            if (other == page) { // listed twice: the first listing counts
                covered = true;
                break;
            }
            if (page->IsAncestorOf(other)) {
                if (subtree && !keepAll) {
                    if (conflict) *conflict = true;
                    list.erase(list.begin() + ptrdiff_t(i));
                    replaceAt = std::min(replaceAt, i);
                    // i is not advanced, because erase moved the next entry into slot i.
                    continue;
                }
                // A listed descendant that stays in the list is one level deeper for each listed
                // ancestor.
                ++list[i].depth;
            } else if (other->IsAncestorOf(page)) {
                if (list[i].subtree && !keepAll) {
                    if (conflict) *conflict = true;
                    covered = true;
                    break;
                }
                ++entry.depth;
            }
            ++i;
        }
        if (covered) continue;
        // A page that covers listed ones takes the place of the first of them.
        if (replaceAt < list.size())
            list.insert(list.begin() + ptrdiff_t(replaceAt), entry);
        else
            list.push_back(entry);
    }
    return list;
}

CZTMultipleDialog::CZTMultipleDialog(CZTDocument& doc, Prompter& prompter, CZTPageNode* current, QWidget* parent)
    : QDialog(parent), doc_(doc), prompter_(prompter) {
    setWindowTitle(QStringLiteral("Mehrfach Verschieben / Kopieren / Löschen..."));
    setObjectName(QStringLiteral("multipleDialog"));
    pages_ = new QTreeWidget(this);
    pages_->setAccessibleName(QStringLiteral("Seiten des Dokuments"));
    pages_->setHeaderLabel(QStringLiteral("Seiten des Dokuments"));
    pages_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    chosen_ = new QListWidget(this);
    chosen_->setAccessibleName(QStringLiteral("Ausgewählte Seiten"));
    chosen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* addButton = new QPushButton(QStringLiteral("&Hinzufügen >>"), this);
    auto* removeButton = new QPushButton(QStringLiteral("<< Ent&fernen"), this);
    move_ = new QRadioButton(QStringLiteral("&Verschieben"), this);
    copy_ = new QRadioButton(QStringLiteral("Ko&pieren"), this);
    delete_ = new QRadioButton(QStringLiteral("&Löschen"), this);
    auto* ops = new QButtonGroup(this);
    ops->addButton(move_);
    ops->addButton(copy_);
    ops->addButton(delete_);
    move_->setChecked(true);
    target_ = new QComboBox(this);
    target_->setMinimumContentsLength(30);
    target_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    asNeighbours_ = new QRadioButton(QStringLiteral("als &Nachbarseiten einfügen"), this);
    asChildren_ = new QRadioButton(QStringLiteral("als &Kindseiten einfügen"), this);
    auto* places = new QButtonGroup(this);
    places->addButton(asNeighbours_);
    places->addButton(asChildren_);
    asNeighbours_->setChecked(true);
    files_ = new QCheckBox(QStringLiteral("&Dateien"), this);
    // Attached files are not handled here, so the box stays disabled.
    files_->setEnabled(false); // attached files are moved in the files view
    auto* note = new QLabel(
        QStringLiteral("Ein Häkchen an einer Zielseite kopiert, verschiebt oder löscht den ganzen Unterbaum."), this);
    note->setWordWrap(true);

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(addButton);
    middle->addWidget(removeButton);
    middle->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(pages_, 1);
    lists->addLayout(middle);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Ausgewählte Seiten:"), this));
    right->addWidget(chosen_);
    lists->addLayout(right, 1);

    auto* opBox = new QGroupBox(QStringLiteral("Aktion"), this);
    auto* opl = new QHBoxLayout(opBox);
    opl->addWidget(move_);
    opl->addWidget(copy_);
    opl->addWidget(delete_);
    opl->addStretch();
    opl->addWidget(files_);
    auto* targetBox = new QGroupBox(QStringLiteral("Ziel"), this);
    auto* tl = new QGridLayout(targetBox);
    auto* targetLabel = new QLabel(QStringLiteral("&Ziel:"), this);
    targetLabel->setBuddy(target_);
    tl->addWidget(targetLabel, 0, 0);
    tl->addWidget(target_, 0, 1, 1, 2);
    tl->addWidget(asNeighbours_, 1, 1);
    tl->addWidget(asChildren_, 1, 2);
    tl->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                         this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("&Übernehmen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CZTMultipleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply runs the operation but keeps the dialog open for further steps.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
    connect(addButton, &QPushButton::clicked, this, &CZTMultipleDialog::AddSelected);
    connect(removeButton, &QPushButton::clicked, this, &CZTMultipleDialog::RemoveSelected);
    // A double click adds every selected page, not only the clicked one, because AddSelected reads
    // the selection.
    connect(pages_, &QTreeWidget::itemDoubleClicked, this, &CZTMultipleDialog::AddSelected);
    auto updateTarget = [this] {
        bool del = delete_->isChecked();
        target_->setEnabled(!del);
        asNeighbours_->setEnabled(!del);
        asChildren_->setEnabled(!del);
    };
    // toggled fires on both check and uncheck, so leaving Delete enables the target controls
    // again.
    connect(delete_, &QRadioButton::toggled, this, updateTarget);

    auto* top = new QVBoxLayout(this);
    top->addLayout(lists, 1);
    top->addWidget(note);
    top->addWidget(opBox);
    top->addWidget(targetBox);
    top->addWidget(buttons);
    resize(640, 480);

    // The pages must be filled before SetTarget, since it looks the target up among the combo
    // entries.
    FillPages();
    if (current) SetTarget(current->Ident(), false);
}

void CZTMultipleDialog::FillPages() {
    // The current target's ident is read before the lists are cleared, so a refill keeps it. An
    // empty combo gives 0.
    int32_t target = target_->currentData().toInt();
    pages_->clear();
    target_->clear();
    std::map<const CZTPageNode*, QTreeWidgetItem*> items;
    CZTPageWalker walker(doc_.Tree());
    CZTWalkStep step;
    while (walker.NextInWalk(step)) {
        const CZTPageNode* n = step.node;
        auto parent = items.find(n->Parent());
        // A page whose parent was not met earlier in the walk becomes a top-level item.
        QTreeWidgetItem* item = parent != items.end() ? new QTreeWidgetItem(parent->second)
                                                      : new QTreeWidgetItem(pages_);
        item->setText(0, U(n->Title()));
        item->setData(0, Qt::UserRole, n->Ident());
        items[n] = item;
        // The target combo lists every page by its full path and carries the ident as data.
        target_->addItem(U(zt::PagePath(n)), n->Ident());
    }
    pages_->expandAll();
    int t = target_->findData(target);
    // When the old target is gone, the first entry stays current, as QComboBox selects it when the
    // first item is added.
    if (t >= 0) target_->setCurrentIndex(t);
    // Listed pages that are gone leave the list; the others show their new path.
    for (int i = chosen_->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = chosen_->item(i);
        const CZTPageNode* n = doc_.Tree().FindPage(item->data(Qt::UserRole).toInt());
        if (!n)
            delete chosen_->takeItem(i);
        else
            item->setText(U(zt::PagePath(n)));
    }
}

void CZTMultipleDialog::AddPage(int32_t ident, bool subtree) {
    const CZTPageNode* n = doc_.Tree().FindPage(ident);
    if (!n) return;
    for (int i = 0; i < chosen_->count(); ++i)
        if (chosen_->item(i)->data(Qt::UserRole).toInt() == ident) return;
    auto* item = new QListWidgetItem(U(zt::PagePath(n)), chosen_);
    item->setData(Qt::UserRole, ident);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The check state tells whether the whole subtree takes part.
    item->setCheckState(subtree ? Qt::Checked : Qt::Unchecked);
}

void CZTMultipleDialog::AddSelected() {
    // Pages added from the tree start without their subtree.
    for (QTreeWidgetItem* item : pages_->selectedItems()) AddPage(item->data(0, Qt::UserRole).toInt(), false);
}

// Deleting the items removes them from the list widget.
void CZTMultipleDialog::RemoveSelected() { qDeleteAll(chosen_->selectedItems()); }

void CZTMultipleDialog::SetOperation(Operation op) {
    (op == Move ? move_ : op == Copy ? copy_ : delete_)->setChecked(true);
}

void CZTMultipleDialog::SetTarget(int32_t ident, bool asChildren) {
    int i = target_->findData(ident);
    if (i >= 0) target_->setCurrentIndex(i);
    (asChildren ? asChildren_ : asNeighbours_)->setChecked(true);
}

void CZTMultipleDialog::accept() {
    // The dialog closes when Apply succeeded or nothing is listed. A refused or cancelled Apply
    // keeps it open.
    if (Apply() || chosen_->count() == 0) QDialog::accept();
}

bool CZTMultipleDialog::Apply() {
    std::vector<std::pair<int32_t, bool>> listed;
    for (int i = 0; i < chosen_->count(); ++i)
        listed.emplace_back(chosen_->item(i)->data(Qt::UserRole).toInt(),
                            chosen_->item(i)->checkState() == Qt::Checked);
    // With nothing listed, Apply does nothing.
    if (listed.empty()) return false;
    CZTPageTree& tree = doc_.Tree();
    const Operation op = move_->isChecked() ? Move : copy_->isChecked() ? Copy : Delete;
    bool conflict = false;
    // The first build drops pages covered by listed subtrees and reports whether any were dropped.
    std::vector<CZTWorkEntry> work = BuildWorkList(tree, listed, false, &conflict);
    if (op == Delete) {
        // Delete always asks for confirmation and deletes the reduced list.
        if (!prompter_.AskYesNo(MessageText(UiMsg::ConfirmDeleteSelectedPages))) return false;
    } else if (conflict) {
        Prompter::Answer a = prompter_.AskYesNoCancel(MessageText(UiMsg::MultipleSelectionConflict));
        if (a == Prompter::Answer::Cancel) return false;
        // For move or copy with a conflict, Yes rebuilds the list keeping every listed page, No
        // keeps the reduced list, and Cancel aborts.
        if (a == Prompter::Answer::Yes) work = BuildWorkList(tree, listed, true, nullptr);
    }
    const int32_t targetIdent = target_->currentData().toInt();
    CZTPageNode* target = tree.FindPage(targetIdent);
    const bool asChildren = asChildren_->isChecked();
    if (op != Delete) {
        if (!target) return false;
        if (op == Move) {
            // A page cannot go into its own subtree, nor next to itself.
            for (const CZTWorkEntry& e : work) {
                const CZTPageNode* n = tree.FindPage(e.ident);
                // Any work page that is the target, or an ancestor of it, stops the whole move
                // before anything changes.
                if (n && (n == target || n->IsAncestorOf(target))) {
                    prompter_.Message(MessageText(UiMsg::CannotMoveIntoOwnSubtree), Prompter::Icon::Warning);
                    return false;
                }
            }
        }
    }
    // Entries are processed from the deepest depth down to 0, so each page is handled before any
    // of its listed ancestors.
    int maxDepth = 0;
    for (const CZTWorkEntry& e : work) maxDepth = std::max(maxDepth, e.depth);
    CZTPageNode* previous = nullptr;
    CZTPageNode* selectAfterDelete = nullptr;
    bool first = true;
    for (int depth = maxDepth; depth >= 0; --depth) {
        for (const CZTWorkEntry& e : work) {
            if (e.depth != depth) continue;
            CZTPageNode* page = tree.FindPage(e.ident);
            // The page is looked up again because an earlier step, such as deleting a subtree, may
            // have removed it.
            if (!page) continue;
            if (op == Delete) {
                // Only the selection suggested by the last delete is kept.
                selectAfterDelete = doc_.DeletePage(page, e.subtree).select;
                continue;
            }
            // The first produced page goes at the target, as its first child or after it. Each
            // later one goes after the previous produced page, so the results form one run.
            // Example: with target T as children and work X, Y, X becomes T's first child and Y
            // follows X.
            CZTPageNode* anchor = first ? target : previous;
            const bool child = first && asChildren;
            CZTPageNode* produced = nullptr;
            if (op == Move) {
                // This skips moves that would place a page beside itself or into its own subtree,
                // since the anchor can be an earlier produced page.
                if (anchor == page || page->IsAncestorOf(anchor)) continue;
                produced = doc_.MovePage(page, anchor,
                                         child ? CZTPageTree::MoveMode::FirstChild : CZTPageTree::MoveMode::After,
                                         e.subtree);
            } else {
                produced = doc_.CopyPages(page, e.subtree, anchor, child);
            }
            // A move or copy that produced nothing leaves the anchor where it was.
            if (produced) {
                previous = produced;
                first = false;
            }
        }
    }
    doc_.SetModified();
    // The target is looked up again, as a delete may have removed it. The fallback is the delete's
    // suggestion, then the first root page.
    CZTPageNode* select = tree.FindPage(targetIdent);
    if (!select) select = selectAfterDelete ? selectAfterDelete : tree.FirstRootPage();
    emit targetChosen(select);
    // Refilling shows the new tree and paths and drops listed pages that no longer exist.
    FillPages();
    return true;
}

// ---- page properties

CZTPagePropertiesDialog::CZTPagePropertiesDialog(CZTDocument& doc, CZTPageNode* page, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Seiten Eigenschaften"));
    setObjectName(QStringLiteral("pagePropertiesDialog"));
    auto* tabs = new QTabWidget(this);
    // The archive record supplies the creator, editor and timestamps of the page.
    CZTPageRecord record = doc.Archive().GetPage(page->Ident());
    CZTSizes sizes = PageSizes(doc, page->Ident());

    auto* pageTab = new QWidget(tabs);
    auto* f = new QFormLayout(pageTab);
    // The labels are created without a parent, and addRow reparents them. Their text can be
    // selected with the mouse for copying.
    auto value = [](const QString& text) {
        auto* l = new QLabel(text);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    f->addRow(QStringLiteral("Seitenname:"), value(U(page->Title())));
    f->addRow(QStringLiteral("Langer Name:"), value(U(zt::PagePath(page))));
    f->addRow(QStringLiteral("Erstellt von:"), value(U(record.createdBy)));
    f->addRow(QStringLiteral("Erstellt am:"), value(FormatStamp(record.ctime)));
    f->addRow(QStringLiteral("Zuletzt geändert von:"), value(U(record.modifiedBy)));
    f->addRow(QStringLiteral("Zuletzt geändert am:"), value(FormatStamp(record.mtime)));
    f->addRow(QStringLiteral("Anzahl der Kindseiten:"), value(QString::number(page->ChildCount())));
    const QString unknown = QString::fromUtf8(MessageText(UiMsg::Unknown));
    // When the sizes are not known, every size and count row shows the "unknown" text.
    f->addRow(QStringLiteral("Anzahl der Dateien:"), value(sizes.known ? QString::number(sizes.files) : unknown));
    f->addRow(QStringLiteral("Größe der Seite:"),
              value(sizes.known ? FormatBytes(sizes.text, sizes.textCompressed) : unknown));
    f->addRow(QStringLiteral("Größe mit Dateien:"),
              value(sizes.known ? FormatBytes(sizes.all, sizes.allCompressed) : unknown));
    tabs->addTab(pageTab, QStringLiteral("Seite"));

    if (page->HasChildren()) {
        size_t count = 0;
        // The subtree tab appears only for pages with children. SubtreeSizes fills `count` with
        // the number of pages it covered.
        const CZTSizes total = SubtreeSizes(doc, page, count);
        auto* subTab = new QWidget(tabs);
        auto* g = new QFormLayout(subTab);
        g->addRow(QStringLiteral("Anzahl der Seiten:"), value(QString::number(count)));
        g->addRow(QStringLiteral("Anzahl der Dateien:"),
                  value(total.known ? QString::number(total.files) : unknown));
        g->addRow(QStringLiteral("Größe der Seiten:"),
                  value(total.known ? FormatBytes(total.text, total.textCompressed) : unknown));
        g->addRow(QStringLiteral("Größe mit Dateien:"),
                  value(total.known ? FormatBytes(total.all, total.allCompressed) : unknown));
        tabs->addTab(subTab, QStringLiteral("Unterbaum"));
    }
    auto* top = new QVBoxLayout(this);
    top->addWidget(tabs);
    // The dialog only shows information, so it offers a single OK button.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(box);
}

} // namespace zt::ui
