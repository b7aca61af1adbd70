// E-mail notifications of the punch posting: forced attendance repairs and punches that could not be sent.
#pragma once

#include <string>

#include "service/punch/punch_user.h"

class TAPIRegistry;
class TDM_apiMorvaneKeepAlive;

// Both send `text` about the user through the vendor service's e-mail relay when their switch is on: to the
// configured addresses, or to the user's own address when none are configured. They never raise; every
// failure is one log line and the posting goes on as if the mail had been sent.
void InformOnForceAttendance(TDM_apiMorvaneKeepAlive& vendor, const TAPIRegistry& reg,
                             const std::string& text, const PunchUser& user);
void InformOnClockNotSent(TDM_apiMorvaneKeepAlive& vendor, const TAPIRegistry& reg, const std::string& text,
                          const PunchUser& user);
