#pragma once

// Paints the Names window's name column with every match highlighted, and in Replace mode the
// new name with its replaced parts highlighted, as the tester's result shows them: the model gives
// the character ranges (TNamesModel::MatchSpansRole or ReplacedSpansRole, QList<QPoint> of start
// and end), and the text is drawn with those ranges on a tint. Other cells are painted as usual.

#include <QColor>
#include <QStyledItemDelegate>

class TNamesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // What the marked parts are drawn on.
  static const QColor MarkTint;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};
