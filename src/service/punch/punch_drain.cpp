// Draining of the punch job: every queued punch, oldest first, goes to the posting; a punch leaves the
// queue only once its posting has finished.
#include "service/punch/punch_drain.h"

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "service/punch/posting.h"
#include "service/punch/punch_store.h"
#include "shared/skello/skello_api.h"

namespace {

constexpr std::chrono::milliseconds kPauseAfterPunch{1000};
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};

void logSummary(int ok, int errors) {
  TAppService::GuardarLog("->punch's DDBB to API.Skello: OK=" + std::to_string(ok) +
                          " / ERRORS=" + std::to_string(errors));
}

// A posting that failed: its line, the pause after a failure, one more error.
void logFailure(const std::exception& e, int& errors) {
  TAppService::GuardarLog(std::string("ERROR apiSKELLO: ") + e.what());
  qclock::pause(kPauseAfterFailure);
  ++errors;
}

void logDebug(const QueuedPunch& punch) {
  // The values come from BioStar 2: kept on the second line of this message.
  TAppService::GuardarLog(
      "DEGUB \"BBDD PostFitxatge:\": \r\n" +
      textcodec::visibleControls("user_id=" + punch.user_id + " / user_name=" + punch.user_name +
                                 " / tnakey=" + punch.tnakey + " / datetime=" + punch.datetime +
                                 " / user_group_id=" + punch.user_group_id + " / user_title" +
                                 punch.user_title + " / device_id=" + punch.device_id));
}

}  // namespace

void DrainPunchQueue(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, bool debug) {
  TdmDDBB& store = service.dmDDBB();
  int ok = 0;
  int errors = 0;
  while (true) {
    const std::optional<QueuedPunch> first = store.FitxatgeAgrupatDeviceGetFirst();
    if (!first) {
      logSummary(ok, errors);
      return;
    }
    const QueuedPunch& punch = *first;
    if (debug) logDebug(punch);
    try {
      PostQueuedPunch(service, reg, punch);
      ++ok;
    } catch (const TDM_apiSKELLO::NoAnswer& e) {
      logFailure(e, errors);
      TAppService::GuardarLog(
          "--> \"Access violation at address xxxxxx\" or Error without \"RESTRequestHTTPProtocolError\" or "
          "\"SKELLO API Server not accessible\" ==> \"Stop pendent punches for later\"");
      logSummary(ok, errors);
      return;
    } catch (const std::exception& e) {
      logFailure(e, errors);
    }
    store.FitxatgeAgrupatDeviceDeleteFirst(punch);
    if (service.StopRequested()) {
      TAppService::GuardarLog(
          "->punch's DDBB to API.Skello: service stop requested, the pending punches stay "
          "queued for the next start");
      logSummary(ok, errors);
      return;
    }
    qclock::pause(kPauseAfterPunch);
  }
}
