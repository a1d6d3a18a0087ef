#pragma once

// Paints the Names window's name column with every match highlighted: the model gives the
// matches' character ranges (TNamesModel::MatchSpansRole, QList<QPoint> of start and end), and
// the text is drawn with those ranges on a tint. Other cells are painted as usual.

#include <QStyledItemDelegate>

class TNamesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};
