// Draining of the punch job: every queued punch, oldest first, goes to the posting. A posted punch leaves
// the queue in the same transaction that stores its employee's shift state; a note of the punch being
// posted tells the next run when a stop in between left its outcome unknown.
#include "service/punch/punch_drain.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/job_delay.h"
#include "service/core/service_module.h"
#include "service/punch/device_health.h"
#include "service/punch/notifications.h"
#include "service/punch/posting.h"
#include "service/punch/punch_outlet.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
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

// The set-aside line of a punch whose clock calls may have left entries in Skello.
const char* const kMayBeInSkello =
    "; its outcome is unknown: Skello may hold it, so look at the employee's entries there and remove "
    "those its unanswered calls left before it is put back (BS2_Quendra queue list names them)";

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

// The values come from BioStar 2: their control characters made visible.
std::string describe(const QueuedPunch& punch) {
  return textcodec::visibleControls("the punch of user \"" + punch.user_id + "\" at " + punch.datetime +
                                    " (key " + punch.tnakey + ", device \"" + punch.device_id + "\")");
}

// How the posting of one punch ended.
enum class Outcome {
  Done,  // Skello answered (taken, refused for good, or nothing to send): the punch left the queue
  Kept,  // kept for a later run, counted as a failure in a row; the employee's later punches wait behind it
  Held,  // kept for a later run without blaming Skello (the user has no "Account" value yet)
  Stop,  // kept, and the draining stops for this run
  Wait   // kept: Skello asked to be left alone until a given time; the draining stops for this run
};

// The runs a punch may fail in before it is set aside.
int setAsideRuns(const TAPIRegistry& reg) {
  try {
    const int runs = reg.ReadInteger(settings::E_punch_set_aside_runs);
    return runs >= 1 ? runs : settings::default_punch_set_aside_runs;
  } catch (const std::exception&) {
    return settings::default_punch_set_aside_runs;
  }
}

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
    // A set-aside punch is passed, and its employee's later punches wait behind it (pairing needs order).
    for (const QueuedPunch& punch : store_.SetAsidePunches()) {
      blocked_.insert(punch.user_id);
      punchOutlet().PassedOver(PassedOverPunch{punch.user_id, punch.user_name, punch.datetime,
                                               punch.device_id, punch.tnakey,
                                               "set aside (\"BS2_Quendra queue retry\" puts it back); the "
                                               "user's later punches wait behind it"});
    }
    for (const int64_t id : store_.QueueIds()) {
      // The row is read in the transaction its posting ends in, so nothing can drop it in between.
      std::optional<TdmDDBB::Batch> posting(std::in_place, store_);
      // Identical rows leave the queue together; an employee's punches wait behind a kept one.
      const std::optional<QueuedPunch> noted = store_.NoteBeingPosted(
          id, [this](const QueuedPunch& queued) { return blocked_.count(queued.user_id) == 0; });
      if (!noted) continue;
      const QueuedPunch& punch = *noted;
      if (debug_) logDebug(punch);
      const Outcome outcome = post(punch, posting);
      if (outcome == Outcome::Wait) {
        stopped_ = true;
        break;
      }
      if (outcome == Outcome::Stop) {
        stopped_ = true;
        TAppService::GuardarLog(kStopLine);
        break;
      }
      if (outcome == Outcome::Kept || outcome == Outcome::Held) blocked_.insert(punch.user_id);
      if (outcome == Outcome::Kept && tooManyFailures()) {
        stopped_ = true;
        TAppService::GuardarLog("->punch's DDBB to API.Skello: " + std::to_string(kFailuresInARow) +
                                " punches in a row were not taken by Skello");
        TAppService::GuardarLog(kStopLine);
        break;
      }
      if (service_.StopRequested()) {
        stopped_ = true;
        TAppService::GuardarLog(
            "->punch's DDBB to API.Skello: service stop requested, the pending punches stay "
            "queued for the next start");
        break;
      }
      if (outcome == Outcome::Done) qclock::pause(kPauseAfterPunch);
    }
    store_.ClearBeingPosted();
    countFailedRuns();
    logSummary(ok_, errors_);
  }

  // The device health figures of the draining, with the days older than those kept forgotten, and the
  // queue times of the drained punches forgotten.
  void storeHealth() {
    try {
      TdmDDBB::Batch batch(store_);
      health_.AddTo(store_);
      store_.ForgetDeviceHealthBefore(DeviceHealthTally::LocalDayBefore(DeviceHealthTally::kKeptDays - 1));
      store_.ForgetQueueTimesOfDrainedPunches();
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
      store_.RecordOutcomeUnknown(*noted, "the service stopped while it was being posted",
                                  isotime::formatLocal(qclock::now()));
    }
    store_.ClearBeingPosted();
  }

  // Kept punches one after another stop the draining: Skello is taken to be out, not one punch bad. When
  // the first three had failed in earlier runs already, one more punch is tried first: if Skello takes
  // it, those three are the punches' own fault, and the draining goes on.
  bool tooManyFailures() const {
    if (failures_in_a_row_ < kFailuresInARow) return false;
    return !(failures_in_a_row_ == kFailuresInARow && repeated_in_a_row_ == kFailuresInARow);
  }

  // `outcome` is the open transaction the punch was read in.
  Outcome post(const QueuedPunch& punch, std::optional<TdmDDBB::Batch>& outcome) {
    try {
      if (PostQueuedPunch(service_, reg_, punch)) {
        ++ok_;
        answered_ = true;
        health_.Posted(punch.device_id, punch.datetime);
      } else {
        health_.Skipped(punch.device_id, punch.datetime);
      }
    } catch (const TDM_apiSKELLO::NoAnswer& e) {
      outcome.reset();
      if (const auto until = askedToWait()) return wait(*until);
      logFailure(e, errors_);
      if (e.outcomeUnknown()) return unknownOutcome(punch, e.stopDraining());
      return keep(punch, skelloCause(), e.stopDraining() ? Outcome::Stop : Outcome::Kept);
    } catch (const KeepQueued& e) {
      // The posting has logged why.
      outcome.reset();
      if (e.remoteFailure()) {
        TAppService::GuardarLog("->punch's DDBB to API.Skello: " + describe(punch) +
                                " stays queued: BioStar 2 could not tell its user's Skello account");
      }
      qclock::pause(kPauseAfterFailure);
      ++errors_;
      return keep(punch, e.what(), e.remoteFailure() ? Outcome::Kept : Outcome::Held);
    } catch (const std::exception& e) {
      // Refused for good: Skello answered, so it is not out.
      answered_ = true;
      logFailure(e, errors_);
      health_.SetAside(punch.device_id, punch.datetime);
    }
    failures_in_a_row_ = 0;
    repeated_in_a_row_ = 0;
    // Skello has answered: the shift state and the punch's removal become durable together. The note is
    // left for the next posting to replace (a note of a punch no longer queued tells nothing), so that
    // this commit writes no page of its own for it.
    store_.FitxatgeAgrupatDeviceDeleteFirst(punch);
    store_.ForgetAttempts(punch);
    outcome->commit();
    return Outcome::Done;
  }

  // A clock call of the punch was sent and not answered: Skello may have it. It stays queued and is
  // posted again; the record names it for the administrator until they have looked. Skello may hang on
  // this one record, and each hang costs the whole time-out: unless `stop_draining` (an unusable answer
  // of Skello's own) only its employee waits, and the row of failures tells an outage. A call ended by a
  // stop of the service is no failure of the punch.
  Outcome unknownOutcome(const QueuedPunch& punch, bool stop_draining) {
    const std::string cause = "a clock call was sent and no usable answer came";
    TAppService::GuardarLog("->punch's DDBB to API.Skello: the outcome of " + describe(punch) +
                            " is unknown (" + cause +
                            "); it stays queued and is posted again: if Skello then holds it twice, "
                            "remove the extra entry (BS2_Quendra queue list names it)");
    store_.RecordOutcomeUnknown(punch, cause, isotime::formatLocal(qclock::now()));
    return keep(punch, cause, stop_draining || service_.StopRequested() ? Outcome::Stop : Outcome::Kept);
  }

  // The time a 429 answer with "Retry-After" asks Skello to be left alone until; nullopt otherwise.
  std::optional<isotime::TimePoint> askedToWait() const {
    const TDM_apiSKELLO::LastAnswer& answer = service_.DM_apiSKELLO().lastAnswer();
    if (answer.status_code != "429" || answer.retry_after.empty()) return std::nullopt;
    return jobdelay::retryAfter(answer.retry_after, qclock::now());
  }

  // Skello asked to wait: the punch stays queued (no failure of it, none toward the stop, no attempt), the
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
    const int attempts = store_.RecordFailedAttempt(punch, error, isotime::formatLocal(qclock::now()));
    store_.ClearBeingPosted();
    if (outcome == Outcome::Kept) {
      ++failures_in_a_row_;
      if (attempts > 1) ++repeated_in_a_row_;
    }
    if (outcome != Outcome::Stop) failed_.push_back(punch);
    return outcome;
  }

  // A run that stopped with nothing taken looks like Skello out: its failures are not the punches' fault
  // and are not counted. Otherwise each kept punch has failed in one more run; at the limit it is set
  // aside.
  void countFailedRuns() {
    if (stopped_ && !answered_) return;
    const int limit = setAsideRuns(reg_);
    for (const QueuedPunch& punch : failed_) {
      const int runs = store_.CountFailedRun(punch);
      if (runs < limit) continue;
      const std::string when = isotime::formatLocal(qclock::now());
      store_.SetAside(punch, when);
      health_.SetAside(punch.device_id, punch.datetime);
      const std::optional<PostingAttempts> attempts = store_.Attempts(punch);
      const std::string last = attempts ? attempts->last_error : "";
      TAppService::GuardarLog("ERROR: " + describe(punch) + " is SET ASIDE: it failed in " +
                              std::to_string(runs) + " runs in a row (" + textcodec::visibleControls(last) +
                              ")" + (store_.HasOutcomeUnknown(punch) ? kMayBeInSkello : "") +
                              "; its employee's later punches wait behind it; \"BS2_Quendra queue "
                              "retry\" puts it back");
      InformOnClockNotSent(service_.DM_apiMorvaneKeepAlive(), reg_,
                           "Unable to Sent the punch [" + punch.datetime + "] of device \"" +
                               punch.device_id + "\": it could not be posted in " + std::to_string(runs) +
                               " runs in a row and is set aside until an administrator puts it back",
                           PunchUser::Of(punch));
    }
  }

  TBS2_TemplateService_Service& service_;
  TdmDDBB& store_;
  const TAPIRegistry& reg_;
  bool debug_;
  int ok_ = 0;
  int errors_ = 0;
  int failures_in_a_row_ = 0;
  int repeated_in_a_row_ = 0;  // of those, punches that had failed in an earlier run already
  bool stopped_ = false;       // the draining ended before the end of the queue
  bool answered_ = false;      // Skello took or refused a clock call in this run
  std::set<std::string> blocked_;
  std::vector<QueuedPunch> failed_;  // kept punches of this run, except those of a stop
  DeviceHealthTally health_;
};

}  // namespace

void DrainPunchQueue(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, bool debug) {
  Drain(service, reg, debug).run();
}
