// PageSite: a site for the settings program's page tests — the fakes, a temporary hive configured for
// them, and the two clients the pages talk through (BioStar 2 logged in, Skello with a valid token).
#pragma once

#include <QPoint>
#include <string>
#include <vector>

#include "shared/biostar/bs2_api.h"
#include "shared/skello/skello_api.h"
#include "support/site_fixture.h"

class QTableWidget;

namespace settingstest {

class PageSite {
 public:
  PageSite();
  testsupport::SiteFixture site;
  TDM_BS2API bs2;
  TDM_apiSKELLO skello;

  // The requests a fake received for a path (and method, "" = any).
  static std::vector<sim::RecordedRequest> requestsTo(const sim::FakeServer& fake, const std::string& path,
                                                      const std::string& method = "");
  // A BioStar 2 refusal: status 400 with a "Response" block, for requests below path_prefix.
  static sim::Fault refusal(const std::string& path_prefix, const std::string& method,
                            const std::string& code, const std::string& message, int times = 1);
};

// Clicks the cell with the mouse, as a person would.
void clickCell(QTableWidget* grid, int row, int column);

}  // namespace settingstest
