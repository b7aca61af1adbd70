// DeviceHealthChart: per selected device, its last 14 days as small stacked bars (posted, set aside,
// skipped) with its last event beside them, so that a device gone quiet stands out at a glance.
#pragma once

#include <QWidget>

#include "service/admin/status_health.h"

class DeviceHealthChart : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceHealthChart(QWidget* parent = nullptr);

  // Shows `health` as of `now`; a device with events in the 14 days and none for `quiet_hours` is marked.
  void setHealth(const statusreport::Health& health, isotime::TimePoint now, int quiet_hours = 24);
  const statusreport::Health& health() const { return health_; }
  // The devices drawn as quiet, by id.
  QStringList quietDevices() const { return quiet_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int rowHeight() const;
  int labelWidth() const;
  int besideWidth() const;
  QString lastEventText(const statusreport::DeviceHealth& device) const;
  void describe();

  statusreport::Health health_;
  isotime::TimePoint now_{};
  QStringList quiet_;
};
