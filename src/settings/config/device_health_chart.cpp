/*
 * Draws one row per device with a title, stacked daily bars and a last-event text, on a plain
 * QPainter without child widgets. setHealth is the one entry for data: it stores the report and
 * its time, works out which devices are quiet, then refreshes the spoken description, the size
 * hints and the picture. Painting and measuring only read that stored state, so ages in the texts
 * stand still until the next setHealth. The width helpers serve both the size hints and
 * paintEvent, which keeps layout and drawing in step.
 */
#include "settings/config/device_health_chart.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {

const QColor kPosted("#2e7d32");
const QColor kSetAside("#c62828");
const QColor kSkipped("#9e9e9e");
const QColor kQuiet("#b00020");
// The legend and the description write the number 14 as plain text, so they have to change
// together with this value.
constexpr int kDays = statusreport::kHealthDays;

// The highest of these totals sets the bar scale, so the sum has to cover the same counts that
// paintEvent stacks.
int64_t dayTotal(const DeviceHealthDay& day) {
  return day.posted + day.set_aside + day.skipped;
}

QString deviceTitle(const statusreport::DeviceHealth& device) {
  QString title = QString::fromStdString(device.id);
  if (!device.name.empty()) title += "  " + QString::fromStdString(device.name);
  return title;
}

}  // namespace

DeviceHealthChart::DeviceHealthChart(QWidget* parent) : QWidget(parent) {
  setObjectName("Chart_device_health");
  setAccessibleName("Device health chart");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  describe();
}

// The stored time and the quiet list must be in place before describe(), which reads both.
// updateGeometry() is needed because the size hints depend on the number of devices and the length
// of their texts.
void DeviceHealthChart::setHealth(const statusreport::Health& health, isotime::TimePoint now,
                                  int quiet_hours) {
  health_ = health;
  now_ = now;
  quiet_.clear();
  for (const statusreport::DeviceHealth& device : health_.devices) {
    const auto hours = statusreport::hoursSinceLastEvent(device, now_);
    // A device without events in the period, or without a known last event, is not marked. The
    // limit itself still passes: with quiet_hours 24, exactly 24 hours is not quiet.
    if (device.eventsInDays() > 0 && hours && *hours > quiet_hours)
      quiet_ << QString::fromStdString(device.id);
  }
  describe();
  updateGeometry();
  update();
}

// What the chart shows, for a screen reader: one sentence per device.
void DeviceHealthChart::describe() {
  QStringList lines;
  for (const statusreport::DeviceHealth& device : health_.devices) {
    int64_t posted = 0, set_aside = 0, skipped = 0;
    for (const DeviceHealthDay& day : device.days) {
      posted += day.posted;
      set_aside += day.set_aside;
      skipped += day.skipped;
    }
    lines << deviceTitle(device) + ": " + lastEventText(device) + "; in 14 days " + QString::number(posted) +
                 " posted, " + QString::number(set_aside) + " set aside, " + QString::number(skipped) +
                 " skipped" + (quiet_.contains(QString::fromStdString(device.id)) ? " (quiet)" : "");
  }
  setAccessibleDescription(lines.isEmpty() ? QString("No device selected") : lines.join(". "));
  // The tooltip repeats the description, which gives the totals as numbers that the bars show only
  // by height.
  setToolTip(accessibleDescription());
}

QString DeviceHealthChart::lastEventText(const statusreport::DeviceHealth& device) const {
  const auto hours = statusreport::hoursSinceLastEvent(device, now_);
  if (!hours) return "no event known";
  // The first 16 characters end at the minutes: 2025-01-09T09:00:00 becomes 2025-01-09 09:00.
  const QString when = QString::fromStdString(device.last_event).left(16).replace('T', ' ');
  if (*hours < 1)
    return "last event " + when + " (" + QString::number(static_cast<int>(*hours * 60)) + " min ago)";
  if (*hours < 48) return "last event " + when + " (" + QString::number(static_cast<int>(*hours)) + " h ago)";
  // The cast drops the fraction, so 71 hours reads as 2 days.
  return "last event " + when + " (" + QString::number(static_cast<int>(*hours / 24)) + " days ago)";
}

int DeviceHealthChart::rowHeight() const {
  return fontMetrics().height() * 2 + fontMetrics().height() / 2;
}

// The widest device title (bold, as a quiet one is drawn), within 12 to 30 letters.
int DeviceHealthChart::labelWidth() const {
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int widest = metrics.horizontalAdvance(QString(12, 'M'));
  for (const auto& device : health_.devices)
    widest = std::max(widest, metrics.horizontalAdvance(deviceTitle(device)));
  return std::min(widest, metrics.horizontalAdvance(QString(30, 'M'))) + 12;
}

// The widest text beside the bars.
int DeviceHealthChart::besideWidth() const {
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The sample text sets a lower bound, so short texts do not change the width left for the bars.
  int widest = metrics.horizontalAdvance("last event 2025-01-09 09:00 (23 days ago)  — quiet");
  for (const auto& device : health_.devices)
    widest = std::max(widest, metrics.horizontalAdvance(lastEventText(device) + "  — quiet"));
  return widest + 8;
}

QSize DeviceHealthChart::sizeHint() const {
  // With no devices one row is still reserved, for the message paintEvent shows instead.
  const int rows = std::max<int>(1, static_cast<int>(health_.devices.size()));
  const int legend = fontMetrics().height() + 4;
  return {labelWidth() * 2 + fontMetrics().horizontalAdvance("0") * kDays * 3,
          legend + rows * rowHeight() + 4};
}

// Only the width may shrink, down to two digits a day; the height stays because each row needs its
// full room.
QSize DeviceHealthChart::minimumSizeHint() const {
  QSize size = sizeHint();
  size.setWidth(labelWidth() + fontMetrics().horizontalAdvance("0") * kDays * 2);
  return size;
}

void DeviceHealthChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics metrics = fontMetrics();
  const QColor text = palette().color(QPalette::WindowText);
  // The legend.
  int x = 0;
  const int line = metrics.height();
  for (const auto& [colour, label] :
       {std::pair{kPosted, QString("posted")}, std::pair{kSetAside, QString("set aside")},
        std::pair{kSkipped, QString("skipped")}}) {
    painter.fillRect(x, line / 4, line / 2, line / 2, colour);
    painter.setPen(text);
    painter.drawText(x + line, metrics.ascent(), label);
    x += line + metrics.horizontalAdvance(label) + line;
  }
  painter.drawText(x, metrics.ascent(), "— the last 14 days, oldest first");
  if (health_.devices.empty()) {
    painter.drawText(0, line + 4 + metrics.ascent(), "No device selected for punches");
    return;
  }
  // Starting at 1 avoids a division by zero when no day has events. One maximum for all devices
  // keeps their bars comparable.
  int64_t most = 1;
  for (const auto& device : health_.devices)
    for (const DeviceHealthDay& day : device.days) most = std::max(most, dayTotal(day));

  const int label = labelWidth();
  // The bars take the room the texts leave, at most three digits wide a day.
  const int bars_width =
      std::clamp(width() - label - besideWidth(), kDays * 3, kDays * 3 * metrics.horizontalAdvance("0"));
  // Whole pixels per day: 200 pixels over 14 days give slots of 14, so the bars take 196 and the
  // text beside them starts from that figure, not from 200.
  const int slot = bars_width / kDays;
  int top = line + 4;
  for (const statusreport::DeviceHealth& device : health_.devices) {
    const bool quiet = quiet_.contains(QString::fromStdString(device.id));
    const QColor ink = quiet ? kQuiet : text;
    painter.setPen(ink);
    QFont font = painter.font();
    font.setBold(quiet);
    painter.setFont(font);
    const QString title = metrics.elidedText(deviceTitle(device), Qt::ElideRight, label - 8);
    painter.drawText(QRect(0, top, label - 8, rowHeight()), Qt::AlignLeft | Qt::AlignVCenter, title);
    const int bar_bottom = top + rowHeight() - 4;
    // Four pixels stay free above the bars. Rounding each part up can make a stack slightly taller
    // than bar_room, and this margin takes it up.
    const int bar_room = rowHeight() - 8;
    for (int i = 0; i < static_cast<int>(device.days.size()) && i < kDays; ++i) {
      const DeviceHealthDay& day = device.days[static_cast<size_t>(i)];
      const int left = label + i * slot + 1;
      const int w = std::max(1, slot - 2);
      painter.fillRect(left, bar_bottom, w, 1, kSkipped);  // the day's base line, also on a day of none
      int y = bar_bottom;
      for (const auto& [count, colour] : {std::pair{day.posted, kPosted}, std::pair{day.set_aside, kSetAside},
                                          std::pair{day.skipped, kSkipped}}) {
        // Without this skip the one-pixel minimum below would draw a part for a count of zero.
        if (count == 0) continue;
        // With 32 pixels of room and a maximum of 64, a count of 10 gets 5 pixels. Small counts
        // still get one, so a single event beside a very busy day remains visible.
        const int h =
            std::max(1, static_cast<int>(std::lround(static_cast<double>(count) * bar_room / most)));
        painter.fillRect(left, y - h, w, h, colour);
        y -= h;
      }
    }
    painter.setPen(ink);
    const QRect beside(label + kDays * slot + 8, top, width() - (label + kDays * slot + 8), rowHeight());
    painter.drawText(beside, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(lastEventText(device) + (quiet ? "  — quiet" : ""), Qt::ElideRight,
                                        beside.width()));
    font.setBold(false);
    painter.setFont(font);
    top += rowHeight();
  }
}
