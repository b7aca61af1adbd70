/*
 * Turns a problem met while reading or posting punches into an e-mail about one user. Both public
 * functions run the same routine and differ just in the constant they pass, which holds the
 * setting names and wording. That routine reads the switch and addresses from the registry on each
 * call, builds the HTML body and hands it to the punch outlet. No state is kept between calls, and
 * a failed send ends as a log line.
 */
#include "service/punch/notifications.h"

#include <exception>
#include <stdexcept>

#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/punch/punch_outlet.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"

namespace {

// What tells the two notifications apart.
struct Notification {
  // Held by reference, so the named setting strings must outlive the constants below.
  const std::string& switch_name;
  const std::string& addresses_name;
  const char* heading;
  const char* subject;
  const char* kind;       // the quoted name in the log lines
  const char* operation;  // the operation named in the failure line
};

const Notification kForcedAttendance{settings::CB_send_email_on_forced_attendance,
                                     settings::E_send_email_on_forced_attendance,
                                     "<p><b><u>Forced Attendance</b></u><br>User: ",
                                     "Biostar 2 to Skello - Forced Attendance",
                                     "Forced Attendance",
                                     "InformOnForceAttendance"};

const Notification kClockNotSent{settings::CB_send_email_on_clock_not_sent,
                                 settings::E_send_email_on_clock_not_sent,
                                 "<p><b><u>Clock Not Sent</b></u><br>User: ",
                                 "Biostar 2 to Skello - Clock Not Sent",
                                 "Clock Not Sent",
                                 "InformOnClockNotSent"};

// Also true for an empty string, where the search finds nothing either.
bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// A log line that cannot be written must not turn a notification into a posting failure.
void logQuietly(const std::string& line) {
  try {
    TAppService::GuardarLog(line);
  } catch (const std::exception&) {
  }
}

void inform(const Notification& n, TDM_apiMorvaneKeepAlive& vendor, const TAPIRegistry& reg,
            const std::string& text, const PunchUser& user) {
  if (text.empty() || !reg.ReadBool(n.switch_name)) return;
  try {
    const std::string configured = reg.ReadString(n.addresses_name);
    // Addresses of spaces alone count as not configured, so "  " falls back to the user's own
    // address.
    const std::string recipients = blank(configured) ? user.email : configured;
    // Name, id and addresses come from BioStar 2: on one line in the log, as text in the HTML body.
    const auto visible = textcodec::visibleControls;
    // Reached, for example, when punch collection gives up an unreadable user: it passes an empty
    // e-mail, so only configured addresses can receive that notice.
    if (blank(recipients)) {
      logQuietly("ERROR: \"Employee eMail NOT FOUND\" on sending \"" + std::string(n.kind) + "\" eMail to " +
                 visible(user.name) + " (Id." + visible(user.id) + "): " + visible(text));
      return;
    }
    const auto html = textcodec::htmlEscape;
    const std::string body =
        n.heading + html(user.name) + " (Id." + html(user.id) + ")<br>" + html(text) + "</p>";
    std::string error;
    // A refused send becomes an exception, so it shares the failure line below with errors thrown
    // while preparing the mail.
    if (!punchOutlet().SendEmail(vendor, user, recipients, n.subject, body, text, error))
      throw std::runtime_error(error);
    TAppService::GuardarLog("+ Send Email to \"" + visible(recipients) + "\" on \"" + n.kind + "\"");
  } catch (const std::exception& e) {
    // Logged quietly because a throw from this handler would leave the function: clockOut calls it
    // before the new shift state is stored, and that store would be skipped.
    logQuietly(std::string("ERROR \"") + n.operation + "\" = " + e.what());
  }
}

}  // namespace

void InformOnForceAttendance(TDM_apiMorvaneKeepAlive& vendor, const TAPIRegistry& reg,
                             const std::string& text, const PunchUser& user) {
  inform(kForcedAttendance, vendor, reg, text, user);
}

void InformOnClockNotSent(TDM_apiMorvaneKeepAlive& vendor, const TAPIRegistry& reg, const std::string& text,
                          const PunchUser& user) {
  inform(kClockNotSent, vendor, reg, text, user);
}
