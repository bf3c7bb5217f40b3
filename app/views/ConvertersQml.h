#pragma once
// The converters as QML sees them: the singleton "Converters" of the import "Orvandel.Native". Each
// method checks the type of what the binding hands it; a value or parameter of another type, or a
// parameter that cannot be read, gives undefined (no value). Nothing throws into QML.
#include <QObject>
#include <QVariant>

namespace orv::launcher::views {

class ConvertersQml : public QObject {
  Q_OBJECT

 public:
  explicit ConvertersQml(QObject* parent = nullptr);

  // A number and a parameter text (or nothing): the rail width.
  Q_INVOKABLE QVariant progressWidth(const QVariant& value, const QVariant& parameter = QVariant()) const;
  // An orb glyph (an integer): SVG path data for a PathSvg.
  Q_INVOKABLE QVariant glyphGeometry(const QVariant& glyph) const;
  // An integer and a parameter text (or nothing): whether they are equal.
  Q_INVOKABLE QVariant equalsParameter(const QVariant& value, const QVariant& parameter = QVariant()) const;
  // A boolean: the server dot's colour.
  Q_INVOKABLE QVariant onlineBrush(const QVariant& online) const;
  // A text, null or undefined: whether it has anything but white space.
  Q_INVOKABLE QVariant hasText(const QVariant& text) const;
};

}  // namespace orv::launcher::views
