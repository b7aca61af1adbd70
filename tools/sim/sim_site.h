// SimSite: the three fakes of bs2-sim seeded from one scenario, each also answering GET /sim/state with the
// state of the whole simulated site.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tools/sim/biostar_fake.h"
#include "tools/sim/install_config.h"
#include "tools/sim/scenario.h"
#include "tools/sim/skello_fake.h"
#include "tools/sim/vendor_fake.h"

namespace sim {

// The path of the state on every port of the simulator; "?format=json" gives it as JSON.
inline constexpr const char* kStatePath = "/sim/state";

// A fake that also serves GET /sim/state through `answer(json_wanted)`.
template <class Fake>
class StateRoute : public Fake {
 public:
  using Answer = std::function<std::string(bool json)>;
  template <class... Args>
  explicit StateRoute(Answer answer, Args&&... args)
      : Fake(std::forward<Args>(args)...), answer_(std::move(answer)) {}

 protected:
  void registerRoutes(httplib::Server& server) override {
    Fake::registerRoutes(server);
    server.Get(kStatePath, [this](const httplib::Request& req, httplib::Response& res) {
      const bool json = req.get_param_value("format") == "json";
      res.set_content(answer_(json), json ? "application/json" : "text/plain; charset=utf-8");
    });
  }

 private:
  Answer answer_;
};

class SimSite {
 public:
  struct Options {
    std::string cert_file;  // with key_file: BioStar 2 over HTTPS
    std::string key_file;
    std::string export_folder;  // where BioStar 2 exports go ("" = kept in memory)
    bool verbose = false;       // one line per request on stdout
  };

  // Seeds the fakes; throws ScenarioError for a scenario that contradicts itself (a card given twice).
  SimSite(Scenario scenario, Options options);
  ~SimSite();
  SimSite(const SimSite&) = delete;
  SimSite& operator=(const SimSite&) = delete;

  void addEvents(const std::vector<Bs2Event>& events);
  // Binds 127.0.0.1 (0 = a free port) and serves; throws when a port cannot be bound.
  void start(int biostar_port, int skello_port, int vendor_port);
  void stop();

  SimEndpoints endpoints() const;
  BioStarFake& biostar() { return *biostar_; }
  SkelloFake& skello() { return *skello_; }
  VendorFake& vendor() { return *vendor_; }
  const Scenario& scenario() const { return scenario_; }

  // The state of the site (BioStar 2 users with what changed since the start, Skello shifts per employee,
  // e-mails, keep-alives, request counts) as JSON and as readable text.
  nlohmann::ordered_json state() const;
  std::string summary() const;
  // Called with the summary whenever GET /sim/state is answered (bs2-sim prints it).
  void onStateRequested(std::function<void(const std::string&)> hook) { on_state_ = std::move(hook); }

 private:
  std::string answerState(bool json) const;
  void seedBiostar();
  void seedSkello();
  void seedVendor();

  Scenario scenario_;
  Options options_;
  std::unique_ptr<StateRoute<BioStarFake>> biostar_;
  std::unique_ptr<StateRoute<SkelloFake>> skello_;
  std::unique_ptr<StateRoute<VendorFake>> vendor_;
  std::vector<Bs2User> initial_users_;
  std::function<void(const std::string&)> on_state_;
};

}  // namespace sim
