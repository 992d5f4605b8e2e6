// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/server/serverdialogs.h"

#include "base/cp1252.h"
#include "base/prompter.h"
#include "remote/link.h"
#include "remote/remotemessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace zt::ui {

namespace {

// Looks up the message text for the id and reads it as UTF-8, so every caption and label in these
// dialogs comes from the remote message table.
QString T(RemoteMsg id) { return QString::fromUtf8(MessageText(id)); }
// Names from the server are Windows-1252 bytes and are converted to UTF-8 before they become a
// QString; Add converts a chosen name back with Utf8ToCp1252, so the name it stores has the same
// encoding as the names in users_.
QString FromCp(const std::string& s) { return QString::fromStdString(Cp1252ToUtf8(s)); }

// Builds the OK/Cancel row that several dialogs share. Both buttons get object names so tests can
// find them, and OK is the default button, so Enter accepts the dialog.
QDialogButtonBox* OkCancel(QDialog* d, const QString& ok = QStringLiteral("OK"),
                           const QString& cancel = QStringLiteral("Abbrechen")) {
    auto* box = new QDialogButtonBox(d);
    QPushButton* o = box->addButton(ok, QDialogButtonBox::AcceptRole);
    o->setObjectName(QStringLiteral("okButton"));
    o->setDefault(true);
    box->addButton(cancel, QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    // accept is virtual, so this connection reaches the overriding accept() of the properties and
    // password dialogs, and their checks run when OK is pressed.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

// The label's mnemonic (the & in its text) moves focus to w.
QLabel* Buddy(const QString& text, QWidget* w) {
    auto* l = new QLabel(text);
    l->setBuddy(w);
    return l;
}

} // namespace

// Any value other than 2, 3 or 4, including 0 and negatives, gives " (r)".
const char* RightSuffix(int right) {
    switch (right) {
    case 2: return " (rw)";
    case 3: return " (rwg)";
    case 4: return " (rwgg)";
    default: return " (r)";
    }
}

// A document named "Plan" with right 3 is listed as "Plan (rwg)".
QString DocumentEntryText(const srv::ContentDoc& doc) {
    return FromCp(doc.name) + QString::fromLatin1(RightSuffix(doc.right));
}

// ---- connect

CZTConnectDialog::CZTConnectDialog(const QStringList& hosts, const QString& defaultAddress, const QString& user,
                                   const QString& password, bool ssl, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(T(RemoteMsg::RemoteConnectTitle));
    address_ = new QComboBox(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setEditable(true);
    address_->setMinimumContentsLength(34);
    address_->addItems(hosts);
    // The default address is appended only when it is not already listed, so it never appears
    // twice. Index 0 is selected, so with a non-empty host list the first host, not the default,
    // is preselected.
    if (!defaultAddress.isEmpty() && !hosts.contains(defaultAddress)) address_->addItem(defaultAddress);
    address_->setCurrentIndex(0);
    user_ = new QLineEdit(user, this);
    user_->setObjectName(QStringLiteral("user"));
    password_ = new QLineEdit(password, this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    ssl_ = new QCheckBox(T(RemoteMsg::RemoteSslLabel), this);
    ssl_->setObjectName(QStringLiteral("ssl"));
    ssl_->setChecked(ssl);
    // An address with "http://" or "https://" sets the switch; the switch
    // rewrites the scheme of such an address, so the two never disagree.
    auto follow = [this](const QString& text) {
        auto typed = remote::ParseTypedAddress(text.toStdString());
        if (typed && typed->ssl && ssl_->isChecked() != *typed->ssl) {
            QSignalBlocker block(ssl_);
            ssl_->setChecked(*typed->ssl);
        }
    };
    connect(address_, &QComboBox::editTextChanged, this, follow);
    connect(ssl_, &QCheckBox::toggled, this, [this](bool on) {
        const QString text = address_->currentText().trimmed();
        auto typed = remote::ParseTypedAddress(text.toStdString());
        if (!typed || !typed->ssl || *typed->ssl == on) return;
        // mid keeps everything after the first "://". setEditText then fires editTextChanged, and
        // follow finds that the scheme already matches the switch, so the two handlers do not
        // loop.
        const QString rest = text.mid(text.indexOf(QStringLiteral("://")) + 3);
        address_->setEditText((on ? QStringLiteral("https://") : QStringLiteral("http://")) + rest);
    });
    // Runs once at start, so an initial address whose scheme is parsed overrides the `ssl`
    // argument.
    follow(address_->currentText());
    auto* grid = new QGridLayout;
    grid->addWidget(Buddy(T(RemoteMsg::RemoteServerLabel), address_), 0, 0);
    grid->addWidget(address_, 0, 1);
    grid->addWidget(Buddy(T(RemoteMsg::RemoteUserLabel), user_), 1, 0);
    grid->addWidget(user_, 1, 1);
    grid->addWidget(Buddy(T(RemoteMsg::RemotePasswordLabel), password_), 2, 0);
    grid->addWidget(password_, 2, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(ssl_);
    v->addWidget(OkCancel(this));
    // The password is what is usually missing.
    if (!user.isEmpty() && password.isEmpty()) password_->setFocus();
}

// The address is trimmed; the user name and password are returned exactly as typed.
QString CZTConnectDialog::Address() const { return address_->currentText().trimmed(); }
QString CZTConnectDialog::User() const { return user_->text(); }
QString CZTConnectDialog::Password() const { return password_->text(); }
bool CZTConnectDialog::Ssl() const { return ssl_->isChecked(); }

// ---- document choice

CZTDocChoiceDialog::CZTDocChoiceDialog(const srv::GetContentAnswer& list, QWidget* parent)
    : QDialog(parent), list_(list) {
    // The dialog keeps a reference to `list`, so the answer must outlive the dialog. Selected and
    // UpdateButtons index into it.
    setWindowTitle(T(RemoteMsg::RemoteChooseTitle));
    docs_ = new QListWidget(this);
    docs_->setObjectName(QStringLiteral("documents"));
    // Rows are added in the order of list.docs, so a row number is also an index into list.docs.
    // Row 0 is selected when there are documents; with none, currentRow stays -1.
    for (const auto& d : list.docs) docs_->addItem(DocumentEntryText(d));
    if (docs_->count() > 0) docs_->setCurrentRow(0);
    readWrite_ = new QCheckBox(T(RemoteMsg::RemoteReadWriteLabel), this);
    readWrite_->setObjectName(QStringLiteral("readWrite"));
    // Each action button stores its Choice and then accepts the dialog, so the caller reads
    // Chosen() only after exec() returns Accepted. Cancel rejects without setting a choice, and
    // Chosen() then still returns the default Open, so the caller must check the exec() result
    // first.
    auto button = [this](RemoteMsg text, const char* name, Choice c) {
        auto* b = new QPushButton(T(text), this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, c] { Finish(c); });
        return b;
    };
    new_ = button(RemoteMsg::RemoteNewButton, "newButton", Choice::New);
    delete_ = button(RemoteMsg::RemoteDeleteButton, "deleteButton", Choice::Delete);
    change_ = button(RemoteMsg::RemoteChangeDocButton, "changeButton", Choice::ChangeDoc);
    password_ = button(RemoteMsg::RemoteChangePwdButton, "passwordButton", Choice::ChangePassword);
    ok_ = button(RemoteMsg::RemoteOkButton, "okButton", Choice::Open);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(T(RemoteMsg::RemoteCancelButton), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(docs_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    // A double-click opens a document only when OK is enabled, that is, when the list is not empty
    // and a row is selected.
    connect(docs_, &QListWidget::itemDoubleClicked, this, [this] {
        if (ok_->isEnabled()) Finish(Choice::Open);
    });

    auto* left = new QVBoxLayout;
    left->addWidget(Buddy(T(RemoteMsg::RemoteDocListLabel), docs_));
    left->addWidget(docs_);
    left->addWidget(readWrite_);
    auto* right = new QVBoxLayout;
    for (QPushButton* b : {ok_, cancel}) right->addWidget(b);
    right->addSpacing(12);
    for (QPushButton* b : {new_, delete_, change_, password_}) right->addWidget(b);
    right->addStretch();
    auto* h = new QHBoxLayout(this);
    h->addLayout(left, 1);
    h->addLayout(right);
    // Sets the initial enabled state; after this, the state is updated on every row change.
    UpdateButtons();
    resize(420, 300);
}

// When documents are present this is the current row, which can still be -1 if no row is selected.
int CZTDocChoiceDialog::Selected() const { return list_.docs.empty() ? -1 : docs_->currentRow(); }
bool CZTDocChoiceDialog::ReadWrite() const { return readWrite_->isChecked(); }

// New needs a user name and a level above 1; Delete needs the same and at least one document.
// Change needs a user name, a level above 0, a document, and a selected document with right above
// 2. Password needs only a level above 0 and a document. For example, a named user at level 1 with
// a right-3 document selected gets Change and Password but not New or Delete.
void CZTDocChoiceDialog::UpdateButtons() {
    const bool named = !list_.user.empty();
    const bool empty = list_.docs.empty();
    const int sel = docs_->currentRow();
    // With no valid selection the right counts as 0, which disables Change.
    const int right = sel >= 0 && sel < int(list_.docs.size()) ? list_.docs[size_t(sel)].right : 0;
    new_->setEnabled(named && list_.level > 1);
    delete_->setEnabled(named && list_.level > 1 && !empty);
    change_->setEnabled(named && list_.level > 0 && right > 2 && !empty);
    password_->setEnabled(list_.level > 0 && !empty);
    ok_->setEnabled(!empty && sel >= 0);
    readWrite_->setEnabled(!empty);
}

// Records which button closed the dialog before it is accepted.
void CZTDocChoiceDialog::Finish(Choice c) {
    choice_ = c;
    accept();
}

// ---- new document, confirmation

CZTNewDocDialog::CZTNewDocDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(T(RemoteMsg::RemoteNewDocTitle));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(Buddy(T(RemoteMsg::RemoteNewDocLabel), name_));
    v->addWidget(name_);
    v->addWidget(OkCancel(this));
}

// The name is trimmed, so a name of only spaces comes back empty; this dialog accepts it anyway.
QString CZTNewDocDialog::Name() const { return name_->text().trimmed(); }

CZTConfirmDocDialog::CZTConfirmDocDialog(const QString& caption, const QString& prompt, const QString& name,
                                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(caption);
    auto* text = new QLabel(prompt, this);
    text->setObjectName(QStringLiteral("prompt"));
    auto* edit = new QLineEdit(name, this);
    edit->setObjectName(QStringLiteral("name"));
    // The name is shown read-only because the dialog only asks yes or no about that document.
    edit->setReadOnly(true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(text);
    v->addWidget(edit);
    v->addWidget(OkCancel(this));
}

// ---- document properties

CZTServerDocPropertiesDialog::CZTServerDocPropertiesDialog(const QString& name, std::vector<srv::UserRight> users,
                                               const std::vector<std::string>& all, int own, Prompter& prompter,
                                               QWidget* parent)
    : QDialog(parent), users_(std::move(users)), own_(own), prompter_(prompter) {
    setWindowTitle(T(RemoteMsg::RemoteDocPropsTitle));
    name_ = new QLineEdit(name, this);
    name_->setObjectName(QStringLiteral("name"));
    docUsers_ = new QListWidget(this);
    docUsers_->setObjectName(QStringLiteral("docUsers"));
    allUsers_ = new QListWidget(this);
    allUsers_->setObjectName(QStringLiteral("allUsers"));
    // The all-users list shows converted names; Add converts the chosen name back to Windows-1252
    // before comparing it with users_.
    for (const auto& u : all) allUsers_->addItem(FromCp(u));
    auto* add = new QPushButton(QStringLiteral("<<"), this);
    add->setObjectName(QStringLiteral("addUser"));
    auto* remove = new QPushButton(QStringLiteral(">>"), this);
    remove->setObjectName(QStringLiteral("removeUser"));
    connect(add, &QPushButton::clicked, this, &CZTServerDocPropertiesDialog::Add);
    connect(remove, &QPushButton::clicked, this, &CZTServerDocPropertiesDialog::Remove);
    // Radio i shows texts[i] and sets right i+1, so indexes 0 to 3 map to rights 1 to 4.
    const RemoteMsg texts[4] = {RemoteMsg::RemoteReadAccess, RemoteMsg::RemoteWriteAccess, RemoteMsg::RemoteGrantAccess,
                          RemoteMsg::RemoteGrantGrantAccess};
    auto* box = new QGroupBox(this);
    auto* radios = new QVBoxLayout(box);
    for (int i = 0; i < 4; ++i) {
        rights_[i] = new QRadioButton(T(texts[i]), box);
        rights_[i]->setObjectName(QStringLiteral("right%1").arg(i + 1));
        radios->addWidget(rights_[i]);
        connect(rights_[i], &QRadioButton::clicked, this, [this, i] { SetRight(i + 1); });
    }
    connect(docUsers_, &QListWidget::currentRowChanged, this, [this] { Selected(); });

    auto* grid = new QGridLayout;
    grid->addWidget(Buddy(T(RemoteMsg::RemoteDocUsersLabel), docUsers_), 0, 0);
    grid->addWidget(Buddy(T(RemoteMsg::RemoteAllUsersLabel), allUsers_), 0, 2);
    grid->addWidget(docUsers_, 1, 0);
    auto* mid = new QVBoxLayout;
    mid->addStretch();
    mid->addWidget(add);
    mid->addWidget(remove);
    mid->addStretch();
    grid->addLayout(mid, 1, 1);
    grid->addWidget(allUsers_, 1, 2);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Buddy(T(RemoteMsg::RemoteDocNameLabel), name_));
    top->addWidget(name_, 1);
    v->addLayout(top);
    v->addLayout(grid);
    v->addWidget(box);
    v->addWidget(OkCancel(this, T(RemoteMsg::RemoteOkButton), T(RemoteMsg::RemoteCancelButton)));
    // Refill fills the list before the first row is selected. Selected then sets the radios; with
    // an empty list they are all unchecked and disabled.
    Refill();
    if (!users_.empty()) docUsers_->setCurrentRow(0);
    Selected();
}

QString CZTServerDocPropertiesDialog::Name() const { return name_->text().trimmed(); }

void CZTServerDocPropertiesDialog::Refill() {
    // clear() drops the selection, so the current row is saved and then restored when it still
    // exists. After SetRight the same user therefore stays selected.
    const int row = docUsers_->currentRow();
    docUsers_->clear();
    for (const auto& u : users_) docUsers_->addItem(FromCp(u.name) + QString::fromLatin1(RightSuffix(u.right)));
    if (row >= 0 && row < docUsers_->count()) docUsers_->setCurrentRow(row);
}

// Checks the radio that matches the selected user's right. Rights 1 and 2 can be chosen when that
// user's right is below 3 or `own` is 4; rights 3 and 4 only when `own` is 4. With own 3, a user
// with right 3 has all four radios disabled, while a user with right 2 has radios 1 and 2 enabled.
void CZTServerDocPropertiesDialog::Selected() {
    const int row = docUsers_->currentRow();
    const bool any = row >= 0 && row < int(users_.size());
    const int right = any ? users_[size_t(row)].right : 0;
    for (int i = 0; i < 4; ++i) {
        rights_[i]->setChecked(any && right == i + 1);
        const bool lower = i < 2 ? (right < 3 || own_ == 4) : own_ == 4;
        rights_[i]->setEnabled(any && lower);
    }
}

void CZTServerDocPropertiesDialog::Add() {
    QListWidgetItem* item = allUsers_->currentItem();
    if (!item) return;
    const std::string name = Utf8ToCp1252(item->text().toStdString());
    // A user already on the document is ignored, so users_ holds no duplicate names. A new user
    // starts with srv::kRead and becomes the selected last row, which fires currentRowChanged and
    // updates the radios.
    if (std::any_of(users_.begin(), users_.end(), [&](const auto& u) { return u.name == name; })) return;
    users_.push_back({name, srv::kRead});
    Refill();
    docUsers_->setCurrentRow(int(users_.size()) - 1);
}

void CZTServerDocPropertiesDialog::Remove() {
    const int row = docUsers_->currentRow();
    if (row < 0 || row >= int(users_.size())) return;
    // A user whose right is above 2 can be removed only when `own` is 4; otherwise the click does
    // nothing.
    if (users_[size_t(row)].right > 2 && own_ != 4) return;
    users_.erase(users_.begin() + row);
    Refill();
    // Refill may not restore the old row, for example when the last row was removed, so Selected
    // runs again to match the radios to the row that is current now.
    Selected();
}

// This is reached only through the radios, so the limits that Selected puts on their enabled state
// decide which rights can be given. Refill keeps the row, so the suffix updates in place.
void CZTServerDocPropertiesDialog::SetRight(int right) {
    const int row = docUsers_->currentRow();
    if (row < 0 || row >= int(users_.size())) return;
    users_[size_t(row)].right = right;
    Refill();
}

// An empty or all-space name keeps the dialog open and shows a warning; only a non-empty name lets
// the base accept close it.
void CZTServerDocPropertiesDialog::accept() {
    if (Name().isEmpty()) {
        prompter_.Message(MessageText(RemoteMsg::RemoteDocNameEmpty), Prompter::Icon::Warning);
        return;
    }
    QDialog::accept();
}

// ---- password

CZTPasswordDialog::CZTPasswordDialog(const QString& stored, Prompter& prompter, QWidget* parent)
    : QDialog(parent), stored_(stored), prompter_(prompter) {
    setWindowTitle(T(RemoteMsg::RemotePasswordTitle));
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    old_ = edit("oldPassword");
    new_ = edit("newPassword");
    repeat_ = edit("repeatPassword");
    auto* grid = new QGridLayout;
    grid->addWidget(Buddy(T(RemoteMsg::RemoteOldPasswordLabel), old_), 0, 0);
    grid->addWidget(old_, 0, 1);
    grid->addWidget(Buddy(T(RemoteMsg::RemoteNewPasswordLabel), new_), 1, 0);
    grid->addWidget(new_, 1, 1);
    grid->addWidget(Buddy(T(RemoteMsg::RemoteRepeatPasswordLabel), repeat_), 2, 0);
    grid->addWidget(repeat_, 2, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(OkCancel(this));
}

QString CZTPasswordDialog::NewPassword() const { return new_->text().trimmed(); }

void CZTPasswordDialog::accept() {
    // All three fields are compared after trimming, so surrounding spaces are ignored.
    const QString oldText = old_->text().trimmed(), newText = new_->text().trimmed(),
                  repeat = repeat_->text().trimmed();
    // A wrong old password closes the dialog as rejected and sets oldWrong_, so the caller can
    // tell this case apart from Cancel through OldWrong().
    if (oldText != stored_) {
        prompter_.Message(MessageText(RemoteMsg::RemoteOldPasswordWrong), Prompter::Icon::Warning);
        oldWrong_ = true;
        reject();
        return;
    }
    // Count_ stands for "no problem". The checks run in order: a mismatch is reported before an
    // empty password, and an empty one before a short one. For example, "abc" typed twice fails as
    // short, because 3 < 4.
    RemoteMsg problem = RemoteMsg::Count_;
    if (newText != repeat) problem = RemoteMsg::RemoteNewPasswordMismatch;
    else if (newText.isEmpty()) problem = RemoteMsg::RemoteNewPasswordEmpty;
    else if (newText.size() < 4) problem = RemoteMsg::RemoteNewPasswordShort;
    if (problem != RemoteMsg::Count_) {
        prompter_.Message(MessageText(problem), Prompter::Icon::Warning);
        // After a problem all three fields are cleared and the dialog stays open, so the old
        // password must be typed again as well.
        old_->clear();
        new_->clear();
        repeat_->clear();
        return;
    }
    QDialog::accept();
}

// ---- disconnect

CZTDisconnectDialog::CZTDisconnectDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(T(RemoteMsg::RemoteDisconnectTitle));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(T(RemoteMsg::RemoteDisconnectText), this));
    // Only a reject button is added, and nothing in this dialog accepts it.
    auto* box = new QDialogButtonBox(this);
    box->addButton(T(RemoteMsg::RemoteCancel), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(box);
}

} // namespace zt::ui
