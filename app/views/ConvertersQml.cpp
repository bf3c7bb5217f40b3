#include "app/views/ConvertersQml.h"

#include <QJSValue>
#include <cmath>
#include <limits>
#include <optional>

#include "app/views/Converters.h"

namespace orv::launcher::views {
namespace {

// QML hands JS values over as QJSValue when a method takes QVariant from a `var`; unwrap them first.
QVariant Plain(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<QJSValue>()) return v.value<QJSValue>().toVariant();
  return v;
}

bool IsMissing(const QVariant& v) {
  return !v.isValid() || v.isNull() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// QML has one number type; any numeric value is a number here.
std::optional<double> AsNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return v.toDouble();
    default:
      return std::nullopt;
  }
}

// An integer: an integral number within 32 bits, or a C++ enumeration value.
std::optional<int> AsInt(const QVariant& v) {
  if (v.metaType().flags().testFlag(QMetaType::IsEnumeration)) return v.toInt();
  const auto n = AsNumber(v);
  if (!n || !std::isfinite(*n) || std::trunc(*n) != *n || *n < std::numeric_limits<int>::min() ||
      *n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*n);
}

// The parameter: missing, or a text; anything else is not a parameter at all.
std::optional<std::optional<QString>> AsParameter(const QVariant& v) {
  if (IsMissing(v)) return std::optional<QString>();
  if (v.metaType().id() != QMetaType::QString) return std::nullopt;
  return std::optional<QString>(v.toString());
}

template <typename T>
QVariant ToVariant(const std::optional<T>& v) {
  return v ? QVariant::fromValue(*v) : QVariant();
}

}  // namespace

ConvertersQml::ConvertersQml(QObject* parent) : QObject(parent) {}

QVariant ConvertersQml::progressWidth(const QVariant& value, const QVariant& parameter) const {
  const auto fraction = AsNumber(Plain(value));
  const auto param = AsParameter(Plain(parameter));
  if (!fraction || !param) return {};
  return ToVariant(Converters::ProgressWidth(*fraction, *param));
}

QVariant ConvertersQml::glyphGeometry(const QVariant& glyph) const {
  const auto g = AsInt(Plain(glyph));
  if (!g) return {};
  return Converters::GlyphGeometry(*g);
}

QVariant ConvertersQml::equalsParameter(const QVariant& value, const QVariant& parameter) const {
  const auto v = AsInt(Plain(value));
  const auto param = AsParameter(Plain(parameter));
  if (!v || !param) return {};
  return ToVariant(Converters::EqualsParameter(*v, *param));
}

QVariant ConvertersQml::onlineBrush(const QVariant& online) const {
  const QVariant v = Plain(online);
  if (v.metaType().id() != QMetaType::Bool) return {};
  return Converters::OnlineBrush(v.toBool());
}

QVariant ConvertersQml::hasText(const QVariant& text) const {
  const QVariant v = Plain(text);
  if (IsMissing(v)) return Converters::HasText(std::nullopt);
  if (v.metaType().id() != QMetaType::QString) return {};
  return Converters::HasText(v.toString());
}

}  // namespace orv::launcher::views
