#include "uifont.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>

namespace korvale {

namespace {

// Space kept between a grown child and its parent's right edge.
constexpr int ParentMargin = 8;
// Space kept between a moved control and the next one on its row.
constexpr int MinGap = 4;

bool sameRow(const QWidget *a, const QWidget *b)
{
    return a->y() < b->geometry().bottom() && b->y() < a->geometry().bottom();
}

// The nearest sibling right of widget on its row.
QWidget *nextOnRow(const QWidget *label, int designedRight)
{
    QWidget *next = nullptr;
    for (QObject *object : label->parentWidget()->children()) {
        auto *sibling = qobject_cast<QWidget *>(object);
        if (!sibling || sibling == label || sibling->isWindow() || sibling->isHidden())
            continue;
        if (sibling->x() > designedRight && sameRow(label, sibling) && (!next || sibling->x() < next->x()))
            next = sibling;
    }
    return next;
}

// Grows widget, and its parents as far as needed, so that a child reaching
// `right` fits with the margin.
void growToHold(QWidget *widget, int right)
{
    for (; widget; right = widget->geometry().right() + 1, widget = widget->parentWidget()) {
        const int needed = right + ParentMargin;
        if (needed <= widget->width())
            return;
        if (widget->isWindow() && widget->minimumWidth() == widget->maximumWidth())
            widget->setFixedWidth(needed);
        else
            widget->resize(needed, widget->height());
    }
}

// Moves the column of siblings whose left edge is at x by dx, then pushes
// on what they run into further right; tells the right edge they reach.
int shiftColumn(QWidget *parent, int x, int dx)
{
    QList<QWidget *> column;
    for (QObject *object : parent->children()) {
        auto *sibling = qobject_cast<QWidget *>(object);
        if (sibling && !sibling->isWindow() && sibling->x() == x)
            column << sibling;
    }
    int right = 0;
    for (QWidget *w : column) {
        const int designedRight = w->geometry().right();
        QWidget *next = nextOnRow(w, designedRight);
        w->move(x + dx, w->y());
        right = qMax(right, w->geometry().right() + 1);
        if (next && !column.contains(next)) {
            const int gap = qMin(next->x() - designedRight, MinGap);
            const int overflow = w->geometry().right() + gap - next->x();
            if (overflow > 0)
                right = qMax(right, shiftColumn(parent, next->x(), overflow));
        }
    }
    return right;
}

} // namespace

QFont uiFont(QStringView family, int pixelSize, bool bold)
{
    QFont font(family.toString());
    font.setStyleHint(family.contains(u"Courier") ? QFont::TypeWriter : QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void setFontTree(QWidget *widget, const QFont &font)
{
    widget->setFont(font);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setFont(font);
}

void fitLabelsToText(const QList<QLabel *> &labels)
{
    for (QLabel *label : labels) {
        const int designedRight = label->geometry().right();
        label->ensurePolished();
        label->adjustSize();
        int right = label->geometry().right() + 1;
        if (QWidget *next = nextOnRow(label, designedRight)) {
            const int gap = next->x() - designedRight;
            const int overflow = label->geometry().right() + gap - next->x();
            if (overflow > 0)
                right = qMax(right, shiftColumn(label->parentWidget(), next->x(), overflow));
        }
        if (right > designedRight + 1)
            growToHold(label->parentWidget(), right);
    }
}

} // namespace korvale
