/*
 * Holds one process-wide pointer to the outlet in use. It starts at a sender without state that
 * forwards the calls to TEndpoint and the e-mails to the vendor client, and a scoped object can
 * point it elsewhere for a while. punchOutlet() gives the target at the moment of the call, so a
 * reference taken before a swap still names the former outlet.
 */
#include "service/punch/punch_outlet.h"

#include "shared/skello/endpoint.h"
#include "shared/vendor/vendor_api.h"

namespace {

// The service's outlet: the calls go to Skello and the e-mails to the vendor service's relay.
class SendingOutlet : public PunchOutlet {
 public:
  void ClockIn(const ClockCall& call, std::string& id, std::string& breaks) override {
    TEndpoint::ClockIn(call.skello, call.account, call.datetime, call.shop, call.employee, id, breaks);
  }
  void ClockOut(const ClockCall& call, std::string& id, std::string& breaks, bool& forced) override {
    TEndpoint::ClockOut(call.skello, call.account, call.datetime, id, breaks, forced);
  }
  void ClockBreak(const ClockCall& call, std::string& id, std::string& breaks) override {
    TEndpoint::ClockBreak(call.skello, call.account, call.datetime, id, breaks);
  }
  bool SendEmail(TDM_apiMorvaneKeepAlive& vendor, const PunchUser&, const std::string& recipients,
                 const std::string& subject, const std::string& body, const std::string&,
                 std::string& error) override {
    return vendor.SendEmail(recipients, subject, body, error);
  }
};

SendingOutlet sending;
PunchOutlet* current = &sending;

}  // namespace

PunchOutlet& punchOutlet() {
  return *current;
}

ScopedPunchOutlet::ScopedPunchOutlet(PunchOutlet& outlet) : previous_(current) {
  current = &outlet;
}

// Puts back what was in place at construction, so nested scopes have to end in the reverse order
// of their start.
ScopedPunchOutlet::~ScopedPunchOutlet() {
  current = previous_;
}
