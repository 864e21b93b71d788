/*
 * Searches the editor's text and steps through what it finds. A change of the text or an option
 * runs searchAgain(), which has recount() rebuild the sorted match list and then calls select();
 * Next and Previous go through step() to the same select(). The state they share is m_matches, the
 * index m_current (-1 for none) and m_currentCursor, a cursor that Qt moves along with edits, so
 * that recount() can recognise the current match at its new position. highlight() and showStatus()
 * only display this state and run after it has changed.
 */
#include "findbar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

namespace korvale {

// Plain text is escaped, so "1.5" finds that dot and not just any character. The multiline option
// lets ^ and $ match at each line, which works because searchableText() supplies line feeds. The
// result may be invalid for a bad expression; callers check isValid().
QRegularExpression findPattern(const QString &text, bool regularExpression, bool matchCase)
{
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!matchCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(regularExpression ? text : QRegularExpression::escape(text), options);
}

QString searchableText(const QTextDocument &document)
{
    // The raw text keeps one character per document position; only the
    // block separators need to look like line breaks to the expression.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Matches come out in ascending order of start and do not overlap; the searches in recount(),
// searchAgain() and step() rely on that order. An invalid or empty pattern gives none.
std::vector<TextMatch> findMatches(const QString &text, const QRegularExpression &pattern)
{
    std::vector<TextMatch> matches;
    if (!pattern.isValid() || pattern.pattern().isEmpty())
        return matches;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // An expression such as "a*" also matches the empty string between characters; such
        // matches have nothing to select or highlight.
        if (match.capturedLength() > 0)
            matches.push_back({int(match.capturedStart()), int(match.capturedLength())});
    }
    return matches;
}

FindBar::FindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    // Lets handleKey() see the field's keys before the line edit does.
    m_field->installEventFilter(this);

    m_regularExpression = new QCheckBox(tr("Regular expression"), this);
    m_regularExpression->setObjectName(QStringLiteral("findRegularExpression"));
    m_matchCase = new QCheckBox(tr("Match case"), this);
    m_matchCase->setObjectName(QStringLiteral("findMatchCase"));

    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("findPrevious"));
    m_previous->setText(tr("Previous"));
    m_previous->setToolTip(tr("Previous match (Shift+Enter, Shift+F3)"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("findNext"));
    m_next->setText(tr("Next"));
    m_next->setToolTip(tr("Next match (Enter, F3)"));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close (Esc)"));
    m_close->setAccessibleName(tr("Close"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_regularExpression);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_status, 1);
    layout->addWidget(m_close);

    // These signals also fire when setText(), setRegularExpression() or setMatchCase() changes a
    // value, so a change from code searches at once too.
    connect(m_field, &QLineEdit::textChanged, this, &FindBar::searchAgain);
    connect(m_regularExpression, &QCheckBox::toggled, this, &FindBar::searchAgain);
    connect(m_matchCase, &QCheckBox::toggled, this, &FindBar::searchAgain);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::dismiss);

    m_recountTimer.setSingleShot(true);
    m_recountTimer.setInterval(RecountDelay);
    connect(&m_recountTimer, &QTimer::timeout, this, &FindBar::recount);
    // Changes are not followed while the bar is hidden or the field empty; open() recounts to
    // catch up.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, [this] {
        // Not restarted by each change: under a steady stream of packets a
        // restarted timer would never fire.
        if (isVisible() && !m_field->text().isEmpty() && !m_recountTimer.isActive())
            m_recountTimer.start();
    });
}

QString FindBar::text() const
{
    return m_field->text();
}

void FindBar::setText(const QString &text)
{
    m_field->setText(text);
}

bool FindBar::isRegularExpression() const
{
    return m_regularExpression->isChecked();
}

void FindBar::setRegularExpression(bool on)
{
    m_regularExpression->setChecked(on);
}

bool FindBar::matchesCase() const
{
    return m_matchCase->isChecked();
}

void FindBar::setMatchCase(bool on)
{
    m_matchCase->setChecked(on);
}

void FindBar::setErrorColour(const QColor &colour)
{
    m_errorColour = colour;
    // An error already on show takes the new colour at once.
    showStatus();
}

QString FindBar::statusText() const
{
    return m_status->text();
}

// The bar is shown before the recount because highlight() draws nothing while it is hidden.
void FindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    recount();
}

void FindBar::findNext()
{
    step(+1);
}

void FindBar::findPrevious()
{
    step(-1);
}

void FindBar::dismiss()
{
    // Once hidden, the bar no longer starts the timer on text changes, so stopping it next leaves
    // no recount pending.
    hide();
    m_recountTimer.stop();
    m_editor->setExtraSelections({});
    m_editor->setFocus(Qt::OtherFocusReason);
    emit closed();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event here, so a handled key does not also reach the line edit or,
    // through it, keyPressEvent().
    if (watched == m_field && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Receives keys that a focused child, such as a check box, leaves unhandled. What handleKey()
// declines goes on to the base class.
void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool FindBar::handleKey(QKeyEvent *event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        shift ? findPrevious() : findNext();
        return true;
    default:
        return false;
    }
}

// The text or an option changed: find anew and go to the first match from
// where the operator is, as the field is typed.
void FindBar::searchAgain()
{
    // Starting from the current match's start, not its end, lets a match grow while typing: with
    // "a" found at 10, adding "b" tries "ab" at 10 first. It is read before the cursor is reset
    // below.
    const int from = m_currentCursor.hasSelection() ? m_currentCursor.selectionStart()
                                                    : m_editor->textCursor().selectionStart();
    m_currentCursor = QTextCursor();
    recount();
    if (m_matches.empty())
        return;
    const auto at = std::find_if(m_matches.begin(), m_matches.end(),
                                 [from](const TextMatch &match) { return match.start >= from; });
    // With no match at or after that point the search wraps to the first one.
    select(at == m_matches.end() ? 0 : int(at - m_matches.begin()));
}

// Rebuilds the matches from the whole document and works out afresh which one is current. It does
// not move the editor's cursor, so it can run from the timer without disturbing the operator.
void FindBar::recount()
{
    m_recountTimer.stop();
    m_matches.clear();
    m_current = -1;
    m_error = false;
    const QString text = m_field->text();
    if (!text.isEmpty()) {
        const QRegularExpression pattern = findPattern(text, isRegularExpression(), matchesCase());
        if (pattern.isValid()) {
            m_matches = findMatches(searchableText(*m_editor->document()), pattern);
        } else {
            // The match list stays empty, and showStatus() leaves this text in place as long as
            // m_error is set. The offset counts from 0, the message from 1.
            m_error = true;
            m_status->setText(tr("Bad regular expression at character %1: %2")
                                      .arg(pattern.patternErrorOffset() + 1)
                                      .arg(pattern.errorString()));
        }
    }
    // The current match is still current if its text still matches where
    // it moved to.
    if (m_currentCursor.hasSelection()) {
        // If 20 characters go from the top of the document, a match at 100 of length 3 has its
        // cursor at 80, and it stays current if the new list holds start 80, length 3. Both start
        // and length must agree.
        const TextMatch current{m_currentCursor.selectionStart(),
                                m_currentCursor.selectionEnd() - m_currentCursor.selectionStart()};
        const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), current,
                                         [](const TextMatch &a, const TextMatch &b) { return a.start < b.start; });
        if (at != m_matches.end() && *at == current)
            m_current = int(at - m_matches.begin());
    }
    // Keeps the index and the cursor in step: no current match, no cursor.
    if (m_current < 0)
        m_currentCursor = QTextCursor();
    highlight();
    showStatus();
}

void FindBar::step(int direction)
{
    // Positions found before the latest packets are out of date.
    if (m_recountTimer.isActive() || m_matches.empty())
        recount();
    const int count = int(m_matches.size());
    if (count == 0)
        return;
    if (m_current >= 0) {
        // Adding count keeps the left side from going negative. With 5 matches, Previous from 0
        // gives (0 - 1 + 5) % 5 = 4, and Next from 4 gives 10 % 5 = 0... both ends wrap.
        select((m_current + direction + count) % count);
        return;
    }
    const int from = m_editor->textCursor().position();
    // With no current match the search starts at the editor's cursor. This default is the wrapped
    // result, used when no match lies in the wanted direction.
    int index = direction > 0 ? 0 : count - 1;
    if (direction > 0) {
        const auto at = std::find_if(m_matches.begin(), m_matches.end(),
                                     [from](const TextMatch &match) { return match.start >= from; });
        if (at != m_matches.end())
            index = int(at - m_matches.begin());
    } else {
        const auto at = std::find_if(m_matches.rbegin(), m_matches.rend(),
                                     [from](const TextMatch &match) { return match.start < from; });
        // Turns the reverse iterator into an index: with starts 10, 50 and 90 and the cursor at
        // 60, it stops at 50, rend() - at is 2, and the index is 1.
        if (at != m_matches.rend())
            index = int(m_matches.rend() - at) - 1;
    }
    select(index);
}

// The index must lie within m_matches. Moving the editor's cursor as well means that a later
// search without a current match goes on from here.
void FindBar::select(int index)
{
    m_current = index;
    const TextMatch &match = m_matches[std::size_t(index)];
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(match.start);
    cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
    m_currentCursor = cursor;
    m_editor->setTextCursor(cursor);
    m_editor->ensureCursorVisible();
    highlight();
    showStatus();
}

void FindBar::highlight()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (isVisible() && !m_matches.empty()) {
        // Dark text on the highlight whatever the theme, so it stays legible.
        QTextCharFormat all;
        all.setBackground(QColor(255, 236, 120));
        all.setForeground(Qt::black);
        QTextCharFormat current = all;
        current.setBackground(QColor(255, 160, 60));

        const int count = int(m_matches.size());
        // Centres a window of at most MaxHighlighted matches on the current one, or starts at the
        // first if there is none. If the limit were 200, with 1,000 matches and 950 current, 850
        // would be clamped to 800, giving 800 to 999.
        const int first = std::clamp(std::max(m_current, 0) - MaxHighlighted / 2, 0, std::max(0, count - MaxHighlighted));
        const int last = std::min(count, first + MaxHighlighted);
        selections.reserve(last - first);
        QTextDocument *document = m_editor->document();
        for (int i = first; i < last; ++i) {
            QTextCursor cursor(document);
            cursor.setPosition(m_matches[std::size_t(i)].start);
            cursor.setPosition(m_matches[std::size_t(i)].start + m_matches[std::size_t(i)].length,
                               QTextCursor::KeepAnchor);
            selections.append({cursor, i == m_current ? current : all});
        }
    }
    // This replaces the whole set, so an empty list removes the earlier highlights.
    m_editor->setExtraSelections(selections);
}

void FindBar::showStatus()
{
    if (m_error) {
        // The message itself was set where the error was found.
        QPalette red = m_status->palette();
        red.setColor(QPalette::WindowText, m_errorColour);
        m_status->setPalette(red);
        return;
    }
    // A default palette drops the error colour set by an earlier bad expression.
    m_status->setPalette(QPalette());
    const int count = int(m_matches.size());
    if (m_field->text().isEmpty())
        m_status->clear();
    else if (count == 0)
        m_status->setText(tr("No matches"));
    else if (m_current >= 0)
        m_status->setText(tr("%1 of %2").arg(m_current + 1).arg(count));
    else
        m_status->setText(count == 1 ? tr("1 match") : tr("%1 matches").arg(count));
}

} // namespace korvale
