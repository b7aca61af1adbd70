// TAppService / TTimerAppService: the job scheduler of the service, its log files and their retention.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iso_time.h"

class TBS2_TemplateService_Service;

// A job procedure without arguments.
using TEventExecute = std::function<void()>;

// One job timer: a timer whose ticks the service thread runs (the stand-in for a window-message timer).
// While enabled it falls due Interval milliseconds after it was enabled.
class TTimerAppService {
 public:
  using Clock = std::chrono::steady_clock;

  TTimerAppService(TBS2_TemplateService_Service* AOwner, std::string nom);

  std::string TagName;           // the job name; every configuration value of the job is named by it
  TEventExecute OnTimerExecute;  // the job procedure
  int Tag = 0;                   // keep-alive flag: 1 sends the keep-alive before the job, 0 does not
  std::function<void(TTimerAppService&)> OnTimer;  // the tick handler

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);  // enabling (re)starts the interval from now
  long Interval() const { return interval_ms_; }
  void SetInterval(long ms);  // restarts the interval when enabled
  // True when enabled and its interval has passed at `now`.
  bool Due(Clock::time_point now) const { return enabled_ && now >= due_; }
  Clock::time_point DueAt() const { return due_; }
  TBS2_TemplateService_Service* Owner() const { return owner_; }
  // The instant of the next-run value this timer stored last: a local wall time alone is ambiguous in
  // the hour a clock change repeats. nullopt when the stored value is another one.
  void RememberNext(double ole, isotime::TimePoint at) { remembered_next_ = {ole, at}; }
  std::optional<isotime::TimePoint> RememberedNext(double ole) const {
    if (!remembered_next_ || remembered_next_->first != ole) return std::nullopt;
    return remembered_next_->second;
  }

 private:
  std::optional<std::pair<double, isotime::TimePoint>> remembered_next_;
  TBS2_TemplateService_Service* owner_;
  bool enabled_ = false;
  long interval_ms_ = 1000;
  Clock::time_point due_{};
};

// The scheduler. Create records the service folder, prepares the log folder, maintains the service key and
// writes the start line; destroying it frees every job timer.
class TAppService {
 public:
  // Run before a job registered with the keep-alive flag: job name and its freshly stored next run.
  // Throwing skips this run of the job (the message is logged by the tick).
  using TBeforeRun = std::function<void(const std::string& job, isotime::TimePoint next_run)>;

  enum class StartMode {
    Service,  // the service starts: service key values, log folder, start line
    RunOnce   // a one-off tick from the command line: log folder only
  };

  explicit TAppService(TBS2_TemplateService_Service* tOwner, StartMode mode = StartMode::Service);
  ~TAppService();
  TAppService(const TAppService&) = delete;
  TAppService& operator=(const TAppService&) = delete;

  // Registers a job: a timer named `nom` calling `procedure_to_execute`, first check after `iniciar_seg`
  // seconds; its stored next run becomes now.
  TTimerAppService& TimerPeriodically_Afegir(const std::string& nom, TEventExecute procedure_to_execute,
                                             int iniciar_seg, bool _notificar_keep_alive);
  // The tick handler of every job timer.
  void TimerPeriodically_Timer(TTimerAppService& timer);
  // One tick that treats the job as due whatever its stored next run (the command line's --run-once).
  void RunTimerNow(TTimerAppService& timer);
  // A timer for `nom` as TimerPeriodically_Afegir makes it, without storing a next run and not enabled.
  TTimerAppService& PrepareTimer(const std::string& nom, TEventExecute procedure_to_execute,
                                 bool _notificar_keep_alive);

  // Runs the tick of every due timer, one after another; stops early once `stop` answers true.
  // Returns the number of ticks run.
  int RunDueTimers(TTimerAppService::Clock::time_point now, const std::function<bool()>& stop = {});
  // The earliest due time of the enabled timers (max() when none is enabled).
  TTimerAppService::Clock::time_point NextDue() const;

  void SetBeforeRun(TBeforeRun action) { before_run_ = std::move(action); }
  // The caller holds the folder's job lock for the scheduler's whole life (a --run-once): the ticks do
  // not take it themselves.
  void SetJobLockHeld(bool held) { job_lock_held_ = held; }
  const std::vector<std::unique_ptr<TTimerAppService>>& Timer_Control() const { return timers_; }

  // While one is alive, GuardarLog and GuardarError write no file and nothing to the journal: the lines
  // are kept in it instead (error-file lines led by "error file: "), for a dry run of a job that must leave
  // the logs as they are. One at a time.
  class KeptLines {
   public:
    KeptLines();
    ~KeptLines();
    KeptLines(const KeptLines&) = delete;
    KeptLines& operator=(const KeptLines&) = delete;
    const std::vector<std::string>& Lines() const { return lines_; }

   private:
    friend class TAppService;
    std::vector<std::string> lines_;
  };

  // ---- Class procedures and functions
  // Writes "Description" = log_prefix + " - PRE-INSTAL" into the service's own key.
  static void AfterInstall();
  // Appends one line to the day's log. A line that cannot be written (a full disk) is reported on standard
  // error (the journal) and never raises: losing a log line must not undo the work it tells of. False
  // then.
  static bool GuardarLog(const std::string& s);
  // The same line, its failure raised: for the start-up line, whose failure stops the start.
  static void writeLogLine(const std::string& s);
  // Appends one line to the day's error file; failures are raised.
  static void GuardarError(const std::string& s);
  // Deletes the plain files of the log folder created more than the given number of days ago.
  static void EliminarLogFiles(int _fitxers_creats_fa_n_dies);
  // The service folder ($BS2_QUENDRA_HOME, else the executable's folder) and its "logs" folder, each with
  // a trailing "/".
  static std::string GetPathServei();
  static std::string GetPathServeiLog();

 private:
  void tick(TTimerAppService& timer, bool force_due);
  void runTickSteps(TTimerAppService& timer, bool force_due, std::string& description);

  TBS2_TemplateService_Service* AOwner;
  std::vector<std::unique_ptr<TTimerAppService>> timers_;
  TBeforeRun before_run_;
  bool job_lock_held_ = false;
};
