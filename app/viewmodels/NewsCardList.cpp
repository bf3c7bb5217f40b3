/*
 * Wraps each change of the card list in the model's begin and end calls, so bound views stay in
 * step with the rows.
 */
#include "app/viewmodels/NewsCardList.h"

namespace orv::launcher::viewmodels {

// A flat list: a valid parent is a row, and rows have no children.
int NewsCardList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant NewsCardList::data(const QModelIndex& index, int role) const {
  if (role != CardRole || !index.isValid() || index.row() >= Count()) return {};
  return QVariant::fromValue(m_cards[index.row()]);
}

QHash<int, QByteArray> NewsCardList::roleNames() const { return {{CardRole, "card"}}; }

NewsCard* NewsCardList::at(int index) const {
  return index >= 0 && index < Count() ? m_cards[index] : nullptr;
}

void NewsCardList::Append(NewsCard* card) {
  beginInsertRows({}, Count(), Count());
  card->setParent(this);
  m_cards.append(card);
  endInsertRows();
  emit countChanged();
}

void NewsCardList::Clear() {
  if (m_cards.isEmpty()) return;
  beginResetModel();
  // The member is emptied inside the reset, and the cards are deleted later, once views have
  // dropped their rows.
  const QList<NewsCard*> gone = std::exchange(m_cards, {});
  endResetModel();
  for (NewsCard* card : gone) card->deleteLater();
  emit countChanged();
}

}  // namespace orv::launcher::viewmodels
