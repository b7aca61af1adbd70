// The keep-alive step run before each job: reports to the vendor service and carries out its remote requests.
#pragma once

#include <string>

#include "platform/iso_time.h"

class TDM_Comuns;
class TDM_apiMorvaneKeepAlive;

// Sends the keep-alive (next one due at next_run + 60 s) with the installation info and the contact
// addresses when that option is on, then fetches and handles the pending remote requests. Logs
// "Keep Alive: " and "Gestionar Peticions: " with the replies. A failure of either call raises
// "ERROR \"/license_morvane/src/public/apliacio_client/keep_alive\": " + its message, which makes the
// scheduler skip this run of `job`.
void RunKeepAliveStep(TDM_Comuns& comuns, TDM_apiMorvaneKeepAlive& vendor, const std::string& job,
                      isotime::TimePoint next_run);
