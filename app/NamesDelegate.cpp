#include "app/NamesDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPoint>
#include <QStyle>
#include <QTextLayout>

#include "app/NamesModel.h"

const QColor TNamesDelegate::MarkTint(255, 230, 120);

TElidedMarks ElideMarked(const QString& Text, const QList<QPoint>& Spans,
                         const QFontMetrics& Metrics, int Width) {
  if (Metrics.horizontalAdvance(Text) <= Width) return {Text, Spans};
  const QString ellipsis(QChar(0x2026));
  const int size = static_cast<int>(Text.size());
  // Kept characters: the first Kept - Kept / 2 and the last Kept / 2, never half of a pair.
  const auto split = [&](int Kept, int& Head, int& Tail) {
    Head = Kept - Kept / 2;
    Tail = Kept / 2;
    if (Head > 0 && Text[Head - 1].isHighSurrogate()) --Head;
    if (Tail > 0 && Text[size - Tail].isLowSurrogate()) --Tail;
  };
  const auto fits = [&](int Kept) {
    int head = 0, tail = 0;
    split(Kept, head, tail);
    return Metrics.horizontalAdvance(Text.left(head)) + Metrics.horizontalAdvance(ellipsis) +
               Metrics.horizontalAdvance(Text.right(tail)) <=
           Width;
  };
  int low = 0, high = size - 1;  // the most characters kept that fit lies in low..high
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (fits(middle))
      low = middle;
    else
      high = middle - 1;
  }
  int head = 0, tail = 0;
  split(low, head, tail);
  const int cut = size - tail;  // where the kept end begins in Text
  TElidedMarks elided{Text.left(head) + ellipsis + Text.right(tail), {}};
  const auto after = [&](int At) { return At - cut + head + 1; };
  for (const QPoint& span : Spans) {
    const int start = span.x(), end = span.y();
    if (start >= end) {  // an empty match: where it is, or on the ellipsis when it is cut out
      const int at = start <= head ? start : start >= cut ? after(start) : head;
      elided.Spans.append(QPoint(at, at));
      continue;
    }
    if (start < head) elided.Spans.append(QPoint(start, std::min(end, head)));
    // The ellipsis stands for the characters cut out: marked when any of them is.
    if (start < cut && end > head) elided.Spans.append(QPoint(head, head + 1));
    if (end > cut) elided.Spans.append(QPoint(after(std::max(start, cut)), after(end)));
  }
  return elided;
}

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
  const QString whole = option.text;
  // The cell without its text (background, selection, focus, icon), then the text on top.
  option.text.clear();
  QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, option.widget);

  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
  // Cut in the middle as the plain cells are, so that the end of a name (its episode and
  // extension) stays in view, with the marks on the parts shown.
  const TElidedMarks elided =
      ElideMarked(whole, spans, QFontMetrics(option.font), textRect.width() - 2 * margin);
  const QString& text = elided.Text;
  spans = elided.Spans;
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
