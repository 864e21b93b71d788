#include "stationdelegate.h"

#include "stationmodel.h"

#include <QPainter>
#include <QPixmap>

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

} // namespace korvale::stations
