#pragma once
// The text viewer ("Notepad"): a plain, by default read-only, text window that
// frees itself when closed; and the text search ("Text Search"): one small
// window that finds the next occurrence of a word in a multi-line edit, ASCII
// letters matched without regard to case, wrapping once to the start.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFormNotepad : public QDialog {
    Q_OBJECT
public:
    // With a file: its text and its name as the caption; else the text. A
    // given caption replaces the caption.
    TFormNotepad(QWidget* owner, const char* fileName, bool readOnly, const QString* text,
                 const QString* caption);
    QPlainTextEdit* Memo = nullptr;
};

// The owner's handler of a key in the searched edit; the search calls it with
// key 0 and no modifiers after it moved the selection.
using TextSearchKeyDown = std::function<void(int key, Qt::KeyboardModifiers modifiers)>;

class TFormTextSearch : public QDialog {
    Q_OBJECT
public:
    TFormTextSearch(QWidget* owner, QPlainTextEdit* edit, TextSearchKeyDown keyDown);
    ~TFormTextSearch() override;

    // One search from the edit's selection on; false when the word is not
    // there (the selection stays).
    bool SearchNext();

    QLineEdit* EditTextSearch = nullptr;
    QPushButton* TntSpeedButtonSearchNext = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPlainTextEdit* edit_;
    TextSearchKeyDown keyDown_;
    bool closing_ = false;
};

// The one search window (null when none) and the last search text (at most 32
// characters), which prefills the next one.
extern TFormTextSearch* FormTextSearch;
extern QString szLastTextSearch;

namespace meridal {
// The pop-up counter of the main window, raised around a modal viewer;
// installed by the main window (empty: not counted).
struct TextViewerHooks {
    std::function<void()> popUpOpened;
    std::function<void()> popUpClosed;
};
TextViewerHooks& GetTextViewerHooks();
} // namespace meridal

// A viewer of the file, shown not modal; false when it cannot be made.
bool ShowNotepad(QWidget* owner, const char* fileName, bool readOnly);
// A viewer of the text; modal: shown modally and closed afterwards.
bool ShowNotepad(QWidget* owner, const QString& text, const QString& caption, bool readOnly,
                 bool modal);
// Makes the search window on first use and shows it; true.
bool ShowTextSearch(QWidget* owner, QPlainTextEdit* edit, TextSearchKeyDown keyDown = {});
// Closes the search window; false when there is none.
bool CloseTextSearch();
