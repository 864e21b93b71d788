#include "menukeys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <algorithm>

namespace korvale {

namespace {

// Position of the letter after a single &, or -1.
qsizetype mnemonicIndex(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i + 1;
        ++i; // "&&" is a shown &
    }
    return -1;
}

// The first free letter or digit that starts a word, or with anyWhere any
// free one; -1 when there is none.
qsizetype freeLetter(const QString &text, const QSet<QChar> &taken, bool anyWhere)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wordStart = i == 0 || text[i - 1].isSpace();
        if ((anyWhere || wordStart) && text[i].isLetterOrNumber() && !taken.contains(text[i].toLower()))
            return i;
    }
    return -1;
}

int freeCount(const QString &text, const QSet<QChar> &taken)
{
    QSet<QChar> letters;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() && !taken.contains(c.toLower()))
            letters.insert(c.toLower());
    }
    return int(letters.size());
}

void assign(const QList<QAction *> &actions)
{
    QList<QAction *> entries;
    QStringList texts;
    for (QAction *action : actions) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        entries << action;
        texts << action->text();
    }
    const QStringList marked = withMnemonics(texts);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i]->text() != marked[i])
            entries[i]->setText(marked[i]);
    }
}

void installIn(QMenu &menu)
{
    assign(menu.actions());
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        assign(menu.actions());
        for (QAction *action : menu.actions()) {
            if (QMenu *sub = action->menu(); sub && !sub->property("korvaleMnemonics").toBool())
                installIn(*sub);
        }
    });
    menu.setProperty("korvaleMnemonics", true);
    for (QAction *action : menu.actions()) {
        if (QMenu *sub = action->menu(); sub && !sub->property("korvaleMnemonics").toBool())
            installIn(*sub);
    }
}

} // namespace

QStringList withMnemonics(const QStringList &texts)
{
    QSet<QChar> taken;
    QStringList result = texts;
    QList<qsizetype> pending;
    // Letters chosen by hand come first.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const qsizetype at = mnemonicIndex(texts[i]);
        if (at >= 0 && !taken.contains(texts[i][at].toLower())) {
            taken.insert(texts[i][at].toLower());
        } else {
            if (at >= 0)
                result[i].remove(at - 1, 1);
            pending << i;
        }
    }
    const auto mark = [&](qsizetype i, qsizetype at) {
        taken.insert(result[i][at].toLower());
        result[i].insert(at, u'&');
    };
    // Word starts first, as people look for them; then any letter, the
    // entry with the fewest left choosing first, so that short texts find one.
    QList<qsizetype> left;
    for (const qsizetype i : pending) {
        if (const qsizetype at = freeLetter(result[i], taken, false); at >= 0)
            mark(i, at);
        else
            left << i;
    }
    while (!left.isEmpty()) {
        const auto fewest = std::min_element(left.begin(), left.end(), [&](qsizetype a, qsizetype b) {
            return freeCount(result[a], taken) < freeCount(result[b], taken);
        });
        const qsizetype i = *fewest;
        left.erase(fewest);
        if (const qsizetype at = freeLetter(result[i], taken, true); at >= 0)
            mark(i, at);
    }
    return result;
}

void installMnemonics(QMenuBar &bar)
{
    assign(bar.actions());
    for (QAction *action : bar.actions()) {
        if (QMenu *menu = action->menu())
            installIn(*menu);
    }
}

void useStandardKeys(QAction &open, QAction &quit, QAction &help, QWidget &window)
{
    open.setShortcut(QKeySequence::Open);
    quit.setShortcut(QKeySequence::Quit);
    help.setShortcut(QKeySequence::HelpContents);
    window.addAction(&help);
}

} // namespace korvale
