/*
 * Prepares the texts the test page offers and shows: request URLs built from the configuration,
 * answers broken into readable lines and one-line card descriptions. The functions keep no state;
 * those that break up answers edit their own copy of the text and return it. Configuration reads
 * go through configText, which turns a failure into an empty text, so a missing value does not
 * stop the page.
 */
#include "settings/pages/test_page_support.h"

#include <chrono>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_user.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace testpage {
namespace {

// Continues behind the inserted text, so a replacement that contains the searched part, as in
// breakBefore, is not matched again. `from` must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Puts "\r\n  " in front of every occurrence of `part`.
void breakBefore(std::string& text, const std::string& part) {
  replaceAll(text, part, "\r\n  " + part);
}

const char* typeIdName(TCard_Id id) {
  switch (id) {
    case TCard_Id::CardId_CSN:
      return "CardId_CSN";
    case TCard_Id::CardId_WIEGAND:
      return "CardId_WIEGAND";
    case TCard_Id::CardId_SECURE:
      return "CardId_SECURE";
    case TCard_Id::CardId_ACCESS:
      return "CardId_ACCESS";
    case TCard_Id::CardId_CSN_MOBILE:
      return "CardId_CSN_MOBILE";
    case TCard_Id::CardId_WIEGAND_MOBILE:
      return "CardId_WIEGAND_MOBILE";
  }
  return "";
}

}  // namespace

std::string nowLocalIso() {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return isotime::formatLocal(isotime::TimePoint{now.time_since_epoch()});
}

std::string configText(const std::string& name) {
  try {
    return TAPIRegistry::GetString(appIdentity().config_folder, name);
  } catch (const std::exception&) {
    return "";
  }
}

std::vector<std::string> offeredUrls(int account, const TDM_BS2API& bs2) {
  std::string bs2_base = configText(settings::bs2_api_url);
  // The API object's own address is used when none is stored. The base must end with a slash, as
  // "devices" and "users" are appended directly.
  if (bs2_base.empty()) bs2_base = bs2.apiUrl();
  return {"SKL:" + configText(settings::endpoint_organisations) + "/" +
              configText(settings::skelloApiUrl(account)) + "/config",
          "BS2:" + bs2_base + "devices", "BS2:" + bs2_base + "users"};
}

std::string employeePageBreaks(std::string answer) {
  replaceAll(answer, "{\"contracts\"", "\r\n\"{\"contracts\"");
  for (const char* part :
       {"\"hrInformation\"", "\"licenses\"", "\"organisationCredentials\"", "\"profile\"", "\"teams\""}) {
    breakBefore(answer, part);
  }
  // Only an id directly after a closing brace and comma is moved to a new line.
  replaceAll(answer, "},\"id\"", "},\r\n  \"id\"");
  return answer;
}

std::string requestAnswerBreaks(std::string answer) {
  replaceAll(answer, "{\"id\"", "\r\n\"{\"id\"");
  breakBefore(answer, "\"full_name\"");
  return answer;
}

std::string cardLine(const TCard& card) {
  return "Id.=" + card.Id() + " / " + typeIdName(card.TypeId()) + " / " + card.DisplayCardId() + " / " +
         card.TypeName() + " / " + "Card Type = " + std::to_string(card.TypeType());
}

bool hasCardNumber(const TUser& user, const std::string& number) {
  for (const auto& card : user.Cards) {
    // Compared as text, so "0123" and "123" are different numbers.
    if (card.CardId() == number) return true;
  }
  return false;
}

}  // namespace testpage
