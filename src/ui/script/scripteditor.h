// SPDX-License-Identifier: GPL-3.0-or-later
// The script console's editor pane: a plain text editor for JavaScript with
// line numbers in a margin, keywords, strings, numbers and comments
// coloured, and the line of a failed run marked until the text changes.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QRegularExpression>

#include <vector>

namespace zt::ui {

class CZTScriptHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit CZTScriptHighlighter(QTextDocument* document);

    // The colour classes a text position gets (for tests): 0 plain, 1
    // keyword, 2 string, 3 number, 4 comment, 5 program object.
    enum Kind { Plain, Keyword, String, Number, Comment, Object };
    static std::vector<Kind> Classify(const QString& line, bool inComment, bool* endsInComment = nullptr);

protected:
    void highlightBlock(const QString& text) override;
};

class CZTScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CZTScriptEditor(QWidget* parent = nullptr);

    // Marks line `line` (from 1) as the one a run failed in and shows it;
    // 0 takes the mark away.
    void MarkErrorLine(int line);
    int ErrorLine() const { return errorLine_; }
    // The margin's width in pixels for the current number of lines.
    int NumberWidth() const;
    QWidget* NumberArea() const { return numbers_; }

signals:
    // Ctrl+Enter: run the text.
    void runRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CZTLineNumberArea;
    void PaintNumbers(QPaintEvent* event);
    void UpdateMargin();
    void UpdateSelections();

    QWidget* numbers_;
    CZTScriptHighlighter* highlighter_;
    int errorLine_ = 0;
};

} // namespace zt::ui
