/*
 * Fits windows to the usable screen and lets widgets give up width instead of forcing their window
 * wider. The window helpers all start from availableScreenArea and allow for the frame around the
 * contents. The two widget classes do their part through size hints: the label elides while
 * painting, and the scroll area follows its strip and its scroll bar through an event filter.
 */
#include "settings/widgets/fitting.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>

namespace settingsui {

QRect availableScreenArea(const QWidget* widget) {
  QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // With no screen at all a fixed area is returned, so callers always have a non-empty rectangle
  // to work with.
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize clampedToScreen(const QWidget* widget, QSize wanted) {
  const QRect area = availableScreenArea(widget);
  QSize frame(0, 0);
  if (widget != nullptr && widget->isWindow() && widget->windowHandle() != nullptr) {
    const QMargins margins = widget->windowHandle()->frameMargins();
    frame = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  // The frame is taken off because resize() sets the size without it. With an area of 1920 x 1040
  // and margins adding up to 16 x 39, a wanted 2000 x 1200 becomes 1904 x 1001. The lower bound
  // keeps the result at 1 x 1 or more.
  return wanted.boundedTo(area.size() - frame).expandedTo(QSize(1, 1));
}

void resizeWithinScreen(QWidget* widget, QSize wanted) {
  widget->resize(clampedToScreen(widget, wanted));
}

void keepFrameOnScreen(QWidget* window) {
  if (window->isMaximized() || window->isFullScreen() || window->isMinimized()) return;
  const QRect area = availableScreenArea(window);
  const QRect frame = window->frameGeometry();
  if (area.contains(frame)) return;
  const QSize chrome = frame.size() - window->size();
  const QSize size = window->size().boundedTo(area.size() - chrome);
  window->resize(size);
  const QSize outer = size + chrome;
  // QRect::right() is left + width - 1, hence the + 1. On an area 1920 wide starting at 0, a frame
  // 800 wide at x = 1500 moves to 1120. The inner max keeps the upper limit from falling below the
  // lower one, which std::clamp does not allow; a frame too large for the area then starts at its
  // left or top edge.
  const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
  const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
  window->move(x, y);
}

void setMinimumWidthAtLeast(QWidget* widget, int width) {
  widget->setMinimumWidth(std::max(width, widget->sizeHint().width()));
}

void fitRemoteNames(QComboBox* combo, int characters) {
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(characters);
}

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
  // Ignored makes layouts disregard the width of the text, so a longer text does not push the
  // window wider.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Asks for room for about four wide letters and an ellipsis, or less when the text itself is
// shorter.
QSize ElidedLabel::minimumSizeHint() const {
  const QSize hint = QLabel::minimumSizeHint();
  const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
  return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMMM…")) + margins),
          hint.height()};
}

// Replaces QLabel's own painting, so only the text is drawn, as plain text; the elided form is
// worked out anew at each paint and never stored.
void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
  const QString shown = shownText(room.width());
  style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                        option.palette, isEnabled(), shown, foregroundRole());
}

QString ElidedLabel::shownText(int width) const {
  return fontMetrics().elidedText(text(), mode_, width);
}

StripScrollArea::StripScrollArea(QWidget* strip, QWidget* parent) : QScrollArea(parent) {
  setObjectName(strip->objectName() + "_strip");
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setWidget(strip);
  setVisible(!strip->isHidden());
  strip->installEventFilter(this);
  horizontalScrollBar()->installEventFilter(this);
}

// The bar counts only while it is visible: a strip 40 high with a bar of 16 and no frame needs 56
// while it scrolls and 40 otherwise.
int StripScrollArea::stripHeight() const {
  const QWidget* strip = widget();
  const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->sizeHint().height() : 0;
  return (strip != nullptr ? strip->sizeHint().height() : 0) + bar + 2 * frameWidth();
}

QSize StripScrollArea::sizeHint() const {
  const QWidget* strip = widget();
  return {strip != nullptr ? strip->sizeHint().width() + 2 * frameWidth() : 0, stripHeight()};
}

QSize StripScrollArea::minimumSizeHint() const {
  // A minimum width of zero lets the layout make the area narrower than its strip, which is when
  // scrolling starts.
  return {0, stripHeight()};
}

bool StripScrollArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget()) {
    // These two events report the strip's own show and hide even while its parent is hidden.
    // Waiting for an ordinary show event would not work, as none comes while this area is hidden.
    if (event->type() == QEvent::ShowToParent) setVisible(true);
    if (event->type() == QEvent::HideToParent) setVisible(false);
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
  } else if (watched == horizontalScrollBar() &&
             (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // The bar's coming or going changes stripHeight, so the layout has to ask for the size again.
    updateGeometry();
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace settingsui
