/*
 * Logs the BioStar 2 client in to the fake on construction, so a page under test starts with a
 * live session, and offers helpers to pick out recorded requests, prepare refusals and click in a
 * grid.
 */
#include "support/page_site.h"

#include <QTableWidget>
#include <QTest>

namespace settingstest {

PageSite::PageSite() {
  TResponse response;
  bs2.Login(response, site.biostar().apiUrl(), testsupport::SiteFixture::kBs2Login,
            testsupport::SiteFixture::kBs2Password, site.biostar().taUrl());
}

std::vector<sim::RecordedRequest> PageSite::requestsTo(const sim::FakeServer& fake, const std::string& path,
                                                       const std::string& method) {
  std::vector<sim::RecordedRequest> found;
  for (const auto& request : fake.requests()) {
    if (request.path == path && (method.empty() || request.method == method)) found.push_back(request);
  }
  return found;
}

sim::Fault PageSite::refusal(const std::string& path_prefix, const std::string& method,
                             const std::string& code, const std::string& message, int times) {
  sim::Fault fault;
  fault.path_prefix = path_prefix;
  fault.method = method;
  fault.status = 400;
  // Code and message go into the JSON unescaped, so they must hold no quotes or backslashes.
  fault.body = "{\"Response\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}";
  fault.content_type = "application/json";
  fault.remaining = times;
  return fault;
}

void clickCell(QTableWidget* grid, int row, int column) {
  // Scrolling comes first because the rectangle is relative to the viewport, and a cell out of
  // view would be missed by the click. The cell must hold an item.
  grid->scrollToItem(grid->item(row, column));
  const QRect rect = grid->visualItemRect(grid->item(row, column));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

}  // namespace settingstest
