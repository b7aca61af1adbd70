// The move of the user-id change page: the origin's credentials read, the origin cleared, the destinations
// written in picking order, the grid brought up to date.
#include <QTableWidget>
#include <stdexcept>

#include "settings/pages/user_id_change.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_user_bodies.h"

namespace {

const char* const kEmptyIdentity = "C.0/FG.0/FC.0/VF.0";

// BioStar 2 answered, but refused the step; the response holds its code and message.
struct Refused {};

void putUser(TDM_BS2API& api, TResponse& response, const std::string& user_id, const std::string& body) {
  settingsui::runOffUiThread("Writing the credentials of BioStar 2 user " + QString::fromStdString(user_id),
                             [&] { api.putUser(response, user_id, body); });
  if (!response.ok) throw Refused{};
}

}  // namespace

void TFUserIdChange::Btn_changeClick() {
  if (gAPI == nullptr || origin_row_ < 0 || destination_rows_.isEmpty()) return;
  TResponse response;
  QString problem;
  try {
    moveCredentials(response);
    return;
  } catch (const Refused&) {
    problem = QString::fromStdString(response.code + "\r\n" + response.message);
  } catch (const std::exception& e) {
    problem = QString::fromStdString(e.what());
  }
  settingsui::showError(this, "User-Id change failed", problem);
  // The grid shows again what BioStar 2 holds now, and nothing stays picked for a second try.
  loadList();
}

void TFUserIdChange::moveCredentials(TResponse& response) {
  const int origin = origin_row_;
  const std::string origin_id = cell(origin, SC_id).toStdString();
  const bool pin_only = onlyPin(origin);
  const std::string user_json = settingsui::runOffUiThread("Reading BioStar 2 user " + cell(origin, SC_id),
                                                           [&] { return gAPI->getUser(origin_id); });
  const std::string body = bs2::credentialMoveBody(user_json);
  // The origin is cleared first, so that its cards are free for the destination.
  if (!pin_only) putUser(*gAPI, response, origin_id, bs2::credentialClearBody());
  const QString origin_identity = cell(origin, SC_identity);
  bool moved = false;
  try {
    for (const int row : QList<int>(destination_rows_)) {
      putUser(*gAPI, response, cell(row, SC_id).toStdString(), body);
      moved = true;
      setMarker(row, "");
      SG_Users->item(row, SC_identity)->setText(origin_identity);
      destination_rows_.removeAll(row);
    }
  } catch (...) {
    // A cleared origin whose credentials reached no destination gets them back rather than losing them.
    if (!pin_only && !moved) {
      TResponse restore;
      try {
        putUser(*gAPI, restore, origin_id, body);
      } catch (...) {
      }
    }
    throw;
  }
  setMarker(origin, "");
  if (!pin_only) SG_Users->item(origin, SC_identity)->setText(kEmptyIdentity);
  resetSelection();
}
