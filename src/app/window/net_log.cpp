/*
 * Keeps the network log as a vector of entries for a list view and paints each row from the values
 * the model returns for its roles. Append gives an entry a unique name and records its row,
 * FindRow resolves the name later, and Update changes the entry and tells the view. Rows are added
 * and changed but never removed, so a row number stays valid once handed out. Two free functions
 * turn a message into the detail text and a hint back into a reference.
 */
#include "app/window/net_log.h"

#include <QApplication>
#include <QPainter>

#include "net/ajax.h"
#include "runtime/int_text.h"

namespace {

QColor argb(uint32_t c) { return QColor::fromRgba(c); }

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed row height at
// every screen resolution.
QFont entryFont(int pixelSize) {
  QFont f("WenQuanYi Zen Hei");
  f.setPixelSize(pixelSize);
  return f;
}

}  // namespace

int TNetLogModel::rowCount(const QModelIndex& parent) const {
  // A list's rows have no children, so a valid parent has to answer 0.
  return parent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

QVariant TNetLogModel::data(const QModelIndex& index, int role) const {
  // The range is tested here because At indexes the vector unchecked.
  if (!index.isValid() || index.row() >= static_cast<int>(FEntries.size())) return {};
  const TNetLogEntry& e = At(index.row());
  auto text = [](const std::string& s) { return QVariant(QString::fromStdString(s)); };
  switch (role) {
    case Qt::DisplayRole: return text(e.ItemText);
    case EntryNameRole: return text(e.Name);
    case TitleNameRole: return text(e.TitleName);
    case DetailNameRole: return text(e.DetailName);
    case HintRole: return text(e.Hint);
    case TitleRole: return text(e.Title);
    case TitleColorRole: return QVariant(e.TitleColor);
    case DetailRole: return text(e.Detail);
    case DetailColorRole: return QVariant(e.DetailColor);
    case ItemColorRole: return QVariant(e.ItemColor);
    default: return {};
  }
}

int TNetLogModel::Append(const std::string& reference, TNetLogEntry entry) {
  std::string suffix;
  // The bare name is tried first, then "#2", "#3" and on: a third entry for reference 7 becomes
  // "netListBoxItem_7#3".
  for (int n = 2; FRowByName.count("netListBoxItem_" + reference + suffix) > 0; ++n) suffix = "#" + std::to_string(n);
  entry.Name = "netListBoxItem_" + reference + suffix;
  entry.TitleName = "TitleLabel_" + reference + suffix;
  entry.DetailName = "DetailLabel_" + reference + suffix;
  // The hint leaves the suffix out, so a click on a repeated entry still leads to its call.
  entry.Hint = reference;
  const int row = static_cast<int>(FEntries.size());
  beginInsertRows(QModelIndex(), row, row);
  // The name is copied into the map before the entry is moved away; in the other order the map
  // could store an emptied name.
  FRowByName.emplace(entry.Name, row);
  FEntries.push_back(std::move(entry));
  endInsertRows();
  return row;
}

int TNetLogModel::FindRow(const std::string& name) const {
  const auto it = FRowByName.find(name);
  return it == FRowByName.end() ? -1 : it->second;
}

void TNetLogModel::Update(int row, const std::function<void(TNetLogEntry&)>& change) {
  // FindRow's -1 may be passed in and is ignored.
  if (row < 0 || row >= static_cast<int>(FEntries.size())) return;
  // The change must leave Name alone, since FRowByName finds the row by it.
  change(FEntries[static_cast<std::size_t>(row)]);
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}

void TNetLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // The style draws only the item's panel; the texts are painted by hand below, each in its own
  // colour.
  opt.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

  const QRect r = option.rect;
  // In a row 300 wide starting at 0, right() is 299, so the detail starts at 199 and the title has
  // 195 pixels from 4 on.
  const QRect detailBox(r.right() - 100, r.top(), 100, r.height());
  QRect titleBox(r.left() + 4, r.top(), std::max(0, detailBox.left() - r.left() - 4), r.height());
  painter->save();
  const QString itemText = index.data(Qt::DisplayRole).toString();
  if (!itemText.isEmpty()) {
    painter->setFont(entryFont(14));
    painter->setPen(argb(index.data(TNetLogModel::ItemColorRole).toUInt()));
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, itemText);
    titleBox.setLeft(titleBox.left() + painter->fontMetrics().horizontalAdvance(itemText) + 6);
  }
  painter->setFont(entryFont(14));
  painter->setPen(argb(index.data(TNetLogModel::TitleColorRole).toUInt()));
  painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(TNetLogModel::TitleRole).toString());
  painter->setFont(entryFont(12));
  painter->setPen(argb(index.data(TNetLogModel::DetailColorRole).toUInt()));
  painter->drawText(detailBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(TNetLogModel::DetailRole).toString());
  painter->restore();
}

QSize TNetLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), TNetLogModel::kRowHeight);
}

std::string netLogDetailText(const TAjaxMessage& message) {
  // The ticks are subtracted as signed numbers, so a missing backTick gives a negative time
  // instead of a huge one. Ticks 1000 and 1250 give 250.
  const int64_t ms = static_cast<int64_t>(message.backTick) - static_cast<int64_t>(message.postTick);
  return std::to_string(message.code) + "   [" + std::to_string(ms) + "毫秒]";
}

int32_t netLogHintReference(const std::string& hint) {
  if (!hint.empty() && hint[0] == 'F') return -TextToInt32Def(std::string_view(hint).substr(1), 0);
  return TextToInt32Def(hint, 0);
}
