#pragma once
// The news cards in feed order, as a list model QML binds to: each row's role "card" is the NewsCard
// (its properties carry the texts and the picture). The list owns its cards; a card taken off the
// list is deleted once control returns to the event loop, so a picture still arriving for it is
// never shown.
#include <QAbstractListModel>
#include <QList>

#include "app/viewmodels/NewsCard.h"

namespace orv::launcher::viewmodels {

class NewsCardList final : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ Count NOTIFY countChanged)

 public:
  enum Role { CardRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int Count() const { return static_cast<int>(m_cards.size()); }
  // The card at `index`; null outside the list.
  Q_INVOKABLE orv::launcher::viewmodels::NewsCard* at(int index) const;

  // Takes ownership of `card` and puts it at the end.
  void Append(NewsCard* card);
  void Clear();

 signals:
  void countChanged();

 private:
  QList<NewsCard*> m_cards;
};

}  // namespace orv::launcher::viewmodels
