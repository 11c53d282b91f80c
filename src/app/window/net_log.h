#pragma once
// The console's network log: one entry per named call sent since the first connection and
// per server push, with the call name, the reply code and the time to the reply. A list
// model with a painting delegate; entry names map to rows through a hash. Main thread only.
#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TAjaxMessage;

struct TNetLogEntry {
  std::string Name;        // "netListBoxItem_" + reference
  std::string TitleName;   // "TitleLabel_" + reference
  std::string DetailName;  // "DetailLabel_" + reference
  std::string Hint;        // the reference: decimal, or "F" + its absolute value
  std::string ItemText;
  uint32_t ItemColor = 0;
  std::string Title;
  uint32_t TitleColor = 0;
  std::string Detail;
  uint32_t DetailColor = 0;
};

class TNetLogModel : public QAbstractListModel {
 public:
  enum Role {
    EntryNameRole = Qt::UserRole + 1,
    TitleNameRole,
    DetailNameRole,
    HintRole,
    TitleRole,
    TitleColorRole,
    DetailRole,
    DetailColorRole,
    ItemColorRole,
  };
  static constexpr int kRowHeight = 30;

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends the entry for a reference; a name already listed gets "#2", "#3" and so on,
  // so that the first entry keeps its name. Returns the row.
  int Append(const std::string& reference, TNetLogEntry entry);
  int FindRow(const std::string& name) const;  // -1 when not listed
  const TNetLogEntry& At(int row) const { return FEntries[static_cast<std::size_t>(row)]; }
  // Changes a row and tells the view.
  void Update(int row, const std::function<void(TNetLogEntry&)>& change);

 private:
  std::vector<TNetLogEntry> FEntries;
  std::unordered_map<std::string, int> FRowByName;
};

// Paints an entry: the item text, the title (left, 14) and the detail (right, 100 wide, 12).
class TNetLogDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The detail of an answered call: code + "   [" + milliseconds + "毫秒]".
std::string netLogDetailText(const TAjaxMessage& message);
// The reference named by an entry's hint: "F" + n gives -n, a number itself, else 0.
int32_t netLogHintReference(const std::string& hint);
