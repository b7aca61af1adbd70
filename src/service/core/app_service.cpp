// The scheduler: job timers, registration and the tick that runs a due job.
#include "service/core/app_service.h"

#include <cstdio>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/file_access.h"
#include "platform/service_host.h"
#include "service/core/run_lock.h"
#include "service/core/schedule_grid.h"
#include "service/core/service_log.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

const char* const kLineBreak = "\r\n";

// Strips at most one quote from each end, each on its own: "\"/opt/a\"" gives /opt/a, and a
// half-quoted path loses its one quote. The emptiness test is repeated because a lone quote is
// already gone after the first step, and back() on an empty string is undefined.
std::string unquoted(std::string path) {
  if (!path.empty() && path.front() == '"') path.erase(0, 1);
  if (!path.empty() && path.back() == '"') path.pop_back();
  return path;
}

// Re-enables a job timer when its tick ends, however it ends.
struct ReEnable {
  TTimerAppService& timer;
  // Enabling restarts the interval, so the wait counts from the end of the tick: a job that takes
  // ten minutes is checked again a minute after it finishes, not at once.
  ~ReEnable() { timer.SetEnabled(true); }
};

// Gives, for a run on the 5th at 07:03, the text: Next "refresh-punch" day 05 at 07:03. Seconds
// are cut off, not rounded.
std::string nextLine(const std::string& job, schedule::WallTime next) {
  const auto day_start = std::chrono::floor<std::chrono::days>(next);
  const std::chrono::year_month_day ymd{day_start};
  const std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::minutes>(next - day_start)};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " day %.2d at %.2d:%.2d", static_cast<int>(unsigned(ymd.day())),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()));
  return "Next \"" + job + "\"" + buffer;
}

// The error of a job whose schedule cannot be used yet.
// Stores the job's next run (as the hive's OLE date and, exactly, in the timer); its local wall time.
schedule::WallTime storeNext(TTimerAppService& timer, TAPIRegistry& conf, isotime::TimePoint next_at) {
  // The hive is written before the timer remembers the value: if the write throws, the timer keeps
  // the pair that belongs to the old value. Both must get the same next_ole, because
  // RememberedNext compares the doubles exactly.
  const schedule::WallTime next = schedule::localWall(next_at);
  const double next_ole = isotime::toOleDate(next);
  conf.WriteBinary(settings::jobNext(timer.TagName), schedule::oleDateBytes(next_ole));
  timer.RememberNext(next_ole, next_at);
  return next;
}

// Only builds the error; the caller throws it, and tick logs its text.
std::runtime_error notReady(const std::string& description, const std::string& reason) {
  const AppIdentity& id = appIdentity();
  return std::runtime_error(id.service_name + ": \"" + description + "\" NOT ready (" + reason + ")." +
                            kLineBreak + "  --> Execute \"" + id.log_prefix +
                            "_Settings\" to finish installation");
}

}  // namespace

// ---- TTimerAppService

TTimerAppService::TTimerAppService(TBS2_TemplateService_Service* AOwner, std::string nom)
    : TagName(std::move(nom)), owner_(AOwner) {}

// Disabling leaves due_ as it was, which does no harm since Due and NextDue look at the enabled
// flag as well.
void TTimerAppService::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_ms_);
}

void TTimerAppService::SetInterval(long ms) {
  interval_ms_ = ms;
  if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(interval_ms_);
}

// ---- TAppService

TAppService::TAppService(TBS2_TemplateService_Service* tOwner, StartMode mode) : AOwner(tOwner) {
  try {
    const AppIdentity& id = appIdentity();
    if (mode == StartMode::Service) {
      auto key = TAPIRegistry::Create(id.service_name, true);
      key->WriteString(settings::service_Description, id.app_description + " - " + id.app_version);
      // The quotes are taken off before new ones are put on, so repeated starts do not pile them
      // up, and a path stored without quotes gains them.
      std::string image = unquoted(key->ReadString(settings::service_ImagePath));
      if (image.empty()) image = svchost::executablePath().string();
      key->WriteString(settings::service_ImagePath, "\"" + image + "\"");
    }
    fileaccess::createFolders(GetPathServeiLog(), fileaccess::kFolderMode);
    if (mode == StartMode::Service) {
      // Needs the log folder made just above. If this line cannot be written the exception ends
      // the start, and the journal gets no start line either.
      writeLogLine(id.log_prefix + ": Start - " + id.app_version + kLineBreak);
      servicelog::infoToJournal(id.log_prefix + ": Start - " + id.app_version);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

TAppService::~TAppService() = default;

TTimerAppService& TAppService::PrepareTimer(const std::string& nom, TEventExecute procedure_to_execute,
                                            bool _notificar_keep_alive) {
  // Timers are held by pointer, so the reference returned here stays valid when the vector grows.
  // Names are not checked for duplicates: two timers of one name would share the same
  // configuration values.
  timers_.push_back(std::make_unique<TTimerAppService>(AOwner, nom));
  TTimerAppService& timer = *timers_.back();
  timer.SetEnabled(false);
  timer.Tag = _notificar_keep_alive ? 1 : 0;
  timer.TagName = nom;
  timer.OnTimer = [this](TTimerAppService& ticked) { TimerPeriodically_Timer(ticked); };
  timer.OnTimerExecute = std::move(procedure_to_execute);
  return timer;
}

TTimerAppService& TAppService::TimerPeriodically_Afegir(const std::string& nom,
                                                        TEventExecute procedure_to_execute, int iniciar_seg,
                                                        bool _notificar_keep_alive) {
  TTimerAppService& timer = PrepareTimer(nom, std::move(procedure_to_execute), _notificar_keep_alive);
  timer.SetInterval(static_cast<long>(iniciar_seg) * 1000);
  try {
    auto conf = TAPIRegistry::Create(appIdentity().config_folder, true);
    const isotime::TimePoint now = qclock::now();
    const double now_ole = isotime::instantToLocalOle(now);
    // A next run equal to now makes the job due at its first check: with iniciar_seg 5, the tick
    // about five seconds later finds the stored time passed and runs it.
    conf->WriteBinary(settings::jobNext(nom), schedule::oleDateBytes(now_ole));
    timer.RememberNext(now_ole, now);
  } catch (const std::exception& e) {
    // A failed store does not stop the registration: the timer is still enabled, and its ticks go
    // by whatever the hive holds.
    GuardarLog(appIdentity().service_name + ": \"TimerPeriodically_Afegir\" ERROR: " + e.what());
  }
  timer.SetEnabled(true);
  return timer;
}

void TAppService::TimerPeriodically_Timer(TTimerAppService& timer) {
  tick(timer, false);
}

void TAppService::RunTimerNow(TTimerAppService& timer) {
  tick(timer, true);
}

void TAppService::tick(TTimerAppService& timer, bool force_due) {
  // Declared outside the try, so the timer is enabled again only after a failure has been caught
  // and logged.
  ReEnable re_enable{timer};
  std::string description;
  try {
    runTickSteps(timer, force_due, description);
  } catch (const std::exception& e) {
    GuardarLog(appIdentity().service_name + ": \"" + description + " ERROR: " + e.what() + kLineBreak);
  } catch (...) {
    GuardarLog(appIdentity().service_name + ": \"" + description + " ERROR: unknown failure" + kLineBreak);
  }
}

void TAppService::runTickSteps(TTimerAppService& timer, bool force_due, std::string& description) {
  const AppIdentity& id = appIdentity();
  const std::string& job = timer.TagName;
  timer.SetEnabled(false);
  timer.SetInterval(60000);  // the next check comes a minute after this tick, also when it fails
  auto conf = TAPIRegistry::Create(id.config_folder, true);

  description = conf->ReadString(settings::jobDescripcio(job));
  int period = 0;
  int start = 0;
  // A value that cannot be read becomes the "NOT ready" message, which can name the job because
  // its description was read first.
  try {
    period = conf->ReadInteger(settings::jobRepetitions(job));
    start = conf->ReadInteger(settings::jobStartTime(job));
  } catch (const std::exception& e) {
    throw notReady(description, e.what());
  }
  if (period < 1) {
    throw notReady(description, "\"" + settings::jobRepetitions(job) + "\" is " + std::to_string(period) +
                                    " minutes; the period is at least 1 minute");
  }

  const isotime::TimePoint now = qclock::now();
  // A forced tick skips the stored next run altogether, so it works even when that value is
  // missing or unreadable; it still takes the lock and stores a new next run.
  if (!force_due) {
    const std::string next_name = settings::jobNext(job);
    const double stored_next = schedule::oleDateFromBytes(conf->ReadBinary(next_name), next_name);
    // Compared as instants: the value this timer stored knows its offset; another one is read in the
    // local zone.
    const isotime::TimePoint due =
        timer.RememberedNext(stored_next).value_or(isotime::localOleToInstant(stored_next));
    // No grid puts the next run more than one period ahead: the clock was set back since it was stored
    // (or the period shortened). The next run is planned from the new time instead of waiting for the
    // clock to catch up.
    if (due > now + std::chrono::minutes(period) + std::chrono::minutes(1)) {
      const schedule::WallTime next = storeNext(timer, *conf, schedule::nextRunInstant(now, start, period));
      GuardarLog(id.service_name + ": \"" + description + "\" was planned " +
                 std::to_string(std::chrono::duration_cast<std::chrono::minutes>(due - now).count()) +
                 " min ahead, more than its period: the clock went back; " + nextLine(job, next));
      return;
    }
    if (due > now) return;
  }
  // One job run at a time on the folder: a tick that finds another process running one waits for the
  // next check (its next run is not moved).
  std::optional<FileLock> lock;
  // The lock lives in the function's scope, so it covers the job and its closing log lines and is
  // released on an exception too.
  if (!job_lock_held_) {
    try {
      lock = runlock::acquireJobLock();
    } catch (const runlock::Taken& e) {
      GuardarLog(id.service_name + ": \"" + description + "\" not run now: " + e.what() +
                 "; tried again at the next check");
      return;
    }
  }

  GuardarLog("************** " + description + " ****************");
  // Planned from now, not from the missed time: with a period of 15 minutes, a run due at 10:00
  // but checked at 10:50 happens once, not once per missed period. It is stored before the job
  // starts, so a job that throws waits for its next planned run instead of being repeated every
  // minute.
  const isotime::TimePoint next_at = schedule::nextRunInstant(now, start, period);
  const schedule::WallTime next = storeNext(timer, *conf, next_at);

  const int errors_before = servicelog::errorLinesToJournal();
  // An exception here or in the job leaves the function at once, so the "END." line and the
  // journal summary appear only for a job that returned normally.
  if (timer.Tag == 1 && before_run_) before_run_(job, next_at);
  if (timer.OnTimerExecute) timer.OnTimerExecute();

  GuardarLog(nextLine(job, next));
  GuardarLog("************ END. \"" + description + "\" *************" + kLineBreak);
  // The difference of two readings: 7 before and 9 after reports 2 error line(s).
  const int errors = servicelog::errorLinesToJournal() - errors_before;
  servicelog::infoToJournal(
      "\"" + description + "\" ended, " +
      (errors == 0 ? std::string("no error lines") : std::to_string(errors) + " error line(s)") + "; " +
      nextLine(job, next));
}

int TAppService::RunDueTimers(TTimerAppService::Clock::time_point now, const std::function<bool()>& stop) {
  int ran = 0;
  // A job must not register timers, since growing the vector would invalidate this loop.
  for (auto& timer : timers_) {
    if (!timer->Due(now)) continue;
    // Asked only between ticks, so a running job is never interrupted.
    if (stop && stop()) break;
    if (timer->OnTimer) timer->OnTimer(*timer);
    // Counts ticks, including those that found their job not yet due.
    ++ran;
  }
  return ran;
}

TTimerAppService::Clock::time_point TAppService::NextDue() const {
  auto earliest = TTimerAppService::Clock::time_point::max();
  for (const auto& timer : timers_) {
    if (timer->Enabled() && timer->DueAt() < earliest) earliest = timer->DueAt();
  }
  return earliest;
}
