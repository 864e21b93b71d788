// Draws the station list's cells: the APRS symbol as a small badge (its
// code on a disc coloured by its table) before its name, and killed objects
// and items struck through. A cell too narrow for its text shows the whole
// text in its tooltip; tooltips are plain text, as text from the air is.
#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

namespace korvale::stations {

class StationDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The badge of a symbol ("/>": table then code), made once per symbol.
    QIcon symbolIcon(const QString &symbol) const;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    mutable QHash<QString, QIcon> m_icons;
};

} // namespace korvale::stations
