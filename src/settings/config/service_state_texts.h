// The words and sentences the settings program shows for the service's states.
#pragma once

#include <QString>

#include "platform/service_control.h"

struct ServiceStateTexts {
  QString word;      // "Running", "Stopped", ...
  QString sentence;  // follows the application code: " service has been started."
};

ServiceStateTexts serviceStateTexts(TServiceState state);
// The service is not installed, or its state cannot be read.
ServiceStateTexts missingServiceTexts();
