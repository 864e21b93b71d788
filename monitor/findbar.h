// The find bar under the monitor: finds text or a regular expression in all
// that the monitor holds, highlights every match and steps through them.
#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QToolButton;

namespace korvale {

// One match: where it starts in the document and how many characters.
struct TextMatch
{
    int start = 0;
    int length = 0;
    friend bool operator==(TextMatch, TextMatch) = default;
};

// The pattern for what the operator typed: the text as it is, or a regular
// expression; case-insensitive unless matchCase. Check isValid() before use.
QRegularExpression findPattern(const QString &text, bool regularExpression, bool matchCase);

// The document's text with one '\n' between blocks, so positions in it are
// positions in the document and "^" and "$" work on each line.
QString searchableText(const QTextDocument &document);

// Every match of pattern in text, in order. Empty matches are not counted:
// they cannot be shown or selected.
std::vector<TextMatch> findMatches(const QString &text, const QRegularExpression &pattern);

class FindBar : public QWidget
{
    Q_OBJECT

public:
    // Packets change the document many times a second: the count is brought
    // up to date at most this often, not once per packet.
    static constexpr std::chrono::milliseconds RecountDelay{200};
    // Beyond this many, only the matches around the current one are
    // highlighted: painting goes through every highlight.
    static constexpr int MaxHighlighted = 10'000;

    explicit FindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool isRegularExpression() const;
    void setRegularExpression(bool on);
    bool matchesCase() const;
    void setMatchCase(bool on);
    // For the error message; the theme's red suits.
    void setErrorColour(const QColor &colour);

    int matchCount() const { return int(m_matches.size()); }
    // Index of the selected match, -1 when none is.
    int currentIndex() const { return m_current; }
    // "3 of 41", "41 matches", "No matches", the regular expression's error,
    // or empty while there is nothing to find.
    QString statusText() const;
    bool hasError() const { return m_error; }

public slots:
    // Shows the bar with the focus in its field, the text selected.
    void open();
    void findNext();
    void findPrevious();
    // Hides the bar, drops its highlights and gives the focus back.
    void dismiss();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void searchAgain();
    void recount();
    void step(int direction);
    void select(int index);
    void highlight();
    void showStatus();

    QPlainTextEdit *m_editor;
    QLineEdit *m_field = nullptr;
    QCheckBox *m_regularExpression = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_close = nullptr;
    QColor m_errorColour{0xc0, 0, 0};

    std::vector<TextMatch> m_matches;
    int m_current = -1;
    // The current match in the document: it moves with the text when older
    // blocks go, so the recount finds it again.
    QTextCursor m_currentCursor;
    bool m_error = false;
    QTimer m_recountTimer;
};

} // namespace korvale
