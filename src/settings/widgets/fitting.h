// What keeps the window on the screen and its width its own: window sizes clamped to the screen, labels
// and combos that show remote names without growing, and a strip that scrolls sideways when the window is
// narrower than its controls.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QSize>

class QComboBox;

namespace settingsui {

// The part of the screen that windows may use: the screen of `widget` (else the primary screen).
QRect availableScreenArea(const QWidget* widget);
// `wanted` made to fit that area, leaving room for the window frame of `widget` when it is known.
QSize clampedToScreen(const QWidget* widget, QSize wanted);
// Resizes `widget` to `wanted`, clamped to the screen.
void resizeWithinScreen(QWidget* widget, QSize wanted);
// A shown window whose frame reaches past the usable screen is made smaller and moved onto it.
void keepFrameOnScreen(QWidget* window);

// At least `width` wide, and never narrower than its caption needs.
void setMinimumWidthAtLeast(QWidget* widget, int width);

// A combo of names that come from elsewhere (accounts, shops): as wide as `characters` characters,
// whatever the length of its items.
void fitRemoteNames(QComboBox* combo, int characters);

// A label that shows its whole text when there is room and elides it otherwise, so that a long text never
// widens its window; text() and the accessible name stay whole.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The text as shown in `width` pixels.
  virtual QString shownText(int width) const;

 private:
  Qt::TextElideMode mode_;
};

// A strip of controls in one line (the service panel) that keeps its height and scrolls sideways when the
// window is narrower than the controls; shown and hidden with the strip itself.
class StripScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  StripScrollArea(QWidget* strip, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int stripHeight() const;
};

}  // namespace settingsui
