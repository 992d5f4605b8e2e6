// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/script/scripteditor.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

#include <algorithm>

namespace zt::ui {

namespace {

// The language's reserved words and the literals that read like them.
const QStringList& Keywords() {
    // Built once, on the first call. contains() checks the words one by one.
    static const QStringList words{
        "break",  "case",   "catch",  "class",    "const",  "continue", "debugger", "default", "delete",
        "do",     "else",   "export", "extends",  "false",  "finally",  "for",      "function", "if",
        "import", "in",     "instanceof", "let",  "new",    "null",     "return",   "super",   "switch",
        "this",   "throw",  "true",   "try",      "typeof", "undefined", "var",     "void",    "while",
        "with",   "yield"};
    return words;
}

// Checked only after the keywords. Any word starting with "zt" or "ZT" counts, as do "print" and
// "GetOLELastError".
bool IsObjectName(const QString& word) {
    return word.startsWith(QLatin1String("zt")) || word.startsWith(QLatin1String("ZT")) ||
           word == QLatin1String("print") || word == QLatin1String("GetOLELastError");
}

// QChar::isLetter accepts non-ASCII letters too. Digits may follow but not start a name.
bool IdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$'); }
bool IdentPart(QChar c) { return IdentStart(c) || c.isDigit(); }

// Plain gets an invalid colour, but highlightBlock never formats Plain runs.
QColor ColourOf(CZTScriptHighlighter::Kind kind) {
    switch (kind) {
    case CZTScriptHighlighter::Keyword: return QColor(0x00, 0x00, 0xC0);
    case CZTScriptHighlighter::String: return QColor(0xA3, 0x15, 0x15);
    case CZTScriptHighlighter::Number: return QColor(0x09, 0x86, 0x58);
    case CZTScriptHighlighter::Comment: return QColor(0x00, 0x80, 0x00);
    case CZTScriptHighlighter::Object: return QColor(0x26, 0x7F, 0x99);
    default: return {};
    }
}

} // namespace

// ---- colouring

CZTScriptHighlighter::CZTScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

std::vector<CZTScriptHighlighter::Kind> CZTScriptHighlighter::Classify(const QString& line, bool inComment,
                                                                        bool* endsInComment) {
    std::vector<Kind> kinds(size_t(line.size()), Plain);
    const qsizetype n = line.size();
    qsizetype i = 0;
    auto mark = [&](qsizetype from, qsizetype to, Kind k) {
        for (qsizetype j = from; j < to && j < n; ++j) kinds[size_t(j)] = k;
    };
    while (i < n) {
        if (inComment) {
            const qsizetype end = line.indexOf(QLatin1String("*/"), i);
            const qsizetype stop = end < 0 ? n : end + 2;
            mark(i, stop, Comment);
            i = stop;
            if (end >= 0) inComment = false;
            continue;
        }
        const QChar c = line[i];
        if (c == QLatin1Char('/') && i + 1 < n && line[i + 1] == QLatin1Char('/')) {
            mark(i, n, Comment);
            break;
        }
        if (c == QLatin1Char('/') && i + 1 < n && line[i + 1] == QLatin1Char('*')) {
            inComment = true;
            mark(i, i + 2, Comment);
            i += 2;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            qsizetype j = i + 1;
            while (j < n && line[j] != c) j += line[j] == QLatin1Char('\\') ? 2 : 1;
            const qsizetype stop = std::min(j + 1, n);
            mark(i, stop, String);
            i = stop;
            continue;
        }
        if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (line[j].isLetterOrNumber() || line[j] == QLatin1Char('.'))) ++j;
            mark(i, j, Number);
            i = j;
            continue;
        }
        if (IdentStart(c)) {
            qsizetype j = i;
            while (j < n && IdentPart(line[j])) ++j;
            const QString word = line.mid(i, j - i);
            if (Keywords().contains(word)) mark(i, j, Keyword);
            else if (IsObjectName(word)) mark(i, j, Object);
            i = j;
            continue;
        }
        ++i;
    }
    if (endsInComment) *endsInComment = inComment;
    return kinds;
}

// State 1 means the block ends inside a block comment, and 0 means it does not. The first block's
// previous state is -1, not 1. A changed state makes QSyntaxHighlighter redo the next block, which
// carries a comment onward.
void CZTScriptHighlighter::highlightBlock(const QString& text) {
    bool endsInComment = false;
    const std::vector<Kind> kinds = Classify(text, previousBlockState() == 1, &endsInComment);
    setCurrentBlockState(endsInComment ? 1 : 0);
    size_t i = 0;
    while (i < kinds.size()) {
        size_t j = i;
        while (j < kinds.size() && kinds[j] == kinds[i]) ++j;
        if (kinds[i] != Plain) {
            QTextCharFormat f;
            f.setForeground(ColourOf(kinds[i]));
            if (kinds[i] == Keyword) f.setFontWeight(QFont::Bold);
            if (kinds[i] == Comment) f.setFontItalic(true);
            setFormat(int(i), int(j - i), f);
        }
        i = j;
    }
}

// ---- the editor and its margin

class CZTLineNumberArea : public QWidget {
public:
    // The margin widget asks the editor for its width and its painting.
    explicit CZTLineNumberArea(CZTScriptEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->NumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintNumbers(event); }

private:
    CZTScriptEditor* editor_;
};

CZTScriptEditor::CZTScriptEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("ScriptEditor"));
    setAccessibleName(QStringLiteral("Script"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A tab stop is four space widths of the fixed font.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    numbers_ = new CZTLineNumberArea(this);
    highlighter_ = new CZTScriptHighlighter(document());
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargin(); });
    // A scroll shifts the margin's pixels by dy; any other update repaints the matching strip of
    // the margin.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy) numbers_->scroll(0, dy);
        else numbers_->update(0, rect.y(), numbers_->width(), rect.height());
    });
    // An edit takes the mark of the last failure away.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // The guard avoids a repaint on every keystroke when no line is marked.
        if (errorLine_) MarkErrorLine(0);
    });
    UpdateMargin();
}

int CZTScriptEditor::NumberWidth() const {
    int digits = 1;
    // Counts the digits of the line count; 150 lines give 3, so the width is 8 plus three widths
    // of '9'. Fewer than 10 lines still reserve two digits.
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10) ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void CZTScriptEditor::UpdateMargin() {
    // The viewport margin frees the strip on the left; the number area is laid over it in
    // contentsRect coordinates.
    setViewportMargins(NumberWidth(), 0, 0, 0);
    const QRect r = contentsRect();
    numbers_->setGeometry(QRect(r.left(), r.top(), NumberWidth(), r.height()));
    numbers_->update();
}

void CZTScriptEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    UpdateMargin();
}

void CZTScriptEditor::keyPressEvent(QKeyEvent* event) {
    // Ctrl with Return or keypad Enter emits runRequested and is not passed on, so no line break
    // is typed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        emit runRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Paints from the first visible block down to the bottom of the dirty rectangle. Hidden blocks are
// skipped but still counted, so the numbers stay true to the block numbers.
void CZTScriptEditor::PaintNumbers(QPaintEvent* event) {
    QPainter painter(numbers_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber() + 1;
    // contentOffset turns the document position into viewport coordinates, which match the
    // margin's coordinates.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int height = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible()) {
            const bool failed = number == errorLine_;
            painter.setPen(failed ? QColor(Qt::red) : palette().color(QPalette::PlaceholderText));
            QFont f = font();
            f.setBold(failed);
            painter.setFont(f);
            painter.drawText(0, top, numbers_->width() - 4, height, Qt::AlignRight, QString::number(number));
        }
        top += qRound(blockBoundingRect(block).height());
        block = block.next();
        ++number;
    }
}

void CZTScriptEditor::MarkErrorLine(int line) {
    // A number outside 1 to blockCount becomes 0, which clears the mark.
    errorLine_ = line > 0 && line <= blockCount() ? line : 0;
    UpdateSelections();
    numbers_->update();
    if (!errorLine_) return;
    // Moving the cursor changes no text, so contentsChanged does not undo the mark straight away.
    QTextCursor c(document()->findBlockByNumber(errorLine_ - 1));
    setTextCursor(c);
    ensureCursorVisible();
}

void CZTScriptEditor::UpdateSelections() {
    QList<QTextEdit::ExtraSelection> marks;
    if (errorLine_) {
        QTextEdit::ExtraSelection mark;
        // A full-width light red background covers the whole line. An empty list removes an
        // earlier mark.
        mark.format.setBackground(QColor(0xFF, 0xD0, 0xD0));
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(document()->findBlockByNumber(errorLine_ - 1));
        marks.append(mark);
    }
    setExtraSelections(marks);
}

} // namespace zt::ui
