// Draining of the punch job: every queued punch, oldest first, goes to the posting. A posted punch leaves
// the queue in the same transaction that stores its employee's shift state; a note of the punch being
// posted tells the next run when a stop in between left its outcome unknown.
#include "service/punch/punch_drain.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/job_delay.h"
#include "service/core/service_module.h"
#include "service/punch/device_health.h"
#include "service/punch/posting.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"

namespace {

constexpr std::chrono::milliseconds kPauseAfterPunch{1000};
constexpr std::chrono::milliseconds kPauseAfterFailure{2000};
// Kept punches failing one after another: Skello is taken to be out, not one punch bad.
constexpr int kFailuresInARow = 3;

const char* const kStopLine =
    "--> \"Access violation at address xxxxxx\" or Error without \"RESTRequestHTTPProtocolError\" or "
    "\"SKELLO API Server not accessible\" ==> \"Stop pendent punches for later\"";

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

std::string describe(const QueuedPunch& punch) {
  return "the punch of user \"" + punch.user_id + "\" at " + punch.datetime + " (key " + punch.tnakey +
         ", device \"" + punch.device_id + "\")";
}

// How the posting of one punch ended.
enum class Outcome {
  Done,  // Skello answered (taken, refused for good, or nothing to send): the punch left the queue
  Kept,  // kept for a later run; the employee's later punches wait behind it
  Stop,  // kept, and the draining stops for this run
  Wait   // kept: Skello asked to be left alone until a given time; the draining stops for this run
};

class Drain {
 public:
  Drain(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, bool debug)
      : service_(service), store_(service.dmDDBB()), reg_(reg), debug_(debug) {}

  void run() {
    try {
      drain();
    } catch (...) {
      storeHealth();
      throw;
    }
    storeHealth();
  }

 private:
  void drain() {
    reportUnknownOutcome();
    for (const int64_t id : store_.QueueIds()) {
      // Identical rows leave the queue together; an employee's punches wait behind a kept one.
      const std::optional<QueuedPunch> noted = store_.NoteBeingPosted(
          id, [this](const QueuedPunch& queued) { return blocked_.count(queued.user_id) == 0; });
      if (!noted) continue;
      const QueuedPunch& punch = *noted;
      if (debug_) logDebug(punch);
      const Outcome outcome = post(punch);
      if (outcome == Outcome::Wait) break;
      if (outcome == Outcome::Stop) {
        TAppService::GuardarLog(kStopLine);
        break;
      }
      if (outcome == Outcome::Kept) {
        blocked_.insert(punch.user_id);
        if (++failures_in_a_row_ >= kFailuresInARow) {
          TAppService::GuardarLog("->punch's DDBB to API.Skello: " + std::to_string(kFailuresInARow) +
                                  " punches in a row were not taken by Skello");
          TAppService::GuardarLog(kStopLine);
          break;
        }
      }
      if (service_.StopRequested()) {
        TAppService::GuardarLog(
            "->punch's DDBB to API.Skello: service stop requested, the pending punches stay "
            "queued for the next start");
        break;
      }
      if (outcome == Outcome::Done) qclock::pause(kPauseAfterPunch);
    }
    store_.ClearBeingPosted();
    logSummary(ok_, errors_);
  }

  // The device health figures of the draining, with the days older than those kept forgotten.
  void storeHealth() {
    try {
      TdmDDBB::Batch batch(store_);
      health_.AddTo(store_);
      store_.ForgetDeviceHealthBefore(DeviceHealthTally::LocalDayBefore(DeviceHealthTally::kKeptDays - 1));
      batch.commit();
    } catch (const std::exception& e) {
      TAppService::GuardarLog(std::string("->punch's DDBB to API.Skello: ERROR storing the device health: ") +
                              e.what());
    }
  }
  // A note left by a run that stopped while posting a punch that is still queued: Skello may or may not
  // have that punch.
  void reportUnknownOutcome() {
    const std::optional<QueuedPunch> noted = store_.BeingPosted();
    if (noted) {
      TAppService::GuardarLog("->punch's DDBB to API.Skello: the outcome of " + describe(*noted) +
                              " is unknown (the service stopped while it was being posted); it is posted "
                              "again");
    }
    store_.ClearBeingPosted();
  }

  Outcome post(const QueuedPunch& punch) {
    std::optional<TdmDDBB::Batch> outcome(std::in_place, store_);
    try {
      if (PostQueuedPunch(service_, reg_, punch)) {
        ++ok_;
        health_.Posted(punch.device_id, punch.datetime);
      } else {
        health_.Skipped(punch.device_id, punch.datetime);
      }
      failures_in_a_row_ = 0;
    } catch (const TDM_apiSKELLO::NoAnswer& e) {
      outcome.reset();
      if (const auto until = askedToWait()) return wait(*until);
      logFailure(e, errors_);
      return keep(punch, skelloCause(), e.stopDraining() ? Outcome::Stop : Outcome::Kept);
    } catch (const KeepQueued& e) {
      // The posting has logged the failure of the user read.
      outcome.reset();
      TAppService::GuardarLog("->punch's DDBB to API.Skello: " + describe(punch) +
                              " stays queued: BioStar 2 could not tell its user's Skello account");
      qclock::pause(kPauseAfterFailure);
      ++errors_;
      return keep(punch, e.what(), Outcome::Stop);
    } catch (const std::exception& e) {
      logFailure(e, errors_);
      health_.SetAside(punch.device_id, punch.datetime);
    }
    // Skello has answered: the shift state and the punch's removal become durable together. The note is
    // left for the next posting to replace (a note of a punch no longer queued tells nothing), so that
    // this commit writes no page of its own for it.
    store_.FitxatgeAgrupatDeviceDeleteFirst(punch);
    store_.ForgetAttempts(punch);
    outcome->commit();
    return Outcome::Done;
  }

  // The time a 429 answer with "Retry-After" asks Skello to be left alone until; nullopt otherwise.
  std::optional<isotime::TimePoint> askedToWait() const {
    const TDM_apiSKELLO::LastAnswer& answer = service_.DM_apiSKELLO().lastAnswer();
    if (answer.status_code != "429" || answer.retry_after.empty()) return std::nullopt;
    return jobdelay::retryAfter(answer.retry_after, qclock::now());
  }

  // Skello asked to wait: the punch stays queued (not a failure of it, nor one toward the stop), the
  // draining ends and the next punch run starts no earlier than asked.
  Outcome wait(isotime::TimePoint until) {
    store_.ClearBeingPosted();
    std::string next = isotime::formatLocal(until);
    try {
      next = isotime::formatLocal(jobdelay::delayNextRun(settings::job_refresh_punch, until));
    } catch (const std::exception& e) {
      TAppService::GuardarLog(std::string("->punch's DDBB to API.Skello: ERROR putting off the next run: ") +
                              e.what());
    }
    TAppService::GuardarLog("->punch's DDBB to API.Skello: Skello asked to wait (HTTP 429, Retry-After: " +
                            textcodec::visibleControls(service_.DM_apiSKELLO().lastAnswer().retry_after) +
                            "): the queued punches wait; the next punch run starts no earlier than " + next);
    return Outcome::Wait;
  }

  // What Skello answered last, for the record of a kept punch.
  std::string skelloCause() const {
    const TDM_apiSKELLO::LastAnswer& answer = service_.DM_apiSKELLO().lastAnswer();
    if (answer.status_code == TDM_apiSKELLO::NoAnswerMarker()) return "no answer from Skello";
    return "Skello answered HTTP " + answer.status_code + " " + answer.status_text;
  }

  // The punch stays queued (nothing of its posting is stored); its attempt is recorded.
  Outcome keep(const QueuedPunch& punch, const std::string& error, Outcome outcome) {
    store_.RecordFailedAttempt(punch, error, isotime::formatLocal(qclock::now()));
    store_.ClearBeingPosted();
    return outcome;
  }

  TBS2_TemplateService_Service& service_;
  TdmDDBB& store_;
  const TAPIRegistry& reg_;
  bool debug_;
  int ok_ = 0;
  int errors_ = 0;
  int failures_in_a_row_ = 0;
  std::set<std::string> blocked_;
  DeviceHealthTally health_;
};

}  // namespace

void DrainPunchQueue(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, bool debug) {
  Drain(service, reg, debug).run();
}
