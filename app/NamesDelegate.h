#pragma once

// Paints the Names window's name column with every match highlighted, and in Replace mode the
// new name with its replaced parts highlighted, as the tester's result shows them: the model gives
// the character ranges (TNamesModel::MatchSpansRole or ReplacedSpansRole, QList<QPoint> of start
// and end), and the text is drawn with those ranges on a tint. Other cells are painted as usual.

#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStyledItemDelegate>

class TNamesDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // What the marked parts are drawn on.
  static const QColor MarkTint;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};

// A marked text cut to fit, and its marks on what is left of it.
struct TElidedMarks {
  QString Text;
  QList<QPoint> Spans;  // start, end, as in TNamesModel::MatchSpansRole
};

// Text as a cell of Width pixels shows it: whole when it fits, else cut in the middle with an
// ellipsis ("1917.2019.10…H.264.mkv"), keeping as many characters of its start and its end as fit.
// Each span is moved onto the characters shown; a span over characters cut out marks the
// ellipsis, and an empty span cut out stands on it.
TElidedMarks ElideMarked(const QString& Text, const QList<QPoint>& Spans,
                         const QFontMetrics& Metrics, int Width);
