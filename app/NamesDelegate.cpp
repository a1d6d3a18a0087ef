#include "app/NamesDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPoint>
#include <QStyle>
#include <QTextLayout>

#include "app/NamesModel.h"

const QColor TNamesDelegate::MarkTint(255, 230, 120);

void TNamesDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                           const QModelIndex& Index) const {
  // A cell has one kind of mark at most: a name's matches, or a new name's replaced parts.
  QList<QPoint> spans = Index.data(TNamesModel::MatchSpansRole).value<QList<QPoint>>();
  if (spans.isEmpty()) spans = Index.data(TNamesModel::ReplacedSpansRole).value<QList<QPoint>>();
  if (spans.isEmpty()) {
    QStyledItemDelegate::paint(Painter, Option, Index);
    return;
  }
  QStyleOptionViewItem option = Option;
  initStyleOption(&option, Index);
  const QString text = option.text;
  // The cell without its text (background, selection, focus, icon), then the text on top.
  option.text.clear();
  QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, option.widget);

  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
  QTextLayout layout(text, option.font);
  QList<QTextLayout::FormatRange> ranges;
  for (const QPoint& span : spans) {
    const int start = std::clamp(span.x(), 0, static_cast<int>(text.size()));
    const int end = std::clamp(span.y(), start, static_cast<int>(text.size()));
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = std::max(end - start, 0);
    range.format.setBackground(MarkTint);
    range.format.setForeground(QColor(Qt::black));
    // An empty match still shows where it is: a thin mark.
    if (range.length == 0 && start < text.size()) range.length = 1;
    if (range.length > 0) ranges.append(range);
  }
  layout.setFormats(ranges);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();

  Painter->save();
  Painter->setClipRect(textRect);
  Painter->setPen(option.palette.color(
      option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  const qreal top = textRect.top() + (textRect.height() - line.height()) / 2;
  layout.draw(Painter, QPointF(textRect.left() + margin, top));
  Painter->restore();
}
