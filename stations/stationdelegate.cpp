#include "stationdelegate.h"

#include "stationmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

namespace korvale::stations {

namespace {

// Primary table blue, alternate green, an overlay's alternate orange with
// the overlay character: told apart at a glance, readable in both themes.
QColor tableColour(QChar table)
{
    if (table == u'/')
        return QColor(0x1f, 0x5f, 0xbf);
    if (table == u'\\')
        return QColor(0x2e, 0x7d, 0x32);
    return QColor(0xc0, 0x60, 0x00);
}

QPixmap badge(const QString &symbol, int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tableColour(symbol[0]));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 4.0, size / 4.0);
    QFont font = painter.font();
    font.setPixelSize(size - 4);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const bool overlay = symbol[0] != u'/' && symbol[0] != u'\\';
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, overlay ? QString(symbol[0]) : QString(symbol[1]));
    return pixmap;
}

} // namespace

QIcon StationDelegate::symbolIcon(const QString &symbol) const
{
    if (symbol.size() != 2)
        return {};
    auto it = m_icons.constFind(symbol);
    if (it != m_icons.cend())
        return *it;
    QIcon icon;
    for (const int size : {16, 24, 32})
        icon.addPixmap(badge(symbol, size, 1.0));
    return *m_icons.insert(symbol, icon);
}

void StationDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(StationModel::KilledRole).toBool())
        option->font.setStrikeOut(true);
    if (index.column() == StationModel::Symbol) {
        const QString symbol = index.data(StationModel::SymbolRole).toString();
        if (!symbol.isEmpty()) {
            option->icon = symbolIcon(symbol);
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(option->fontMetrics.height() - 2, option->fontMetrics.height() - 2);
        }
    }
}

bool StationDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    const bool cut = item.fontMetrics.horizontalAdvance(item.text) > textRect.width() - 2 * margin;
    const QString own = index.data(Qt::ToolTipRole).toString();
    QString text = own;
    if (cut && own != item.text)
        text = own.isEmpty() ? item.text : item.text + u'\n' + own;
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Comments, names and paths come from the air: never taken for markup.
    if (Qt::mightBeRichText(text))
        text = Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
    return true;
}

} // namespace korvale::stations
